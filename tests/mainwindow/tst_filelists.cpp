/*
 * Checks the file list of the start page from the data up to the pixels: how history records
 * become rows, how rows are ordered, filtered and limited, where the columns lie, and which
 * signals clicks, keys, menus and the inline rename send. Most tests put rows into the shared
 * recent model with setRows and look at them through a ListPage, sending input to the view's
 * viewport and reading back signal spies, the view's model or a grabbed image. Since that model
 * serves every open page, init empties it before each test. The mouse pointer is shared state as
 * well and is parked away from the windows, because a hovered row is painted differently.
 */
#include "../widgets/WidgetTestUtil.h"

#include "TestPdf.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomePage.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A row for a file on this machine. The path need not exist, as nothing is read from disk, and the
// size is a fixed 2048. A larger minutesAgo makes an older row: 60 means opened an hour ago.
CloudFilePropInfo localRow(const QString& path, int minutesAgo = 0, bool pinned = false)
{
    CloudFilePropInfo info;
    info.localPath = path;
    info.fileName = QFileInfo(path).fileName();
    info.displayName = info.fileName;
    info.openedTime = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    info.pinned = pinned;
    info.inRecent = true;
    info.fileSize = 2048;
    return info;
}

// A row known by its service id, with no local path and not marked as recent. Kind 0 is a file and
// 1 a folder. Created and opened times start out equal, so a test that orders by one of them
// changes it afterwards.
CloudFilePropInfo cloudRow(const QString& id, const QString& name, int kind = 0)
{
    CloudFilePropInfo info;
    info.kind = kind;
    info.fileId = id;
    info.fileName = name;
    info.fileDir = QStringLiteral("Reports/2025/");
    info.openedTime = QDateTime::currentDateTime();
    info.createdTime = info.openedTime;
    return info;
}

// Reads the view's own model, so it gives what this one window shows after its search, in order,
// and not what the shared model holds.
QStringList shownNames(const QListView& view)
{
    QStringList names;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        names << view.model()->index(row, 0).data(Qt::UserRole).value<CloudFilePropInfo>().fileName;
    return names;
}

// Texts in menu order. A separator would add an empty string, so the expected lists also say that
// there is none.
QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << action->text();
    return texts;
}

// A list page as the start page builds it, in a window of its own.
struct ListPage {
    // The window owns the page through its layout, so the raw pointers are good for as long as
    // this struct lives and must not be deleted by a test.
    explicit ListPage(int width = 800, int height = 600)
    {
        window.resize(width, height);
        page = new BaseFileView(BaseFileView::RecentPage, &window);
        view = new RecentListView(page);
        page->setListView(view);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page is exactly as wide as the window, which narrowPagesHideColumns
        // relies on when it sets a width.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.show();
    }
    // In viewport coordinates, as the mouse events sent to the viewport need them.
    QPoint rowCentre(int row) const { return view->visualRect(view->model()->index(row, 0)).center(); }
    QRect rowRect(int row) const { return view->visualRect(view->model()->index(row, 0)); }

    QWidget window;
    BaseFileView* page = nullptr;
    RecentListView* view = nullptr;
};

} // namespace

// Rows go in through the shared model, so a test may fill it before or after it creates its pages.
class TestFileLists final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rowFromHistory_data();
    void rowFromHistory();
    void rowOrders();

    void modelHandsWholeRecords();
    void searchFiltersOneWindowOnly();
    void recentLimitCountsHistoryRowsOnce();
    void returnKeyOpensTheChosenRow();

    void narrowPagesHideColumns_data();
    void narrowPagesHideColumns();
    void menuEntries_data();
    void menuEntries();
    void menuEntryEmitsItsSignal();

    void hiddenColumnsWidenNameAndLocation();
    void highlightedRowsDropTheSeparatorBelow();
    void iconPressesBecomeSignals();
    void doubleClickOpensWithoutEditing();
    void cutNameShowsWholeOnHover();
    void hoverOffersPinToLocalRowsOnly();

    void renameEditor_data();
    void renameEditor();
    void typingForbiddenCharacterRemovesIt();

    void screenshots();

private:
    void setRows(const QList<CloudFilePropInfo>& rows);
    QString writePdf(const QString& name);

    // Home and data folder for the whole run, while m_files is renewed for each test.
    QTemporaryDir m_data;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestFileLists::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Set before the tests first ask for the configuration, so that paths taken from these
    // variables lie in the temporary folder and not in the user's home.
    qputenv("HOME", m_data.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_data.filePath("share").toUtf8());
    WidgetTestUtil::applyStyleSheet();
    // A pointer resting over a test window would highlight a row and change the pixels the tests
    // compare.
    QCursor::setPos(-1000, -1000);
}

