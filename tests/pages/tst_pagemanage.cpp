#include "../navigation/NavigationFixtures.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "convert/PrinterInstance.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RibbonPageIndex.h"
#include "engine/DocBusinessController.h"
#include "pages/PageFloatWidget.h"
#include "pages/PageManageItem.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "pages/PageSelectWidget.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/EncryptWidget.h"
#include "widgets/MessageDialog.h"
#include "widgets/PasswordDialogWidget.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <functional>

using namespace navtest;

namespace {

// `mutool show <file> pages/<n>/<key>` (n from 1): the value as mutool prints it.
QString mutoolPageValue(const QString& path, int page, const QString& key)
{
    QProcess process;
    process.start(QStringLiteral("mutool"),
                  {QStringLiteral("show"), path, QStringLiteral("pages/%1/%2").arg(page).arg(key)});
    if (!process.waitForFinished(60000))
        return {};
    const QString value = QString::fromUtf8(process.readAllStandardOutput()).simplified();
    return value == QLatin1String("null") ? QString() : value;
}

// qpdf's arguments that open a file with its password, if it has one.
QStringList qpdfPassword(const QString& password)
{
    return password.isEmpty() ? QStringList() : QStringList{QStringLiteral("--password=") + password};
}

int qpdfPageCount(const QString& path, const QString& password = {})
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), qpdfPassword(password) << QStringLiteral("--show-npages") << path);
    if (!process.waitForFinished(60000))
        return -1;
    return process.readAllStandardOutput().trimmed().toInt();
}

// `qpdf --show-xref`: the object numbers in use, and whether any sits in an object stream.
QSet<int> objectsInUse(const QString& path, bool* inStreams, const QString& password = {})
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), qpdfPassword(password) << QStringLiteral("--show-xref") << path);
    QSet<int> numbers;
    if (!process.waitForFinished(60000))
        return numbers;
    *inStreams = false;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        numbers.insert(line.left(line.indexOf('/')).toInt());
        *inStreams = *inStreams || line.contains(": compressed");
    }
    return numbers;
}

// `pdfimages -list`: the object numbers of the images each page (from 1) draws.
QMap<int, QSet<int>> imagesByPage(const QString& path, const QString& password = {})
{
    QStringList arguments{QStringLiteral("-list")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-upw") << password;
    QProcess process;
    process.start(QStringLiteral("pdfimages"), arguments << path);
    QMap<int, QSet<int>> images;
    if (!process.waitForFinished(60000))
        return images;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 10)
            images[fields[0].toInt()].insert(fields[10].toInt());
    }
    return images;
}

// The fonts a file holds, by name, as pdffonts lists them.
QStringList fontNames(const QString& path, const QString& password = {})
{
    QStringList arguments;
    if (!password.isEmpty())
        arguments << QStringLiteral("-upw") << password;
    QProcess process;
    process.start(QStringLiteral("pdffonts"), arguments << path);
    QStringList names;
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {QStringLiteral("pdffonts failed")};
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            names << QString::fromUtf8(lines[i].simplified().split(' ').value(0));
    names.sort();
    return names;
}

// The destinations of a saved file that name no page of it: named ones (the /Dests dictionary
// and the /Names /Dests tree) and outline items' own. `named` counts the named ones kept.
QStringList lostDestinations(const QString& path, int* named, const QString& password = {})
{
    const QJsonObject objects = pdftools::qpdfObjects(path, password);
    const auto resolve = [&objects](QJsonValue value) {
        for (int hop = 0; hop < 8 && value.isString() && value.toString().endsWith(QLatin1String(" R")); ++hop)
            value = objects.value(QStringLiteral("obj:") + value.toString()).toObject().value(QStringLiteral("value"));
        return value;
    };
    const QJsonObject root =
        resolve(objects.value("trailer").toObject().value("value").toObject().value("/Root")).toObject();
    QSet<QString> pages;
    std::function<void(const QJsonValue&, int)> walkPages = [&](const QJsonValue& ref, int depth) {
        const QJsonObject node = resolve(ref).toObject();
        if (node.value("/Type").toString() == QLatin1String("/Page"))
            pages.insert(ref.toString());
        for (const QJsonValue& kid : node.value("/Kids").toArray())
            if (depth < 32)
                walkPages(kid, depth + 1);
    };
    walkPages(root.value("/Pages"), 0);
    const auto pageOf = [&](const QJsonValue& dest) {
        QJsonValue value = resolve(dest);
        if (value.isObject())
            value = resolve(value.toObject().value("/D"));
        return value.isArray() ? value.toArray().first().toString() : QString();
    };
    QStringList lost;
    *named = 0;
    const QJsonObject dests = resolve(root.value("/Dests")).toObject();
    for (auto it = dests.begin(); it != dests.end(); ++it) {
        ++*named;
        if (!pages.contains(pageOf(it.value())))
            lost << it.key();
    }
    std::function<void(const QJsonValue&, int)> walkNames = [&](const QJsonValue& ref, int depth) {
        const QJsonObject node = resolve(ref).toObject();
        const QJsonArray names = node.value("/Names").toArray();
        for (qsizetype i = 0; i + 1 < names.size(); i += 2) {
            ++*named;
            if (!pages.contains(pageOf(names.at(i + 1))))
                lost << names.at(i).toString();
        }
        for (const QJsonValue& kid : node.value("/Kids").toArray())
            if (depth < 32)
                walkNames(kid, depth + 1);
    };
    walkNames(resolve(root.value("/Names")).toObject().value("/Dests"), 0);
    std::function<void(const QJsonValue&, int)> walkOutline = [&](const QJsonValue& first, int depth) {
        QJsonValue ref = first;
        for (int n = 0; n < 100000 && ref.isString(); ++n) {
            const QJsonObject item = resolve(ref).toObject();
            QJsonValue dest = item.value("/Dest");
            if (dest.isUndefined() && resolve(item.value("/A")).isObject())
                dest = resolve(item.value("/A")).toObject().value("/D");
            if (resolve(dest).isArray() && !pages.contains(pageOf(dest)))
                lost << QStringLiteral("outline ") + item.value("/Title").toString();
            if (depth < 32)
                walkOutline(item.value("/First"), depth + 1);
            ref = item.value("/Next");
        }
    };
    walkOutline(resolve(root.value("/Outlines")).toObject().value("/First"), 0);
    return lost;
}

