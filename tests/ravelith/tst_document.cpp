/*
 * Drives the engine's document interface from outside and checks loading, security, saving, page
 * moves and copies, page objects, outlines, labels and geometry. initTestCase starts the engine
 * and fills one temporary folder with sound, broken and encrypted files, which later tests open by
 * name; tests with special needs build their own input with TestPdf in the same folder. The saving
 * tests write under a new name, so the shared files stay as they were, then reopen the result with
 * the engine or examine it with qpdf, poppler or mutool. OVD_Init must come before the other
 * engine calls, and OVD_UnInit runs after the last test.
 */
#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace enginetest;

namespace {

// Puts an encryption dictionary with the given filter name into the last trailer while the content
// stays unencrypted. That is enough for the load tests, which expect the engine to turn the file
// away because of the filter name.
QByteArray withEncryptFilter(const QByteArray& pdf, const QByteArray& filter)
{
    QByteArray out = pdf;
    const qsizetype at = out.lastIndexOf("trailer");
    const qsizetype open = out.indexOf("<<", at);
    // Skipping two bytes lands just inside the opening "<<". The insertion shifts only what
    // follows it, so the offsets of objects that lie before the trailer still hold.
    out.insert(open + 2, " /Encrypt << /Filter /" + filter + " /V 4 /R 4 /Length 128 >> ");
    return out;
}

// Page object numbers in page order; TestPdf writes the pages in order.
QList<int> pageObjectNumbers(const QByteArray& pdf)
{
    QList<int> numbers;
    // The word boundary after /Page keeps the page tree out, since "/Pages" has no boundary
    // between the e and the s. A match also needs generation 0 and /Type as the first entry of the
    // dictionary, so this suits files laid out that way and not PDFs in general.
    static const QRegularExpression page(QStringLiteral("(\\d+) 0 obj\\s*<<\\s*/Type\\s*/Page\\b"));
    // Latin-1 turns each byte into one character, so binary stream data cannot upset the
    // conversion or the search.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext();)
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

// The bytes of stream object `num` as they lie in the file, undone of Flate but not decrypted.
QByteArray streamInFile(const QByteArray& file, int num, bool flate)
{
    // The leading line break makes the number match as a whole: looking for object 5 does not stop
    // at "15 0 obj".
    const qsizetype at = file.indexOf("\n" + QByteArray::number(num) + " 0 obj");
    const qsizetype start = file.indexOf("stream", at);
    const qsizetype end = file.indexOf("endstream", start);
    // The three results count only together: after a failed search the next one starts from
    // position -1, which Qt counts from the end, and could still hit something unrelated.
    if (at < 0 || start < 0 || end < 0)
        return {};
    // The keyword is 6 bytes long and is followed by CR LF or by LF alone. With "stream" at 100
    // the data starts at 108 in the first case and at 107 in the second.
    const qsizetype data = start + 6 + (file.at(start + 6) == '\r' ? 2 : 1);
    // The stream's /Length is not read, so a line break before "endstream" stays at the end of the
    // bytes. That does no harm to a caller that searches for a marker.
    const QByteArray raw = file.mid(data, end - data);
    if (!flate)
        return raw;
    // qUncompress wants the zlib data behind a size hint.
    QByteArray sized(4, '\0');
    // qUncompress reads the first four bytes as a big-endian length, so 01 00 00 00 announces
    // 16,777,216 bytes.
    sized[0] = 0x01; // 16 MB is plenty
    // Data that is still encrypted is no valid zlib stream, so the result is empty and a search in
    // it finds nothing. The metadata test relies on this for its encrypted rows.
    return qUncompress(sized + raw);
}

// Gives a link a direct destination: the object number of the page, then left 0, top 792 and zoom
// 0, which keeps the reader's current zoom.
QByteArray linkTo(int pageObject)
{
    return "/Dest [" + QByteArray::number(pageObject) + " 0 R /XYZ 0 792 0]";
}

// Three pages; the first holds a highlight, a note with its popup, links to the second and
// the third page (one through a GoTo action) and a web link.
QByteArray annotatedDocument()
{
    // Runs twice. The first run gets an empty list and links to the stand-by number 999; its
    // output is read for the real page numbers, which the second run puts into the links. The
    // links' text changes the file's length but not the numbering of its objects.
    const auto build = [](const QList<int>& pages) {
        const int second = pages.value(1, 999);
        const int third = pages.value(2, 999);
        TestPdf pdf;
        pdf.addPage().addText(72, 720, 12, "Page 1").addHighlight({70, 715, 110, 732}, Qt::yellow, "marked");
        // Annotations go to the page added last, so the highlight, the note and the links must all
        // come before the second addPage. Their order here is the order
        // importKeepsAnnotationsAndLinks expects back.
        pdf.addNote(300, 700, "A note", "Reviewer", true);
        pdf.addAnnotation({.subtype = "Link", .rect = {72, 600, 172, 620}, .extraEntries = linkTo(third)});
        pdf.addAnnotation({.subtype = "Link", .rect = {72, 560, 172, 580}, .extraEntries = linkTo(second)});
        pdf.addAnnotation({.subtype = "Link",
                           .rect = {72, 520, 172, 540},
                           .extraEntries = "/A << /S /GoTo /D [" + QByteArray::number(third) + " 0 R /Fit] >>"});
        pdf.addAnnotation({.subtype = "Link",
                           .rect = {72, 480, 172, 500},
                           .extraEntries = "/A << /S /URI /URI (https://example.org/) >>"});
        pdf.addPage().addText(72, 720, 12, "Page 2");
        pdf.addPage().addText(72, 720, 12, "Page 3");
        return pdf.build();
    };
    // The links need the page numbers of a file that has them already: same layout, same numbers.
    return build(pageObjectNumbers(build({})));
}

} // namespace

// Qt Test runs the private slots in order and feeds a test from the function of the same name
// ending in _data. The tests share the folder but not documents: each opens or creates its own, so
// edits in memory do not reach the next test.
class TstDocument : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only joins names and does not look at the disk, so it also serves for files that are meant
    // to be missing and for save targets.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The returned document is a temporary that goes at the end of its statement, so the caller
    // learns the load code and no document stays open on the file.
    static int fixtureLoad(const QString& file, const char* password)
    {
        int code = -1;
        open(file, code, password);
        return code;
    }
    // Replaces a file of the same name. A failed QVERIFY returns from this helper alone: the test
    // is marked as failed, but its remaining lines still run, without the file they expect.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    // The order matters: plain.pdf must be on disk before it is opened as the source of the two
    // encrypted files. If a check fails here, Qt Test does not run the test functions.
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        writeFile("plain.pdf", TestPdf::simple(3));
        writeFile("empty.pdf", {});
        writeFile("text.pdf", "Hello, this is not a PDF at all.\n");
        // The header is right but no object follows, which sets this file apart from text.pdf: the
        // load answers 2 here and 1 there.
        writeFile("garbage.pdf", "%PDF-1.7\n" + QByteArray(4000, '\x01'));
        // Opening a pipe for reading waits for a writer: the open must not.
        QVERIFY(QDir(m_dir.path()).mkdir("folder.pdf"));
        // No process opens the writing end, so an engine that simply opened the path for reading
        // would hang the whole run instead of failing one row.
        QCOMPARE(mkfifo(path("pipe.pdf").toUtf8().constData(), 0600), 0);
        writeFile("pubsec.pdf", withEncryptFilter(TestPdf::simple(1), "Adobe.PubSec"));
        writeFile("custom.pdf", withEncryptFilter(TestPdf::simple(1), "FancyVendorLock"));
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        QCOMPARE(code, 0);
        // As a 32-bit word -3900 is 0xFFFFF0C4. Its low byte 0xC4 has 0x4 set and 0x8 and 0x10
        // clear, the three bits permissionsAndOwnerAccess looks at.
        QCOMPARE(saveEncrypted(doc.get(), path("locked.pdf"), -3900 /* print only */, "owner", "user"), 1);
        // With an empty open password the file is encrypted yet opens without asking, which
        // separates isEncrypted from hasOpenPassword in the later tests.
        QCOMPARE(saveEncrypted(doc.get(), path("ownerOnly.pdf"), -3900, "owner", ""), 1);
    }

    void cleanupTestCase() { OVD_UnInit(); }

    // Pins the load codes: 0 for loaded, 1 when there is no readable PDF, 2 for a header without a
    // body, 3 for a missing or wrong password, 4 for certificate security and 5 for an unknown
    // handler.
    void loadResults_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "plain.pdf" << QByteArray() << 0;
        QTest::newRow("plain, needless password") << "plain.pdf" << QByteArray("x") << 0;
        QTest::newRow("missing") << "nothere.pdf" << QByteArray() << 1;
        QTest::newRow("zero bytes") << "empty.pdf" << QByteArray() << 1;
        QTest::newRow("not a PDF") << "text.pdf" << QByteArray() << 1;
        QTest::newRow("a folder") << "folder.pdf" << QByteArray() << 1;
        QTest::newRow("a named pipe") << "pipe.pdf" << QByteArray() << 1;
        QTest::newRow("PDF header, no body") << "garbage.pdf" << QByteArray() << 2;
        QTest::newRow("encrypted, no password") << "locked.pdf" << QByteArray() << 3;
        // QByteArray("") is empty but not null, so the engine receives an empty string here and a
        // null pointer in the row above. Both must ask for a password.
        QTest::newRow("encrypted, empty password") << "locked.pdf" << QByteArray("") << 3;
        QTest::newRow("encrypted, wrong password") << "locked.pdf" << QByteArray("nope") << 3;
        QTest::newRow("encrypted, open password") << "locked.pdf" << QByteArray("user") << 0;
        QTest::newRow("encrypted, permission password") << "locked.pdf" << QByteArray("owner") << 0;
        QTest::newRow("certificate security") << "pubsec.pdf" << QByteArray() << 4;
        QTest::newRow("unknown security handler") << "custom.pdf" << QByteArray() << 5;
    }

    void loadResults()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        QFETCH(int, expected);
        int code = -1;
        // A null array stands for "no password given" and becomes a null pointer; testing
        // isEmpty() instead would merge the two rows for missing and empty passwords.
        DocumentPtr doc = open(path(file), code, password.isNull() ? nullptr : password.constData());
        QCOMPARE(code, expected);
        QCOMPARE(doc->isLoaded(), expected == 0);
        // A failed load still hands back a document object, and it must answer with zero pages, a
        // null page and an empty title.
        if (expected != 0) {
            QCOMPARE(doc->pageCount(), 0);
            QVERIFY(doc->page(0) == nullptr);
            QCOMPARE(doc->title(), std::string());
        }
    }

    void permissionsAndOwnerAccess_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("owner");
        QTest::newRow("open password") << QByteArray("user") << false;
        QTest::newRow("permission password") << QByteArray("owner") << true;
    }

    // Opens the same file with either password. The access level differs, while the permission
    // word is the same for both.
    void permissionsAndOwnerAccess()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, owner);
        int code = -1;
        DocumentPtr doc = open(path("locked.pdf"), code, password.constData());
        QCOMPARE(code, 0);
        QVERIFY(doc->isEncrypted());
        QCOMPARE(doc->isOwnerAccess() != 0, owner);
        // The word is the one stored in the file, even for the owner: copying and modifying read
        // as forbidden in both rows. Code that decides what a user may do therefore has to look at
        // isOwnerAccess as well.
        const int32_t p = doc->permissions();
        QVERIFY(p & 0x4);     // print
        QVERIFY(!(p & 0x10)); // copy
        QVERIFY(!(p & 0x8));  // modify
    }

    // Whichever password opened it, a file stays one that asks for a password; a file protected
    // by a permission password alone does not ask.
    void openPasswordIsRecordedAtLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << "plain.pdf" << QByteArray() << false;
        QTest::newRow("open password") << "locked.pdf" << QByteArray("user") << true;
        QTest::newRow("permission password") << "locked.pdf" << QByteArray("owner") << true;
        QTest::newRow("permission password only") << "ownerOnly.pdf" << QByteArray() << false;
        QTest::newRow("permission password only, given") << "ownerOnly.pdf" << QByteArray("owner") << false;
    }

    void openPasswordIsRecordedAtLoad()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        QFETCH(bool, expected);
        int code = -1;
        DocumentPtr doc = open(path(file), code, password.isNull() ? nullptr : password.constData());
        QCOMPARE(code, 0);
        QCOMPARE(doc->hasOpenPassword(), expected);
        // The plain file has no passwords to check, so this part is left to the encrypted ones.
        if (file != "plain.pdf") {
            QVERIFY(doc->isEncrypted());
            // The permission password is accepted after the load, whichever password opened the
            // file, and the next line makes sure that this does not alter what was recorded at
            // load.
            QVERIFY(doc->checkPassword("owner", 5, 0) != 0);
            QCOMPARE(doc->hasOpenPassword(), expected);
        }
        // Closing clears the record, so the answer never outlives the file it describes.
        doc->close();
        QVERIFY(!doc->hasOpenPassword());
    }

    void unencryptedDocumentHasEveryPermission()
    {
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        // -4 is 0xFFFFFFFC: every bit except the lowest two, which carry no permission. A file
        // without encryption also counts as opened by its owner.
        QCOMPARE(doc->permissions(), -4);
        QCOMPARE(doc->isOwnerAccess(), 1);
        QVERIFY(!doc->isEncrypted());
    }

    // A wrong permission password must not break reading the rest of the file.
    void checkPasswordThenKeepReading()
    {
        int code = -1;
        DocumentPtr doc = open(path("locked.pdf"), code, "user");
        // The number is the password's length. After the refusal owner access must still be 0, and
        // the page read below shows that strings and streams are still decrypted with the key
        // obtained from "user".
        QCOMPARE(doc->checkPassword("bad", 3, 1), 0);
        QCOMPARE(doc->isOwnerAccess(), 0);
        Held<IPage> page(doc->page(2));
        Held<ITextPage> text(page->textPage());
        QVERIFY(text->load());
        QVERIFY(utf8(text->text(0, text->charCount() - 1)).contains("Page 3"));
        // The right password raises the access of the document already open, with no need to load
        // it again.
        QVERIFY(doc->checkPassword("owner", 5, 1) != 0);
        QCOMPARE(doc->isOwnerAccess(), 1);
    }

    // Saves one document twice. The plain save keeps the file's encryption, so the copy asks for a
    // password (3) and opens with the old one; after dropSecurity the copy opens with none.
    void saveKeepsOrDropsSecurity()
    {
        int code = -1;
        DocumentPtr doc = open(path("locked.pdf"), code, "user");
        QCOMPARE(saveAs(doc.get(), path("resaved.pdf")), 1);
        DocumentPtr again = open(path("resaved.pdf"), code);
        QCOMPARE(code, 3);
        again = open(path("resaved.pdf"), code, "user");
        QCOMPARE(code, 0);
        QCOMPARE(again->pageCount(), 3);

        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        QVERIFY(save->bind(doc.get(), 14));
        // Has to come after bind, which ties the save object to the document, and before save,
        // which writes the file.
        QVERIFY(save->dropSecurity());
        QCOMPARE(save->save(wide(path("unlocked.pdf")), nullptr, nullptr), 1);
        DocumentPtr unlocked = open(path("unlocked.pdf"), code);
        QCOMPARE(code, 0);
        QVERIFY(!unlocked->isEncrypted());
    }

    // Asked to, an encrypted save leaves the XMP metadata readable without the key, unless that
    // would change the permission word.
    void encryptedSaveKeepsMetadataClearWhenAsked_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("encryptMetadata");
        QTest::addColumn<bool>("clear");
        // Takes only the modify bit out of the full word: 0xFFFFFFFC becomes 0xFFFFFFF4, or -12.
        // The accessibility bit 0x200 stays set, so clear metadata is possible.
        const int noEditing = -4 & ~0x8;
        const int printOnly = -3904; // no accessibility either, which the clear-metadata writer cannot keep
        QTest::newRow("AES-128, metadata clear") << noEditing << 16 << 0 << true;
        QTest::newRow("AES-128, metadata encrypted") << noEditing << 16 << 1 << false;
        QTest::newRow("AES-256, metadata clear") << noEditing << 32 << 0 << true;
        // -3904 is 0xFFFFF0C0, where the accessibility bit 0x200 is clear. Keeping the word wins
        // over the wish for clear metadata, so the metadata is expected to be encrypted although 0
        // was passed.
        QTest::newRow("AES-128, word kept over clear metadata") << printOnly << 16 << 0 << false;
    }

    void encryptedSaveKeepsMetadataClearWhenAsked()
    {
        QFETCH(int, permissions);
        QFETCH(int, keyLength);
        QFETCH(int, encryptMetadata);
        QFETCH(bool, clear);
        // The marker sits in an XML comment, a phrase that can be searched for in the file's bytes
        // without parsing the metadata.
        const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- orvendel marker --></x:xmpmeta>";
        writeFile("meta.pdf", TestPdf().setMetadata(xmp).addPage().addText(72, 720, 12, "Secret page").build());
        int code = -1;
        DocumentPtr doc = open(path("meta.pdf"), code);
        QCOMPARE(code, 0);
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        QVERIFY(save->bind(doc.get(), 14));
        QVERIFY(save->setEncryption(permissions, "owner", "user", 2, keyLength, encryptMetadata));
        const QString out = path("meta-locked.pdf");
        QCOMPARE(save->save(wide(out), nullptr, nullptr), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report, "user"), qPrintable(report));
        // The revision shows which cipher was really used: 6 goes with the 32-byte key of AES-256
        // and 4 with the 16-byte key of AES-128.
        QVERIFY2(report.contains(keyLength == 32 ? "R = 6" : "R = 4"), qPrintable(report));

        QCOMPARE(fixtureLoad(out, nullptr), 3);
        QCOMPARE(fixtureLoad(out, "user"), 0);
        const QJsonObject objects = pdftools::qpdfObjects(out, "owner");
        const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
        const QJsonValue encrypt = trailer.value("/Encrypt");
        // The trailer may hold the encryption dictionary itself or a reference to it, and both
        // forms are accepted.
        const QJsonObject security =
            encrypt.isObject() ? encrypt.toObject() : pdftools::objectDict(objects, encrypt.toString());
        // The entry may be left out, and PDF then takes it as true, hence the default. Only a
        // clear row needs it present and false.
        QCOMPARE(security.value("/EncryptMetadata").toBool(true), !clear);
        // The mask keeps bits 0x4 to 0x800, where the permissions lie, and leaves the reserved
        // bits out of the comparison. For -12 both sides must give 0xFF4.
        QCOMPARE(security.value("/P").toInt() & 0xFFC, permissions & 0xFFC);
        const QString root = trailer.value("/Root").toString();
        const QString metadata = pdftools::objectDict(objects, root).value("/Metadata").toString();
        const bool flate = pdftools::objectDict(objects, metadata).value("/Filter").toString() == "/FlateDecode";
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The reference reads like "12 0 R", and its first part is the object number. The bytes
        // are taken from the file undecrypted, so the marker shows up only if the metadata was
        // really written in the clear.
        QCOMPARE(streamInFile(bytes, metadata.section(' ', 0, 0).toInt(), flate).contains("orvendel marker"), clear);
        QVERIFY(!bytes.contains("Secret page"));
    }

    // A password set on a file leaves out what removed pages drew, whichever writer protects it
    // and whatever the file was: unprotected, protected already, or repaired when it was opened.
    void protectedSaveLeavesRemovedPagesOut_data()
    {
        // The source name steers the setup: "protected" anywhere in it encrypts the file first,
        // "repaired" at the start breaks the cross-reference offset, and "128" at the end picks
        // AES-128 over AES-256. "repaired protected 128" does all three.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("encryptMetadata"); // -1: no new password (a protected file keeps its own)
        QTest::addColumn<int>("permissions");
        QTest::newRow("metadata encrypted") << "plain" << 1 << -4;
        QTest::newRow("metadata clear") << "plain" << 0 << -4;
        // qpdf always allows accessibility: MuPDF writes this word, metadata encrypted.
        QTest::newRow("metadata clear, a word qpdf cannot write") << "plain" << 0 << (-4 & ~0x200);
        QTest::newRow("protected file, new password") << "protected" << 1 << -4;
        QTest::newRow("protected file, new password, metadata clear") << "protected" << 0 << -4;
        QTest::newRow("repaired file, new password") << "repaired" << 1 << -4;
        QTest::newRow("repaired file, no password") << "repaired" << -1 << -4;
        QTest::newRow("protected file, password kept") << "protected" << -1 << -4;
        QTest::newRow("repaired protected file, password kept") << "repaired protected" << -1 << -4;
        QTest::newRow("repaired protected file, AES-128, password kept") << "repaired protected 128" << -1 << -4;
    }
    void protectedSaveLeavesRemovedPagesOut()
    {
        QFETCH(QString, source);
        QFETCH(int, encryptMetadata);
        QFETCH(int, permissions);
        QByteArray bytes = TestPdf()
                               .addPage()
                               .addText(72, 720, 12, "Kept first")
                               .addPage()
                               .addText(72, 720, 12, "Confidential removed")
                               .addPage()
                               .addText(72, 720, 12, "Kept last")
                               .build();
        const bool isProtected = source.contains("protected");
        // qpdf needs an input on disk. The same name is written again further down, once the bytes
        // have their final form.
        writeFile("three.pdf", bytes);
        const char* opened = nullptr;
        if (isProtected) {
            QProcess qpdf;
            // Gives the file the open password old-7 and the permission password old-owner-7. The
            // 128-bit form must ask for AES, as qpdf would otherwise use RC4 and the revision 4
            // expected at the end would not be there.
            qpdf.start("qpdf", QStringList{"--encrypt", "old-7", "old-owner-7"} +
                                   (source.endsWith("128") ? QStringList{"128", "--use-aes=y"} : QStringList{"256"}) +
                                   QStringList{"--", path("three.pdf"), path("three-old.pdf")});
            QVERIFY(qpdf.waitForFinished(30000));
            QCOMPARE(qpdf.exitCode(), 0);
            QFile locked(path("three-old.pdf"));
            QVERIFY(locked.open(QIODevice::ReadOnly));
            bytes = locked.readAll();
            opened = "old-owner-7";
        }
        if (source.startsWith("repaired")) {
            // A cross-reference offset that points nowhere: MuPDF rebuilds the table at open.
            const qsizetype at = bytes.lastIndexOf("startxref");
            QVERIFY(at > 0);
            // Only the final pointer changes: it now names byte 7, which is not the table.
            // Objects, trailer and any encryption dictionary before it stay, so the repaired
            // document still has its pages and its protection.
            bytes = bytes.left(at) + "startxref\n7\n%%EOF\n";
        }
        writeFile("three.pdf", bytes);
        int code = -1;
        DocumentPtr doc = open(path("three.pdf"), code, opened);
        QCOMPARE(code, 0);
        {
            Held<IPageOrganizer> organizer(doc->pageOrganizer());
            // Page indexes start at 0, so this removes the middle page, the one with the
            // confidential text.
            QVERIFY(organizer->deletePage(1));
        }
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        QVERIFY(save->bind(doc.get(), 14));
        // The password that should open the result: the new one where one is set, the old one
        // where the file keeps its protection, and none for an unprotected file.
        const QString password = encryptMetadata >= 0 ? QStringLiteral("user")
                                 : isProtected        ? QStringLiteral("old-7")
                                                      : QString();
        // With -1 the save object is not told anything about security, so what the file had when
        // it was opened decides.
        if (encryptMetadata >= 0)
            QVERIFY(save->setEncryption(permissions, "owner", "user", 2, 16, encryptMetadata));
        const QString out = path("three-locked.pdf");
        QCOMPARE(save->save(wide(out), nullptr, nullptr), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report, password), qPrintable(report));
        // Index 1 now shows what was the third page, which proves that the page was removed from
        // the tree and its neighbours kept.
        QCOMPARE(pdftools::pdftotextPage(out, 1, password).trimmed(), QStringLiteral("Kept last"));
        // Every object decrypted and decoded, reachable or not (no garbage collection): the
        // removed page's text is nowhere.
        const QString clean = path("three-clean.pdf");
        QProcess mutool;
        // -D writes the copy without encryption and -d unpacks the streams, so page text can be
        // found by a plain search of the bytes.
        mutool.start("mutool", QStringList{"clean", "-D", "-d"} +
                                   (password.isEmpty() ? QStringList() : QStringList{"-p", password}) +
                                   QStringList{out, clean});
        QVERIFY(mutool.waitForFinished(30000));
        QCOMPARE(mutool.exitCode(), 0);
        QFile cleaned(clean);
        QVERIFY(cleaned.open(QIODevice::ReadOnly));
        const QByteArray plain = cleaned.readAll();
        // A control for the next line: the kept text being readable shows that the file was really
        // decrypted and unpacked, so the absence of the removed text means something.
        QVERIFY(plain.contains("Kept first"));
        QVERIFY(!plain.contains("Confidential removed"));
        if (isProtected && encryptMetadata < 0) {
            // The file's own protection stays: its passwords, and nothing without them.
            QProcess qpdf;
            qpdf.start("qpdf", {"--password=old-owner-7", "--check", out});
            QVERIFY(qpdf.waitForFinished(30000));
            QCOMPARE(qpdf.exitCode(), 0);
            // Without a password the text tool must get nothing out of the file.
            QVERIFY(pdftools::pdftotextPage(out, 1).trimmed().isEmpty());
            QProcess encryption;
            encryption.start("qpdf", {"--password=old-7", "--show-encryption", out});
            QVERIFY(encryption.waitForFinished(30000));
            // The revision must match the source: 4 for the AES-128 file and 6 for the AES-256
            // one. A save that quietly moved the file to another cipher would fail here.
            QVERIFY2(encryption.readAllStandardOutput().contains(source.endsWith("128") ? "R = 4" : "R = 6"),
                     "the file's own encryption kept");
        } else if (isProtected) {
            // The old passwords open nothing.
            QProcess qpdf;
            qpdf.start("qpdf", {"--password=old-owner-7", "--check", out});
            QVERIFY(qpdf.waitForFinished(30000));
            // A new password replaces the protection instead of adding to it, so the old
            // permission password must now be refused.
            QVERIFY(qpdf.exitCode() != 0);
        }
    }

    void informationRoundTrip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("ascii") << "Quarterly report";
        QTest::newRow("latin") << "Übersicht – Größe";
        QTest::newRow("cjk and emoji") << "报告 📄 レポート";
        QTest::newRow("empty") << "";
    }

    // Sets the fields, reads the title back from the open document and then reads them all from a
    // saved copy. This tells a fault in the setter apart from one in the writing.
    void informationRoundTrip()
    {
        QFETCH(QString, title);
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        QVERIFY(doc->setTitle(title.toUtf8().constData()));
        QVERIFY(doc->setAuthor("Åsa Ödegaard"));
        // Dates pass through as PDF date strings, and the zone with its apostrophes must come back
        // character for character.
        QVERIFY(doc->setModificationDate("D:20261216101500+01'00'"));
        QCOMPARE(utf8(doc->title()), title);
        QCOMPARE(saveAs(doc.get(), path("info.pdf")), 1);
        DocumentPtr again = open(path("info.pdf"), code);
        QCOMPARE(code, 0);
        QCOMPARE(utf8(again->title()), title);
        QCOMPARE(utf8(again->author()), QString("Åsa Ödegaard"));
        QCOMPARE(again->modificationDate(), std::string("D:20261216101500+01'00'"));
        QCOMPARE(again->version(), 17);
    }

    // The save goes through a file beside the target; a failed save reports 0 and leaves no stray file.
    void failedSaveReportsFailure()
    {
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        // The parent folder does not exist, so there is nowhere to put the temporary file.
        QCOMPARE(saveAs(doc.get(), path("nosuchfolder/out.pdf")), 0);
        QVERIFY(QDir(m_dir.path()).mkdir("adir"));
        // Here the parent folder is fine and the target itself is a directory. The save must fail
        // without replacing it, and the temporary file must be gone afterwards.
        QCOMPARE(saveAs(doc.get(), path("adir")), 0);
        QVERIFY(QFileInfo(path("adir")).isDir());
        // Hidden entries are listed too, since a temporary file whose name starts with a dot would
        // otherwise go unnoticed.
        QCOMPARE(QDir(m_dir.path()).entryList({"*ovdsave*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // Pages first looked up one by one, then all at once by a walk of the tree, keep their wrappers.
    void pageLookupsAgreeWithTreeWalk()
    {
        constexpr int kPages = 150;
        writeFile("many.pdf", TestPdf::simple(kPages));
        int code = -1;
        DocumentPtr doc = open(path("many.pdf"), code);
        QCOMPARE(doc->pageCount(), kPages);
        // Fetching the last page first creates its wrapper by single lookup. It is held through
        // the loop so that its address can be compared with what the later lookups return.
        Held<IPage> last(doc->page(kPages - 1));
        QSet<uint64_t> handles;
        for (int i = 0; i < kPages; ++i) {
            Held<IPage> page(doc->page(i));
            QVERIFY(page);
            QCOMPARE(page->pageIndex(), i);
            handles.insert(page->handle());
            if (i == kPages - 1)
                QCOMPARE(page.get(), last.get());
        }
        // As many different handles as pages: no two of the 150 pages share one.
        QCOMPARE(handles.size(), kPages);
    }

    // A page wrapper belongs to its page and not to a position: through deletion and moves it
    // keeps its address and handle, and only its index changes. The third page goes from index 2
    // to 1, then to 0.
    void pageOrganizerKeepsWrapperIdentity()
    {
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        Held<IPage> third(doc->page(2));
        const uint64_t handle = third->handle();
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        QVERIFY(organizer->deletePage(0));
        QCOMPARE(doc->pageCount(), 2);
        QCOMPARE(third->pageIndex(), 1);
        Held<IPage> same(doc->page(1));
        QCOMPARE(same.get(), third.get());
        QCOMPARE(same->handle(), handle);
        // Held's release gives up the pointer without dropping the reference, and the second call
        // drops it. The wrapper lives on because "same" holds a reference of its own.
        third.release()->release(); // the second reference

        QVERIFY(organizer->movePage(1, 0));
        QCOMPARE(same->pageIndex(), 0);
        QVERIFY(organizer->insertBlankPage(1, 300, 400));
        QCOMPARE(doc->pageCount(), 3);
        Held<IPage> blank(doc->page(1));
        QCOMPARE(blank->width(), 300.f);
        // The document has three pages at this point, so index 7 is out of range and must be
        // refused.
        QVERIFY(!organizer->deletePage(7));
    }

    void importPagesIntoNewDocument()
    {
        int code = -1;
        DocumentPtr source = open(path("plain.pdf"), code);
        DocumentPtr target = newDocument();
        // A new document needs this before it can take pages, and it then starts with none.
        QVERIFY(target->initEmpty());
        QCOMPARE(target->pageCount(), 0);
        Held<IPageOrganizer> organizer(source->pageOrganizer());
        // The list sets the order of the copies: source page 2 comes first, so the first extracted
        // page reads "Page 3".
        const int pages[] = {2, 0};
        QVERIFY(organizer->importPages(pages, 2, target.get(), -1));
        const int bad[] = {5};
        // The source has three pages, so index 5 fails. The saved file having exactly two pages
        // shows that the failed call added nothing.
        QVERIFY(!organizer->importPages(bad, 1, target.get(), -1));
        QCOMPARE(saveAs(target.get(), path("extract.pdf")), 1);

        DocumentPtr extracted = open(path("extract.pdf"), code);
        QCOMPARE(code, 0);
        QCOMPARE(extracted->pageCount(), 2);
        Held<IPage> first(extracted->page(0));
        Held<ITextPage> text(first->textPage());
        QVERIFY(text->load());
        QVERIFY(utf8(text->text(0, text->charCount() - 1)).contains("Page 3"));
    }

    // Copied pages keep their annotations, pointing to the copy; links lead to the copies of
    // their pages or are left out; nothing else of the source comes along.
    void importKeepsAnnotationsAndLinks()
    {
        writeFile("annotated.pdf", annotatedDocument());
        int code = -1;
        DocumentPtr source = open(path("annotated.pdf"), code);
        QCOMPARE(code, 0);
        DocumentPtr target = newDocument();
        QVERIFY(target->initEmpty());
        Held<IPageOrganizer> organizer(source->pageOrganizer());
        // The second page is left out on purpose: one link on the first page leads to it, and that
        // link has no target in the copy.
        const int pages[] = {0, 2};
        QVERIFY(organizer->importPages(pages, 2, target.get(), -1));
        QCOMPARE(saveAs(target.get(), path("annotated-extract.pdf")), 1);

        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("annotated-extract.pdf"), &report), qPrintable(report));
        const QJsonObject objects = pdftools::qpdfObjects(path("annotated-extract.pdf"));
        const QString root = objects.value("trailer").toObject().value("value").toObject().value("/Root").toString();
        const QString tree = pdftools::objectDict(objects, root).value("/Pages").toString();
        const QJsonArray kids = pdftools::objectDict(objects, tree).value("/Kids").toArray();
        QCOMPARE(kids.size(), 2);
        const QString first = kids.at(0).toString();
        const QString third = kids.at(1).toString();

        QStringList kinds;
        QString note;
        QString popup;
        for (const QJsonValue& ref : pdftools::objectDict(objects, first).value("/Annots").toArray()) {
            const QJsonObject annot = pdftools::objectDict(objects, ref.toString());
            // A reference still naming the source's page number would point to a wrong or absent
            // object, so every annotation must name the copied page.
            QCOMPARE(annot.value("/P").toString(), first);
            const QString kind = annot.value("/Subtype").toString();
            kinds.append(kind);
            if (kind == "/Text") {
                note = ref.toString();
                popup = annot.value("/Popup").toString();
            } else if (kind == "/Link" && !annot.contains("/A")) {
                // Both links to the third page end up here, including the one that was a GoTo
                // action in the source: the copy gives it a direct destination.
                QCOMPARE(annot.value("/Dest").toArray().at(0).toString(), third);
            } else if (kind == "/Link") {
                // A link that still has an action can only be the web link.
                QCOMPARE(annot.value("/A").toObject().value("/S").toString(), QString("/URI"));
            }
        }
        // Four links went in and three come out, as the one to the missing page is dropped. The
        // others keep their order, with the popup right after its note.
        QCOMPARE(kinds, QStringList({"/Highlight", "/Text", "/Popup", "/Link", "/Link", "/Link"}));
        // The note and its popup refer to each other, and both directions must name the copies.
        QCOMPARE(pdftools::objectDict(objects, popup).value("/Parent").toString(), note);
        // The link to the page left behind did not drag that page (or the old page tree) along.
        int pageObjects = 0;
        // qpdf's keys look like "obj:12 0 R", and dropping four characters leaves the reference.
        // The trailer's key turns into a name that matches no object and adds nothing.
        for (const QString& key : objects.keys())
            pageObjects += pdftools::objectDict(objects, key.mid(4)).value("/Type").toString() == "/Page";
        QCOMPARE(pageObjects, 2);
    }

    // Pages leave a protected file only when its permissions allow copying or for its owner.
    void importHonoursCopyPermission_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("open password, copying forbidden") << QByteArray("user") << false;
        QTest::newRow("permission password") << QByteArray("owner") << true;
    }

    void importHonoursCopyPermission()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, allowed);
        int code = -1;
        DocumentPtr source = open(path("locked.pdf"), code, password.constData());
        QCOMPARE(code, 0);
        DocumentPtr target = newDocument();
        QVERIFY(target->initEmpty());
        Held<IPageOrganizer> organizer(source->pageOrganizer());
        const int pages[] = {1};
        // A refusal must leave the target untouched, which the page count of 0 on the next line
        // confirms.
        QCOMPARE(organizer->importPages(pages, 1, target.get(), -1), allowed);
        QCOMPARE(target->pageCount(), allowed ? 1 : 0);
        Held<IPageOrganizer> into(target->pageOrganizer());
        // The same rule from the other side: insertPages is called on the receiving document, so
        // the check has to look at the source's permissions and not at those of the unprotected
        // target.
        QCOMPARE(into->insertPages(0, source.get(), pages, 1), allowed);
    }

    void pageObjectsAndAnnotations()
    {
        TestPdf pdf;
        pdf.addPage()
            .addText(72, 700, 12, "Words")
            .addRect({100, 100, 200, 150}, Qt::blue)
            .addImage({300, 300, 364, 364}, Qt::green)
            .addInlineImage({400, 400, 420, 420}, Qt::red)
            .addHighlight({70, 695, 110, 715})
            .addNote(500, 700, "A note", "Ann", true)
            .addSquare({50, 50, 80, 80});
        QVERIFY(pdf.write(path("objects.pdf")));
        int code = -1;
        DocumentPtr doc = open(path("objects.pdf"), code);
        Held<IPage> page(doc->page(0));
        // Opening a page does not parse it; asking for its objects does, as the same check after
        // the loop shows.
        QVERIFY(!page->isParsed());
        QList<int> kinds;
        for (int i = 0; i < page->objectCount(); ++i) {
            Held<IPageObject> object(page->object(i));
            kinds << object->kind();
            if (object->kind() == OVD_OBJ_IMAGE) {
                PDSDK_FloatBox box;
                QVERIFY(object->box(box));
                QCOMPARE(qRound(box.left), 300);
                // PDF's y axis points up, so the top of the box is the larger value, 364.
                QCOMPARE(qRound(box.top), 364);
            }
        }
        QCOMPARE(kinds, (QList<int>{OVD_OBJ_TEXT, OVD_OBJ_PATH, OVD_OBJ_IMAGE, OVD_OBJ_INLINE_IMAGE}));
        QVERIFY(page->isParsed());
        QVERIFY(page->object(99) == nullptr);

        IAnnotManager* annots = page->annotManager();
        QList<int> subtypes;
        for (int i = 0; i < annots->count(); ++i)
            subtypes << annots->annot(i)->subtype();
        // The popup made along with the note counts as an annotation of its own, directly after
        // it.
        QCOMPARE(subtypes, (QList<int>{OVD_ANNOT_HIGHLIGHT, OVD_ANNOT_TEXT, OVD_ANNOT_POPUP, OVD_ANNOT_SQUARE}));
        // The point lies 5 units right of and above the note's position, inside its icon.
        IAnnot* note = annots->annotAtPoint(505, 705);
        QVERIFY(note);
        QCOMPARE(note->subtype(), int(OVD_ANNOT_TEXT));
        QCOMPARE(note->contents(), std::string("A note"));
        QCOMPARE(note->author(), std::string("Ann"));
        QCOMPARE(annots->byHandle(note->handle()), note);
        QCOMPARE(annots->annot(1), note); // same wrapper every time
        QVERIFY(annots->annotAtPoint(300, 600) == nullptr);
        IAnnot* highlight = annots->annot(0);
        // One marked area is a single quadrilateral, hence four points.
        QCOMPARE(highlight->pointCount(), 4);
        uint32_t colour = 0;
        QVERIFY(highlight->color(colour));
        QCOMPARE(colour, 0x0000FFFFu); // yellow as 0x00BBGGRR
    }

    // What the engine holds for a parsed page: its objects once parsed, its recorded content
    // once read for drawing (here 20,000 filled squares: megabytes), nothing once unloaded, and
    // the same again when it is read again.
    void memoryUseOfAParsedPage()
    {
        QByteArray squares;
        // Rows of 30 squares share a height, and x differs within a row, so no two squares
        // coincide. For example, i = 1234 gives x = 34 and y = 41.
        for (int i = 0; i < 20000; ++i)
            squares += QByteArray::number(i % 600) + ' ' + QByteArray::number(i / 30) + " 1 1 re f\n";
        TestPdf pdf;
        pdf.addPage().addContent(squares);
        pdf.addPage().addText(72, 700, 12, "A light page");
        QVERIFY(pdf.write(path("heavy.pdf")));
        int code = -1;
        DocumentPtr doc = open(path("heavy.pdf"), code);
        QCOMPARE(code, 0);
        Held<IPage> heavy(doc->page(0));
        Held<IPage> light(doc->page(1));
        QCOMPARE(heavy->memoryUse(), int64_t(0));
        QVERIFY(heavy->parse());
        const int64_t parsed = heavy->memoryUse();
        // Parsing alone must stay under 64 KB even with 20,000 squares on the page; the large
        // share comes when the content is recorded for drawing.
        QVERIFY2(parsed > 0 && parsed < (64 << 10), qPrintable(QString::number(parsed)));
        QVERIFY(heavy->prepareDisplay());
        const int64_t recorded = heavy->memoryUse();
        // The recording must add more than 1 MB, so a counter that misses the drawing data fails
        // here.
        QVERIFY2(recorded > parsed + (1 << 20), qPrintable(QString::number(recorded)));
        QVERIFY(light->prepareDisplay());
        // Its font, read for it, is most of it.
        QVERIFY2(light->memoryUse() > 0 && light->memoryUse() < recorded / 10,
                 qPrintable(QStringLiteral("%1 against %2").arg(light->memoryUse()).arg(recorded)));
        // The document's sum follows every load and unload.
        QCOMPARE(doc->parsedPagesMemory(), heavy->memoryUse() + light->memoryUse());
        heavy->unload();
        QVERIFY(!heavy->isParsed());
        QCOMPARE(heavy->memoryUse(), int64_t(0));
        QCOMPARE(doc->parsedPagesMemory(), light->memoryUse());
        QVERIFY(heavy->prepareDisplay());
        // The second reading may differ by up to a quarter. The test guards against growth with
        // every reload, not against small changes.
        QVERIFY2(qAbs(heavy->memoryUse() - recorded) < recorded / 4,
                 qPrintable(QStringLiteral("%1 then %2").arg(recorded).arg(heavy->memoryUse())));
        QCOMPARE(doc->parsedPagesMemory(), heavy->memoryUse() + light->memoryUse());
        light->unload();
        heavy->unload();
        // After both unloads the sum must be exactly 0; anything left over would build up as a
        // user pages through a long file.
        QCOMPARE(doc->parsedPagesMemory(), int64_t(0));
    }

    void outlineReading()
    {
        TestPdf pdf;
        pdf.addPage().addPage().addPage();
        TestPdf::Bookmark chapter{"Kapitel 1 – Überblick", 1, 72, 700, 1.5, Qt::red, 2, {}};
        chapter.children << TestPdf::Bookmark{"Section", 2, 0, 500, 0, QColor(), 0, {}};
        pdf.addBookmark(chapter).addBookmark({"Last", 0, 0, 0, 0, QColor(), 1, {}});
        QVERIFY(pdf.write(path("outline.pdf")));
        int code = -1;
        DocumentPtr doc = open(path("outline.pdf"), code);
        IBookmarkManager* outline = doc->bookmarkManager();
        // A null parent asks for the first entry of the top level.
        Held<IBookmark> first(outline->firstChild(nullptr));
        QVERIFY(first);
        QCOMPARE(utf8(first->title()), QString("Kapitel 1 – Überblick"));
        QCOMPARE(QString::fromStdU16String(first->wideTitle()), QString("Kapitel 1 – Überblick"));
        PDSDK_Dest dest;
        QVERIFY(first->destination(dest));
        QCOMPARE(dest.page, 1);
        QCOMPARE(dest.kind, 1);
        QCOMPARE(dest.top, 700.f);
        // Red sits in the lowest byte, as the colour is packed as 0x00BBGGRR.
        QCOMPARE(first->color(), 0x000000FFu);
        QCOMPARE(first->style(), 2);
        Held<IBookmark> child(outline->firstChild(first.get()));
        QCOMPARE(child->title(), std::string("Section"));
        // A null result marks the end of a level; the search does not climb from the last child to
        // the parent's sibling.
        QVERIFY(outline->nextSibling(child.get()) == nullptr);
        Held<IBookmark> second(outline->nextSibling(first.get()));
        QCOMPARE(second->title(), std::string("Last"));
        QVERIFY(outline->nextSibling(second.get()) == nullptr);
    }

    void pageGeometry_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::newRow("0") << 0 << 400.f << 300.f;
        QTest::newRow("90") << 90 << 300.f << 400.f;
        QTest::newRow("180") << 180 << 400.f << 300.f;
        QTest::newRow("270") << 270 << 300.f << 400.f;
        QTest::newRow("-90") << -90 << 300.f << 400.f;
    }

    void pageGeometry()
    {
        QFETCH(int, rotate);
        QFETCH(float, width);
        QFETCH(float, height);
        TestPdf pdf;
        // The crop box runs from 50 to 450 and from 50 to 350, so the visible page is 400 by 300
        // and not the media box's 500 by 400. A quarter turn swaps the two.
        pdf.addPage(500, 400).setCropBox({50, 50, 450, 350}).setRotate(rotate);
        QVERIFY(pdf.write(path("geometry.pdf")));
        int code = -1;
        DocumentPtr doc = open(path("geometry.pdf"), code);
        Held<IPage> page(doc->page(0));
        QCOMPARE(page->width(), width);
        QCOMPARE(page->height(), height);
        // Brings the angle to quarter turns from 0 to 3, negative ones included: -90 gives -1,
        // plus 4 is 3, the same as 270.
        QCOMPARE(page->rotation(), ((rotate / 90) % 4 + 4) % 4);
        PDSDK_FloatBox media, crop;
        QVERIFY(page->mediaBox(media) && page->cropBox(crop));
        QCOMPARE(media.right, 500.f);
        // The boxes come back in the page's own coordinates, the same in all rows, whatever the
        // rotation.
        QCOMPARE(crop.left, 50.f);
        QCOMPARE(page->userUnit(), 1.f);
    }

    // Page labels follow the number tree: each range's style, prefix and first number, keys found
    // through kids whose limits pass the page over.
    void pageLabels_data()
    {
        QTest::addColumn<QByteArray>("catalog");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << QByteArray() << 2 << QStringList{"", ""};
        // A range runs until the next key, even past its node's limits: pages 4 and 5 lie between
        // [0 3] and [6 9] and still count on from key 3. Letters from 25 give Y and Z, then AA.
        // Page 8 has a prefix and no style, so its label is the prefix alone.
        QTest::newRow("styles in kids")
            << QByteArray("/PageLabels << /Kids [ << /Limits [0 3] /Nums [0 << /S /r >> 3 << /S /A /St 25 >>] >>"
                          " << /Limits [6 9] /Nums [6 << /S /a /P (App-) /St 3 >> 8 << /P (Cover) >>"
                          " 9 << /S /D /St 10 >>] >> ] >>")
            << 11 << QStringList{"i", "ii", "iii", "Y", "Z", "AA", "App-c", "App-d", "Cover", "10", "11"};
        // Page 0 comes before the smallest key and has no label. Key 1 starts at 1994, so page 2
        // is 1995, MCMXCV, and key 3 starts again at 1 although it is listed first.
        QTest::newRow("roman from a start, unsorted keys, no first key")
            << QByteArray("/PageLabels << /Nums [3 << /S /D >> 1 << /S /R /St 1994 >>] >>") << 4
            << QStringList{"", "MCMXCIV", "MCMXCV", "1"};
        // The hex string is UTF-16 with its byte order mark: 00C4 is Ä and 00DF is ß. The unknown
        // style /X adds no number, which leaves the prefix.
        QTest::newRow("a text-string prefix, no style")
            << QByteArray("/PageLabels << /Nums [0 << /P <FEFF00C400DF> >> 1 << /S /X /P (x) >>] >>") << 2
            << QStringList{QStringLiteral("Äß"), "x"};
        // The value for key 0 is a name and not a dictionary, so page 0 gets no label. The
        // negative start counts as 1, and the /Kids that is no array is passed over.
        QTest::newRow("broken tree") << QByteArray("/PageLabels << /Nums [0 /D 1 << /S /D /St -5 >>] /Kids 4 >>") << 2
                                     << QStringList{"", "1"};
    }

    void pageLabels()
    {
        QFETCH(QByteArray, catalog);
        QFETCH(int, pages);
        QFETCH(QStringList, labels);
        TestPdf pdf;
        for (int i = 0; i < pages; ++i)
            pdf.addPage().addText(72, 720, 12, QStringLiteral("page %1").arg(i));
        writeFile("labels.pdf", pdf.setCatalogEntries(catalog).build());
        int code = -1;
        DocumentPtr doc = open(path("labels.pdf"), code);
        QCOMPARE(code, 0);
        QStringList read;
        for (int i = 0; i < doc->pageCount(); ++i)
            read << QString::fromStdU16String(doc->pageLabel(i));
        QCOMPARE(read, labels);
        // Indexes just outside either end give an empty label.
        QVERIFY(doc->pageLabel(-1).empty() && doc->pageLabel(pages).empty());
    }

    // R's manual numbers its title pages "T-1", its front matter in roman, the rest from 1.
    void pageLabelsOfARealManual()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf is not installed");
        int code = -1;
        DocumentPtr doc = open(manual, code);
        QCOMPARE(code, 0);
        QStringList read;
        // Samples the ends of the ranges. Index 6 carries "1", so the last page, index n - 1,
        // carries n - 6: with 100 pages, index 99 is labelled 94.
        for (int i : {0, 1, 2, 5, 6, doc->pageCount() - 1})
            read << QString::fromStdU16String(doc->pageLabel(i));
        QCOMPARE(read, (QStringList{"T-1", "T-2", "i", "iv", "1", QString::number(doc->pageCount() - 6)}));
    }

    void closedDocumentAnswersWithFailureValues()
    {
        int code = -1;
        DocumentPtr doc = open(path("plain.pdf"), code);
        Held<IPage> page(doc->page(0));
        Held<ITextPage> text(page->textPage());
        // The page and its text object were handed out before the close and are still held. They
        // must go on answering, with failure values instead of reaching into the closed file.
        doc->close();
        QCOMPARE(doc->pageCount(), 0);
        QVERIFY(!page->parse());
        QCOMPARE(page->width(), 0.f);
        QCOMPARE(page->pageIndex(), -1);
        QVERIFY(!text->load());
        QVERIFY(page->annotManager() == nullptr);
        QCOMPARE(saveAs(doc.get(), path("closed.pdf")), 0);
        QVERIFY(doc->pageLabel(0).empty());
    }
};

// Runs the tests with no GUI application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstDocument)
#include "tst_document.moc"
