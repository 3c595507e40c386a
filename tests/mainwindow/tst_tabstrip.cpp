// The tab widget and its strip: page ids, layout widths, titles, reordering, context menu,
// overflow, and dragging tabs between strips.
#include "../widgets/WidgetTestUtil.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"
#include "widgets/ListWidgetAction.h"
#include "widgets/MoreTabMenu.h"

#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {
// Room the strip takes besides the tabs: two 30 px corner widgets, the 32 px spacer and the add
// button.
constexpr int kChrome = 60 + 32 + 20;

// A shown tab widget with pages "Doc 0", "Doc 1" and so on, and a pointer that takes strip
// coordinates. `available` is the room wanted for tabs: Window(300) is 300 + 112 = 412 px wide.
// Page ids start at 0, so for the pages made here the id equals the number in the title.
struct Window {
    std::unique_ptr<nTabWidget> tabs = std::make_unique<nTabWidget>();
    explicit Window(int available, int pages = 0)
    {
        tabs->resize(available + kChrome, 300);
        tabs->show();
        for (int i = 0; i < pages; ++i)
            addPage(QStringLiteral("Doc %1").arg(i));
    }
    int addPage(const QString& title) { return tabs->addTab(new QWidget, title, "/tmp/" + title + ".pdf"); }
    nTabBar* bar() const { return tabs->tabBar(); }
    // Page ids from left to right on the strip. This can differ from nTabWidget::pageIds(): after
    // tab 0 is moved to the end, order() gives {1, 2, 0} and pageIds() still {0, 1, 2}.
    QList<int> order() const
    {
        QList<int> ids;
        for (nTabButton* tab : bar()->tabs())
            ids.append(tab->pageId());
        return ids;
    }
    // Gives nullptr for an id without a tab. Most callers use the result at once, so they must
    // pass an id that is on the strip.
    nTabButton* tab(int pageId) const
    {
        for (nTabButton* tab : bar()->tabs()) {
            if (tab->pageId() == pageId)
                return tab;
        }
        return nullptr;
    }
    QPoint stripPos(int pageId, QPoint inTab = {20, 10}) const { return tab(pageId)->mapTo(bar(), inTab); }
    // The pointer goes through the window, so presses land on the widget under them and the
    // window system's routing (grab, propagation, context menu) is the real one.
    QPoint winPos(QPoint stripPos) const { return bar()->mapTo(tabs.get(), stripPos); }
    // The constructor has already shown the widget, so windowHandle() exists here.
    void press(Qt::MouseButton button, QPoint stripPos) const
    {
        QTest::mousePress(tabs->windowHandle(), button, {}, winPos(stripPos));
    }
    void move(QPoint stripPos) const { QTest::mouseMove(tabs->windowHandle(), winPos(stripPos)); }
    void release(Qt::MouseButton button, QPoint stripPos) const
    {
        QTest::mouseRelease(tabs->windowHandle(), button, {}, winPos(stripPos));
    }
    // Press and release share one point with no move between, so this cannot count as a drag.
    void click(Qt::MouseButton button, QPoint stripPos) const
    {
        press(button, stripPos);
        release(button, stripPos);
    }
};

// Compares the whole text of an entry, any mnemonic sign included, and gives nullptr when none
// matches.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Delivers the drag's own data to a strip as a pointer would: enter, move to x, drop.
Qt::DropAction dropOn(nTabBar* target, QDrag* drag, int x)
{
    const QPoint pos(x, 10);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A strip that refuses the enter event gets no move and no drop. IgnoreAction then tells the
    // source that nobody took the tab.
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(pos, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // This value becomes the drag runner's result, from which the source learns whether the tab
    // was taken or still has to go somewhere.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Presses a tab and pulls it down out of the strip, which starts the tab drag.
void pullOut(const Window& w, int pageId)
{
    const QPoint start = w.stripPos(pageId);
    w.press(Qt::LeftButton, start);
    // The pull comes in two moves, as a hand would make it. 61 px is past the 50 px that
    // tabDroppedBackOnItsStripTakesTheSlot shows to be still a press within the strip.
    w.move(start + QPoint(0, 30));
    w.move(start + QPoint(0, 61));
    w.release(Qt::LeftButton, start + QPoint(0, 61));
}
} // namespace

// The tests build their own windows, so page ids start at 0 in each. What they share is the static
// drag runner: a test that sets one decides where a pulled-out tab lands, and cleanup() clears it.
// The X11 test sets none, because it wants the platform's own drag.
class TabStripTest final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pagesGetGrowingIdsAndTheAddedOneIsCurrent();
    void takingAPageSelectsItsNeighbour();
    void tabWidthFollowsTheRoom_data();
    void tabWidthFollowsTheRoom();
    void emptyStripKeepsNoRoom();
    void titleShowsTheStateMarks_data();
    void titleShowsTheStateMarks();
    void spareButtonBecomesATabLikeAFreshOne();
    void clicksSelectOnlyWithTheLeftButton();
    void draggingSidewaysReorders_data();
    void draggingSidewaysReorders();
    void contextMenuFollowsTheTab();
    void contextMenuCommandsAskTheOwner();
    void overflowMenuListsAndSelectsTabs();
    void pathLookupComparesCanonicalPathsExactly();
    void tabDroppedOnAnotherStripMovesThePage();
    void lastTabDroppedElsewhereOpensANewWindow();
    void tabDroppedBackOnItsStripTakesTheSlot();
    void foreignDragsAreIgnored();
    void realPointerDragUnderX11();
    void eightTabsOverflowScreenshot();
};

