#include "ViewFixtures.h"

#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "dunmoor/DocumentLayout.h"
#include "view/DocumentViewHistory.h"
#include "view/DocumentViewInput.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewPages.h"
#include "view/PageItem.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

#include <algorithm>

using namespace viewtest;

namespace {

// Counts the resizes a widget gets.
class ResizeCounter final : public QObject {
public:
    explicit ResizeCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Resize;
        return false;
    }
};

} // namespace

class TstDocumentView : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Sends one navigation key once the 20 ms key throttle of the previous one has run out.
    // The view takes its first history baseline a little after it is shown.
    static bool waitForHistoryBaseline(DocumentView* view)
    {
        return QTest::qWaitFor(
            [view] { return view->history()->lastRecordedState().scale != 0 && !view->history()->snapshotsLocked(); });
    }

    static void pressKey(DocumentView* view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        QKeyEvent event(QEvent::KeyPress, key, mods);
        view->input()->handleNavigationKey(&event);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        // Every test starts from the preferred view, not where the previous one left the file.
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("ten.pdf"), colouredPages(10)));
        QVERIFY(writeBytes(path("five.pdf"), colouredPages(5)));
        QVERIFY(writeBytes(path("one.pdf"), colouredPages(1)));
    }

    void onePageDocumentHasOneItem()
    {
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        QCOMPARE(open->view()->pageCount(), 1);
        QVERIFY(open->view()->pageItemAt(0));
        QVERIFY(!open->view()->pageItem(1));
        QVERIFY(!open->view()->pageItem(-1));
        QCOMPARE(open->view()->pageItemAt(0)->boundingRect().size(), QSizeF(816, 1056));
    }

    // Where the pages land on screen for each page layout and fit: the fit's edge meets the
    // viewport's margin, two-page rows pair pages side by side, page-at-a-time types show only
    // the current row.
    void pagePositions_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::addColumn<int>("fitType");
        QTest::addColumn<double>("zoom");
        for (int viewType = 0; viewType <= 3; ++viewType) {
            for (int fitType = 0; fitType <= 3; ++fitType)
                QTest::addRow("type %d fit %d", viewType, fitType) << viewType << fitType << 0.0;
            for (double zoom : {0.25, 1.0, 2.0})
                QTest::addRow("type %d zoom %g", viewType, zoom) << viewType << 4 << zoom;
        }
    }
    void pagePositions()
    {
        QFETCH(int, viewType);
        QFETCH(int, fitType);
        QFETCH(double, zoom);
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeViewType(viewType);
        emit open->hub()->sigChangeFitViewType(fitType);
        if (fitType == 4)
            view->motion()->setScale(zoom, false);
        view->motion()->gotoPage(2);
        const bool twoPage = viewType >= 2;
        const QSize viewport = view->viewport()->size();
        const QRectF current = viewportRectOf(view, 2);
        const QRectF row = twoPage ? current | viewportRectOf(view, 3) : current;
        const double margin = DocumentLayout::kMargin;
        switch (fitType) {
        case 0:
            QVERIFY(qAbs(row.height() - (viewport.height() - 2 * margin)) <= 1);
            break;
        case 1:
            QVERIFY(qAbs(row.width() - (viewport.width() - 2 * margin)) <= 1);
            break;
        case 2:
            QVERIFY(qAbs(current.width() - 816) <= 1);
            break;
        case 3:
            QVERIFY(row.width() <= viewport.width() - 2 * margin + 1);
            QVERIFY(row.height() <= viewport.height() - 2 * margin + 1);
            QVERIFY(qAbs(row.width() - (viewport.width() - 2 * margin)) <= 1 ||
                    qAbs(row.height() - (viewport.height() - 2 * margin)) <= 1);
            break;
        default:
            QVERIFY(qAbs(current.width() - 816 * zoom) <= 1);
            break;
        }
        if (row.height() > viewport.height() - 2 * margin)
            QVERIFY(qAbs(current.top() - margin) <= 1); // the page gone to is at the top
        else
            QVERIFY(QRectF(QPointF(0, 0), QSizeF(viewport)).contains(row));
        if (twoPage) {
            const QRectF right = viewportRectOf(view, 3);
            QCOMPARE(right.top(), current.top());
            QVERIFY(right.left() > current.right());
        }
        const bool pageAtATime = viewType == 0 || viewType == 2;
        QCOMPARE(view->pageItemAt(0)->isVisible(), !pageAtATime);
        QCOMPARE(view->pageItemAt(4)->isVisible(), !pageAtATime);
        if (!pageAtATime) {
            const int below = twoPage ? 4 : 3;
            QVERIFY(viewportRectOf(view, below).top() > current.bottom());
        }
    }

    void zoomSteps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("top end") << 64.0 << 64.0 << 32.0;
        QTest::newRow("bottom end") << 0.01 << 0.0833 << 0.01;
        QTest::newRow("between steps") << 0.9 << 1.0 << 0.75;
        QTest::newRow("on a step") << 1.0 << 1.25 << 0.75;
    }
    void zoomSteps()
    {
        QFETCH(double, scale);
        QFETCH(double, in);
        QFETCH(double, out);
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QSignalSpy fit(open->hub(), &SignalCenter::sigChangeFitViewType);
        view->motion()->setScale(scale, false);
        QVERIFY(qFuzzyCompare(view->scale(), scale));
        view->motion()->zoomIn();
        QVERIFY(qFuzzyCompare(view->scale(), in));
        QCOMPARE(fit.size(), 1);
        QCOMPARE(fit.at(0).at(0).toInt(), 4);
        view->motion()->setScale(scale, false);
        view->motion()->zoomOut();
        QVERIFY(qFuzzyCompare(view->scale(), out));
    }

    void ctrlWheelWithoutDeltaZoomsOut()
    {
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        view->motion()->setScale(1.0, false);
        QWheelEvent wheel(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 0), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(qFuzzyCompare(view->scale(), 0.75));
    }

    void pageTurningAtTheEdges_data()
    {
        QTest::addColumn<int>("viewType");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("last page stays") << 1 << 4 << true << 4 << true;
        QTest::newRow("single forward") << 0 << 1 << true << 2 << false;
        QTest::newRow("two-page forward from 0") << 2 << 0 << true << 2 << false;
        QTest::newRow("two-page onto last row") << 3 << 2 << true << 4 << true;
        QTest::newRow("two-page back from 1") << 2 << 1 << false << 0 << true;
        QTest::newRow("first page stays") << 1 << 0 << false << 0 << true;
        QTest::newRow("single back") << 1 << 3 << false << 2 << false;
    }
    void pageTurningAtTheEdges()
    {
        QFETCH(int, viewType);
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(int, expected);
        QFETCH(bool, atEnd);
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeViewType(viewType);
        view->motion()->gotoPage(start);
        QSignalSpy bottom(open->hub(), &SignalCenter::bottomPage);
        QSignalSpy top(open->hub(), &SignalCenter::topPage);
        forward ? view->motion()->nextPage() : view->motion()->previousPage();
        QCOMPARE(view->currentPage(), expected);
        QCOMPARE(bottom.size(), forward && atEnd ? 1 : 0);
        QCOMPARE(top.size(), !forward && atEnd ? 1 : 0);
    }

    void arrowKeysTurnPagesWithinRange()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(3); // whole page: no horizontal scroll bar
        QVERIFY(!view->horizontalScrollBar()->isVisible() || view->horizontalScrollBar()->maximum() == 0);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pressKey(view, Qt::Key_Left);
        QCOMPARE(view->currentPage(), 0);
        pressKey(view, Qt::Key_Right);
        QCOMPARE(view->currentPage(), 1);
        view->motion()->gotoPage(4);
        pressKey(view, Qt::Key_Right);
        QCOMPARE(view->currentPage(), 4);
    }

    // The horizontal scroll bar shows only when there is something to scroll across: not for a
    // whole page or the page's width, once zoomed past the view's width it does; the vertical
    // bar stays.
    void horizontalBarOnlyWhenSomethingScrolls()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QScrollBar* across = view->horizontalScrollBar();
        for (int fit : {3, 1, 0}) {
            emit open->hub()->sigChangeFitViewType(fit);
            QTRY_VERIFY2(
                !across->isVisible(),
                qPrintable(QStringLiteral("fit %1: range %2").arg(fit).arg(across->maximum() - across->minimum())));
            QVERIFY(view->verticalScrollBar()->isVisible());
        }
        // Zoomed in as the status bar's zoom box does it.
        view->motion()->setScale(3.0, false);
        emit open->hub()->sigChangeFitViewType(4);
        QTRY_VERIFY(across->isVisible() && across->maximum() > across->minimum());
        // Left and Right then scroll across, as they turn pages without the bar.
        const int before = across->value();
        pressKey(view, Qt::Key_Right);
        QVERIFY(across->value() > before);
        QCOMPARE(view->currentPage(), 0);
    }

    // At a fit the bar across settles, for tab sizes on both sides of the page meeting the view's
    // width: once the events are in it shows only when the page is wider than the view, and more
    // rounds of events leave it and the viewport as they are. (It came and went for ever with a
    // scene as wide as the view, and at the page's height with a page about a bar wider.)
    void barAcrossSettlesAtAFit_data()
    {
        QTest::addColumn<int>("fit");
        QTest::newRow("whole page") << int(IDocumentView::FitWindow);
        QTest::newRow("page height") << int(IDocumentView::FitHeight);
        QTest::newRow("page width") << int(IDocumentView::FitWidth);
    }
    void barAcrossSettlesAtAFit()
    {
        QFETCH(int, fit);
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QScrollBar* across = view->horizontalScrollBar();
        emit open->hub()->sigChangeFitViewType(fit);
        ResizeCounter resizes(view->viewport());
        // Bounded: a bar that comes and goes for ever keeps the queue full.
        const auto rounds = [] {
            for (int i = 0; i < 6; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        };
        for (int step = 0; step < 300; ++step) {
            const int width = 800 + step;
            open->tab->resize(width, 1000 + 2 * step);
            rounds();
            const bool shown = across->isVisible();
            resizes.count = 0;
            rounds();
            QVERIFY2(resizes.count == 0, qPrintable(QStringLiteral("width %1: the bar came and went").arg(width)));
            const double pagePixels = view->pageItemAt(0)->sceneBoundingRect().width() * view->scale();
            // Less than a pixel wider loses a sliver of margin rather than scroll.
            const bool wider = pagePixels + 2 * DocumentLayout::kMargin >= view->maximumViewportSize().width() + 1;
            QVERIFY2(shown == wider, qPrintable(QStringLiteral("width %1: page %2 px in %3 px, bar %4")
                                                    .arg(width)
                                                    .arg(pagePixels)
                                                    .arg(view->maximumViewportSize().width())
                                                    .arg(shown)));
        }
    }

    void keysWithin20msAreDropped()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pressKey(view, Qt::Key_Right);
        QKeyEvent second(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        view->input()->handleNavigationKey(&second); // at once: dropped, not queued
        QCOMPARE(view->currentPage(), 1);
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        QCOMPARE(view->currentPage(), 1);
        pressKey(view, Qt::Key_Right);
        QCOMPARE(view->currentPage(), 2);
    }

    // A bare modifier press starts no throttle, so the chord right after it still zooms; any
    // other key does, and the chord within 20 ms is dropped.
    void chordAfterKeyPress_data()
    {
        QTest::addColumn<int>("firstKey");
        QTest::addColumn<bool>("chordActs");
        QTest::newRow("ctrl") << int(Qt::Key_Control) << true;
        QTest::newRow("shift") << int(Qt::Key_Shift) << true;
        QTest::newRow("alt") << int(Qt::Key_Alt) << true;
        QTest::newRow("meta") << int(Qt::Key_Meta) << true;
        QTest::newRow("letter") << int(Qt::Key_A) << false;
        QTest::newRow("right") << int(Qt::Key_Right) << false;
    }

    void chordAfterKeyPress()
    {
        QFETCH(int, firstKey);
        QFETCH(bool, chordActs);
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        const double before = view->scale();
        const double zoomedOut = view->motion()->nextZoomStep(false);
        QVERIFY(zoomedOut < before);
        pressKey(view, firstKey, firstKey == Qt::Key_Control ? Qt::ControlModifier : Qt::NoModifier);
        QKeyEvent chord(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier);
        chord.ignore();
        view->input()->handleNavigationKey(&chord); // at once, as a fast Ctrl+- arrives
        QCOMPARE(chord.isAccepted(), chordActs);
        QCOMPARE(view->scale(), chordActs ? zoomedOut : before);
    }

    void spaceScrollsOnePageStepInScrollingTypes()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int start = bar->value();
        pressKey(view, Qt::Key_Space);
        QCOMPARE(bar->value(), start + bar->pageStep());
        pressKey(view, Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(bar->value(), start);
    }

    // In a single-page view the key scroll turns the page once the page's edge is in view: at
    // once when the whole page shows, after scrolling down a page taller than the view; and
    // back. Down and Up (a line) or Space and Shift+Space (a screen; Page Down is the status
    // bar's next page) pressed on the view, each once the key throttle lets the next key in.
    void keyScrollTurnsSinglePages_data()
    {
        QTest::addColumn<int>("fitType");
        QTest::addColumn<bool>("pageStep");
        QTest::newRow("whole page, line") << int(IDocumentView::FitWindow) << false;
        QTest::newRow("whole page, screen") << int(IDocumentView::FitWindow) << true;
        QTest::newRow("page width, line") << int(IDocumentView::FitWidth) << false;
        QTest::newRow("page width, screen") << int(IDocumentView::FitWidth) << true;
    }

    void keyScrollTurnsSinglePages()
    {
        QFETCH(int, fitType);
        QFETCH(bool, pageStep);
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeViewType(IDocumentView::SinglePage);
        emit open->hub()->sigChangeFitViewType(fitType);
        view->motion()->gotoPage(1);
        // Pages join the scene once the first page shows; the edge test looks for them there.
        QTRY_VERIFY(view->pageItemAt(1)->scene() && view->pageItemAt(2)->scene());
        view->setFocus();
        const auto stepUntilTurned = [&](int direction) {
            const int start = view->currentPage();
            const Qt::Key key = pageStep ? Qt::Key_Space : (direction > 0 ? Qt::Key_Down : Qt::Key_Up);
            const Qt::KeyboardModifiers mods = pageStep && direction < 0 ? Qt::ShiftModifier : Qt::NoModifier;
            int steps = 0;
            while (view->currentPage() == start && steps < 1000) {
                if (!QTest::qWaitFor([] { return !DocumentViewInput::navigationKeyThrottled(); }, 5000))
                    return 1000;
                QTest::keyClick(view, key, mods);
                ++steps;
            }
            return steps;
        };
        const bool wholePage = fitType == IDocumentView::FitWindow;
        const int down = stepUntilTurned(1);
        QCOMPARE(view->currentPage(), 2);
        QCOMPARE(down == 1, wholePage);
        QVERIFY(down < 1000);
        QVERIFY(stepUntilTurned(-1) < 1000);
        QCOMPARE(view->currentPage(), 1);
    }

    void undoKeyIsConsumedWithNothingToUndo()
    {
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        QVERIFY(!open->controller()->undoStack()->canUndo());
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        undo.ignore();
        open->view()->input()->handleNavigationKey(&undo);
        QVERIFY(undo.isAccepted());
    }

    // Page turns record an entry each; the stack keeps 20; going back and then moving again
    // drops the forward entries.
    void viewHistory()
    {
        auto open = openTab(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QVERIFY(waitForHistoryBaseline(view));
        QUndoStack* history = view->history()->snapshotStack();
        history->clear();
        for (int i = 0; i < 5; ++i)
            view->motion()->nextPage();
        QCOMPARE(history->count(), 5);
        QCOMPARE(view->currentPage(), 5);
        for (int i = 0; i < 5; ++i)
            view->history()->previousView();
        QTRY_COMPARE(view->currentPage(), 0);
        QVERIFY(!history->canUndo());
        view->history()->nextView();
        view->history()->nextView();
        QTRY_COMPARE(view->currentPage(), 2);
        view->motion()->gotoPage(7); // drops the three forward entries
        QCOMPARE(history->count(), 3);
        QVERIFY(!history->canRedo());
        // The new entry's before state is the last one recorded (page 5), not the restored one.
        view->history()->previousView();
        QTRY_COMPARE(view->currentPage(), 5);
        for (int i = 0; i < 25; ++i)
            view->motion()->gotoPage(i % 10);
        QCOMPARE(history->count(), DocumentView::kHistoryLimit);
    }

    void scrollingRecordsOneEntryAfterItStops()
    {
        auto open = openTab(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QVERIFY(waitForHistoryBaseline(view));
        view->history()->snapshotStack()->clear();
        QScrollBar* bar = view->verticalScrollBar();
        for (int i = 1; i <= 5; ++i)
            bar->setValue(i * 100);
        QCOMPARE(view->history()->snapshotStack()->count(), 0);
        QTRY_COMPARE(view->history()->snapshotStack()->count(), 1);
    }

    void fullScreenRoundTrip()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeViewType(3);
        emit open->hub()->sigChangeFitViewType(4);
        view->motion()->setScale(1.5, false);
        view->motion()->setFullScreenMode(true);
        QCOMPARE(view->layout()->viewType(), 2);
        QCOMPARE(view->layout()->fitViewType(), 3);
        QCOMPARE(view->scene()->backgroundBrush().color(), QColor("#000000"));
        std::unique_ptr<QMenu> menu(view->input()->createContextMenu());
        QCOMPARE(menu->actions().size(), 8); // six entries and two separators
        QVERIFY(!menu->actions().at(2)->isEnabled());
        QVERIFY(!menu->actions().at(3)->isEnabled());
        QCOMPARE(menu->actions().last()->text(), QString("Exit Full Mode"));
        view->motion()->setFullScreenMode(false);
        QCOMPARE(view->layout()->viewType(), 3);
        QCOMPARE(view->layout()->fitViewType(), 4);
        QVERIFY(qFuzzyCompare(view->scale(), 1.5));
        QCOMPARE(view->scene()->backgroundBrush().color(), QColor("#F7F7F7"));
    }

    void convertToolStaysInTheCorner()
    {
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        for (const QSize& size : {QSize(700, 500), QSize(950, 640)}) {
            // The tab's panels and bars take their share: the view only follows the tab's size.
            const QSize before = view->size();
            open->tab->resize(size);
            QTRY_VERIFY(view->size() != before);
            const QWidget* tool = reinterpret_cast<QWidget*>(view->convertTool());
            QCOMPARE(tool->x(), view->width() - tool->width() - 16);
            QCOMPARE(tool->y(), 16);
        }
    }

    // A press names the active page; a press on empty space forgets it.
    void pressesTrackTheActivePage()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(4);
        view->motion()->setScale(0.5, false);
        view->motion()->gotoPage(1);
        QWidget* viewport = view->viewport();
        const QPoint onPage = viewportRectOf(view, 1).center().toPoint();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onPage);
        QCOMPARE(view->input()->lastPageIndex(), 1);
        QCOMPARE(view->pageItemAt(1)->isPressed(), false);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(3, onPage.y()));
        QCOMPARE(view->input()->lastPageIndex(), -1);
    }

    // The page items' own bookkeeping, on a real manual whose pages fill two scene bands: removed
    // items are kept for the restore that may follow, duplicates and indexes out of range are
    // passed over, the rest are renumbered, and restored items come back into the scene where
    // their index belongs.
    void pageItemsRemovedAndRestored_data()
    {
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("one") << QList<int>{5} << QList<int>{5};
        QTest::newRow("both bands, any order") << QList<int>{70, 1, 63, 64} << QList<int>{1, 63, 64, 70};
        QTest::newRow("repeats and strangers") << QList<int>{3, 3, -1, 500, 0} << QList<int>{0, 3};
        QTest::newRow("last page") << QList<int>{112} << QList<int>{112};
    }
    void pageItemsRemovedAndRestored()
    {
        QFETCH(QList<int>, removed);
        QFETCH(QList<int>, kept);
        auto open =
            openCopy(QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), path("R-intro.pdf"), QSize(800, 600));
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) does not open");
        DocumentView* view = open->view();
        DocumentViewPages* pages = view->pages();
        const QList<AbstractPageItem*> before = pages->pageItems();
        QCOMPARE(before.size(), 113);
        // The items beyond the first screen join the scene once the page area has shown.
        QTRY_VERIFY(std::all_of(before.cbegin(), before.cend(),
                                [view](const AbstractPageItem* item) { return item->scene() == view->scene(); }));
        QSignalSpy counted(open->hub(), &SignalCenter::pageCountChanged);

        pages->restorePageItems({4}); // nothing removed yet: nothing to bring back
        QCOMPARE(pages->pageCount(), 113);
        pages->removePageItems(removed);
        QList<AbstractPageItem*> expected = before;
        for (auto it = kept.crbegin(); it != kept.crend(); ++it)
            expected.removeAt(*it);
        QCOMPARE(pages->pageItems(), expected);
        for (int index = 0; index < expected.size(); ++index)
            QCOMPARE(static_cast<PageItem*>(expected.at(index))->pageIndex(), index);
        for (int index : kept)
            QVERIFY(!before.at(index)->scene());

        pages->restorePageItems(kept);
        QCOMPARE(pages->pageItems(), before);
        for (int index = 0; index < before.size(); ++index) {
            QCOMPARE(view->pageItemAt(index)->pageIndex(), index);
            QCOMPARE(before.at(index)->scene(), view->scene());
        }
        QCOMPARE(counted.count(), 2);
        // A second restore finds nothing left to restore.
        pages->restorePageItems(kept);
        QCOMPARE(pages->pageCount(), 113);
    }

    // The context menu's zoom entries step the zoom as the status bar's buttons do.
    void contextMenuZoomEntries()
    {
        auto open = openTab(path("five.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(IDocumentView::FreeZoom);
        view->motion()->setScale(1.0, false);
        const auto entry = [view](const char* text) {
            std::unique_ptr<QMenu> menu(view->input()->createContextMenu());
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String(text)) {
                    action->trigger();
                    return true;
                }
            }
            return false;
        };
        const double in = view->motion()->nextZoomStep(true);
        QVERIFY(in > 1.0);
        QVERIFY(entry("Zoom In"));
        QTRY_VERIFY(qFuzzyCompare(view->scale(), in));
        const double out = view->motion()->nextZoomStep(false);
        QVERIFY(entry("Zoom Out"));
        QTRY_VERIFY(qFuzzyCompare(view->scale(), out));
        QVERIFY(out < in);
    }

    void dropOpensOnlyPdfFiles()
    {
        auto open = openTab(path("one.pdf"));
        QVERIFY(open);
        QVERIFY(writeBytes(path("UPPER.PDF"), colouredPages(1)));
        QVERIFY(writeBytes(path("notes.txt"), "text"));
        QSignalSpy opened(open->tab.get(), &DocTabPage::openFileInTab);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("UPPER.PDF"))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(open->view()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(open->view()->viewport(), &drop);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), path("UPPER.PDF"));
    }
};

QTEST_MAIN(TstDocumentView)
#include "tst_documentview.moc"