void TestFileLists::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    RecentListModel::shared()->clear();
    StarredListModel::shared()->clear();
    // Repeated for each test, because highlightedRowsDropTheSeparatorBelow moves the real pointer
    // onto a row.
    QCursor::setPos(-1000, -1000);
}

// Replaces all rows, in the order given. Sorting is a step of its own, which rowOrders asks for
// with sortItems. Every open ListPage sees the change.
void TestFileLists::setRows(const QList<CloudFilePropInfo>& rows)
{
    RecentListModel::shared()->clear();
    for (const CloudFilePropInfo& row : rows)
        RecentListModel::shared()->appendItem(row);
}

QString TestFileLists::writePdf(const QString& name)
{
    const QString path = m_files->filePath(name);
    TestPdf pdf;
    pdf.addPage().addText(72, 720, 12, "Hello");
    pdf.write(path);
    return path;
}

// The flags are bits: 0x01 recent, 0x02 starred, 0x04 pinned. So 0x06 is starred and pinned but
// not recent, and 0x03 is recent and starred. Only the lock state "LOCKED" is expected to give a
// locked row; the empty one does not.
void TestFileLists::rowFromHistory_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("lockState");
    QTest::addColumn<bool>("recent");
    QTest::addColumn<bool>("starred");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("locked");
    QTest::newRow("starred and pinned, not recent") << true << 0x06 << "LOCKED" << false << true << true << true;
    QTest::newRow("recent only") << true << 0x01 << "UNLOCKED" << true << false << false << false;
    QTest::newRow("missing file") << false << 0x03 << "" << true << true << false << false;
}

void TestFileLists::rowFromHistory()
{
    QFETCH(bool, fileExists);
    QFETCH(int, flags);
    QFETCH(QString, lockState);
    // The path of the missing file is never written, so size and times have nothing on disk to
    // come from.
    const QString path = fileExists ? writePdf("Quarterly report.pdf") : m_files->filePath("gone.pdf");

    HistoryConfig* history = PDFClientConfig::instance()->history;
    PdfConfigPtr stored(new PdfHistoryConfig);
    stored->docInfo->setPath(path);
    stored->docInfo->setLockState(lockState);
    stored->fileFlags = flags;
    stored->coverImagePath = m_files->filePath("cover.jpg");
    stored->pageIndex = 4;
    stored->scale = 1.5;
    stored->openTime = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30));
    stored->writeMask = 0xFF;
    history->saveHistory(stored);

    // The record is asked for again by its path, so the row is made from what the history returns
    // for the file.
    const CloudFilePropInfo row = HomePage::fileInfoFromHistory(history->history(path));
    QCOMPARE(row.kind, 0);
    QVERIFY(row.fileId.isEmpty());
    QCOMPARE(row.localPath, path);
    QCOMPARE(row.fileName, QFileInfo(path).fileName());
    QCOMPARE(row.displayName, row.fileName);
    QCOMPARE(row.suffix, QStringLiteral("pdf"));
    QVERIFY(row.fileHash.isEmpty());
    QCOMPARE(row.coverPath, stored->coverImagePath);
    QCOMPARE(row.openedTime, stored->openTime);
    QCOMPARE(row.viewState.currentPage, 4);
    QCOMPARE(row.viewState.scale, 1.5);
    // QTEST compares with the data column of that name, which is why these four columns are not
    // fetched above.
    QTEST(row.inRecent, "recent");
    QTEST(row.starred, "starred");
    QTEST(row.pinned, "pinned");
    QTEST(row.locked, "locked");
    // Size and times come from the file itself and not from the record: a missing file gives size
    // 0 and invalid times, while the rest of the row is still filled in.
    if (fileExists) {
        QCOMPARE(row.fileSize, QFileInfo(path).size());
        QVERIFY(row.modifyTime.isValid());
    } else {
        QCOMPARE(row.fileSize, 0);
        QVERIFY(!row.modifyTime.isValid());
        QVERIFY(!row.accessTime.isValid());
    }
    // init clears the list models but not the history, so the record is taken out here.
    history->removeHistory(stored);
}

