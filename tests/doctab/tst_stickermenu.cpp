// The sticker library: unpacking the package with 7-Zip into the application-data folder, the
// checksum that marks a complete library, the picker's groups and grid, choosing and closing,
// and the hand-off of a chosen sticker to the document of the active window.
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "engine/AnnotData.h"
#include "annot/AnnotModeManager.h"
#include "annot/AnnotNoteWidget.h"
#include "annot/ReadModeManager.h"
#include "app/ZipCompress.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/StickerMenu.h"
#include "doctab/StickerMenuWidget.h"
#include "engine/DocBusinessController.h"
#include "ravelith/Ravelith.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewCaret.h"
#include "view/PageItem.h"
#include <QUndoStack>

#include <QActionGroup>
#include <QDirIterator>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QAccessible>
#include <QtTest>

#include <memory>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// JSON written with single quotes, which keeps the fixtures readable without raw strings.
QByteArray json(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePng(const QString& path, const QColor& colour, QSize size = QSize(40, 20))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

void writeSvg(const QString& path)
{
    writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                    "<rect width=\"10\" height=\"10\" fill=\"#2080f0\"/></svg>");
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString library()
{
    return StickerMenuWidget::libraryFolder();
}

// "group:count" per group of the picker, counting the cells that yield a path.
QString summary(const StickerMenuWidget& widget)
{
    QStringList groups;
    const QListWidget* list = widget.groupList();
    for (int i = 0; i < list->count(); ++i) {
        const int header = list->item(i)->data(Qt::UserRole).toInt();
        const int end = i + 1 < list->count() ? list->item(i + 1)->data(Qt::UserRole).toInt() : widget.model()->rowCount();
        int stickers = 0;
        for (int row = header + 1; row < end; ++row) {
            for (int column = 0; column < 3; ++column)
                stickers += !widget.model()->index(row, column).data(Qt::UserRole).toString().isEmpty();
        }
        groups << QStringLiteral("%1:%2").arg(list->item(i)->text()).arg(stickers);
    }
    return groups.join(QLatin1Char('|'));
}

bool hasPaint(const QIcon& icon)
{
    const QImage image = icon.pixmap(64, 64).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

void clickCell(QTableView* view, int row, int column)
{
    const QModelIndex index = view->model()->index(row, column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

} // namespace

class TestStickerMenu final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changedPackageIsUnpackedAndMarked();
    void unchangedPackageStartsNoProcess();
    void pickerShowsTheGroups();
    void choosingAndClosing();
    void unsafePackageChangesNothing_data();
    void unsafePackageChangesNothing();
    void missingPackageLeavesTheMenuEmpty();
    void stickersJsonIsReadSafely_data();
    void stickersJsonIsReadSafely();
    void shippedPackageDrawsEveryPicture();
    void chosenStickerArmsOnlyTheActiveWindow();
    void stickyNoteByKeysAlone();
    void svgStampIsDrawnInTheSavedFile();
    void stampNoteStaysOnThePageAndFollowsTheStamp();

private:
    // A fresh application-data folder under a folder of its own.
    void useDataFolder(const QString& name);
    // Runs 7-Zip in `folder` to build an archive.
    void make(const QString& folder, const QStringList& arguments);
    // A menu whose content is built, unpacking first when needed; null on time-out.
    std::unique_ptr<StickerMenu> readyMenu();
    bool placeApproved(DocTabPage* tab, int pageIndex, const QPointF& fraction);
    bool openAtPage9(const QString& manual, const QString& name, std::unique_ptr<DocTabPage>& tab);

    QTemporaryDir m_dir;
    QString m_good;
    QString m_root;
};

void TestStickerMenu::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(ZipCompress::programPath()).isExecutable());
    QVERIFY(OVD_Init());

    // The package: 7 stickers, only the PNG files of a "*" folder, 9 and 3 more.
    const QString source = m_dir.filePath("source");
    const QString stickers = source + "/stickers";
    writeFile(stickers + "/stickers.json",
              json("[{'Seven': ['a.png', 'b.svg', 'c.png', 'd.svg', 'e.png', 'f.png', 'g.svg']},"
                   " {'Stars': '*'},"
                   " {'Nine': ['1.png', '2.png', '3.png', '4.png', '5.png', '6.png', '7.png', '8.png', '9.png']},"
                   " {'Tail': ['x.png', 'missing.png', 'notes.txt']}]"));
    for (const char* name : {"a.png", "c.png", "e.png", "f.png"})
        writePng(stickers + "/Seven/" + name, Qt::red);
    for (const char* name : {"b.svg", "d.svg", "g.svg"})
        writeSvg(stickers + "/Seven/" + name);
    writePng(stickers + "/Stars/one.png", Qt::yellow);
    writePng(stickers + "/Stars/TWO.PNG", Qt::green);
    writeSvg(stickers + "/Stars/three.svg");
    writeFile(stickers + "/Stars/notes.txt", "not a picture");
    QDir().mkpath(stickers + "/Stars/folder.png");
    for (int i = 1; i <= 9; ++i)
        writePng(stickers + QStringLiteral("/Nine/%1.png").arg(i), Qt::blue);
    writePng(stickers + "/Tail/x.png", Qt::black);
    writeFile(stickers + "/Tail/notes.txt", "text");
    m_good = m_dir.filePath("good.zip");
    make(source, {"a", "-tzip", m_good, "stickers"});
}