void TabStripTest::initTestCase()
{
    // Applied before any strip is built, so the sizes checked below are those of the styled
    // widgets.
    WidgetTestUtil::applyStyleSheet();
}

void TabStripTest::cleanup()
{
    // The runners capture locals of their test by reference and must not outlive it. cleanup()
    // runs after a failed test too.
    nTabBar::setDragRunner({});
}

void TabStripTest::pagesGetGrowingIdsAndTheAddedOneIsCurrent()
{
    Window w(600);
    QSignalSpy added(w.tabs.get(), &nTabWidget::ToPageAdded);
    QSignalSpy changed(w.tabs.get(), &nTabWidget::ToTabChanged);
    auto* first = new QWidget;
    QCOMPARE(w.tabs->addTab(first, "A", "/a.pdf"), 0);
    QCOMPARE(w.addPage("B"), 1);
    QCOMPARE(w.addPage("C"), 2);
    // The page carries its id as a dynamic property as well.
    QCOMPARE(first->property("PageId").toInt(), 0);
    QCOMPARE(w.tabs->currentPageId(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 2);
    QCOMPARE(added.count(), 3);
    QCOMPARE(added.at(0).at(0).value<QWidget*>(), first);

    // takePage gives the page back without a parent, so from here on the caller owns it and has to
    // delete it.
    QWidget* taken = w.tabs->takePage(1);
    QVERIFY(taken);
    QCOMPARE(taken->parent(), nullptr);
    delete taken;
    // Ids are not used again: 1 is free after takePage(1), yet the next page gets 3.
    QCOMPARE(w.addPage("D"), 3);
    QCOMPARE(w.tabs->pageIds(), QList<int>({0, 2, 3}));
    QCOMPARE(w.order(), QList<int>({0, 2, 3}));
    QCOMPARE(w.tabs->count(), 3);
    QCOMPARE(w.tabs->tabTip(0), QStringLiteral("/a.pdf"));
    QCOMPARE(w.tabs->pageIdOf(first), 0);

    // Unknown ids change nothing and answer empty values.
    QCOMPARE(w.tabs->takePage(1), nullptr);
    QCOMPARE(w.tabs->page(7), nullptr);
    QCOMPARE(w.tabs->tabState(7), TabState());
    QCOMPARE(w.tabs->tabTip(7), QString());
    w.tabs->setTabState(7, TabStateBit::Modified);
    w.tabs->selectTab(0);
    QCOMPARE(w.tabs->currentPageId(), 0);
    w.tabs->selectTab(7);
    QCOMPARE(w.tabs->currentPageId(), 0);
    QVERIFY(!w.tab(0)->isChecked());
}

void TabStripTest::takingAPageSelectsItsNeighbour()
{
    Window w(900, 4);
    w.tabs->selectTab(1);
    QVERIFY(w.tab(1)->isChecked());
    // The current tab goes from {0, 1, 2, 3}, and the one on its right, 2, takes over.
    delete w.tabs->takePage(1);
    QCOMPARE(w.tabs->currentPageId(), 2);
    QVERIFY(w.tab(2)->isChecked());
    w.tabs->selectTab(3);
    // The last tab has nothing on its right, so the selection falls back to the left.
    delete w.tabs->takePage(3);
    QCOMPARE(w.tabs->currentPageId(), 2);
    QVERIFY(w.tab(2)->isChecked());
    // A tab that is not the current one goes without moving the selection.
    delete w.tabs->takePage(0);
    QCOMPARE(w.tabs->currentPageId(), 2);
    QCOMPARE(w.order(), QList<int>({2}));
}

void TabStripTest::tabWidthFollowsTheRoom_data()
{
    // The expected width is the room divided by the tabs, held between 140 and 200: 600 for one
    // tab is cut to 200, 300 for two gives 150, and 300 for three would give 100 and is raised to
    // 140. Overflow starts when the tabs at that width need more than the room: 3 × 140 = 420 fits
    // in 420 but not in 419.
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("one tab, wide") << 600 << 1 << 200 << false;
    QTest::newRow("one tab, narrow") << 100 << 1 << 140 << true;
    QTest::newRow("two tabs in 300") << 300 << 2 << 150 << false;
    QTest::newRow("three tabs in 300") << 300 << 3 << 140 << true;
    QTest::newRow("exactly 140 each") << 420 << 3 << 140 << false;
    QTest::newRow("one short of 140") << 419 << 3 << 140 << true;
}

void TabStripTest::tabWidthFollowsTheRoom()
{
    QFETCH(int, available);
    QFETCH(int, tabs);
    QFETCH(int, width);
    QFETCH(bool, overflow);
    Window w(available, tabs);
    // The overflow button takes its width out of the strip's room, so it is added back before
    // comparing with the room asked for. The check retries until the layout has settled.
    QTRY_COMPARE(w.bar()->availableWidth() + (overflow ? w.bar()->moreTabButton()->width() : 0), available);
    QCOMPARE(w.bar()->tabWidth(), width);
    QCOMPARE(w.bar()->moreTabButton()->isVisible(), overflow);
    const QList<nTabButton*> list = w.bar()->tabs();
    for (int i = 0; i < list.size(); ++i) {
        // A tab button is 16 px wider than its slot, so neighbours overlap: at 140 px the buttons
        // are 156 wide and stand at 0, 140 and 280.
        QCOMPARE(list.at(i)->width(), width + 16);
        QCOMPARE(list.at(i)->x(), i * width);
    }
    // Without overflow the scroll area fits the tabs plus the 16 px by which the last one sticks
    // out, such as 2 × 150 + 16 = 316. With overflow it fills the room there is.
    const int scrollWidth = overflow ? w.bar()->availableWidth() : width * tabs + 16;
    QCOMPARE(w.bar()->scrollArea()->width(), scrollWidth);
    QCOMPARE(w.bar()->addTabButton()->x(), scrollWidth);
    // The current (last) tab is scrolled into view.
    const nTabButton* last = list.last();
    const int scrolled = w.bar()->scrollArea()->horizontalScrollBar()->value();
    // Measured by the slot width, so the last 16 px of the button need not be in view.
    QVERIFY(last->x() + width <= scrolled + w.bar()->scrollArea()->viewport()->width());
}

void TabStripTest::emptyStripKeepsNoRoom()
{
    Window w(300, 3);
    for (int id : w.tabs->pageIds())
        delete w.tabs->takePage(id);
    QCOMPARE(w.tabs->count(), 0);
    // With no tabs the 16 px of overhang must go too, or the add button would stand at 16 and not
    // at 0.
    QCOMPARE(w.bar()->scrollArea()->width(), 0);
    QCOMPARE(w.bar()->addTabButton()->x(), 0);
    QVERIFY(!w.bar()->moreTabButton()->isVisible());
    // -1 stands for no current page.
    QCOMPARE(w.tabs->currentPageId(), -1);
}

void TabStripTest::titleShowsTheStateMarks_data()
{
    // The flags are the integer form of TabState. `openDir` and `save` tell whether the two
    // context menu entries are enabled in that state.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("openDir");
    QTest::addColumn<bool>("save");
    QTest::newRow("plain") << 0x00 << "" << true << false;
    QTest::newRow("modified") << 0x01 << " *" << true << true;
    QTest::newRow("modified without undo") << 0x40 << " *" << true << false;
    QTest::newRow("ocr result") << 0x02 << " *" << false << true;
    QTest::newRow("extracted pages") << 0x04 << " *" << false << true;
    QTest::newRow("auto-save copy") << 0x08 << "(AutoSave)" << false << true;
    // 0x09 joins the bits 0x08 and 0x01, and the star then replaces the "(AutoSave)" suffix
    // instead of following it.
    QTest::newRow("auto-save copy, modified") << 0x09 << " *" << false << true;
    QTest::newRow("cloud copy") << 0x20 << "" << false << false;
}

void TabStripTest::titleShowsTheStateMarks()
{
    QFETCH(int, flags);
    QFETCH(QString, suffix);
    QFETCH(bool, openDir);
    QFETCH(bool, save);
    Window w(600);
    const int id = w.tabs->addTab(new QWidget, "Report", "/tmp/Report.pdf");
    // The second page becomes the current one, so the marks are checked on a tab in the
    // background.
    w.addPage("Other");
    w.tabs->setTabState(id, TabState::fromInt(flags));
    QCOMPARE(w.tabs->tabState(id), TabState::fromInt(flags));
    QCOMPARE(w.tab(id)->text(), "Report" + suffix);
    // The tool tip keeps the bare title, without the mark.
    QCOMPARE(w.tab(id)->toolTip(), QStringLiteral("Report"));

    // A long title is shortened and keeps its mark.
    const QString longTitle = QString("Quarterly figures ").repeated(6);
    w.tabs->setTabTitle(id, longTitle, "/tmp/q.pdf");
    QVERIFY(w.tab(id)->text().endsWith(suffix + QString()));
    // U+2026 is the ellipsis. Together with the check above it shows that the title was cut and
    // the mark was not.
    QVERIFY(w.tab(id)->text().contains(QChar(0x2026)));
    QCOMPARE(w.tabs->tabTip(id), QStringLiteral("/tmp/q.pdf"));

    // The context menu's entries follow the same bits.
    w.click(Qt::RightButton, w.stripPos(id));
    // The strip has one menu and sets its entries for the tab that was clicked.
    QMenu* menu = w.bar()->contextMenu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menuAction(menu, "Open Directory Location")->isEnabled(), openDir);
    QCOMPARE(menuAction(menu, "Save")->isEnabled(), save);
    menu->hide();
}