void TestFileLists::rowOrders()
{
    CloudFilePropInfo oldFolder = cloudRow("f1", "old folder", 1);
    // Two days older than newFolder, so the order of the two folders is settled by created time.
    oldFolder.createdTime = oldFolder.createdTime.addDays(-2);
    const CloudFilePropInfo newFolder = cloudRow("f2", "new folder", 1);
    CloudFilePropInfo pinnedOld = localRow("/d/pinned-old.pdf", 300, true);
    // Opened 300 minutes ago but created just now, while recent below was opened a minute ago and
    // created five days back. The two times point opposite ways, which shows which one each order
    // goes by.
    pinnedOld.createdTime = QDateTime::currentDateTime();
    CloudFilePropInfo recent = localRow("/d/recent.pdf", 1);
    recent.createdTime = QDateTime::currentDateTime().addDays(-5);
    const CloudFilePropInfo older = localRow("/d/older.pdf", 60);

    setRows({older, recent, oldFolder, pinnedOld, newFolder});
    RecentListModel::shared()->sortItems();
    QStringList names;
    for (const auto& row : RecentListModel::shared()->rows())
        names << row.fileName;
    // Folders come first, the newer one on top, then pinned files, then the rest by opening time.
    // pinned-old.pdf leads the files although it was opened 300 minutes ago; the others follow at
    // 1 and 60 minutes.
    QCOMPARE(names, (QStringList{"new folder", "old folder", "pinned-old.pdf", "recent.pdf", "older.pdf"}));

    // The cloud order ranks files by their created time, not by when they were opened.
    QVERIFY(cloudItemLessThan(newFolder, pinnedOld));
    // Here pinnedOld wins by being created later, although recent was opened long after it.
    QVERIFY(cloudItemLessThan(pinnedOld, recent));
    // No created time was set for older, so the expected answer is computed by the same comparison
    // instead of being written down.
    QVERIFY(cloudItemLessThan(older, recent) == (older.createdTime > recent.createdTime));
}