QList<int> indexesOf(const QList<PageManageItem*>& tiles)
{
    QList<int> pages;
    for (const PageManageItem* tile : tiles)
        pages.append(tile->pageIndex());
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Records the message boxes that come up, answers them and counts those that have ended.
struct MessageAnswers {
    QStringList texts;
    int ended = 0;
    explicit MessageAnswers(int answer)
    {
        BaseModalDialog::setAnswerer([this, answer](BaseModalDialog* dialog) {
            auto* message = qobject_cast<MessageDialog*>(dialog);
            texts.append(message ? message->tipLabel()->text() : QString());
            QObject::connect(dialog, &BaseModalDialog::finished, dialog, [this] { ++ended; });
            return answer;
        });
    }
    ~MessageAnswers() { BaseModalDialog::setAnswerer({}); }
};

} // namespace

class TstPageManage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A document tab showing its page-management grid.
    std::unique_ptr<viewtest::OpenTab> openGrid(const QString& name, const QByteArray& bytes)
    {
        if (!viewtest::writeBytes(path(name), bytes))
            return nullptr;
        auto open = viewtest::openTab(path(name), QSize(1200, 900));
        if (!open)
            return nullptr;
        open->tab->stackedWidget()->setCurrentWidget(open->tab->pageManageWidget().data());
        PageManageView* grid = gridOf(*open);
        const int pages = open->controller()->document()->pageCount();
        if (!QTest::qWaitFor([grid, pages] { return grid->isVisible() && grid->tileCount() == pages; }))
            return nullptr;
        return open;
    }

    static PageManageView* gridOf(const viewtest::OpenTab& open)
    {
        return open.tab->pageManageWidget()->pageManageView();
    }

    // Moves the mouse over a tile's centre so the hover bar comes up over it.
    static bool hover(PageManageView* grid, int page)
    {
        const QPoint at = grid->mapFromScene(grid->tileAt(page)->sceneBoundingRect().center());
        QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &move);
        return grid->floatWidget()->isVisible() && grid->floatWidget()->pageIndex() == page;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        PrinterInstance::installPrintService();
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    void cleanup() { BaseModalDialog::setAnswerer({}); }

    // Delete and rotate from the grid reach the saved file; the grid follows the messages:
    // removed tiles go and the rest are renumbered, rotated and re-inserted tiles end selected.
    void deleteRotateSave()
    {
        auto open = openGrid("six.pdf", labelledPages(6));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        MessageAnswers answers(BaseModalDialog::Confirmed);

        grid->onPageSelectFinished({1, 4});
        QSignalSpy counts(grid, &PageManageView::itemSelectChange);
        grid->onDeletePages(true);
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(answers.texts.first().startsWith(QStringLiteral("Do you want to delete the selected page(s)?")));
        QTRY_COMPARE(answers.ended, 1);
        QCOMPARE(grid->tileCount(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(grid->tileAt(i)->pageIndex(), i);
        QVERIFY(grid->selectedPageItems().isEmpty());
        QCOMPARE(counts.last().first().toInt(), 0);

        // The hover bar turns its own page only, whatever is selected; the ribbon the selection.
        grid->onPageSelectFinished({2});
        QVERIFY(hover(grid, 0));
        grid->floatWidget()->alongButton()->click();
        QVERIFY(!grid->floatWidget()->isVisible());
        QCOMPARE(indexesOf(grid->selectedPageItems()), QList<int>{0});
        grid->onPageSelectFinished({2, 3});
        grid->onLeftRotatePages();
        QCOMPARE(indexesOf(grid->selectedPageItems()), (QList<int>{2, 3}));

        QVERIFY(saveCopy(open->controller(), path("six-saved.pdf")));
        QCOMPARE(qpdfPageCount(path("six-saved.pdf")), 4);
        QCOMPARE(savedOrder(path("six-saved.pdf")), (QList<int>{0, 2, 3, 5}));
        QCOMPARE(mutoolPageValue(path("six-saved.pdf"), 1, "Rotate"), QStringLiteral("90"));
        QVERIFY(mutoolPageValue(path("six-saved.pdf"), 2, "Rotate").isEmpty());
        QCOMPARE(mutoolPageValue(path("six-saved.pdf"), 3, "Rotate"), QStringLiteral("270"));
        QCOMPARE(mutoolPageValue(path("six-saved.pdf"), 4, "Rotate"), QStringLiteral("270"));

        // Undo the two rotations and the removal: the pages come back as selected tiles.
        QUndoStack* stack = open->controller()->undoStack().data();
        stack->undo();
        stack->undo();
        stack->undo();
        QCOMPARE(grid->tileCount(), 6);
        QCOMPARE(indexesOf(grid->selectedPageItems()), (QList<int>{1, 4}));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(grid->tileAt(i)->pageIndex(), i);
    }

    // Pages 100 to 2000 of the 2415-page R reference deleted from the grid with the Delete key and
    // saved: the document's file holds the 514 pages at about the size of qpdf's cut of the same
    // pages, and mutool reads its whole outline without a complaint about a page.
    void deletedPagesLeaveTheSavedFile()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
        if (!QFile::exists(manual))
            QSKIP("fullrefman.pdf (r-doc-pdf) is not installed");
        QFile source(manual);
        QVERIFY(source.open(QIODevice::ReadOnly));
        auto open = openGrid("fullrefman.pdf", source.readAll());
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        MessageAnswers answers(BaseModalDialog::Confirmed);
        QList<int> range;
        for (int page = 99; page < 2000; ++page)
            range.append(page);
        grid->onPageSelectFinished(range);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(answers.texts.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(open->controller()->document()->pageCount(), 514, 60000);
        QVERIFY(fixtures::save(open->tab->controller()));

        const QString saved = path("fullrefman.pdf");
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report.left(1000)));
        QCOMPARE(qpdfPageCount(saved), 514);
        QProcess qpdf;
        qpdf.start("qpdf", {"--empty", "--pages", manual, "1-99,2001-z", "--", path("qpdf-cut.pdf")});
        QVERIFY(qpdf.waitForFinished(60000));
        qInfo() << "saved" << QFileInfo(saved).size() << "qpdf's cut" << QFileInfo(path("qpdf-cut.pdf")).size();
        QVERIFY(QFileInfo(saved).size() <= QFileInfo(path("qpdf-cut.pdf")).size() * 11 / 10);
        QProcess mutool;
        mutool.start("mutool", {"show", saved, "outline"});
        QVERIFY(mutool.waitForFinished(60000));
        const QByteArray errors = mutool.readAllStandardError();
        QVERIFY2(!errors.contains("kid not found") && !errors.contains("invalid page object"),
                 errors.left(300).constData());
        QVERIFY(mutool.readAllStandardOutput().count('\n') > 1000);
    }

    // Pages removed from a file without object streams leave the saved file as well, which keeps
    // its form: the objects only they used are gone, named destinations and bookmarks to them
    // are not left pointing nowhere, and the pages that stay read as before.
    void removedPagesLeaveFilesWithoutObjectStreams_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QStringList>("encryption"); // qpdf's --encrypt arguments
        QTest::addColumn<bool>("protect");           // passwords set in the security dialog
        QTest::addColumn<QString>("lostFont");       // a font only removed pages use
        QTest::addColumn<bool>("damaged");           // a cross-reference table rebuilt at open
        const QString data = qEnvironmentVariable("ORV_TEST_DATA");
        const QString chapters = data + "/pages/chapters.pdf";
        const QString intro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        // One resource dictionary for all pages lists the image and the monospace font only
        // page 3 uses.
        const QString mono = QStringLiteral("LiberationMono");
        QTest::newRow("LibreOffice") << chapters << 1 << 3 << QStringList() << false << mono << false;
        QTest::newRow("LibreOffice, the image's page kept")
            << chapters << 3 << 3 << QStringList() << false << QString() << false;
        QTest::newRow("LibreOffice, /Dests inside the catalog")
            << data + "/pages/chapters-inline-dests.pdf" << 1 << 3 << QStringList() << false << mono << false;
        QTest::newRow("LibreOffice, name tree inside the catalog")
            << data + "/pages/chapters-inline-names.pdf" << 1 << 3 << QStringList() << false << mono << false;
        // A stamp on page 1 draws the monospace word with the page's resources, having none of its own.
        QTest::newRow("LibreOffice, the font a kept page's stamp draws with")
            << data + "/pages/chapters-annot.pdf" << 1 << 3 << QStringList() << false << QString() << false;
        QTest::newRow("R-intro without object streams")
            << intro << 19 << 79 << QStringList() << false << QString() << false;
        // A file that keeps its password loses the removed pages' content too.
        QTest::newRow("LibreOffice, AES-256 password")
            << chapters << 1 << 3 << QStringList{"open-7", "owner-7", "256"} << false << mono << false;
        QTest::newRow("R-intro, AES-128 password")
            << intro << 19 << 79 << QStringList{"open-7", "owner-7", "128", "--use-aes=y"} << false << QString()
            << false;
        QTest::newRow("R-intro, passwords set") << intro << 19 << 79 << QStringList() << true << QString() << false;
        QTest::newRow("R-intro, RC4 password")
            << intro << 19 << 79 << QStringList{"open-7", "owner-7", "128", "--use-aes=n"} << false << QString()
            << false;
        // Opened with the one password that is both, so the dialog may change the protection.
        QTest::newRow("R-intro, AES-128 password changed")
            << intro << 19 << 79 << QStringList{"old-7", "old-7", "128", "--use-aes=y"} << true << QString() << false;
        // MuPDF reads the hashes of a rebuilt table's encryption dictionary as encrypted text.
        QTest::newRow("R-intro, AES-256 password, repaired at open")
            << intro << 19 << 79 << QStringList{"open-7", "owner-7", "256"} << false << QString() << true;
    }
    void removedPagesLeaveFilesWithoutObjectStreams()
    {
        QFETCH(QString, source);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QStringList, encryption);
        QFETCH(bool, protect);
        QFETCH(QString, lostFont);
        QFETCH(bool, damaged);
        const QString opened = encryption.value(0);
        const QString password = protect ? QStringLiteral("open-7") : opened;
        if (!QFile::exists(source))
            QSKIP(qPrintable(source + " is not installed"));
        const QString original = path("plain-original.pdf");
        QFile::remove(original);
        QProcess rewrite;
        QStringList arguments{"--object-streams=disable"};
        if (!encryption.isEmpty())
            arguments << "--allow-weak-crypto"
                      << "--encrypt" << encryption << "--";
        rewrite.start("qpdf", arguments << source << original);
        QVERIFY(rewrite.waitForFinished(60000));
        QCOMPARE(rewrite.exitCode(), 0);
        bool inStreams = true;
        const QSet<int> before = objectsInUse(original, &inStreams, opened);
        QVERIFY(!inStreams);
        const int pageCount = qpdfPageCount(original, opened);
        // The content stream of the first removed page, as qpdf numbers it.
        QProcess show;
        show.start("qpdf", qpdfPassword(opened) << "--show-pages" << original);
        QVERIFY(show.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(show.readAllStandardOutput()).split('\n');
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^page %1: .*").arg(first + 1)));
        QVERIFY(at >= 0);
        const int content = lines.value(at + 2).trimmed().section(' ', 0, 0).toInt();
        QVERIFY(content > 0 && before.contains(content));
        // Images only removed pages draw, though a resource dictionary all pages share lists them.
        QSet<int> removedImages;
        const QMap<int, QSet<int>> images = imagesByPage(original, opened);
        for (auto it = images.begin(); it != images.end(); ++it)
            if (it.key() > first && it.key() <= last + 1)
                removedImages += it.value();
        for (auto it = images.begin(); it != images.end(); ++it)
            if (it.key() <= first || it.key() > last + 1)
                removedImages -= it.value();

        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The password prompt is answered as the user would.
        DialogMgr::setAnswerer([&opened](AbsDialogWidget* content) {
            auto* prompt = qobject_cast<PasswordDialogWidget*>(content);
            if (!prompt)
                return int(DialogMgr::BtnClose);
            prompt->passwordEdit()->setText(opened);
            return int(DialogMgr::BtnOk);
        });
        QByteArray bytes = file.readAll();
        if (damaged) {
            // The last cross-reference offset points nowhere.
            const qsizetype end = bytes.lastIndexOf("startxref");
            QVERIFY(end > 0);
            bytes = bytes.left(end) + "startxref\n7\n%%EOF\n";
        }
        auto open = openGrid("plain.pdf", bytes);
        DialogMgr::setAnswerer({});
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        MessageAnswers answers(BaseModalDialog::Confirmed);
        QList<int> range;
        for (int page = first; page <= last; ++page)
            range.append(page);
        grid->onPageSelectFinished(range);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(answers.texts.size(), 1);
        const int kept = pageCount - range.size();
        QTRY_COMPARE_WITH_TIMEOUT(open->controller()->document()->pageCount(), kept, 30000);
        if (protect) {
            EncryptWidget dialog(open->tab->controller());
            BaseModalDialog::setAnswerer([&dialog](BaseModalDialog* shown) {
                if (shown != &dialog)
                    return int(BaseModalDialog::Cancelled);
                dialog.openPasswordBox()->click();
                QTest::keyClicks(dialog.openPasswordEdit(), "open-7");
                dialog.permissionPasswordBox()->click();
                QTest::keyClicks(dialog.permissionPasswordEdit(), "owner-7");
                return int(BaseModalDialog::Confirmed);
            });
            dialog.collectInput();
            QCOMPARE(dialog.exec(), 1);
            BaseModalDialog::setAnswerer({});
        }
        QVERIFY(fixtures::save(open->tab->controller()));

        const QString saved = path("plain.pdf");
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report, password), qPrintable(report.left(1000)));
        QCOMPARE(qpdfPageCount(saved, password), kept);
        const QSet<int> after = objectsInUse(saved, &inStreams, password);
        QVERIFY(!inStreams);
        qInfo() << "objects" << before.size() << "->" << after.size() << "size" << QFileInfo(original).size() << "->"
                << QFileInfo(saved).size();
        QVERIFY(after.size() < before.size());
        // A newly set protection is written by qpdf, which numbers the objects anew.
        QVERIFY(protect || !after.contains(content));
        QVERIFY2(protect || !after.intersects(removedImages), qPrintable(QString::number(removedImages.size())));
        // The pages that stay draw every image they drew.
        int keptImages = 0;
        for (auto it = images.begin(); it != images.end(); ++it)
            keptImages += it.key() <= first || it.key() > last + 1 ? int(it.value().size()) : 0;
        int savedImages = 0;
        for (const QSet<int>& drawn : imagesByPage(saved, password))
            savedImages += int(drawn.size());
        QCOMPARE(savedImages, keptImages);
        qInfo() << "images removed" << removedImages.size() << "kept" << keptImages;
        QProcess object;
        object.start("qpdf", qpdfPassword(password) << QStringLiteral("--show-object=%1").arg(content)
                                                    << "--filtered-stream-data" << saved);
        QVERIFY(object.waitForFinished(30000));
        QVERIFY(protect || !object.readAllStandardOutput().contains("BT"));
        QVERIFY(QFileInfo(saved).size() < QFileInfo(original).size());
        int named = 0;
        const QStringList lost = lostDestinations(saved, &named, password);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.mid(0, 10).join(", ")));
        QVERIFY(named > 0);
        QProcess mutool;
        mutool.start("mutool", QStringList{"show"} << (password.isEmpty() ? QStringList() : QStringList{"-p", password})
                                                   << saved << "outline");
        QVERIFY(mutool.waitForFinished(60000));
        // Bookmarks into the removed pages stay without a destination, which mutool only notes.
        QStringList complaints;
        for (const QString& line : QString::fromUtf8(mutool.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
            if (!line.contains("unknown link uri '(null)'") && !line.contains("repeated"))
                complaints << line;
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.mid(0, 5).join('\n')));
        QCOMPARE(mutool.readAllStandardOutput().count('\n'), pdftools::mutoolOutline(original, opened).count('\n'));
        QCOMPARE(pdftools::pdftotextPage(saved, first, password), pdftools::pdftotextPage(original, last + 1, opened));
        // Fonts go with the pages that alone used them; what stays draws exactly as before.
        const QStringList fontsBefore = fontNames(original, opened);
        const QStringList fontsAfter = fontNames(saved, password);
        for (const QString& font : fontsAfter)
            QVERIFY2(fontsBefore.contains(font), qPrintable(font));
        if (!lostFont.isEmpty()) {
            QVERIFY(fontsBefore.filter(lostFont).size() == 1);
            QVERIFY2(fontsAfter.filter(lostFont).isEmpty(), qPrintable(fontsAfter.join(", ")));
            QCOMPARE(fontsAfter.size(), fontsBefore.size() - 1);
        }
        for (int page : QSet<int>{0, first - 1, first, kept - 1}) {
            const int was = page < first ? page : page + int(range.size());
            const QImage now = pdftools::pdftoppmPage(saved, page, 36, password);
            QVERIFY(!now.isNull());
            QVERIFY2(now == pdftools::pdftoppmPage(original, was, 36, opened), qPrintable(QString::number(page)));
        }
        if (protect) {
            QVERIFY(pdftools::pdftotextPage(saved, 0).isEmpty());
            QVERIFY(pdftools::qpdfCheck(saved, nullptr, "owner-7"));
            QVERIFY(opened.isEmpty() || pdftools::pdftotextPage(saved, 0, opened).isEmpty());
        } else if (!password.isEmpty()) {
            // Still locked with the same passwords and the same handler.
            QVERIFY(pdftools::pdftotextPage(saved, 0).isEmpty());
            QVERIFY(pdftools::qpdfCheck(saved, nullptr, "owner-7"));
            QProcess encrypted;
            encrypted.start("qpdf", {"--password=open-7", "--show-encryption", saved});
            QVERIFY(encrypted.waitForFinished(30000));
            QProcess before;
            before.start("qpdf", {"--password=open-7", "--show-encryption", original});
            QVERIFY(before.waitForFinished(30000));
            QCOMPARE(encrypted.readAllStandardOutput(), before.readAllStandardOutput());
        }
        QCOMPARE(pdftools::pdftotextPage(saved, 0, password), pdftools::pdftotextPage(original, 0, opened));
    }

    // Every road to deleting all pages is refused with an OK-only message and changes nothing;
    // all but one asks first. Cancelling asks and deletes nothing.
    void deleteGuards()
    {
        auto open = openGrid("one.pdf", labelledPages(1));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        {
            MessageAnswers answers(BaseModalDialog::Confirmed);
            QVERIFY(hover(grid, 0));
            grid->floatWidget()->deleteButton()->click();
            grid->onPageSelectFinished({0});
            QTest::keyClick(grid, Qt::Key_Delete);
            grid->onDeletePages(true);
            QCOMPARE(answers.texts, QStringList(3, QStringLiteral("Cannot delete all pages.")));
            QTRY_COMPARE(answers.ended, 3);
            QCOMPARE(open->controller()->document()->pageCount(), 1);
            // A one-page document still rotates.
            grid->onRightRotatePages();
            QCOMPARE(open->controller()->enginePage(0)->rotation(), 1);
        }

        auto four = openGrid("four.pdf", labelledPages(4));
        QVERIFY(four);
        grid = gridOf(*four);
        {
            MessageAnswers answers(BaseModalDialog::Cancelled);
            grid->onPageSelectFinished({0, 1, 2});
            QTest::keyClick(grid, Qt::Key_Delete);
            QCOMPARE(answers.texts.size(), 1);
            QVERIFY(answers.texts.first().startsWith(QStringLiteral("Do you want")));
            QTRY_COMPARE(answers.ended, 1);
            QCOMPARE(four->controller()->document()->pageCount(), 4);
            QVERIFY(!four->controller()->undoStack()->canUndo());
        }
    }

    // The tab goes while the delete question is up (its window closed from elsewhere): the answer
    // then finds nothing to act on, and the question goes with no crash.
    void tabClosedUnderTheDeleteQuestion()
    {
        auto open = openGrid("gone.pdf", labelledPages(4));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        QPointer<MessageDialog> shown;
        BaseModalDialog::setAnswerer([&](BaseModalDialog* dialog) {
            shown = qobject_cast<MessageDialog*>(dialog);
            // Both happen while the question is up: the tab goes first, then the user confirms.
            QTimer::singleShot(0, [&open] { open.reset(); });
            QTimer::singleShot(0, [&shown] {
                if (shown)
                    shown->confirmButton()->click();
            });
            return -1;
        });
        grid->onPageSelectFinished({1, 2});
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete);
        QTRY_VERIFY(!open);
        QTRY_VERIFY(!shown);
    }

    // Moved pages end selected at their new places, every tile numbered by its position.
    void moveSelectsTargets()
    {
        auto open = openGrid("move.pdf", labelledPages(5));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        grid->movePages(3, {0, 1});
        QCOMPARE(indexesOf(grid->selectedPageItems()), (QList<int>{3, 4}));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(grid->tileAt(i)->pageIndex(), i);
        QVERIFY(saveCopy(open->controller(), path("move-saved.pdf")));
        QCOMPARE(savedOrder(path("move-saved.pdf")), (QList<int>{2, 3, 4, 0, 1}));
    }

    // The zoom actions stop at the ends of the steps; the badge is 20 wider than a one-digit
    // number and 12 wider than a longer one.
    void zoomEndsAndBadges()
    {
        auto open = openGrid("zoom.pdf", labelledPages(12));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        QCOMPARE(grid->tileAt(0)->boundingRect(), QRectF(0, 0, 152, 222));
        grid->setTileScale(8.0, false);
        QContextMenuEvent blank(QContextMenuEvent::Mouse, QPoint(2, 2), grid->viewport()->mapToGlobal(QPoint(2, 2)));
        QTimer::singleShot(0, grid->blankMenu(), &QMenu::close);
        QApplication::sendEvent(grid->viewport(), &blank);
        QVERIFY(!grid->enlargeAction()->isEnabled());
        QVERIFY(grid->reduceAction()->isEnabled());
        grid->setTileScale(0.8, false);
        QTimer::singleShot(0, grid->blankMenu(), &QMenu::close);
        QApplication::sendEvent(grid->viewport(), &blank);
        QVERIFY(grid->enlargeAction()->isEnabled());
        QVERIFY(!grid->reduceAction()->isEnabled());
        QCOMPARE(grid->tileAt(0)->boundingRect().size(), QSizeF(152 * 0.8, 222 * 0.8));

        auto* seven = static_cast<PageManageItem*>(grid->tileAt(6));
        auto* twelve = static_cast<PageManageItem*>(grid->tileAt(11));
        QCOMPARE(seven->badgeRect(7, 1).width(), 27.0);
        QCOMPARE(twelve->badgeRect(14, 2).width(), 26.0);
        QCOMPARE(seven->badgeRect(7, 1).center().x(), seven->labelRect().center().x());
    }

    // A right click on an unselected tile leaves it the only selected one; on a selected tile
    // the whole selection stays. Print hands the selection over; Crop asks for crop mode.
    void tileMenu()
    {
        auto open = openGrid("menu.pdf", labelledPages(4));
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        const auto rightClick = [grid](int page) {
            const QPoint at = grid->mapFromScene(grid->tileAt(page)->sceneBoundingRect().center());
            QTest::mousePress(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
            QTest::mouseRelease(grid->viewport(), Qt::RightButton, Qt::NoModifier, at);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &event);
            grid->tileMenu()->hide();
        };
        grid->onPageSelectFinished({0, 1});
        rightClick(1);
        QCOMPARE(indexesOf(grid->selectedPageItems()), (QList<int>{0, 1}));
        rightClick(3);
        QCOMPARE(indexesOf(grid->selectedPageItems()), QList<int>{3});

        grid->onPageSelectFinished({2, 0});
        const QList<QAction*> actions = grid->tileMenu()->actions();
        const auto action = [&actions](const QString& text) {
            return *std::find_if(actions.cbegin(), actions.cend(), [&](QAction* a) { return a->text() == text; });
        };
        QStringList texts;
        for (QAction* a : actions)
            texts.append(a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts.join(','), QStringLiteral("Extract,Crop,|,Delete,|,Rotate Anticlockwise,Rotate Clockwise,|,Print,|,"
                                                 "Enlarge Page Thumbnails,Reduce Page Thumbnails"));
        QString range;
        DialogMgr::setAnswerer([&range](AbsDialogWidget* content) {
            if (auto* line = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit")))
                range = line->text();
            return int(DialogMgr::BtnClose);
        });
        action("Print")->trigger();
        DialogMgr::setAnswerer({});
        QCOMPARE(range, QStringLiteral("1,3"));

        QSignalSpy crop(grid, &PageManageView::sigBeginCrop);
        action("Crop")->trigger();
        QCOMPARE(crop.size(), 2);
        QCOMPARE(crop.at(0).first().toBool(), false);
        QCOMPARE(crop.at(1).first().toBool(), true);
    }

    // R-intro's grid, reached from the ribbon's Page tab in the program's own look, fits its
    // tiles across at every width: no bar across, and the tiles of a row all in view.
    void gridFitsAcrossWithoutABar()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        const QString before = qApp->styleSheet();
        const auto restore = qScopeGuard([&] { qApp->setStyleSheet(before); });
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        auto open = viewtest::openTab(manual, QSize(1200, 900));
        QVERIFY(open);
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        const QPoint at = bar->tabRect(ovd::PagePage).center();
        QWidget* tab = bar->childAt(at);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton, Qt::NoModifier, tab->mapFrom(bar, at));
        PageManageView* grid = gridOf(*open);
        QTRY_VERIFY(grid->isVisible() && grid->tileCount() == open->controller()->document()->pageCount());
        for (int width : {1200, 1013, 977, 1333, 800}) {
            open->tab->resize(width, 900);
            QTRY_COMPARE(grid->viewport()->width() + grid->verticalScrollBar()->width() + 2 * grid->frameWidth(),
                         grid->width());
            QTRY_VERIFY2(!grid->horizontalScrollBar()->isVisible(),
                         qPrintable(QStringLiteral("%1 px: a bar across scrolling %2 px")
                                        .arg(width)
                                        .arg(grid->horizontalScrollBar()->maximum())));
            for (int page = 0; page < grid->tileCount(); ++page) {
                const QRect tile = grid->mapFromScene(grid->tileAt(page)->sceneBoundingRect()).boundingRect();
                QVERIFY2(tile.left() >= 0 && tile.right() < grid->viewport()->width(),
                         qPrintable(QStringLiteral("%1 px: tile %2 at %3-%4").arg(width).arg(page).arg(tile.left()).arg(tile.right())));
            }
        }
    }

    // The slider moves the grid only when it reaches a step in the direction of the move, and
    // stays where it was left; the buttons follow the ends of the steps.
    void sliderSteps()
    {
        auto open = openGrid("slider.pdf", labelledPages(3));
        QVERIFY(open);
        PageManageWidget* panel = open->tab->pageManageWidget().data();
        PageManageView* grid = panel->pageManageView();
        QSlider* slider = panel->slider();
        QCOMPARE(slider->minimum(), 8);
        QCOMPARE(slider->maximum(), 80);
        QCOMPARE(slider->value(), 10);
        QVERIFY(panel->enlargeButton()->isEnabled() && panel->reduceButton()->isEnabled());

        struct Step {
            int value;
            double scale;
        };
        const QList<Step> steps = {{19, 1.0}, {20, 2.0}, {11, 2.0}, {10, 1.0}, {8, 0.8}};
        for (const Step& step : steps) {
            slider->setValue(step.value);
            QCOMPARE(grid->tileScale(), step.scale);
            QCOMPARE(slider->value(), step.value);
        }
        QVERIFY(!panel->reduceButton()->isEnabled());

        grid->setTileScale(6.0, false);
        QCOMPARE(slider->value(), 60);
        panel->enlargeButton()->click();
        QCOMPARE(grid->tileScale(), 8.0);
        QCOMPARE(slider->value(), 80);
        QVERIFY(!panel->enlargeButton()->isEnabled());

        // Ctrl+wheel steps the zoom and the slider follows.
        const QPoint at(5, 5);
        QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid->viewport(), &wheel);
        QCOMPARE(grid->tileScale(), 6.0);
        QCOMPARE(slider->value(), 60);
    }

    // The selection pop-up's lists: odd and even as the user counts pages, portrait including
    // square pages, landscape strictly wider, a range in either order.
    void selectionPopup()
    {
        TestPdf pdf;
        const QList<QSizeF> sizes = {{612, 792}, {792, 612}, {500, 500}, {612, 792}, {842, 595}, {400, 600}, {600, 600}};
        for (const QSizeF& size : sizes)
            pdf.addPage(size.width(), size.height());
        auto open = openGrid("mixed.pdf", pdf.build());
        QVERIFY(open);
        // The real page sizes are read a little after the first paint.
        QTRY_VERIFY(open->controller()->page(1)->viewWidth() > open->controller()->page(1)->viewHeight());
        PageSelectWidget popup(open->tab->controller());
        QSignalSpy spy(&popup, &PageSelectWidget::pageSelectFinished);
        const auto last = [&spy] { return spy.last().first().value<QList<int>>(); };
        struct Choice {
            const char* button;
            QList<int> pages;
        };
        const QList<Choice> choices = {{"Odd pages", {0, 2, 4, 6}},
                                       {"Even pages", {1, 3, 5}},
                                       {"All pages", {0, 1, 2, 3, 4, 5, 6}},
                                       {"Portrait pages", {0, 2, 3, 5, 6}},
                                       {"landscape pages", {1, 4}}};
        for (const Choice& choice : choices) {
            popup.button(QString::fromLatin1(choice.button))->click();
            QCOMPARE(last(), choice.pages);
        }

        emit popup.aboutToShow();
        QCOMPARE(popup.toBox()->maximum(), 7);
        QCOMPARE(popup.toBox()->value(), 7);
        // From 5 to 3, the to box finished last: it is raised to 5.
        popup.fromBox()->setValue(5);
        popup.toBox()->setValue(3);
        emit popup.toBox()->editingFinished();
        popup.button(QStringLiteral("OK"))->click();
        QCOMPARE(last(), QList<int>{4});
        // To 3 first, then from 5: from is lowered to 3.
        popup.toBox()->setValue(3);
        popup.fromBox()->setValue(5);
        emit popup.fromBox()->editingFinished();
        popup.button(QStringLiteral("OK"))->click();
        QCOMPARE(last(), QList<int>{2});
        popup.fromBox()->setValue(2);
        popup.toBox()->setValue(6);
        popup.button(QStringLiteral("OK"))->click();
        QCOMPARE(last(), (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(spy.size(), 8);
    }
};

QTEST_MAIN(TstPageManage)
#include "tst_pagemanage.moc"