void TestStickerMenu::init()
{
    StickerMenu::setPackagePath(m_good);
    useDataFolder(QTest::currentTestFunction() + QString::fromLatin1(QTest::currentDataTag()));
}

void TestStickerMenu::cleanup()
{
    StickerMenu::setPackagePath(QString());
}

void TestStickerMenu::useDataFolder(const QString& name)
{
    m_root = m_dir.filePath("run-" + name);
    QDir().mkpath(m_root + "/data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root + "/data"));
    QVERIFY(appData().startsWith(m_root + "/data/"));
}

void TestStickerMenu::make(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(ZipCompress::programPath(), arguments);
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
}

std::unique_ptr<StickerMenu> TestStickerMenu::readyMenu()
{
    auto menu = std::make_unique<StickerMenu>();
    QDeadlineTimer deadline(30000);
    while (!menu->stickerWidget() && !deadline.hasExpired())
        QTest::qWait(10);
    return menu->stickerWidget() ? std::move(menu) : nullptr;
}

// An old library goes; 7-Zip unpacks the package as a child process; the checksum is written
// only once the library is complete: the package's MD5, 32 hex digits, no line end.
void TestStickerMenu::changedPackageIsUnpackedAndMarked()
{
    writeFile(library() + "/old/left-over.png", "old");
    writeFile(library() + "/cksum", "0123456789abcdef0123456789abcdef");
    writeFile(appData() + "/settings.json", "{}");

    StickerMenu menu;
    auto* zip = menu.findChild<ZipCompress*>();
    QVERIFY(zip);
    QSignalSpy started(zip, &ZipCompress::ToOperationStarted);
    auto* process = zip->findChild<QProcess*>();
    QVERIFY(process);
    QCOMPARE(process->program(), QStringLiteral("/usr/bin/7z"));
    QVERIFY(process->state() != QProcess::NotRunning);
    QVERIFY(process->processId() > 0);
    QVERIFY(!menu.stickerWidget());
    QVERIFY(!QFile::exists(library() + "/old"));
    QVERIFY(!QFile::exists(library() + "/cksum")); // not before 7-Zip is done

    QTRY_VERIFY_WITH_TIMEOUT(menu.stickerWidget(), 30000);
    QCOMPARE(started.size(), 1);
    QProcess md5sum;
    md5sum.start("/usr/bin/md5sum", {m_good});
    QVERIFY(md5sum.waitForFinished(10000));
    const QByteArray expected = md5sum.readAllStandardOutput().left(32);
    const QByteArray stored = readFile(library() + "/cksum");
    QCOMPARE(stored, expected);
    QCOMPARE(stored.size(), 32);
    QVERIFY(QFile::exists(library() + "/Seven/a.png"));
    QCOMPARE(readFile(appData() + "/settings.json"), QByteArray("{}"));
    QCOMPARE(menu.actions().size(), 1);
    QTRY_VERIFY(!menu.findChild<ZipCompress*>());
    // Nothing but the data folder's own files: no work folder left beside it.
    QCOMPARE(QDir(m_root + "/data").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(appData()).fileName()});
}

// A library whose checksum matches is used at once: the content is there when the constructor
// returns, and no 7-Zip runs.
void TestStickerMenu::unchangedPackageStartsNoProcess()
{
    QVERIFY(readyMenu());
    const QDateTime unpacked = QFileInfo(library() + "/stickers.json").lastModified();
    StickerMenu menu;
    QVERIFY(menu.stickerWidget());
    QVERIFY(!menu.findChild<ZipCompress*>());
    QVERIFY(!menu.findChild<QProcess*>());
    QCOMPARE(QFileInfo(library() + "/stickers.json").lastModified(), unpacked);

    // A changed package is unpacked again.
    const QString changed = m_dir.filePath("changed.zip");
    make(m_dir.filePath("source"), {"a", "-tzip", changed, "stickers", "-xr!Tail"});
    StickerMenu::setPackagePath(changed);
    StickerMenu again;
    QVERIFY(again.findChild<ZipCompress*>());
    QTRY_VERIFY_WITH_TIMEOUT(again.stickerWidget(), 30000);
    QCOMPARE(readFile(library() + "/cksum"), StickerMenu::packageChecksum(changed).toLatin1());
    QVERIFY(!QFile::exists(library() + "/Tail")); // the old library went before unpacking
}