void TestFileLists::modelHandsWholeRecords()
{
    RecentListModel* model = RecentListModel::shared();
    setRows({localRow("/d/a.pdf"), localRow("/d/b.pdf")});
    const QModelIndex first = model->index(0);
    // There is no display text: a reader of the model takes the whole record from UserRole and
    // picks the fields it needs.
    QVERIFY(!first.data(Qt::DisplayRole).isValid());
    QCOMPARE(first.data(Qt::UserRole).value<CloudFilePropInfo>().localPath, QStringLiteral("/d/a.pdf"));
    QVERIFY(model->flags(first).testFlag(Qt::ItemIsEditable));

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // With two rows the valid positions are 0 and 1. Both -1 and 2 lie just outside and must be
    // ignored without a dataChanged.
    model->setItem(-1, localRow("/d/x.pdf"));
    model->setItem(2, localRow("/d/x.pdf"));
    QCOMPARE(changed.count(), 0);
    model->setItem(1, localRow("/d/c.pdf"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->item(1).fileName, QStringLiteral("c.pdf"));
}

void TestFileLists::searchFiltersOneWindowOnly()
{
    // Two windows over one shared model; the search text belongs to the view, so only the first
    // may lose rows.
    ListPage first;
    ListPage second;
    setRows({localRow("/d/report.pdf"), localRow("/d/Report 2025.pdf"), localRow("/d/taxes.pdf"),
             cloudRow("c1", "abstract.pdf")});
    QCOMPARE(first.view->model()->rowCount(), 4);

    first.view->setSearchText("Report");
    // The search minds the case: "Report" does not find report.pdf.
    QCOMPARE(shownNames(*first.view), QStringList{"Report 2025.pdf"});
    QCOMPARE(second.view->model()->rowCount(), 4);
    QCOMPARE(RecentListModel::shared()->rowCount(), 4);

    // The text is matched anywhere in the name: "a" finds taxes.pdf and abstract.pdf, "ab" only
    // the latter. The last step empties the text, which must bring all four rows back and end the
    // search.
    const QList<QPair<QString, QStringList>> steps = {
        {"a", {"taxes.pdf", "abstract.pdf"}}, {"ab", {"abstract.pdf"}},
        {"", {"report.pdf", "Report 2025.pdf", "taxes.pdf", "abstract.pdf"}}};
    for (const auto& [text, expected] : steps) {
        first.view->setSearchText(text);
        QCOMPARE(shownNames(*first.view), expected);
        QCOMPARE(first.view->isSearching(), !text.isEmpty());
    }

    // A row added for one window shows in every window, searching or not.
    second.view->setSearchText("new");
    RecentListModel::shared()->insertItem(0, localRow("/d/new.pdf"));
    // The first view searches for nothing by now, so it shows the four old rows and the new one.
    QCOMPARE(first.view->model()->rowCount(), 5);
    QCOMPARE(shownNames(*second.view), QStringList{"new.pdf"});
}

void TestFileLists::recentLimitCountsHistoryRowsOnce()
{
    ListPage first;
    ListPage second;
    QList<CloudFilePropInfo> rows;
    for (int i = 0; i < 5; ++i)
        rows << localRow(QStringLiteral("/d/file%1.pdf").arg(i), i);
    // The cloud row stands between file0 and file1, so a limit that counted it would cut off
    // file2.
    rows.insert(1, cloudRow("c1", "cloud.pdf"));
    setRows(rows);
    // file4 is the oldest row and will fall beyond the limit, so this search must come up empty
    // once the limit is lowered.
    first.view->setSearchText("file4");

    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam param = preferences->preferParam();
    const int before = param.Recent;
    param.Recent = 3;
    // The limit changes while both pages are open, so it has to reach views that already show
    // their rows.
    preferences->setPreferParam(param);

    // Three local rows are left, file0 to file2, and the cloud row stays without using up one of
    // the three places.
    QCOMPARE(shownNames(*second.view), (QStringList{"file0.pdf", "cloud.pdf", "file1.pdf", "file2.pdf"}));
    QCOMPARE(first.view->model()->rowCount(), 0);
    first.view->setSearchText({});
    // Clearing the search gives the same four rows as in the other window: the limit was counted
    // over all rows and not over the ones the search let through.
    QCOMPARE(first.view->model()->rowCount(), 4);

    // The preferences outlive the test, so the limit found at the start is put back.
    param.Recent = before;
    preferences->setPreferParam(param);
}

// Return and Enter open the chosen row, as a double click does, and never start the rename; with
// no row chosen they do nothing.
void TestFileLists::returnKeyOpensTheChosenRow()
{
    ListPage page;
    setRows({localRow("/d/a.pdf"), localRow("/d/b.pdf", 1)});
    QSignalSpy opened(page.view, &RecentListView::openFile);
    page.view->setFocus();
    QTest::keyClick(page.view, Qt::Key_Return);
    QCOMPARE(opened.count(), 0);
    page.view->setCurrentIndex(page.view->model()->index(0, 0));
    // Down moves from row 0 to row 1, so b.pdf is the file that must be opened.
    QTest::keyClick(page.view, Qt::Key_Down);
    QTest::keyClick(page.view, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.last().at(0).value<CloudFilePropInfo>().localPath, QStringLiteral("/d/b.pdf"));
    // The Enter key of the number pad is a key code of its own and needs its own check.
    QTest::keyClick(page.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(opened.count(), 2);
    // The rename editor is a QLineEdit inside the view, so finding none means that no rename was
    // started.
    QVERIFY(!page.view->findChild<QLineEdit*>());
}

// The widths come in pairs on either side of a limit: 419 and 420, 559 and 560. The hidden value
// is a mask of columns, tested below against DateColumn and SizeColumn; 0 hides nothing.
void TestFileLists::narrowPagesHideColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("hidden");
    QTest::newRow("419") << 419 << 3;
    QTest::newRow("420") << 420 << 1;
    QTest::newRow("559") << 559 << 1;
    QTest::newRow("560") << 560 << 0;
}

void TestFileLists::narrowPagesHideColumns()
{
    QFETCH(int, width);
    QFETCH(int, hidden);
    // Starts wide and is narrowed afterwards, so the columns must follow a resize and not just the
    // first layout.
    ListPage page(900);
    page.window.resize(width, 600);
    QTRY_COMPARE(page.page->width(), width);
    // The property name has to be spelled exactly as here. Asking for a property that does not
    // exist gives an invalid value, which toInt turns into 0, the same as "nothing hidden".
    QCOMPARE(page.view->property("hideCloumn").toInt(), hidden);
    // The header labels are told apart by position alone: 2 is the date and 3 the size.
    const QList<QLabel*> labels = page.page->findChildren<QLabel*>("headerLabel");
    QCOMPARE(labels.size(), 4);
    QCOMPARE(labels.at(2)->isVisible(), !(hidden & BaseListDelegate::DateColumn));
    QCOMPARE(labels.at(3)->isVisible(), !(hidden & BaseListDelegate::SizeColumn));
}

// The page kinds are 0 recent, 1 starred and 2 cloud. "Remove from List" belongs to the recent
// page alone. Cloud files get Download where local ones get their directory and the upload, and
// they have no Pin. A folder keeps just Open, Rename and Delete.
void TestFileLists::menuEntries_data()
{
    QTest::addColumn<int>("pageKind");
    QTest::addColumn<CloudFilePropInfo>("row");
    QTest::addColumn<QStringList>("entries");
    // Pinned and starred already, so the entries must offer to undo both: "Unpin" and "Unstar".
    CloudFilePropInfo starredPinned = localRow("/d/a.pdf", 0, true);
    starredPinned.starred = true;
    const QStringList localRecent{"Open", "Unpin", "Unstar", "Open Directory Location", "Upload to My Cloud",
                                  "Rename", "Remove from List", "Delete"};
    QTest::newRow("recent, local") << 0 << starredPinned << localRecent;
    QTest::newRow("recent, cloud") << 0 << cloudRow("c", "c.pdf")
                                   << QStringList{"Open", "Star", "Download", "Rename", "Remove from List", "Delete"};
    QTest::newRow("starred, local") << 1 << localRow("/d/a.pdf")
                                    << QStringList{"Open", "Pin", "Star", "Open Directory Location",
                                                   "Upload to My Cloud", "Rename", "Delete"};
    QTest::newRow("cloud, file") << 2 << cloudRow("c", "c.pdf")
                                 << QStringList{"Open", "Star", "Download", "Rename", "Delete"};
    QTest::newRow("cloud, folder") << 2 << cloudRow("f", "folder", 1) << QStringList{"Open", "Rename", "Delete"};
}

void TestFileLists::menuEntries()
{
    QFETCH(int, pageKind);
    QFETCH(CloudFilePropInfo, row);
    BaseFileView page(pageKind);
    // The caller owns the menu it gets, so it is held here and deleted at the end of the test.
    std::unique_ptr<QMenu> menu(page.createMenu(row, {}));
    QCOMPARE(menu->objectName(), QStringLiteral("homePageMenu"));
    QTEST(actionTexts(*menu), "entries");
}

void TestFileLists::menuEntryEmitsItsSignal()
{
    ListPage page;
    setRows({localRow("/d/a.pdf")});
    // Joins the view's request to the page's handler, which brings up the menu; the spies then
    // watch what the page sends out.
    QObject::connect(page.view, &RecentListView::optionItem, page.page, &BaseFileView::onOptionItem);
    QSignalSpy removed(page.page, &BaseFileView::removeRecentRecord);
    QSignalSpy opened(page.page, &BaseFileView::openFile);

    // The menu runs modally from the right press; pick an entry once it shows.
    bool picked = false;
    // Queued before the press, because the press does not return until the menu closes; the lambda
    // runs inside the menu's own event loop.
    QTimer::singleShot(0, this, [&picked] {
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("Remove from List")) {
                picked = true;
                action->trigger();
                // Triggering an action from code does not close the menu, and the press would stay
                // blocked without this.
                menu->close();
            }
        }
    });
    QTest::mousePress(page.view->viewport(), Qt::RightButton, {}, page.rowCentre(0));
    // A failed check inside the lambda leaves only the lambda, so the flag makes sure that the
    // entry was really found and triggered.
    QVERIFY(picked);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().value<CloudFilePropInfo>().localPath, QStringLiteral("/d/a.pdf"));
    QCOMPARE(opened.count(), 0);
}