void TabStripTest::spareButtonBecomesATabLikeAFreshOne()
{
    const QString longTitle = QString("Quarterly figures ").repeated(6);
    Window w(600);
    w.tabs->setTabsClosable(true);
    w.bar()->prepareSpareButton();
    // Unused, it is no tab and nothing on screen.
    QVERIFY(w.bar()->tabs().isEmpty());
    // findChildren looks beyond tabs(), so a prepared button that is already a child of the strip
    // is found as well and must be hidden.
    for (auto* button : w.bar()->findChildren<nTabButton*>())
        QVERIFY(!button->isVisible());

    // Closing became unavailable after it was made: the tab follows the strip, not the spare.
    w.tabs->setTabsClosable(false);
    const int plain = w.addPage(longTitle);
    QVERIFY(!w.tab(plain)->closeButton());
    // Empties the strip again, so that the comparison below starts from no tabs.
    delete w.tabs->takePage(plain);

    w.tabs->setTabsClosable(true);
    w.bar()->prepareSpareButton();
    // The first page takes the button prepared above and the second gets a new one. Same title and
    // same strip, so any difference between the two comes from the preparation.
    const int spare = w.addPage(longTitle);
    const int fresh = w.addPage(longTitle);
    QCOMPARE(w.bar()->tabs().size(), 2);
    QCOMPARE(w.tab(spare)->size(), w.tab(fresh)->size());
    QCOMPARE(w.tab(spare)->text(), w.tab(fresh)->text());
    QVERIFY(w.tab(spare)->text().contains(QChar(0x2026)));
    QVERIFY(w.tab(spare)->isVisible());
    // The page added last is current, so the tab made from the spare has to be selected before its
    // close button is looked at.
    w.tabs->selectTab(spare);
    QVERIFY(w.tab(spare)->closeButton()->isVisible());
    QCOMPARE(w.tab(spare)->closeButton()->geometry(), w.tab(fresh)->closeButton()->geometry());
}

