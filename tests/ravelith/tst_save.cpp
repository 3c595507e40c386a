/*
 * Drives the engine's document save from outside and checks what lands on disk: mode, owner,
 * links, leftover temporaries, packing, edits and refusals. Small helpers open a document, bind a
 * save object to it and write a target; the tests then judge the result by lstat, by reopening it
 * in the engine, and by running qpdf and pdftotext on it. The tests share one temporary folder and
 * the three-page fixture that initTestCase writes there, so they give their targets distinct
 * names. The engine is initialised before the first test and shut down after the last.
 */
#include "EngineTestUtil.h"

#include <TestPdf.h>

#include <ravelith/RavelithQt.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Uses lstat, so a symbolic link is reported as itself and not as the file it names; the link
// checks depend on that. The struct starts zeroed.
struct stat statOf(const QString& path)
{
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// qpdf's verdict on a file: 0 clean, 2 errors, 3 warnings.
int qpdfCheck(const QString& path)
{
    QProcess qpdf;
    qpdf.start("/usr/bin/qpdf", {"--check", path});
    // A qpdf that does not start, crashes or runs past 30 seconds gives -1, which no caller
    // mistakes for a verdict. Callers compare with 0, so warnings (3) fail a test too.
    return qpdf.waitForFinished(30000) && qpdf.exitStatus() == QProcess::NormalExit ? qpdf.exitCode() : -1;
}

// Sorted, so callers can compare whole lists. The System filter also brings in links whose target
// is gone, which a plain file listing would skip.
QStringList saveTemporaries(const QString& folder)
{
    QStringList names = QDir(folder).entryList({"*.ovdsave-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

class TstSave : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Opens the three-page fixture, retitles it so a save is visible in the file, and saves it.
    int saveRetitled(const QString& target, const char* title, uint32_t flags = 14)
    {
        int code = -1;
        DocumentPtr doc = open(path("three.pdf"), code);
        // Setup failures return -1 while the engine's own result passes through unchanged, so a
        // test expecting 0 proves that the save itself refused and not that the fixture failed to
        // open.
        if (code != 0 || !doc->setTitle(title))
            return -1;
        // Declared after the document, so it is released before the document it is bound to.
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        return save->bind(doc.get(), flags) ? save->save(wide(target), nullptr, nullptr) : -1;
    }

    static QString titleOf(const QString& file)
    {
        int code = -1;
        DocumentPtr doc = open(file, code);
        // The failure text takes the place of the title, so a failed comparison prints the
        // engine's open code.
        return code == 0 ? utf8(doc->title()) : QString("open failed %1").arg(code);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        // The local file object closes when this method returns, which flushes the fixture before
        // the first test opens it.
        QFile three(path("three.pdf"));
        QVERIFY(three.open(QIODevice::WriteOnly));
        three.write(TestPdf::simple(3));
    }

    void cleanupTestCase() { OVD_UnInit(); }

    void saveKeepsModeAndOwner_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("private") << 0600 << false;
        QTest::newRow("group readable") << 0640 << false;
        // Under a common umask such as 022 a newly created file would get 0644, so this row shows
        // the mode is carried over from the old file.
        QTest::newRow("shared writable") << 0666 << false;
        QTest::newRow("another user's file") << 0644 << true;
    }

    void saveKeepsModeAndOwner()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        // Giving a file to another user needs root, so this row is skipped for ordinary users
        // while the others still run.
        if (otherOwner && geteuid() != 0)
            QSKIP("only the super-user can save a file owned by someone else");
        // Base 8 puts the familiar digits in the name: 0600 is 384 in decimal and becomes
        // mode-600.pdf. A name per mode matters because QFile::copy refuses to overwrite.
        const QString target = path(QString("mode-%1.pdf").arg(mode, 0, 8));
        QVERIFY(QFile::copy(path("three.pdf"), target));
        const QByteArray native = QFile::encodeName(target);
        QCOMPARE(chmod(native.constData(), mode_t(mode)), 0);
        if (otherOwner)
            QCOMPARE(chown(native.constData(), 4321, 4321), 0);

        QCOMPARE(saveRetitled(target, "kept"), 1);
        const struct stat after = statOf(target);
        QCOMPARE(int(after.st_mode & 07777), mode);
        QCOMPARE(after.st_uid, otherOwner ? uid_t(4321) : geteuid());
        QCOMPARE(after.st_gid, otherOwner ? gid_t(4321) : getegid());
        QCOMPARE(titleOf(target), QString("kept"));
        QCOMPARE(qpdfCheck(target), 0);
    }

    void newFileGetsTheUsualMode()
    {
        // A new file has no old mode to keep, so the umask decides: 0666 without the bits of 027
        // leaves 0640.
        const mode_t mask = umask(027);
        const int saved = saveRetitled(path("new.pdf"), "new");
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the changed umask to later tests.
        umask(mask);
        QCOMPARE(saved, 1);
        QCOMPARE(int(statOf(path("new.pdf")).st_mode & 07777), 0640);
    }

    // A link keeps pointing where it did (here a relative link into another folder), and the
    // file it names holds the saved document.
    void saveWritesThroughLinks()
    {
        QVERIFY(QDir(m_dir.path()).mkpath("real"));
        QVERIFY(QDir(m_dir.path()).mkpath("links"));
        const QString real = path("real/doc.pdf");
        QVERIFY(QFile::copy(path("three.pdf"), real));
        QCOMPARE(chmod(QFile::encodeName(real).constData(), 0600), 0);
        // The link text is resolved from the folder holding the link, so from links/ it reaches
        // real/doc.pdf. With the next link the chain is again.pdf, doc.pdf, ../real/doc.pdf.
        QCOMPARE(symlink("../real/doc.pdf", QFile::encodeName(path("links/doc.pdf")).constData()), 0);
        QCOMPARE(symlink("doc.pdf", QFile::encodeName(path("links/again.pdf")).constData()), 0);

        QCOMPARE(saveRetitled(path("links/again.pdf"), "through two links"), 1);
        QVERIFY(S_ISLNK(statOf(path("links/again.pdf")).st_mode));
        QVERIFY(S_ISLNK(statOf(path("links/doc.pdf")).st_mode));
        QCOMPARE(QFileInfo(path("links/doc.pdf")).symLinkTarget(), QFileInfo(real).absoluteFilePath());
        QCOMPARE(int(statOf(real).st_mode & 07777), 0600);
        QCOMPARE(titleOf(real), QString("through two links"));
        QCOMPARE(qpdfCheck(real), 0);
        // Both folders are searched, since a temporary could be left beside the link or beside the
        // real file.
        QCOMPARE(saveTemporaries(path("links")) + saveTemporaries(path("real")), QStringList());
    }

    void readOnlyTargetIsRefused()
    {
        const QString target = path("readonly.pdf");
        QVERIFY(QFile::copy(path("three.pdf"), target));
        QCOMPARE(chmod(QFile::encodeName(target).constData(), 0444), 0);
        const QByteArray before = contents(target);

        // The folder stays writable, so renaming a new file over this one would succeed despite
        // mode 0444; the refusal has to come from looking at the target's own mode.
        QCOMPARE(saveRetitled(target, "must not land"), 0);
        QCOMPARE(contents(target), before);
        QCOMPARE(int(statOf(target).st_mode & 07777), 0444);
        QCOMPARE(saveTemporaries(m_dir.path()), QStringList());
    }

    // Temporaries of interrupted saves go, on the next save of their target and when a folder is
    // cleaned; a save still running (its file locked) and files that only look similar stay.
    void leftoverTemporariesAreRemoved()
    {
        QVERIFY(QDir(m_dir.path()).mkpath("left"));
        const QString folder = path("left");
        const auto make = [&](const QString& name) {
            QFile file(folder + '/' + name);
            return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.7 partial") > 0;
        };
        // Near misses of the temporary name: five characters after the dash, seven, and a dot
        // among six. The last entry has the right form but is a symbolic link, so it is created
        // separately below and left out of the loop.
        const QStringList keptAlways = {"out.pdf.ovdsave-AbC12", "out.pdf.ovdsave-AbC1234", "out.pdf.ovdsave-Ab.123",
                                        "notes.txt", "out.pdf.ovdsave-Lnk001"};
        for (const QString& name :
             {QString("out.pdf.ovdsave-AbC123"), QString("out.pdf.ovdsave-Run001"), QString("other.pdf.ovdsave-zz9XY0"),
              QString("out.pdf"), keptAlways[0], keptAlways[1], keptAlways[2], keptAlways[3]})
            QVERIFY(make(name));
        QCOMPARE(symlink("notes.txt", QFile::encodeName(folder + "/out.pdf.ovdsave-Lnk001").constData()), 0);
        const int running = ::open(QFile::encodeName(folder + "/out.pdf.ovdsave-Run001").constData(), O_RDONLY);
        QVERIFY(running >= 0);
        // A flock belongs to the open file description, so a second open of the file conflicts
        // with it even inside this process. That lets the test play the part of another running
        // save.
        QCOMPARE(flock(running, LOCK_EX), 0);

        // Saving out.pdf clears out.pdf.ovdsave-AbC123. The locked Run001 file stays, and so does
        // the temporary of other.pdf, which is not this save's target.
        QCOMPARE(saveRetitled(folder + "/out.pdf", "after a kill"), 1);
        QStringList expected = keptAlways + QStringList{"out.pdf.ovdsave-Run001", "other.pdf.ovdsave-zz9XY0"};
        // saveTemporaries lists names containing .ovdsave- and so does not return notes.txt; its
        // survival is checked at the end.
        expected.removeOne("notes.txt");
        expected.sort();
        QCOMPARE(saveTemporaries(folder), expected);

        // Cleaning the folder is not tied to one target, so the temporary of other.pdf goes now.
        // The count is 1 because Run001 is still locked.
        QCOMPARE(ravelith::removeSaveLeftovers(folder), 1);
        expected.removeOne("other.pdf.ovdsave-zz9XY0");
        QCOMPARE(saveTemporaries(folder), expected);

        // Closing the descriptor drops the lock, which turns Run001 into a leftover that the next
        // cleaning removes.
        close(running);
        QCOMPARE(ravelith::removeSaveLeftovers(folder), 1);
        QVERIFY(QFile::exists(folder + "/notes.txt"));
        QCOMPARE(titleOf(folder + "/out.pdf"), QString("after a kill"));
    }

    // 40 pages of text and notes, packed by qpdf with object streams (and `extra` arguments).
    bool writePacked(const QString& name, const QStringList& extra = {})
    {
        TestPdf pdf;
        for (int page = 0; page < 40; ++page) {
            pdf.addPage().addText(72, 720, 12, QString("Page %1").arg(page + 1));
            // Six notes on each of 40 pages make 240 small annotations, the kind of object that
            // object streams shrink well.
            for (int note = 0; note < 6; ++note)
                pdf.addNote(72 + note * 40, 600, QString("note %1.%2").arg(page).arg(note), "Reviewer", true);
        }
        if (!pdf.write(path("plain-objects.pdf")))
            return false;
        QProcess qpdf;
        // Extra arguments go before the final "--". An --encrypt group brings its own closing
        // "--", so two in a row are expected there.
        qpdf.start("/usr/bin/qpdf",
                   QStringList{"--object-streams=generate"} + extra + QStringList{"--", path("plain-objects.pdf"), path(name)});
        return qpdf.waitForFinished(30000) && qpdf.exitCode() == 0;
    }

    // Pages count from 1 here, while the engine's page() counts from 0: page 40 here is page(39)
    // there.
    static QByteArray pageText(const QString& file, int page)
    {
        QProcess text;
        text.start("/usr/bin/pdftotext", {"-f", QString::number(page), "-l", QString::number(page), file, "-"});
        return text.waitForFinished(30000) ? text.readAllStandardOutput() : QByteArray();
    }

    // A file packed with object streams stays about its size when saved unchanged.
    void unchangedFullSaveKeepsItsSize()
    {
        QVERIFY(writePacked("packed.pdf"));
        const qint64 original = QFileInfo(path("packed.pdf")).size();

        int code = -1;
        DocumentPtr doc = open(path("packed.pdf"), code);
        QCOMPARE(code, 0);
        // Twice: the first save must leave the document as packable as it was.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(saveAs(doc.get(), path("resaved.pdf")), 1);
            const qint64 resaved = QFileInfo(path("resaved.pdf")).size();
            // Allows ten percent growth: an original of 100000 bytes may become at most 110000.
            QVERIFY2(resaved <= original * 11 / 10, qPrintable(QString("%1 -> %2 bytes").arg(original).arg(resaved)));
            QCOMPARE(qpdfCheck(path("resaved.pdf")), 0);
        }
        DocumentPtr again = open(path("resaved.pdf"), code);
        QCOMPARE(code, 0);
        QCOMPARE(again->pageCount(), 40);
        Held<IPage> before(doc->page(39));
        Held<IPage> after(again->page(39));
        // Guards the next comparison, which would also hold if both counts were zero.
        QVERIFY(before->annotManager()->count() >= 6);
        QCOMPARE(after->annotManager()->count(), before->annotManager()->count());
        QVERIFY(pageText(path("resaved.pdf"), 40).contains("Page 40"));

        // Without the packing the same save is far bigger: the fixture does measure it.
        Held<IDocumentSave> plain(OVD_CreateDocumentSave());
        QVERIFY(plain->bind(doc.get(), 14 | OVD_SAVE_NO_OBJECT_STREAMS));
        QCOMPARE(plain->save(wide(path("unpacked.pdf")), nullptr, nullptr), 1);
        // The limit of 1.3 times the original lies above the 1.1 allowed to the packed save, so
        // the two results cannot overlap.
        QVERIFY(QFileInfo(path("unpacked.pdf")).size() > original * 13 / 10);
    }