void TestFileLists::hiddenColumnsWidenNameAndLocation()
{
    // The layout is computed from the row rectangle and the column mask alone, so no window is
    // needed. The columns join up: the date starts at 639 and is 140 wide, so the size starts at
    // 779.
    const QRect row(0, 128, 900, 64);
    const auto shown = BaseListDelegate::listRects(row, 0);
    QCOMPARE(shown.name, QRect(50, 128, 219, 64));
    QCOMPARE(shown.location.x(), 389);
    QCOMPARE(shown.date, QRect(639, 128, 140, 64));
    QCOMPARE(shown.size, QRect(779, 128, 120, 64));
    QCOMPARE(shown.option, QRect(867, 152, 20, 20));

    const auto noDate = BaseListDelegate::listRects(row, BaseListDelegate::DateColumn);
    // The width of a hidden column is shared equally by name and location: the date's 140 gives 70
    // to each, and the size's 120 gives 60. The location also moves right by what the name gained.
    QCOMPARE(noDate.name.width(), shown.name.width() + 70);
    QCOMPARE(noDate.location.width(), shown.location.width() + 70);
    QCOMPARE(noDate.date.width(), 0);
    const auto noSize = BaseListDelegate::listRects(row, BaseListDelegate::SizeColumn);
    QCOMPARE(noSize.name.width(), shown.name.width() + 60);
    QCOMPARE(noSize.location.x(), shown.location.x() + 60);

    // In the card view the thumbnail is centred: 54 on the left, 88 for the picture and 54 on the
    // right make up the 196.
    const auto card = BaseListDelegate::iconRects(QRect(0, 0, 196, 220));
    QCOMPARE(card.thumbnail, QRect(54, 18, 88, 128));
    QCOMPARE(card.name, QRect(16, 157, 160, 20));
    QCOMPARE(card.date, QRect(16, 188, 160, 20));
}