void TestStickerMenu::pickerShowsTheGroups()
{
    auto menu = readyMenu();
    QVERIFY(menu);
    StickerMenuWidget* widget = menu->stickerWidget();
    QCOMPARE(widget->objectName(), QStringLiteral("StickerMenuWidget"));
    QCOMPARE(widget->size(), QSize(412, 438));
    QCOMPARE(widget->groupList()->width(), 160);
    QCOMPARE(summary(*widget), QStringLiteral("Seven:7|Stars:2|Nine:9|Tail:3"));
    QStandardItemModel* model = widget->model();
    QTableView* view = widget->stickerView();

    // Seven stickers: a header, then rows of 3, 3 and 1 with the last two cells empty.
    QCOMPARE(model->item(0, 0)->text(), QStringLiteral("Seven"));
    QCOMPARE(view->columnSpan(0, 0), 3);
    QCOMPARE(view->rowHeight(0), 30);
    const QStringList order{"a.png", "b.svg", "c.png", "d.svg", "e.png", "f.png", "g.svg"};
    for (int i = 0; i < 7; ++i) {
        const QStandardItem* item = model->item(1 + i / 3, i % 3);
        QVERIFY(item);
        QCOMPARE(item->data(Qt::UserRole).toString(), QStringLiteral("%0/%1/%2").arg(library(), "Seven", order[i]));
        QVERIFY2(hasPaint(item->icon()), qPrintable(order[i]));
        QVERIFY(item->text().isEmpty());
    }
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(view->rowHeight(row), 80);
    QVERIFY(!model->item(3, 1) && !model->item(3, 2));
    QCOMPARE(widget->groupList()->item(1)->data(Qt::UserRole).toInt(), 4);

    // "*": only the PNG files of the folder, any case, no folders.
    QSet<QString> stars;
    for (int column = 0; column < 3; ++column)
        stars << QFileInfo(model->index(5, column).data(Qt::UserRole).toString()).fileName();
    QCOMPARE(stars, (QSet<QString>{"one.png", "TWO.PNG", QString()}));

    // A missing picture and a name that is no picture still give their path, without a picture.
    const int tail = widget->groupList()->item(3)->data(Qt::UserRole).toInt();
    QVERIFY(hasPaint(model->item(tail + 1, 0)->icon()));
    for (int column : {1, 2}) {
        QVERIFY(model->item(tail + 1, column)->icon().isNull());
        QVERIFY(!model->item(tail + 1, column)->data(Qt::UserRole).toString().isEmpty());
    }
}

void TestStickerMenu::choosingAndClosing()
{
    auto menu = readyMenu();
    QVERIFY(menu);
    StickerMenuWidget* widget = menu->stickerWidget();
    QTableView* view = widget->stickerView();
    QSignalSpy chosen(menu.get(), &StickerMenu::ToStickerSelected);
    const auto open = [&menu] {
        menu->popup(QPoint(100, 100));
        return QTest::qWaitForWindowExposed(menu.get());
    };

    QVERIFY(open());
    clickCell(view, 2, 1);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.takeFirst().first().toString(), library() + "/Seven/e.png");
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());

    // A header, an empty cell, Escape: each closes the menu with an empty path, also the second time.
    const std::function<void()> closers[] = {[&] { clickCell(view, 0, 0); }, [&] { clickCell(view, 3, 2); },
                                             [&] { QTest::keyClick(menu.get(), Qt::Key_Escape); },
                                             [&] { QTest::keyClick(menu.get(), Qt::Key_Escape); }};
    for (const auto& close : closers) {
        view->scrollToTop();
        QVERIFY(open());
        close();
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.takeFirst().first().toString(), QString());
    }

    // A group in the list brings its header row to the top of the grid.
    QVERIFY(open());
    QListWidget* groups = widget->groupList();
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->item(1)).center());
    QCOMPARE(view->visualRect(widget->model()->index(4, 0)).top(), 0);
    QVERIFY(view->verticalScrollBar()->value() > 0);
    menu->hide();
}

// Entries that would leave the unpack folder, links, and a cut-off package: nothing is written
// anywhere, the old library is gone and no checksum claims a good one.
void TestStickerMenu::unsafePackageChangesNothing_data()
{
    QTest::addColumn<QString>("package");
    const QString source = m_dir.filePath("unsafe/inner");
    writeFile(source + "/stickers/stickers.json", json("[{'G': ['a.png']}]"));
    writePng(source + "/stickers/G/a.png", Qt::red);
    writeFile(m_dir.filePath("unsafe/x"), "outside");
    QDir().mkpath(m_dir.filePath("unsafe/victim"));
    QFile::link(m_dir.filePath("unsafe/victim"), source + "/stickers/G/link");

    make(source, {"a", "-spf", m_dir.filePath("dotdot.tar"), "stickers/stickers.json", "stickers/G/a.png", "../x"});
    make(source, {"a", "-snl", "-tzip", m_dir.filePath("link.zip"), "stickers"});
    writeFile(m_dir.filePath("truncated.zip"), readFile(m_good).left(readFile(m_good).size() / 2));
    QTest::newRow("dot-dot entry") << m_dir.filePath("dotdot.tar");
    QTest::newRow("link") << m_dir.filePath("link.zip");
    QTest::newRow("truncated") << m_dir.filePath("truncated.zip");
}