void TabStripTest::clicksSelectOnlyWithTheLeftButton()
{
    Window w(900, 3);
    QSignalSpy pressed(w.bar(), &nTabBar::ToIdPressed);
    // Page 2 is current after construction, so a switch to 0 can come from this click alone.
    w.click(Qt::LeftButton, w.stripPos(0));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toInt(), 0);
    QCOMPARE(w.tabs->currentPageId(), 0);
    QVERIFY(w.tab(0)->isChecked());
    QVERIFY(!w.tab(2)->isChecked());
    QCOMPARE(w.order(), QList<int>({0, 1, 2}));

    pressed.clear();
    w.click(Qt::MiddleButton, w.stripPos(1));
    // The right click opens the menu for tab 2 without selecting it; the current page is still 0
    // below.
    w.click(Qt::RightButton, w.stripPos(2));
    QTRY_VERIFY(w.bar()->contextMenu()->isVisible());
    w.bar()->contextMenu()->hide();
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(w.tabs->currentPageId(), 0);
    QCOMPARE(w.order(), QList<int>({0, 1, 2}));
}

void TabStripTest::draggingSidewaysReorders_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<QList<int>>("order");
    // Tabs are 150 wide: less than half a tab keeps the slot, more takes the next one.
    QTest::newRow("a little") << 60 << QList<int>({0, 1, 2});
    // Half of 150 is 75, so 60 px leaves the tab in slot 0 and 100 px brings it to slot 1. 420 px
    // is nearly three tab widths, but there are just three slots, so the tab stops in the last.
    QTest::newRow("past half") << 100 << QList<int>({1, 0, 2});
    QTest::newRow("past the last") << 420 << QList<int>({1, 2, 0});
}

void TabStripTest::draggingSidewaysReorders()
{
    QFETCH(int, dx);
    QFETCH(QList<int>, order);
    // 450 px for three tabs gives exactly 150 each, which keeps the numbers in the rows simple.
    Window w(450, 3);
    QCOMPARE(w.bar()->tabWidth(), 150);
    const QPoint start = w.stripPos(0);
    w.press(Qt::LeftButton, start);
    // The pointer drifts down by 5 px, far less than the 50 that still count as staying in the
    // strip, so this remains a sideways drag and starts no tab drag.
    w.move(start + QPoint(dx / 2, 5));
    w.move(start + QPoint(dx, 5));
    // While held, the tab is out of the list and the overflow menu.
    QCOMPARE(w.bar()->tabs().size(), 2);
    QCOMPARE(w.bar()->moreTabMenu()->listAction()->list()->count(), 2);
    w.release(Qt::LeftButton, start + QPoint(dx, 5));
    QCOMPARE(w.order(), order);
    // order.indexOf(0) is the slot where page 0 ended up. The overflow list must have its row at
    // the same place.
    QCOMPARE(w.bar()->moreTabMenu()->listAction()->list()->item(order.indexOf(0))->text(), QStringLiteral("Doc 0"));
    // On release the tab snaps to its slot and does not stay where the pointer left it: slot 1 is
    // x 150, even after a pull of 100.
    QCOMPARE(w.tab(0)->x(), order.indexOf(0) * 150);
    QCOMPARE(w.tabs->currentPageId(), 0);
    QVERIFY(w.tab(0)->isChecked());
    QVERIFY(!w.tab(2)->isChecked());
}

void TabStripTest::contextMenuFollowsTheTab()
{
    Window w(900, 1);
    QMenu* menu = w.bar()->contextMenu();
    w.click(Qt::RightButton, w.stripPos(0));
    QTRY_VERIFY(menu->isVisible());
    // With a single tab there are no others to close.
    QVERIFY(!menuAction(menu, "Close Other Files")->isEnabled());
    QVERIFY(menuAction(menu, "Close")->isEnabled());
    QVERIFY(menuAction(menu, "Close All Files")->isEnabled());
    menu->hide();
    w.addPage("Second");
    // The same menu is opened again, so its entries must be set at each opening and not once when
    // it is made.
    w.click(Qt::RightButton, w.stripPos(0));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(menuAction(menu, "Close Other Files")->isEnabled());
    menu->hide();
}