void TestFileLists::highlightedRowsDropTheSeparatorBelow()
{
    // Tall enough for eight rows of 64, so that every row sampled below is really on the screen.
    ListPage page(700, 8 * 64 + 44);
    QList<CloudFilePropInfo> rows;
    for (int i = 0; i < 8; ++i)
        rows << localRow(QStringLiteral("/d/row%1.pdf").arg(i), i);
    setRows(rows);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    // Row 3 is highlighted by selection and row 5 by the pointer; both kinds must act on the row
    // below.
    page.view->selectionModel()->select(page.view->model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
    QCursor::setPos(page.view->viewport()->mapToGlobal(page.rowCentre(5)));

    const QImage image = page.view->viewport()->grab().toImage();
    // The separator is the first pixel line of the lower row, so it is sampled at the top of a
    // row, 100 pixels in from its left edge.
    auto topLine = [&](int row) { return QColor(image.pixel(page.rowRect(row).x() + 100, page.rowRect(row).y())); };
    const QColor separator(244, 245, 246);
    // Rows 2 and 7 lie under plain rows and keep their line. Rows 4 and 6 lie directly under the
    // highlighted 3 and 5 and lose it.
    QCOMPARE(topLine(2), separator);
    QCOMPARE(topLine(4), QColor(Qt::white));
    QCOMPARE(topLine(6), QColor(Qt::white));
    QCOMPARE(topLine(7), separator);
    // Read after the grab, which has painted the view with the selection and the pointer in place.
    QCOMPARE(BaseListDelegate::highlightedRows().contains(3), true);
    QCOMPARE(BaseListDelegate::highlightedRows().contains(5), true);
}

void TestFileLists::iconPressesBecomeSignals()
{
    ListPage page;
    setRows({localRow("/d/a.pdf")});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QWidget* viewport = page.view->viewport();
    // Uses the mask the view currently has, since hidden columns would move the icons.
    const auto rects = BaseListDelegate::listRects(page.rowRect(0), page.view->property("hideCloumn").toInt());
    QSignalSpy starred(page.view, &RecentListView::starItem);
    QSignalSpy pinned(page.view, &RecentListView::topItem);
    QSignalSpy options(page.view, &RecentListView::optionItem);

    // The options are asked for by a right press anywhere in the row, while the star and the pin
    // each need a full left click on their own icon.
    QTest::mousePress(viewport, Qt::RightButton, {}, page.rowCentre(0));
    QCOMPARE(options.count(), 1); // at the press, before any release
    QTest::mouseRelease(viewport, Qt::RightButton, {}, page.rowCentre(0));
    QCOMPARE(options.count(), 1);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, rects.star.center());
    QCOMPARE(starred.count(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rects.pin.center());
    QCOMPARE(pinned.count(), 1);

    // Leaving the icon before the release cancels the press.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rects.star.center());
    QTest::mouseMove(viewport, rects.name.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rects.name.center());
    QCOMPARE(starred.count(), 1);
    QCOMPARE(options.count(), 1);
}

void TestFileLists::doubleClickOpensWithoutEditing()
{
    ListPage page;
    setRows({localRow("/d/a.pdf"), cloudRow("f", "folder", 1)});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QSignalSpy opened(page.view, &RecentListView::openFile);
    QSignalSpy entered(page.view, &RecentListView::intoSubDir);
    // A double click comes after the first press and release of the same button.
    auto doubleClick = [&page](int row) {
        QTest::mouseClick(page.view->viewport(), Qt::LeftButton, {}, page.rowCentre(row));
        QTest::mouseDClick(page.view->viewport(), Qt::LeftButton, {}, page.rowCentre(row));
        QTest::mouseRelease(page.view->viewport(), Qt::LeftButton, {}, page.rowCentre(row));
    };
    doubleClick(0);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(GaDealer::instance()->openContext().value(0), QStringLiteral("FromListClick"));
    // A folder is entered through a signal of its own, so the count of opened files must stay at
    // 1.
    doubleClick(1);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(opened.count(), 1);
    // The rows are editable, and a double click is one of the things that start an editor in a Qt
    // item view by default, so it must be shown that none opened.
    QVERIFY(!page.view->findChild<QLineEdit*>());
}

void TestFileLists::cutNameShowsWholeOnHover()
{
    // At 600 no column is hidden, as the limit is 560, so the name column is narrow enough to cut
    // the long name.
    ListPage page(600);
    const QString longName = QStringLiteral("A very long file name that the name column cannot hold at all.pdf");
    setRows({localRow("/d/" + longName), localRow("/d/short.pdf")});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    const int hidden = page.view->property("hideCloumn").toInt();
    // The short name goes first: it fits, so no tip may come up. The other way round the tip of
    // the long name could still be showing.
    QTest::mouseMove(page.view->viewport(), BaseListDelegate::listRects(page.rowRect(1), hidden).name.center());
    QVERIFY(!QToolTip::isVisible());
    QTest::mouseMove(page.view->viewport(), BaseListDelegate::listRects(page.rowRect(0), hidden).name.center());
    QTRY_COMPARE(QToolTip::text(), longName);
    // The tooltip belongs to the whole application and would still be there for the next test.
    QToolTip::hideText();
}

void TestFileLists::hoverOffersPinToLocalRowsOnly()
{
    ListPage page;
    setRows({localRow("/d/local.pdf"), cloudRow("c1", "cloud.pdf")});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    const int hidden = page.view->property("hideCloumn").toInt();
    auto pinAndOption = [&](int row) {
        const auto rects = BaseListDelegate::listRects(page.rowRect(row), hidden);
        QTest::mouseMove(page.view->viewport(), rects.name.center());
        // Samples the middle of each icon's place while the row is hovered: a pixel in the plain
        // hover colour means that no icon was painted there.
        const QImage image = page.view->viewport()->grab().toImage();
        return std::make_pair(QColor(image.pixel(rects.pin.center())), QColor(image.pixel(rects.option.center())));
    };
    // Not the separator colour used above, which differs from it by one in blue.
    const QColor hovered(0xF4, 0xF5, 0xF7);
    const auto [localPin, localOption] = pinAndOption(0);
    QVERIFY(localPin != hovered);
    QVERIFY(localOption != hovered);
    const auto [cloudPin, cloudOption] = pinAndOption(1);
    // The pin's place is bare on a cloud row, but the options icon is still offered.
    QCOMPARE(cloudPin, hovered);
    QVERIFY(cloudOption != hovered);
}

// The editor shows the name up to its last dot, and what follows is put back afterwards:
// "my.report.pdf" shows "my.report", and typing " x " gives "x.pdf". An unchanged or empty name
// sends no rename at all.
void TestFileLists::renameEditor_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("newName"); // empty: no rename
    QTest::newRow("trimmed, extension kept") << "my.report.pdf" << "my.report" << " x " << "x.pdf";
    QTest::newRow("unchanged") << "my.report.pdf" << "my.report" << "my.report" << "";
    QTest::newRow("empty") << "my.report.pdf" << "my.report" << "" << "";
    QTest::newRow("no extension") << "notes" << "notes" << "memo" << "memo";
    // A service name holding folders: the new name never takes them over.
    QTest::newRow("folders in the old name") << "a.b/c" << "a" << "x" << "x";
}