    // Edits made in memory reach a packed file, their new streams compressed like the rest; a file
    // whose protection is removed on saving is packed too.
    void packedSaveKeepsEdits_data()
    {
        QTest::addColumn<QStringList>("qpdfArgs");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain") << QStringList() << QByteArray();
        QTest::newRow("protection removed")
            << QStringList{"--encrypt", "open-pw", "owner-pw", "256", "--"} << QByteArray("open-pw");
    }

    void packedSaveKeepsEdits()
    {
        QFETCH(QStringList, qpdfArgs);
        QFETCH(QByteArray, password);
        QVERIFY(writePacked("to-edit.pdf", qpdfArgs));
        int code = -1;
        DocumentPtr doc = open(path("to-edit.pdf"), code, password.isEmpty() ? nullptr : password.constData());
        QCOMPARE(code, 0);
        {
            Held<IPage> page(doc->page(0));
            Held<ILayout> layout(OVD_CreateLayout());
            QVERIFY(layout->attach(page.get()));
            QVERIFY(layout->paragraphCount() > 0);
            QVERIFY(layout->paragraph(0)->insertText(0, nullptr, 0, 0, "Inserted ", 0, 0, 0, nullptr));
        }
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        QVERIFY(save->bind(doc.get(), 14));
        // Called for both rows, so it must also succeed on a document that has no protection.
        QVERIFY(save->dropSecurity());
        QCOMPARE(save->save(wide(path("edited.pdf")), nullptr, nullptr), 1);

        QCOMPARE(qpdfCheck(path("edited.pdf")), 0);
        const QByteArray bytes = contents(path("edited.pdf"));
        QVERIFY(bytes.contains("/Type/ObjStm"));
        QVERIFY(!bytes.contains("/Encrypt"));
        // The raw bytes must not show the new text, while pdftotext below must find it: together
        // they show that the edit was written and its stream compressed.
        QVERIFY(!bytes.contains("Inserted"));
        QVERIFY(pageText(path("edited.pdf"), 1).contains("Inserted Page 1"));
        QVERIFY(pageText(path("edited.pdf"), 40).contains("Page 40"));
        DocumentPtr again = open(path("edited.pdf"), code);
        QCOMPARE(code, 0);
        Held<IPage> before(doc->page(39));
        Held<IPage> after(again->page(39));
        QVERIFY(before->annotManager()->count() >= 6);
        QCOMPARE(after->annotManager()->count(), before->annotManager()->count());
    }

    // A save whose output would not hold the document's pages fails and leaves the target alone.
    void saveThatLosesThePagesFails()
    {
        const QString target = path("keep.pdf");
        QVERIFY(QFile::copy(path("three.pdf"), target));
        const QByteArray before = contents(target);
        TestPdf one;
        one.addPage().addText(72, 720, 12, "only page");
        QVERIFY(one.write(path("one.pdf")));
        int code = -1;
        DocumentPtr doc = open(path("one.pdf"), code);
        QCOMPARE(code, 0);
        // Removes the sole page, leaving a document with nothing to save.
        QVERIFY(Held<IPageOrganizer>(doc->pageOrganizer())->deletePage(0));

        QCOMPARE(saveAs(doc.get(), target), 0);
        QCOMPARE(contents(target), before);
        // The same failure with a name that does not exist yet must not create the file.
        QCOMPARE(saveAs(doc.get(), path("never.pdf")), 0);
        QVERIFY(!QFile::exists(path("never.pdf")));
        QCOMPARE(saveTemporaries(m_dir.path()), QStringList());
    }
};

// Runs without a display, on QCoreApplication.
QTEST_GUILESS_MAIN(TstSave)
#include "tst_save.moc"