void TabStripTest::contextMenuCommandsAskTheOwner()
{
    Window w(900, 4);
    QSignalSpy close(w.tabs.get(), &nTabWidget::ToClosePage);
    QSignalSpy command(w.tabs.get(), &nTabWidget::ToTabMenuSignal);
    QMenu* menu = w.bar()->contextMenu();
    // Gives the ids asked for since the last call and empties the spy, so each check sees its own
    // command alone. std::as_const keeps the loop from detaching the spy's list.
    const auto closeIds = [&close] {
        QList<int> ids;
        for (const QList<QVariant>& args : std::as_const(close))
            ids.append(args.at(0).toInt());
        close.clear();
        return ids;
    };
    // The entry is triggered in code and not clicked, so the menu stays open and has to be hidden
    // by hand before the next run.
    const auto run = [&](const QString& entry) {
        w.click(Qt::RightButton, w.stripPos(2));
        QTRY_VERIFY(menu->isVisible());
        menuAction(menu, entry)->trigger();
        menu->hide();
    };
    run("Close");
    QCOMPARE(closeIds(), QList<int>({2}));
    run("Close Other Files");
    QCOMPARE(closeIds(), QList<int>({0, 1, 3}));
    run("Close All Files");
    // The tab whose menu was used, 2, is asked to close after all the others.
    QCOMPARE(closeIds(), QList<int>({0, 1, 3, 2}));
    // The strip only asks: every tab is still there.
    QCOMPARE(w.tabs->count(), 4);

    // Save is disabled on an unmodified tab, and triggering a disabled action does nothing, so the
    // tab is marked as modified first.
    w.tabs->setTabState(2, TabStateBit::Modified);
    run("Save");
    QCOMPARE(command.count(), 1);
    QCOMPARE(command.at(0).at(0).toInt(), 1);
    // The signal's second argument is itself a QVariant, so the spy holds one inside another and
    // it is unwrapped first. It carries the tip of the clicked tab.
    QCOMPARE(command.at(0).at(1).value<QVariant>().toString(), QStringLiteral("/tmp/Doc 2.pdf"));

    // The close button asks too, once tabs are closable.
    w.tabs->setTabsClosable(true);
    QPushButton* cross = w.tab(1)->closeButton();
    QVERIFY(cross);
    cross->click();
    QCOMPARE(closeIds(), QList<int>({1}));
    w.tabs->setTabsClosable(false);
    // The close button may go a little later than the setting, hence the retry.
    QTRY_VERIFY(!w.tab(1)->closeButton());
}