void TestFileLists::renameEditor()
{
    QFETCH(QString, fileName);
    QFETCH(QString, typed);
    QFETCH(QString, newName);
    ListPage page;
    // A row with an id, so that the signal can be checked for carrying the right file along with
    // the new name.
    CloudFilePropInfo row = cloudRow("c1", fileName);
    setRows({row});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    QSignalSpy renamed(page.view, &RecentListView::renameItem);

    page.view->edit(page.view->model()->index(0, 0));
    auto* editor = page.view->findChild<QLineEdit*>("dirLineEdit");
    QVERIFY(editor);
    QTEST(editor->text(), "shown");
    // The view stops tracking the mouse while the editor is open and starts again when it closes,
    // so the wait below uses that as the sign that editing is over.
    QVERIFY(!page.view->hasMouseTracking());
    editor->setText(typed);
    QTest::keyClick(editor, Qt::Key_Return);

    QTRY_VERIFY(page.view->hasMouseTracking());
    QCOMPARE(renamed.count(), newName.isEmpty() ? 0 : 1);
    if (!newName.isEmpty()) {
        const auto change = renamed.first().first().value<RenameCloudFileStruct>();
        QCOMPARE(change.newName, newName);
        QCOMPARE(change.fileInfo.fileId, QStringLiteral("c1"));
    }
    // The model still has the old name: the view only asks for a rename by signal and does not
    // change the row itself.
    QCOMPARE(RecentListModel::shared()->item(0).fileName, fileName);
}