void TestStickerMenu::unsafePackageChangesNothing()
{
    QFETCH(QString, package);
    StickerMenu::setPackagePath(package);
    writeFile(library() + "/G/old.png", "old library");
    writeFile(appData() + "/settings.json", "{}");

    StickerMenu menu;
    QTRY_VERIFY_WITH_TIMEOUT(menu.stickerWidget(), 30000);
    QCOMPARE(filesUnder(m_root), QStringList{"data/" + QFileInfo(appData()).fileName() + "/settings.json"});
    QVERIFY(QFileInfo(library()).isDir());
    QCOMPARE(summary(*menu.stickerWidget()), QString());
    QCOMPARE(readFile(m_dir.filePath("unsafe/x")), QByteArray("outside"));
    QVERIFY(QDir(m_dir.filePath("unsafe/victim")).isEmpty());
}

void TestStickerMenu::missingPackageLeavesTheMenuEmpty()
{
    QVERIFY(readyMenu()); // an unpacked library stays unused without its package
    StickerMenu::setPackagePath(m_dir.filePath("nowhere.zip"));
    QTest::ignoreMessage(QtWarningMsg, "Cannot check Stickers");
    StickerMenu menu;
    QTest::qWait(50);
    QVERIFY(!menu.stickerWidget());
    QVERIFY(menu.actions().isEmpty());
    QVERIFY(!menu.findChild<ZipCompress*>());
    QVERIFY(QFile::exists(library() + "/cksum"));
}

// The description decides groups and files; names are plain file names inside the library.
void TestStickerMenu::stickersJsonIsReadSafely_data()
{
    QTest::addColumn<QByteArray>("json"); // null: no file
    QTest::addColumn<QString>("groups");

    QTest::newRow("groups in order") << json("[{'B': ['a.png', 'b.svg']}, {'A': []}]") << "B:2|A:0";
    QTest::newRow("no file") << QByteArray() << "";
    QTest::newRow("not an array") << json("{'A': ['a.png']}") << "";
    QTest::newRow("does not parse") << json("[{'A': ['a.png']") << "";
    QTest::newRow("other elements skipped") << json("[3, {}, 'x', [], {'A': ['a.png']}]") << "A:1";
    QTest::newRow("first member counts") << json("[{'B': ['a.png'], 'A': ['a.png', 'b.svg']}]") << "A:2";
    QTest::newRow("other text") << json("[{'A': 'png'}]") << "A:0";
    QTest::newRow("other type") << json("[{'A': 5}, {'B': {'a': 1}}]") << "A:0|B:0";
    QTest::newRow("unsafe groups") << json("[{'..': ['a.png']}, {'../A': ['a.png']}, {'A/..': ['a.png']},"
                                           " {'A\\\\B': ['a.png']}, {'.': ['a.png']}, {'A': ['a.png']}]")
                                   << "A:1";
    QTest::newRow("unsafe files")
        << json("[{'A': ['../A/a.png', '/etc/passwd', '', '..', 'sub/a.png', 'a\\u0000.png', 'a.png']}]")
        << "A:1";
    QTest::newRow("linked group") << json("[{'Out': ['p.png']}, {'Out': '*'}, {'A': ['out.png']}]")
                                  << "Out:0|Out:0|A:0";
}

void TestStickerMenu::stickersJsonIsReadSafely()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, groups);
    writePng(library() + "/A/a.png", Qt::red);
    writeSvg(library() + "/A/b.svg");
    writePng(library() + "/B/a.png", Qt::red);
    writeSvg(library() + "/B/b.svg");
    writePng(m_root + "/outside/p.png", Qt::red);
    QVERIFY(QFile::link(m_root + "/outside", library() + "/Out"));
    QVERIFY(QFile::link(m_root + "/outside/p.png", library() + "/A/out.png"));
    if (!json.isNull())
        writeFile(library() + "/stickers.json", json);

    StickerMenuWidget widget;
    QCOMPARE(summary(widget), groups);
    for (int row = 0; row < widget.model()->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QString path = widget.model()->index(row, column).data(Qt::UserRole).toString();
            QVERIFY(path.isEmpty() || path.startsWith(library() + "/A/") || path.startsWith(library() + "/B/"));
        }
    }
}

// The package the build makes from our own pictures: every listed sticker is there and draws.
void TestStickerMenu::shippedPackageDrawsEveryPicture()
{
    StickerMenu::setPackagePath(QStringLiteral(ORV_STICKER_PACKAGE));
    auto menu = readyMenu();
    QVERIFY(menu);
    QStandardItemModel* model = menu->stickerWidget()->model();
    QVERIFY(menu->stickerWidget()->groupList()->count() >= 2);
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(menu->stickerWidget()->findChild<QTableView*>())->tableInterface();
    QVERIFY(table);
    QStringList names;
    int stickers = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            const QStandardItem* item = model->item(row, column);
            if (!item || item->data(Qt::UserRole).toString().isEmpty())
                continue;
            ++stickers;
            QVERIFY2(hasPaint(item->icon()), qPrintable(item->data(Qt::UserRole).toString()));
            // A screen reader reads each picture's name, as its cell tells it.
            QAccessibleInterface* cell = table->cellAt(row, column);
            QVERIFY(cell);
            names << cell->text(QAccessible::Name);
        }
    }
    QVERIFY(stickers >= 10);
    QVERIFY2(!names.contains(QString()) && names.contains(QStringLiteral("Smile")) &&
                 names.contains(QStringLiteral("Approved")),
             qPrintable(names.join(QStringLiteral(", "))));
}