void TabStripTest::overflowMenuListsAndSelectsTabs()
{
    // Five tabs need at least 5 × 140 = 700 px and have 300, so they overflow.
    Window w(300, 5);
    QToolButton* more = w.bar()->moreTabButton();
    QVERIFY(more->isVisible());
    QListWidget* list = w.bar()->moreTabMenu()->listAction()->list();
    QCOMPARE(list->count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(list->item(i)->text(), QStringLiteral("Doc %1").arg(i));
    w.tabs->selectTab(4);
    // At 140 px each, tab 4 covers 560 to 700, so the strip must scroll to show it.
    QVERIFY(w.bar()->scrollArea()->horizontalScrollBar()->value() > 0);

    // The button runs the menu in a loop of its own; the row is clicked from inside it.
    bool shown = false;
    // Queued before click(), the timer fires inside the menu's loop. Its captured locals are still
    // there, because click() returns after that loop has ended.
    QTimer::singleShot(0, list, [&] {
        shown = w.bar()->moreTabMenu()->isVisible();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    });
    more->click();
    // Shows that the lambda ran while the menu was open; without it the check that the menu is
    // gone would prove little.
    QVERIFY(shown);
    QTRY_VERIFY(!w.bar()->moreTabMenu()->isVisible());
    QCOMPARE(w.tabs->currentPageId(), 0);
    QCOMPARE(w.bar()->scrollArea()->horizontalScrollBar()->value(), 0);

    delete w.tabs->takePage(2);
    QCOMPARE(list->count(), 4);
    // With page 2 gone the rows are Doc 0, Doc 1, Doc 3 and Doc 4, so row 2 names Doc 3.
    QCOMPARE(list->item(2)->text(), QStringLiteral("Doc 3"));
}

void TabStripTest::pathLookupComparesCanonicalPathsExactly()
{
    QTemporaryDir dir;
    const QString upper = dir.filePath("A.pdf");
    const QString lower = dir.filePath("a.pdf");
    // The files must really exist, since a missing file has no canonical path. The two names
    // differ in case alone, which needs a file system that tells them apart.
    for (const QString& path : {upper, lower}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The directory has to exist as well, for the path that goes through "sub/.." and for the
    // link.
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QVERIFY(QFile::link(upper, dir.filePath("sub/link.pdf")));

    Window w(900);
    const int a = w.tabs->addTab(new QWidget, "A.pdf", upper);
    // Asked before a.pdf has a tab: a lookup that ignored case would find A.pdf here.
    QCOMPARE(w.tabs->findTabByPath(lower), -1);
    const int b = w.tabs->addTab(new QWidget, "a.pdf", lower);
    QCOMPARE(w.tabs->findTabByPath(upper), a);
    QCOMPARE(w.tabs->findTabByPath(lower), b);
    QCOMPARE(w.tabs->findTabByPath(dir.filePath("sub/../A.pdf")), a);
    // The link resolves to A.pdf, so opening a file through a link finds the tab it already has.
    QCOMPARE(w.tabs->findTabByPath(dir.filePath("sub/link.pdf")), a);
    QCOMPARE(w.tabs->findTabByPath(dir.filePath("missing.pdf")), -1);
    // The tip lookup compares text and leaves the case rule to the caller. Without case both tabs
    // match, and the first one is given.
    QCOMPARE(w.tabs->findTabByTip(upper.toLower(), Qt::CaseInsensitive), a);
    QCOMPARE(w.tabs->findTabByTip(dir.filePath("a.PDF"), Qt::CaseSensitive), -1);
}

void TabStripTest::tabDroppedOnAnotherStripMovesThePage()
{
    Window source(900, 3);
    Window target(900, 2);
    source.tabs->selectTab(1);
    QWidget* page = source.tabs->page(1);
    // Letters beyond ASCII show that the title survives the move between strips unchanged.
    const QString title = QStringLiteral("Übersicht – 報告");
    source.tabs->setTabTitle(1, title, "/tmp/u.pdf");
    QSignalSpy newWindow(source.tabs.get(), &nTabWidget::ToDragNewWindow);
    QSignalSpy emptied(source.tabs.get(), &nTabWidget::ToTabDragEmpty);
    QSignalSpy taken(source.tabs.get(), &nTabWidget::ToPageTaken);
    QSignalSpy added(target.tabs.get(), &nTabWidget::ToPageAdded);
    QByteArray pageIdData;
    // The drop happens inside this runner, while the source is still handling its mouse move. The
    // id is copied out here because the mime data belongs to the drag. QCOMPARE returns without a
    // value when it fails, so it sits in a lambda of its own.
    nTabBar::setDragRunner([&](QDrag* drag) {
        pageIdData = drag->mimeData()->data("PageId");
        // While the drag runs the source shows a neighbour.
        [&] { QCOMPARE(source.tabs->currentPageId(), 2); }();
        // With two tabs of 200 px on the target, x 165 is in the right half of the first, so the
        // new tab is expected in slot 1.
        return dropOn(target.bar(), drag, 165);
    });
    pullOut(source, 1);
    QCOMPARE(pageIdData, QByteArray("1"));

    QCOMPARE(target.tabs->count(), 3);
    // The same widget arrives, but under an id from the target's own count: 2, after its pages 0
    // and 1.
    QCOMPARE(target.tabs->page(2), page);
    QCOMPARE(target.tabs->currentPageId(), 2);
    // The slot and the id are separate: id 2 stands between 0 and 1.
    QCOMPARE(target.order(), QList<int>({0, 2, 1}));
    QCOMPARE(target.bar()->moreTabMenu()->listAction()->list()->item(1)->text(), title);
    QCOMPARE(target.tab(2)->title(), title);
    QCOMPARE(target.tabs->tabTip(2), QStringLiteral("/tmp/u.pdf"));
    QCOMPARE(added.count(), 1);

    QCOMPARE(source.tabs->pageIds(), QList<int>({0, 2}));
    QCOMPARE(source.order(), QList<int>({0, 2}));
    QCOMPARE(source.tabs->currentPageId(), 2);
    QVERIFY(source.tab(2)->isChecked());
    QCOMPARE(newWindow.count(), 0);
    QCOMPARE(emptied.count(), 0);
    // A move between strips emits none of the three source signals watched here; an owner learns
    // of it from the target's ToPageAdded.
    QCOMPARE(taken.count(), 0);
}

void TabStripTest::lastTabDroppedElsewhereOpensANewWindow()
{
    Window source(900, 1);
    QWidget* page = source.tabs->page(0);
    QSignalSpy newWindow(source.tabs.get(), &nTabWidget::ToDragNewWindow);
    QSignalSpy emptied(source.tabs.get(), &nTabWidget::ToTabDragEmpty);
    // Dropped on no strip, or cancelled with Escape: the platform answers "ignore".
    nTabBar::setDragRunner([](QDrag*) { return Qt::IgnoreAction; });
    pullOut(source, 0);
    QCOMPARE(newWindow.count(), 1);
    // The signal hands over a page without a parent, with its title and tip. The receiver must put
    // it in a tab or delete it, as nothing else owns it.
    auto* moved = newWindow.at(0).at(0).value<QWidget*>();
    QCOMPARE(moved, page);
    QCOMPARE(moved->parent(), nullptr);
    QCOMPARE(newWindow.at(0).at(1).toString(), QStringLiteral("Doc 0"));
    QCOMPARE(newWindow.at(0).at(2).toString(), QStringLiteral("/tmp/Doc 0.pdf"));
    QCOMPARE(emptied.count(), 1);
    // The emptied widget passes itself along, so an owner can tell which window has run out of
    // tabs.
    QCOMPARE(emptied.at(0).at(0).value<QWidget*>(), source.tabs.get());
    QCOMPARE(source.tabs->count(), 0);
    // The tab button may be deleted a little after the drag, so its going is waited for.
    QTRY_VERIFY(source.bar()->findChildren<nTabButton*>().isEmpty());

    // The receiver shows it under its own id; the page is whole.
    Window other(900, 2);
    QCOMPARE(other.tabs->addTab(moved, "Doc 0", "/tmp/Doc 0.pdf"), 2);
    QCOMPARE(other.tabs->currentPageId(), 2);
}

void TabStripTest::tabDroppedBackOnItsStripTakesTheSlot()
{
    Window w(450, 3);
    QSignalSpy newWindow(w.tabs.get(), &nTabWidget::ToDragNewWindow);
    int drags = 0;
    nTabBar::setDragRunner([&](QDrag* drag) {
        ++drags;
        // The tab was grabbed 20 px from its left edge. The remaining 320 is more than two slots
        // of 150, which makes the last slot the right one.
        return dropOn(w.bar(), drag, 20 + 320);
    });
    // Exactly 50 px down is still a press within the strip.
    const QPoint start = w.stripPos(0);
    w.press(Qt::LeftButton, start);
    w.move(start + QPoint(0, 50));
    w.release(Qt::LeftButton, start + QPoint(0, 50));
    // At exactly 50 px the runner has not been called, so the drag needs more than that.
    QCOMPARE(drags, 0);
    QCOMPARE(w.order(), QList<int>({0, 1, 2}));

    pullOut(w, 0);
    QCOMPARE(drags, 1);
    QCOMPARE(w.order(), QList<int>({1, 2, 0}));
    QCOMPARE(w.tabs->currentPageId(), 0);
    QVERIFY(w.tab(0)->isVisible());
    // Slot 2 starts at 2 × 150 = 300.
    QCOMPARE(w.tab(0)->x(), 300);
    QCOMPARE(newWindow.count(), 0);
    // The page never left the widget: it keeps its id, and no new window is asked for.
    QCOMPARE(w.tabs->pageIds(), QList<int>({0, 1, 2}));
}

void TabStripTest::foreignDragsAreIgnored()
{
    Window source(900, 2);
    Window target(900, 1);
    // Data that looks like a tab drag but comes from no strip of this process.
    QMimeData data;
    data.setData("NTABDRAGFLAG", "NTABDRAGFLAG");
    data.setData("PageId", "0");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target.bar(), &enter);
    QVERIFY(!enter.isAccepted());
    // The drop is sent even though the enter was refused, to show that the strip checks the data
    // again at the drop.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target.bar(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(target.tabs->count(), 1);

    // A tab drag whose page the source no longer has: ignored, so the source opens a new window.
    QSignalSpy newWindow(source.tabs.get(), &nTabWidget::ToDragNewWindow);
    nTabBar::setDragRunner([&](QDrag* drag) {
        // The id is changed after the source has filled in the data, so the drag itself is genuine
        // and the page it names does not exist.
        drag->mimeData()->setData("PageId", "99");
        return dropOn(target.bar(), drag, 20);
    });
    pullOut(source, 0);
    QCOMPARE(target.tabs->count(), 1);
    QCOMPARE(newWindow.count(), 1);
    // No window took the page from the signal, so the test has to free it.
    delete newWindow.at(0).at(0).value<QWidget*>();
}

// Pointer steps through xdotool on the X server, each sent once the one before has been handled
// (the xdotool run ended and its condition holds); the GUI's event loop, the drag's own loop
// included, runs meanwhile.
class PointerScript final : public QObject {
public:
    // One xdotool call and the condition that tells it has been handled. `done` is asked again on
    // each tick until it holds, so it should be quick and change nothing.
    struct Step {
        QStringList xdotool;
        std::function<bool()> done; // none: the xdotool run alone
    };
    // The script starts by itself on a 5 ms tick and moves on while the caller's event loop runs.
    // What the conditions refer to must outlive the script.
    explicit PointerScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_tick, &QTimer::timeout, this, &PointerScript::advance);
        m_tick.start(5);
    }
    // m_next reaches the end as soon as the last step is sent, so m_waiting must be clear as well
    // before that step counts as handled.
    bool finished() const { return m_next >= m_steps.size() && !m_waiting; }