void TestFileLists::typingForbiddenCharacterRemovesIt()
{
    ListPage page;
    setRows({localRow("/d/plan.pdf")});
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    page.view->edit(page.view->model()->index(0, 0));
    auto* editor = page.view->findChild<QLineEdit*>("dirLineEdit");
    QVERIFY(editor);
    editor->clear();
    // Clearing the editor leaves the name empty, which brings up a tip of its own. It is hidden
    // and waited out so that the next text can only come from the forbidden character.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Name can not be empty"));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // The colon is taken out of "a:b", and the cursor must end up at 1, where the colon stood, and
    // not at the end of "ab".
    editor->insert("a:b");
    QCOMPARE(editor->text(), QStringLiteral("ab"));
    QCOMPARE(editor->cursorPosition(), 1);
    QCOMPARE(QToolTip::text(), BaseListDelegate::forbiddenCharactersTip());
    QTest::keyClick(editor, Qt::Key_Escape);
    // Escape leaves the editor; the test waits until it has closed before the page is destroyed.
    QTRY_VERIFY(page.view->hasMouseTracking());
}

void TestFileLists::screenshots()
{
    const QString cover = m_files->filePath("cover.png");
    // As large as the thumbnail of a card, 88 by 128, and filled with one strong colour that is
    // searched for later.
    QImage picture(88, 128, QImage::Format_RGB32);
    picture.fill(QColor(0x3A, 0x6F, 0xF7));
    // The painter is a temporary and ends with this statement, so the picture is finished before
    // it is saved.
    QPainter(&picture).fillRect(10, 10, 68, 20, Qt::white);
    QVERIFY(picture.save(cover));

    CloudFilePropInfo pinned = localRow(writePdf("Annual report 2025.pdf"), 5, true);
    pinned.starred = true;
    pinned.coverPath = cover;
    // 60 * 30 minutes is 30 hours, so this row was opened at least a day ago. The file does not
    // exist and is only painted as a row.
    CloudFilePropInfo locked = localRow("/home/user/Documents/contracts/Lease agreement.pdf", 60 * 30);
    locked.locked = true;
    CloudFilePropInfo cloud = cloudRow("c1", "Design review notes with a rather long name.pdf");
    cloud.fileSize = 3 * 1024 * 1024;
    setRows({pinned, localRow("/home/user/Downloads/invoice-0042.pdf", 120), locked, cloud,
             cloudRow("f1", "Shared folder", 1)});

    ListPage page(900, 420);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    page.view->selectionModel()->select(page.view->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Covers are read off the GUI thread: the first paint asks, the row repaints when it comes.
    const auto showsCover = [&page] {
        // Grabs anew on each call, so the retrying check can see a later repaint. The pixel must
        // match the fill colour exactly, and one hit is enough.
        const QImage shot = page.window.grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(0x3A, 0x6F, 0xF7))
                    return true;
        return false;
    };
    QTRY_VERIFY(showsCover());
    QVERIFY(WidgetTestUtil::saveScreen(&page.window, "filelists-list"));
    page.page->setViewMode(true);
    // The view moves to the top of its page in the card view; waiting for that keeps the second
    // picture from being taken halfway through the change.
    QTRY_COMPARE(page.view->y(), 0);
    // The cards draw the cover at their own place and size, so it is waited for again before the
    // picture is saved.
    QTRY_VERIFY(showsCover());
    QVERIFY(WidgetTestUtil::saveScreen(&page.window, "filelists-cards"));
}

QTEST_MAIN(TestFileLists)
#include "tst_filelists.moc"