// The one menu answers every ribbon: a sticker chosen from the active window's ribbon arms that
// document only; closing it without a choice there leaves the other window's tool and mode.
void TestStickerMenu::chosenStickerArmsOnlyTheActiveWindow()
{
    StickerMenu::setPackagePath(QStringLiteral(ORV_STICKER_PACKAGE));
    const QString pdf = m_dir.filePath("doc.pdf");
    QVERIFY(fixtures::writeBytes(pdf, TestPdf::simple(1)));
    std::unique_ptr<DocTabPage> tabs[2];
    for (auto& tab : tabs) {
        tab = std::make_unique<DocTabPage>();
        tab->resize(1000, 700);
        tab->show();
        QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
        emit tab->openFile(pdf);
        QVERIFY(shown.wait(10000));
        tab->ribbonBar()->setCurrentPageIndex(ovd::CommentPage);
    }
    DocPageRibbonTabBar* active = tabs[0]->ribbonBar();
    DocPageRibbonTabBar* other = tabs[1]->ribbonBar();
    StickerMenu* menu = active->stickerMenu();
    QCOMPARE(other->stickerMenu(), menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->stickerWidget(), 30000);
    tabs[1]->controller()->modes().changeMode(ModeType::Comment, 1); // the other document places highlights
    QCOMPARE(tabs[1]->controller()->modes().currentModeType(), ModeType::Comment);
    tabs[0]->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(tabs[0].get()));

    // The Sticker button pops the menu up below itself; a cell arms the sticker.
    active->stickerAction()->trigger();
    QTRY_VERIFY(menu->isVisible());
    Qtitan::RibbonButton* button = active->page(ovd::CommentPage)->group(1)->buttonByAction(active->stickerAction());
    QVERIFY(button);
    QCOMPARE(menu->geometry().top(), button->mapToGlobal(button->rect().bottomLeft()).y());
    clickCell(menu->stickerWidget()->stickerView(), 1, 0);
    QTRY_VERIFY(!menu->isVisible());
    const QString path = menu->stickerWidget()->model()->index(1, 0).data(Qt::UserRole).toString();
    QVERIFY(QFile::exists(path));
    QCOMPARE(tabs[0]->controller()->modes().currentModeType(), ModeType::Comment);
    QCOMPARE(tabs[0]->controller()->modes().currentOperateType(), 6);
    const auto comment = tabs[0]->controller()->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    const auto sticker = comment->armedAnnotData().dynamicCast<ovd::StickerData>();
    QVERIFY(sticker);
    QCOMPARE(sticker->imageFile, path);
    QCOMPARE(active->cursorToolGroup()->checkedAction(), active->stickerAction());
    QCOMPARE(tabs[1]->controller()->modes().currentOperateType(), 1); // still Highlight
    QCOMPARE(other->cursorToolGroup()->checkedAction(), other->highlightAction());

    // Closed without a choice: the sticker tool gives way to Select and read mode, only here.
    active->stickerAction()->setChecked(false);
    active->stickerAction()->trigger();
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(tabs[0]->controller()->modes().currentModeType(), ModeType::Read);
    QCOMPARE(active->cursorToolGroup()->checkedAction(), active->selectAction());
    QCOMPARE(tabs[1]->controller()->modes().currentModeType(), ModeType::Comment);
    QCOMPARE(other->cursorToolGroup()->checkedAction(), other->highlightAction());
}