private:
    void advance()
    {
        // One xdotool process at a time keeps the pointer events in order.
        if (m_run.state() != QProcess::NotRunning)
            return;
        // The step being waited for is m_next - 1, as m_next moved on when it was sent; m_waiting
        // is set after that, so the index is never below 0. A step without a condition is done
        // when its process ends.
        if (m_waiting && !(m_steps.at(m_next - 1).done && !m_steps.at(m_next - 1).done()))
            m_waiting = false;
        if (m_waiting || m_next >= m_steps.size())
            return;
        m_run.start(QStringLiteral("/usr/bin/xdotool"), m_steps.at(m_next++).xdotool);
        m_waiting = true;
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    bool m_waiting = false;
    QProcess m_run;
    // Declared last and so destroyed first, which stops the ticks before the process and the steps
    // they use are gone.
    QTimer m_tick;
};

// Where, in global coordinates, a widget was last told a drag moved over it.
class DragMoves final : public QObject {
public:
    // Watches the widget without owning it; the filter is dropped when this object is destroyed.
    explicit DragMoves(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    QPoint last;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The event type is checked first, which makes the cast valid. The position is stored in
        // screen coordinates, the ones the pointer script aims with.
        if (event->type() == QEvent::DragMove)
            last = m_widget->mapToGlobal(static_cast<QDragMoveEvent*>(event)->position().toPoint());
        // False lets the event go on to the strip, which still has to handle the drag.
        return false;
    }

private:
    QWidget* m_widget;
};