// Without the mouse: the picker opens on its first picture, an arrow and Return take one, F7
// puts the caret on the page, Return there places the sticker at the caret and opens its note,
// whose words are typed; the saved file holds the note with them.
void TestStickerMenu::stickyNoteByKeysAlone()
{
    StickerMenu::setPackagePath(QStringLiteral(ORV_STICKER_PACKAGE));
    const QString pdf = m_dir.filePath("keys.pdf");
    QVERIFY(fixtures::writeBytes(pdf, TestPdf::simple(1)));
    DocTabPage tab;
    tab.resize(1000, 700);
    tab.show();
    QSignalSpy shown(&tab, &DocTabPage::documentShown);
    emit tab.openFile(pdf);
    QVERIFY(shown.wait(10000));
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    DocPageRibbonTabBar* ribbon = tab.ribbonBar();
    ribbon->setCurrentPageIndex(ovd::CommentPage);
    StickerMenu* menu = ribbon->stickerMenu();
    QTRY_VERIFY_WITH_TIMEOUT(menu->stickerWidget(), 30000);
    ribbon->stickerAction()->trigger();
    QTRY_VERIFY(menu->isVisible());
    QTableView* pictures = menu->stickerWidget()->stickerView();
    QTRY_COMPARE(QApplication::focusWidget(), pictures);
    QTest::keyClick(pictures, Qt::Key_Right);
    const QString path = pictures->currentIndex().data(Qt::UserRole).toString();
    QVERIFY(QFile::exists(path));
    QTest::keyClick(pictures, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());
    const auto comment = tab.controller()->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    QTRY_VERIFY(comment->armedAnnotData().dynamicCast<ovd::StickerData>());
    QCOMPARE(comment->armedAnnotData().staticCast<ovd::StickerData>()->imageFile, path);

    DocumentView* view = tab.documentView().data();
    view->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_F7);
    QTRY_VERIFY(!view->caret()->caretLine().isNull());
    QTest::keyClick(view, Qt::Key_Down);
    const QPointF caret = view->pageItemAt(0)->mapFromScene(view->caret()->caretLine().p1());
    QTest::keyClick(view, Qt::Key_Return);
    const auto placed = comment->selectedAnnotData();
    QVERIFY(placed && placed->kind == 6 && placed->handle);
    QVERIFY(QLineF(placed->rect.topLeft(), caret).length() < 2);
    AnnotNoteWidget* note = nullptr;
    QTRY_VERIFY((note = view->pageItemAt(0)->noteWidgets().value(placed->handle)) && note->textEdit()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed by keys"));
    QCOMPARE(placed->contents, QStringLiteral("Typed by keys"));
    const QString saved = m_dir.filePath("keys-saved.pdf");
    QSignalSpy done(&tab.controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QVERIFY(tab.controller()->saveRoute().saveAs(QString(), saved, SaveAsFollowUp::None) > 0);
    QVERIFY(done.wait(30000));
    QVERIFY2(pdftools::mutoolShow(saved, QStringLiteral("pages/1/Annots/*/Contents")).contains(QStringLiteral("Typed by keys")),
             qPrintable(pdftools::mutoolShow(saved, QStringLiteral("pages/1/Annots"))));
}

namespace {

QString mutoolShow(const QString& file, const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("show"), file, path});
    return tool.waitForFinished(60000) ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed() : QString();
}

// Pixels of the image area near the stamp's green (#2e9e4f).
int greenPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0x2e) < 40 && std::abs(c.green() - 0x9e) < 40 && std::abs(c.blue() - 0x4f) < 40)
                ++count;
        }
    }
    return count;
}

} // namespace

// Helpers that cannot use QVERIFY (it returns void) give up with false.
#define VERIFY_OR_FALSE(cond) \
    do { \
        if (!(cond)) { \
            qWarning("failed: %s", #cond); \
            return false; \
        } \
    } while (false)
#define TRY_OR_FALSE(cond) VERIFY_OR_FALSE(QTest::qWaitFor([&] { return bool(cond); }, 10000))
#define TRY_OR_FALSE_TIMEOUT(cond, ms) VERIFY_OR_FALSE(QTest::qWaitFor([&] { return bool(cond); }, ms))
#define TRY_OR_FALSE_COMPARE(a, b) VERIFY_OR_FALSE(QTest::qWaitFor([&] { return (a) == (b); }, 10000))
// Chooses APPROVED from the Comment page's Sticker button and clicks it onto `page` at the given
// fractions of the page's width and height.
bool TestStickerMenu::placeApproved(DocTabPage* tab, int pageIndex, const QPointF& fraction)
{
    DocumentView* view = tab->documentView().data();
    DocPageRibbonTabBar* bar = tab->ribbonBar();
    const QPoint tabAt = bar->tabRect(ovd::CommentPage).center();
    QWidget* tabWidget = bar->childAt(tabAt);
    VERIFY_OR_FALSE(tabWidget);
    QTest::mouseClick(tabWidget, Qt::LeftButton, {}, tabWidget->mapFrom(bar, tabAt));
    TRY_OR_FALSE_COMPARE(bar->currentPageIndex(), int(ovd::CommentPage));

    StickerMenu* menu = bar->stickerMenu();
    TRY_OR_FALSE_TIMEOUT(menu->stickerWidget(), 30000);
    Qtitan::RibbonButton* button = bar->page(ovd::CommentPage)->group(1)->buttonByAction(bar->stickerAction());
    VERIFY_OR_FALSE(button);
    const QPoint onButton(button->width() / 2, button->height() / 4);
    // The Comment page's groups are laid out once it shows.
    TRY_OR_FALSE_COMPARE(QApplication::widgetAt(button->mapToGlobal(onButton)), button);
    QTest::mouseClick(button, Qt::LeftButton, {}, onButton);
    TRY_OR_FALSE(menu->isVisible());
    QStandardItemModel* model = menu->stickerWidget()->model();
    QModelIndex approved;
    for (int row = 0; row < model->rowCount() && !approved.isValid(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data(Qt::UserRole).toString().endsWith(QLatin1String("approved.svg")))
                approved = model->index(row, column);
        }
    }
    VERIFY_OR_FALSE(approved.isValid());
    clickCell(menu->stickerWidget()->stickerView(), approved.row(), approved.column());
    TRY_OR_FALSE(!menu->isVisible());
    VERIFY_OR_FALSE(tab->controller()->modes().currentOperateType() == 6);

    // A click on the page places the stamp where it was clicked.
    PageItem* page = view->pageItemAt(pageIndex);
    const QPointF onPage(page->boundingRect().width() * fraction.x(), page->boundingRect().height() * fraction.y());
    view->centerOn(page->mapToScene(onPage));
    const QPoint at = view->mapFromScene(page->mapToScene(onPage));
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return QTest::qWaitFor([tab] { return tab->controller()->undoStack()->count() > 0; }, 10000);
}

// A copy of `manual` named `name`, open in a shown, active tab with page 9 (index 8) laid out.
bool TestStickerMenu::openAtPage9(const QString& manual, const QString& name, std::unique_ptr<DocTabPage>& tab)
{
    StickerMenu::setPackagePath(QStringLiteral(ORV_STICKER_PACKAGE));
    const QString pdf = m_dir.filePath(name);
    QFile::remove(pdf);
    VERIFY_OR_FALSE(QFile::copy(manual, pdf));
    tab = std::make_unique<DocTabPage>();
    tab->resize(1200, 900);
    tab->show();
    QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
    emit tab->openFile(pdf);
    VERIFY_OR_FALSE(shown.wait(10000));
    tab->activateWindow();
    VERIFY_OR_FALSE(QTest::qWaitForWindowActive(tab.get()));
    DocumentView* view = tab->documentView().data();
    view->motion()->gotoPage(8, true);
    TRY_OR_FALSE(view->pageItemAt(8));
    return true;
}

// The APPROVED stamp (an SVG) chosen from the Sticker button and placed with a click on a page
// of R-intro is saved with its picture: poppler and MuPDF both draw its green frame and letters
// inside the stamp's rectangle.
void TestStickerMenu::svgStampIsDrawnInTheSavedFile()
{
    const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
    QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
    std::unique_ptr<DocTabPage> tab;
    QVERIFY(openAtPage9(manual, "stamped-source.pdf", tab));
    QVERIFY(placeApproved(tab.get(), 8, QPointF(0.4, 0.3)));
    QTRY_COMPARE(tab->controller()->undoStack()->count(), 1);

    const QString saved = m_dir.filePath("stamped.pdf");
    QFile::remove(saved);
    QSignalSpy finished(&tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QVERIFY(tab->controller()->saveRoute().saveAs(QString(), saved, SaveAsFollowUp::None) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
    QCOMPARE(finished.first().first().value<DocSaveRspParam>().result, 1);
    tab.reset();

    QString report;
    QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
    const QStringList subtypes = mutoolShow(saved, "pages/9/Annots/*/Subtype").split(QLatin1Char('\n'));
    const int stamp = int(subtypes.indexOf(QStringLiteral("/Stamp"))) + 1; // mutool counts from 1
    QVERIFY2(stamp >= 1, qPrintable(subtypes.join(' ')));
    const QString picture = QStringLiteral("pages/9/Annots/%1/AP/N/Resources/XObject/OrvPicture/").arg(stamp);
    QCOMPARE(mutoolShow(saved, picture + "Width"), QStringLiteral("1024"));
    QVERIFY(!mutoolShow(saved, picture + "SMask").isEmpty());
    QStringList rect = mutoolShow(saved, QStringLiteral("pages/9/Annots/%1/Rect").arg(stamp))
                           .remove('[')
                           .remove(']')
                           .split(' ', Qt::SkipEmptyParts);
    QCOMPARE(rect.size(), 4);
    const double pageHeight = 792;
    // 150 dpi: PDF points times 150/72, y from the top.
    const double k = 150.0 / 72.0;
    const QRect area(QPoint(int(rect[0].toDouble() * k), int((pageHeight - rect[3].toDouble()) * k)),
                     QPoint(int(rect[2].toDouble() * k), int((pageHeight - rect[1].toDouble()) * k)));
    QVERIFY(area.width() > 40 && area.height() > 40);
    const QImage poppler = pdftools::pdftoppmPage(saved, 8, 150);
    QVERIFY(!poppler.isNull());
    QVERIFY2(greenPixels(poppler, area) > 200, "poppler draws no stamp");
    QVERIFY(greenPixels(poppler, area.adjusted(-4, -4, 4, 4)) == greenPixels(poppler, poppler.rect()));
    const QString drawn = m_dir.filePath("stamped-mupdf.png");
    QProcess mutool;
    mutool.start(QStringLiteral("/usr/bin/mutool"), {"draw", "-q", "-r", "150", "-o", drawn, saved, "9"});
    QVERIFY(mutool.waitForFinished(60000));
    const QImage mupdf(drawn);
    QVERIFY(!mupdf.isNull());
    QVERIFY2(greenPixels(mupdf, area) > 200, "MuPDF draws no stamp");
}

// A stamp's note is placed on the page (at its right edge, level with the stamp), and when the
// stamp is dragged elsewhere its note moves with it.
void TestStickerMenu::stampNoteStaysOnThePageAndFollowsTheStamp()
{
    const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
    QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
    std::unique_ptr<DocTabPage> tab;
    QVERIFY(openAtPage9(manual, "noted-source.pdf", tab));
    DocumentView* view = tab->documentView().data();
    QVERIFY(placeApproved(tab.get(), 8, QPointF(0.3, 0.5)));

    auto saveAs = [&](const QString& name) {
        const QString saved = m_dir.filePath(name);
        QFile::remove(saved);
        QSignalSpy finished(&tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        if (tab->controller()->saveRoute().saveAs(QString(), saved, SaveAsFollowUp::None) <= 0 ||
            !QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 15000))
            return QString();
        return finished.first().first().value<DocSaveRspParam>().result == 1 ? saved : QString();
    };
    // The stamp's and its note's rectangles in the saved file, PDF points.
    auto rects = [](const QString& file) {
        const QStringList subtypes = mutoolShow(file, "pages/9/Annots/*/Subtype").split(QLatin1Char('\n'));
        const int stamp = int(subtypes.indexOf(QStringLiteral("/Stamp"))) + 1;
        auto numbers = [](const QString& text) {
            QList<double> values;
            for (const QString& word : QString(text).remove('[').remove(']').split(' ', Qt::SkipEmptyParts))
                values.append(word.toDouble());
            return values;
        };
        return std::make_pair(numbers(mutoolShow(file, QStringLiteral("pages/9/Annots/%1/Rect").arg(stamp))),
                              numbers(mutoolShow(file, QStringLiteral("pages/9/Annots/%1/Popup/Rect").arg(stamp))));
    };
    const QString first = saveAs("noted-1.pdf");
    QVERIFY(!first.isEmpty());
    QVERIFY(pdftools::qpdfCheck(first));
    const auto [stamp, note] = rects(first);
    QCOMPARE(stamp.size(), 4);
    QCOMPARE(note.size(), 4);
    // On the 612 x 792 page, at its right edge, level with the stamp's top.
    QVERIFY2(note[0] >= 0 && note[2] <= 612.01 && note[1] >= -0.01 && note[3] <= 792.01,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(note[0]).arg(note[1]).arg(note[2]).arg(note[3])));
    QVERIFY(std::abs(note[2] - 612) < 1);
    QVERIFY(std::abs(note[3] - stamp[3]) < 1);

    // Dragged 90 pixels right and 60 down, the stamp takes its note along.
    PageItem* page = view->pageItemAt(8);
    IPage* engine = view->enginePage(8);
    const double toPixels = page->boundingRect().width() / engine->width();
    const QPointF centre((stamp[0] + stamp[2]) / 2 * toPixels, (792 - (stamp[1] + stamp[3]) / 2) * toPixels);
    const QPoint from = view->mapFromScene(page->mapToScene(centre));
    const QPoint to = from + QPoint(90, 60);
    QWidget* viewport = view->viewport();
    // A click selects the stamp, a drag then moves it.
    const auto read = tab->controller()->modes().modeManager(ModeType::Read).dynamicCast<ReadModeManager>();
    QVERIFY(read);
    QTest::mouseMove(viewport, from + QPoint(0, 200));
    QTest::mouseMove(viewport, from);
    QTRY_VERIFY(read->hoveredAnnot() != 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, from);
    const auto comment = tab->controller()->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    QTRY_VERIFY(comment->isSelectedItemVisible());
    const int steps = tab->controller()->undoStack()->count();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Moves with the button held (QTest's own moves carry no buttons).
    for (const QPoint& at : {from + QPoint(30, 20), to}) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QTRY_COMPARE(tab->controller()->undoStack()->count(), steps + 1);
    const QString second = saveAs("noted-2.pdf");
    QVERIFY(!second.isEmpty());
    const auto [moved, movedNote] = rects(second);
    QCOMPARE(moved.size(), 4);
    QCOMPARE(movedNote.size(), 4);
    const double dx = moved[0] - stamp[0];
    const double dy = moved[3] - stamp[3];
    QVERIFY2(dx > 40 && dy < -25, qPrintable(QStringLiteral("stamp moved by %1, %2").arg(dx).arg(dy)));
    // The note is held on the page: at the right edge it can only follow the stamp down.
    QVERIFY(movedNote[2] <= 612.01);
    QVERIFY2(std::abs((movedNote[3] - note[3]) - dy) < 1,
             qPrintable(QStringLiteral("note moved by %1, stamp by %2").arg(movedNote[3] - note[3]).arg(dy)));
}

QTEST_MAIN(TestStickerMenu)
#include "tst_stickermenu.moc"