// An X server of its own with a window manager, for a test that needs the platform's real
// pointer and drag loop: Xvfb picks a free display, openbox says when it manages it.
class OwnXServer final {
public:
    OwnXServer()
    {
        // With -displayfd 1 the server picks a free display and writes its number to standard
        // output, so parallel runs do not collide on a fixed one.
        m_server.start(QStringLiteral("/usr/bin/Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1000x24")});
        // waitForReadyRead gives false on a timeout or when the server exits, which ends the loop
        // with an empty display and leaves ready() false.
        while (m_display.isEmpty() && m_server.waitForReadyRead(20000))
            m_display = QString::fromLatin1(m_server.readAllStandardOutput()).trimmed();
        if (m_display.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The window manager must connect to the new server and not to a display inherited from
        // the environment.
        env.insert(QStringLiteral("DISPLAY"), display());
        m_manager.setProcessEnvironment(env);
        m_manager.start(QStringLiteral("/usr/bin/openbox"),
                        {QStringLiteral("--startup"), QStringLiteral("/bin/echo openbox-ready")});
        QByteArray said;
        // The text may arrive in pieces, so it is gathered until the whole word is there.
        while (!said.contains("openbox-ready") && m_manager.waitForReadyRead(20000))
            said += m_manager.readAllStandardOutput();
        m_ready = said.contains("openbox-ready");
    }
    ~OwnXServer()
    {
        // The window manager goes before the server it is connected to. A process that does not
        // end within 5 s of being asked is killed.
        for (QProcess* process : {&m_manager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    bool ready() const { return m_ready; }
    QString display() const { return QLatin1Char(':') + m_display; }

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    bool m_ready = false;
};

// The platform's own drag loop, driven by a real pointer. On Qt's offscreen platform the test
// starts an X server and a window manager of its own and runs this function again there.
void TabStripTest::realPointerDragUnderX11()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool"}) {
            if (!QFile::exists(QString::fromLatin1(tool)))
                QSKIP("needs Xvfb, openbox and xdotool (scripts/install-deps)");
        }
        // Lives until the end of this block, so the server outlasts the child process that draws
        // on it.
        OwnXServer server;
        QVERIFY2(server.ready(), "Xvfb with openbox did not start");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        // In the child the platform is xcb, so it skips this branch and runs the real test below
        // instead of starting yet another server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the function makes the child run this one test and not the whole class.
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("realPointerDragUnderX11")});
        QVERIFY(run.waitForFinished(120000));
        const QByteArray output = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
        // A skipped test also ends with exit code 0, so the PASS line is asked for too.
        QVERIFY2(output.contains("PASS   : TabStripTest::realPointerDragUnderX11()"), output.constData());
        return;
    }
    Window source(600, 2);
    Window target(600, 1);
    QVERIFY(QTest::qWaitForWindowExposed(source.tabs.get()));
    QVERIFY(QTest::qWaitForWindowExposed(target.tabs.get()));
    // Side by side, once the window manager has placed them, and the source in front.
    source.tabs->move(40, 40);
    // The source is 300 px high from y 40, so the target at 480 stands clear below it, title bar
    // included.
    target.tabs->move(40, 480);
    QTRY_VERIFY(source.tabs->geometry().bottom() < target.tabs->frameGeometry().top());
    source.tabs->activateWindow();
    QTRY_VERIFY(source.tabs->isActiveWindow());
    const auto at = [](const QPoint& p) {
        return QStringList{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    };
    // The running QDrag is a child of the source strip, so finding one means that the drag has
    // begun.
    const auto dragging = [&source] { return source.bar()->findChild<QDrag*>() != nullptr; };
    const auto pressed = [] { return QGuiApplication::mouseButtons() == Qt::LeftButton; };
    // Where the pointer lets go over the target strip, the strip has been told of the drag there.
    DragMoves moves(target.bar());
    // Press, pull down out of the strip until the drag runs, glide to `to` and let go.
    const auto drag = [&](const QPoint& from, const QPoint& to, bool overTarget) {
        // Each step waits for proof where there is some: the button seen as pressed, the drag
        // object present, the target told of the final point. Stopping 5 px short of `to` first
        // makes the last step a real move. The script sits behind a pointer because a QObject
        // cannot be copied.
        return std::make_unique<PointerScript>(QList<PointerScript::Step>{
            {at(from), {}},
            {{QStringLiteral("mousedown"), QStringLiteral("1")}, pressed},
            {at(from + QPoint(0, 30)), {}},
            {at(from + QPoint(0, 80)), dragging},
            {at(to - QPoint(5, 0)), {}},
            {at(to), overTarget ? std::function<bool()>([&moves, to] { return moves.last == to; }) : nullptr},
            {{QStringLiteral("mouseup"), QStringLiteral("1")}, {}},
        });
    };
    QWidget* page = source.tabs->page(1);
    // The screen points are worked out now, before the drag changes the strip. The drop point lies
    // 30 px beyond the target's one tab, so the page lands in slot 1.
    auto first = drag(source.tab(1)->mapToGlobal(QPoint(30, 10)),
                      target.bar()->mapToGlobal(QPoint(target.bar()->tabWidth() + 30, 10)), true);
    // Nothing here calls the script; its timer works while this check runs the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(target.tabs->count() == 2, 20000);
    // The button must be up and handled before a second script takes the pointer.
    QTRY_VERIFY(first->finished());
    QCOMPARE(target.tabs->page(1), page);
    QCOMPARE(target.order(), QList<int>({0, 1}));
    QCOMPARE(target.tabs->currentPageId(), 1);
    // The source finishes its side after its drag loop returns, which can be later than the page's
    // arrival on the target.
    QTRY_COMPARE(source.tabs->count(), 1);
    QCOMPARE(source.order(), QList<int>({0}));

    // Let go over no window: the page is handed over for a new one.
    QSignalSpy newWindow(source.tabs.get(), &nTabWidget::ToDragNewWindow);
    QSignalSpy emptied(source.tabs.get(), &nTabWidget::ToTabDragEmpty);
    // Both windows are 600 + 112 = 712 px wide from x 40 and end near 752, so (1200, 800) is bare
    // screen, within the 1600 × 1000 of the test's own server.
    auto second = drag(source.tab(0)->mapToGlobal(QPoint(30, 10)), QPoint(1200, 800), false);
    QTRY_VERIFY_WITH_TIMEOUT(newWindow.count() == 1, 20000);
    QCOMPARE(emptied.count(), 1);
    delete newWindow.at(0).at(0).value<QWidget*>();
}

void TabStripTest::eightTabsOverflowScreenshot()
{
    // Taking kChrome off again makes the whole widget 1000 px wide and leaves 888 for tabs. Eight
    // at 140 px need 1120, so they overflow.
    Window w(1000 - kChrome);
    w.tabs->setBarHeight(40); // as the main window has it
    w.tabs->setTabsClosable(true);
    for (int i = 0; i < 8; ++i)
        w.addPage(QStringLiteral("Chapter %1 – annual report").arg(i + 1));
    // Two marked tabs put a star and an "(AutoSave)" suffix in the strip that is saved as a
    // picture.
    w.tabs->setTabState(2, TabStateBit::Modified);
    w.tabs->setTabState(5, TabStateBit::AutoSaveCopy);
    QTRY_VERIFY(w.bar()->moreTabButton()->isVisible());
    QCOMPARE(w.bar()->tabWidth(), 140);
    QCOMPARE(w.tab(0)->width(), 156);
    QVERIFY(WidgetTestUtil::saveScreen(w.tabs.get(), "tabstrip-eight-tabs"));
}

QTEST_MAIN(TabStripTest)
#include "tst_tabstrip.moc"
