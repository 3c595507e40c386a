#include "NavigationFixtures.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "convert/PrinterInstance.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationBar.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/DialogMgr.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/MessageDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

using namespace navtest;

namespace {

// The viewport point of a point given in a tile's coordinates.
QPoint onTile(PageOprView* view, int page, const QPointF& inTile)
{
    return view->mapFromScene(view->tileAt(page)->mapToScene(inTile));
}

// A point of the tile's label row, outside the page image: drags may start there.
QPoint labelOf(PageOprView* view, int page, double dy = 0)
{
    const QRectF label = view->tileAt(page)->labelRect();
    return onTile(view, page, label.center() + QPointF(0, dy));
}

} // namespace

class TstThumbnailStrip : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A tall tab whose thumbnail strip shows every one of six tiles in one column.
    std::unique_ptr<viewtest::OpenTab> openStrip(const QString& name)
    {
        if (!viewtest::writeBytes(path(name), labelledPages(6)))
            return nullptr;
        auto open = viewtest::openTab(path(name), QSize(1000, 1600));
        if (!open)
            return nullptr;
        open->tab->navigationView()->selectNaviPage(PdfCommon::NaviThumbnail);
        ThumbGraphics* tiles = strip(*open);
        if (!QTest::qWaitFor([tiles] { return tiles->tileCount() == 6 && tiles->isVisible(); }))
            return nullptr;
        return open;
    }

    // Turns to `page` and waits until the strip has followed; gives the page the view settled
    // on (the last pages of a short document may not come to the top).
    static int turnTo(viewtest::OpenTab& open, int page)
    {
        open.view()->motion()->gotoPage(page, true);
        ThumbGraphics* tiles = strip(open);
        DocumentView* view = open.view();
        if (!QTest::qWaitFor([tiles, view] { return tiles->selectedPageIndexes() == QList<int>{view->currentPage()}; }))
            return -1;
        return view->currentPage();
    }

private slots:
    void initTestCase()
    {
        installDocControllerServices();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        PrinterInstance::installPrintService();
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    void cleanup() { DialogMgr::setAnswerer({}); BaseModalDialog::setAnswerer({}); }

    // Columns: (viewport width - 12) / 196 tiles fit at scale 1; below two the strip keeps one,
    // centred, and the scene is never narrower than the viewport.
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrower than a tile") << 150 << 1;
        QTest::newRow("403") << 403 << 1;
        QTest::newRow("404") << 404 << 2;
        QTest::newRow("wide") << 1200 << 6;
    }

    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        if (!QFileInfo::exists(path("columns.pdf")))
            QVERIFY(viewtest::writeBytes(path("columns.pdf"), labelledPages(6)));
        auto controller = fixtures::openController(path("columns.pdf"));
        QVERIFY(controller);
        ThumbGraphics tiles(controller);
        tiles.setFrameShape(QFrame::NoFrame);
        tiles.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tiles.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tiles.resize(width, 500);
        tiles.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tiles));
        tiles.createItems();
        QCOMPARE(tiles.viewport()->width(), width);
        QCOMPARE(tiles.columnCount(), columns);
        QVERIFY(tiles.sceneRect().width() >= width);
        if (columns == 1) {
            // Centred: as much room left of the tile as right of it, where there is room.
            const QRectF tile = tiles.tileAt(0)->sceneBoundingRect();
            if (width > 184 + 24)
                QCOMPARE(qRound(tile.left()), qRound(tiles.sceneRect().width() - tile.right()));
            else
                QCOMPARE(tile.left(), 12.0);
        }
    }

    // The slider snaps to the zoom levels: a level is applied once the slider reaches it.
    void sliderSnaps()
    {
        auto open = openStrip("slider.pdf");
        QVERIFY(open);
        ThumbnailView* pane = open->tab->navigationView()->thumbnailView().data();
        QSlider* slider = pane->slider();
        ThumbGraphics* tiles = pane->graphics();
        QCOMPARE(slider->minimum(), 8);
        QCOMPARE(slider->maximum(), 20);
        const struct {
            int value;
            double scale;
        } steps[] = {{11, 1.0}, {12, 1.2}, {11, 1.2}, {10, 1.0}, {9, 0.9},  {10, 1.0},
                     {16, 1.2}, {17, 1.6}, {19, 1.6}, {20, 2.0}};
        for (const auto& step : steps) {
            slider->setValue(step.value);
            QCOMPARE(tiles->tileScale(), step.scale);
            QCOMPARE(slider->value(), step.value);
        }
        QVERIFY(!pane->zoomInButton()->isEnabled());
        QVERIFY(pane->zoomOutButton()->isEnabled());

        // Ctrl+wheel moves the slider without a second scale change.
        QSignalSpy changes(tiles, &PageOprView::scaleChange);
        QWheelEvent wheel(QPointF(50, 50), tiles->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tiles->viewport(), &wheel);
        QCOMPARE(tiles->tileScale(), 1.6);
        QCOMPARE(slider->value(), 16);
        QCOMPARE(changes.size(), 1);
        QVERIFY(pane->zoomInButton()->isEnabled());
    }

    void scaleSteps_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("up");
        QTest::addColumn<double>("down");
        QTest::newRow("middle") << 1.0 << 2.0 << 0.8;
        QTest::newRow("top stays") << 2.0 << 2.0 << 1.0;
        QTest::newRow("bottom stays") << 0.8 << 1.0 << 0.8;
        QTest::newRow("between levels") << 1.5 << 2.0 << 1.0;
    }

    void scaleSteps()
    {
        QFETCH(double, scale);
        QFETCH(double, up);
        QFETCH(double, down);
        ThumbGraphics tiles(QSharedPointer<DocBusinessController>::create());
        tiles.setZoomLevels({0.8, 1.0, 2.0});
        tiles.setTileScale(scale, true);
        QCOMPARE(tiles.nextScale(true), up);
        QCOMPARE(tiles.nextScale(false), down);
    }

    void dropIndex_data()
    {
        QTest::addColumn<QList<int>>("dragged");
        QTest::addColumn<int>("overTile");
        QTest::addColumn<double>("below"); // where on the tile the pointer ends, past its centre or not
        QTest::addColumn<int>("dropIndex");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("after tile 4") << QList<int>{1, 3} << 4 << 1.0 << 5 << QList<int>{0, 2, 4, 1, 3, 5};
        QTest::newRow("before tile 0") << QList<int>{1, 3} << 0 << -1.0 << 0 << QList<int>{1, 3, 0, 2, 4, 5};
        QTest::newRow("one page down") << QList<int>{0} << 2 << 1.0 << 3 << QList<int>{1, 2, 0, 3, 4, 5};
    }

    // A real drag with the mouse: press on a selected tile's label, move past the threshold,
    // end over another tile.
    void dropIndex()
    {
        QFETCH(QList<int>, dragged);
        QFETCH(int, overTile);
        QFETCH(double, below);
        QFETCH(int, dropIndex);
        QFETCH(QList<int>, order);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        auto open = openStrip(tag + ".pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        QCOMPARE(turnTo(*open, dragged.first()), dragged.first());
        for (int page : dragged)
            tiles->tileAt(page)->setSelected(true);
        const int steps = open->controller()->undoStack()->count();

        QWidget* port = tiles->viewport();
        const QPoint start = labelOf(tiles, dragged.first());
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(port, start + QPoint(0, 3 * QApplication::startDragDistance()));
        QVERIFY(tiles->isDraggingPages());
        const QRectF tile = tiles->tileAt(overTile)->boundingRect();
        const QPoint end = onTile(tiles, overTile, tile.center() + QPointF(0, below * tile.height() / 4));
        QTest::mouseMove(port, end);
        QCOMPARE(tiles->dropIndex(), dropIndex);
        // One column: the marker is a horizontal bar of 2 px centred in the gap between rows.
        QCOMPARE(tiles->dropMarker().height(), 2.0);
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, end);
        QVERIFY(!tiles->isDraggingPages());
        QCOMPARE(open->controller()->undoStack()->count(), steps + 1);
        QVERIFY(saveCopy(open->controller(), path(tag + "-saved.pdf")));
        QCOMPARE(savedOrder(path(tag + "-saved.pdf")), order);
    }

    // A move of exactly twice the start distance does not start a drag, one pixel more does; a
    // release that never showed a marker moves nothing.
    void dragThresholdAndNoMarker()
    {
        auto open = openStrip("threshold.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        const int current = turnTo(*open, 2);
        QVERIFY(current >= 0);
        QWidget* port = tiles->viewport();
        const QPoint start = labelOf(tiles, current);
        const int limit = 2 * QApplication::startDragDistance();
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(port, start + QPoint(limit / 2, limit - limit / 2));
        QVERIFY(!tiles->isDraggingPages());
        // Straight into the empty margin left of the tiles: the drag starts there, over no tile.
        const QPoint margin(2, start.y() + 1);
        QCOMPARE(tiles->itemAt(margin), nullptr);
        QVERIFY(std::abs(margin.x() - start.x()) + 1 > limit);
        QTest::mouseMove(port, margin);
        QVERIFY(tiles->isDraggingPages());
        QVERIFY(tiles->dropMarker().isEmpty());
        const int steps = open->controller()->undoStack()->count();
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, margin);
        QCOMPARE(open->controller()->undoStack()->count(), steps);
        QVERIFY(saveCopy(open->controller(), path("threshold-saved.pdf")));
        QCOMPARE(savedOrder(path("threshold-saved.pdf")), (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    // Deleting every page is refused with an OK-only message; a smaller selection asks first.
    void deleteRules()
    {
        auto open = openStrip("delete.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        QString text;
        bool cancelShown = true;
        int ended = 0;
        BaseModalDialog::setAnswerer([&](BaseModalDialog* dialog) {
            auto* message = qobject_cast<MessageDialog*>(dialog);
            text = message ? message->tipLabel()->text() : QString();
            cancelShown = message && !message->cancelButton()->isHidden();
            QObject::connect(dialog, &BaseModalDialog::finished, dialog, [&ended] { ++ended; });
            return int(BaseModalDialog::Confirmed);
        });
        for (int i = 0; i < 6; ++i)
            tiles->tileAt(i)->setSelected(true);
        tiles->onDeletePages(false);
        QCOMPARE(text, QStringLiteral("Cannot delete all pages."));
        QVERIFY(!cancelShown);
        QTRY_COMPARE(ended, 1);
        QCOMPARE(open->controller()->document()->pageCount(), 6);

        tiles->scene()->clearSelection();
        tiles->tileAt(1)->setSelected(true);
        tiles->tileAt(4)->setSelected(true);
        tiles->onDeletePages(true);
        QVERIFY(text.startsWith(QStringLiteral("Do you want to delete the selected page(s)?")));
        QVERIFY(cancelShown);
        QTRY_COMPARE(ended, 2);
        QCOMPARE(tiles->tileCount(), 4);
        QVERIFY(saveCopy(open->controller(), path("delete-saved.pdf")));
        QCOMPARE(savedOrder(path("delete-saved.pdf")), (QList<int>{0, 2, 3, 5}));
    }

    // Print hands the selected pages to the controller; rotation goes through the page menu.
    void pageMenu()
    {
        auto open = openStrip("menu.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        const int c = turnTo(*open, 3);
        QVERIFY(c >= 0);
        // A right-click on the current page's image selects that page and opens the page menu.
        const QPoint image = onTile(tiles, c, tiles->tileAt(c)->imageRect().center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, image, tiles->viewport()->mapToGlobal(image));
        QApplication::sendEvent(tiles->viewport(), &menuEvent);
        QTRY_VERIFY(tiles->pageMenu()->isVisible());
        tiles->pageMenu()->hide();
        QCOMPARE(tiles->selectedPageIndexes(), QList<int>{c});
        const QList<QAction*> actions = tiles->pageMenu()->actions();
        auto action = [&actions](const QString& text) {
            for (QAction* a : actions) {
                if (a->text() == text)
                    return a;
            }
            return static_cast<QAction*>(nullptr);
        };
        QString range;
        DialogMgr::setAnswerer([&range](AbsDialogWidget* content) {
            if (auto* line = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit")))
                range = line->text();
            return int(DialogMgr::BtnClose);
        });
        action("Print")->trigger();
        DialogMgr::setAnswerer({});
        QCOMPARE(range, QString::number(c + 1));
        action("Rotate Clockwise")->trigger();
        QVERIFY(saveCopy(open->controller(), path("menu-saved.pdf")));
        const QList<SavedPage> pages = savedPages(path("menu-saved.pdf"));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(pages.at(i).rotate, i == c ? 90 : 0);
    }

    // With the strip shown from the start, the tiles come a moment after the open with the page
    // in view marked and framed (the page was reported before there were tiles to mark).
    void tilesComeWithTheCurrentPageMarked()
    {
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        const PreferParam saved = preferences->preferParam();
        PreferParam prefs = saved;
        prefs.Navigation = PdfCommon::NaviThumbnail;
        preferences->setPreferParam(prefs);
        QVERIFY(viewtest::writeBytes(path("marked.pdf"), labelledPages(6)));
        auto open = viewtest::openTab(path("marked.pdf"), QSize(1000, 1600));
        preferences->setPreferParam(saved);
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        QTRY_COMPARE(tiles->tileCount(), 6);
        QVERIFY(tiles->isVisible());
        QTRY_COMPARE(tiles->selectedPageIndexes(), QList<int>{0});
        QCOMPARE(tiles->visibleItem()->parentItem(), tiles->tileAt(0));
    }

    // The current page's tile is in the strip's view: when the strip is opened with the button
    // after the view went far into the manual, and after each page typed into the status bar.
    void currentTileStaysInView()
    {
        auto open = viewtest::openCopy(QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), path("inview.pdf"),
                                       QSize(1200, 900));
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        QApplication::setActiveWindow(open->tab.get());
        ThumbGraphics* tiles = strip(*open);
        const auto tileShown = [&tiles](int page) {
            const PageOprItem* tile = tiles->tileAt(page);
            const QRectF shown = tiles->mapToScene(tiles->viewport()->rect()).boundingRect();
            return tile && shown.contains(tile->sceneBoundingRect());
        };
        auto* pageField = open->tab->findChild<QLineEdit*>(QStringLiteral("bottompageNumber"));
        QVERIFY(pageField);
        const auto typePage = [pageField](int number) {
            pageField->setFocus();
            pageField->selectAll();
            QTest::keyClicks(pageField, QString::number(number));
            QTest::keyClick(pageField, Qt::Key_Return);
        };
        // Far into the manual with the strip closed, then the strip opened from its button.
        typePage(80);
        QTRY_COMPARE(open->view()->currentPage(), 79);
        auto* button = open->tab->findChild<QAbstractButton*>(QStringLiteral("thumbnailBtn"));
        QVERIFY(button);
        if (!tiles->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(tiles->isVisible() && tiles->tileCount() == 113);
        QTRY_VERIFY2(tileShown(79), "the open strip does not show page 80's tile");
        // Pages typed while it is open, up and down the manual.
        for (const int number : {3, 111, 42}) {
            typePage(number);
            QTRY_COMPARE(open->view()->currentPage(), number - 1);
            QTRY_VERIFY2(tileShown(number - 1), qPrintable(QStringLiteral("page %1's tile is not shown").arg(number)));
        }

        // Opened again where it was left, with the strip shown from the start.
        open.reset();
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        const PreferParam saved = preferences->preferParam();
        PreferParam prefs = saved;
        prefs.Restore = true;
        prefs.Navigation = PdfCommon::NaviThumbnail;
        preferences->setPreferParam(prefs);
        open = viewtest::openTab(path("inview.pdf"), QSize(1200, 900));
        preferences->setPreferParam(saved);
        QVERIFY(open);
        QTRY_COMPARE(open->view()->currentPage(), 41);
        tiles = strip(*open);
        QTRY_VERIFY(tiles->isVisible() && tiles->tileCount() == 113);
        QTRY_VERIFY2(tileShown(41), "the strip opened with the document does not show page 42's tile");
    }

    // A press on a tile's label takes the document view to that page.
    void pressGoesToThePage()
    {
        auto open = openStrip("press.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        QCOMPARE(turnTo(*open, 0), 0);
        QTest::mouseClick(tiles->viewport(), Qt::LeftButton, Qt::NoModifier, labelOf(tiles, 4));
        QTRY_COMPARE(open->view()->currentPage(), 4);
    }

    // The strip follows removals: at status 0 the tile leaves and the rest are renumbered.
    void followsRemoval()
    {
        auto open = openStrip("follow.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        PageOprItem* third = tiles->tileAt(3);
        open->view()->notices()->sendNotify({2}, ovd::PagesRemoved, true, ovd::NotifyMsg::Before);
        QCOMPARE(tiles->tileCount(), 5);
        QCOMPARE(tiles->tileAt(2), third);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tiles->tileAt(i)->pageIndex(), i);
    }

    // Only PDF files, whatever the case of their suffix, open in new tabs.
    // After Two Page is chosen from the View page's menu the frame on the current tile shows the
    // part of that page the view now shows, not the part it showed before.
    void visibleFrameFollowsTheLayout()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        QFile::remove(path("frame.pdf"));
        QVERIFY(QFile::copy(manual, path("frame.pdf")));
        auto open = viewtest::openTab(path("frame.pdf"), QSize(1200, 900));
        QVERIFY(open);
        QApplication::setActiveWindow(open->tab.get());
        QVERIFY(QTest::qWaitForWindowActive(open->tab.get()));
        open->tab->navigationView()->selectNaviPage(PdfCommon::NaviThumbnail);
        ThumbGraphics* tiles = strip(*open);
        QTRY_VERIFY(tiles->tileCount() == 113 && tiles->isVisible());
        DocumentView* view = open->view();
        view->motion()->setScale(1.0, false);
        QVERIFY(turnTo(*open, 10) >= 0);
        auto expected = [&] {
            const int c = tiles->currentPage();
            const QRectF image = tiles->tileAt(c)->imageRect();
            return view->visibleRectOnPage(c, image).translated(-image.topLeft());
        };
        QTRY_COMPARE(tiles->visibleItem()->visibleRect(), expected());
        const QRectF before = tiles->visibleItem()->visibleRect();

        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        const QPoint tabAt = bar->tabRect(ovd::ViewPage).center();
        QWidget* tab = bar->childAt(tabAt);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->mapFrom(bar, tabAt));
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::ViewPage));
        Qtitan::RibbonButton* modes = nullptr;
        for (Qtitan::RibbonGroup* group : bar->page(ovd::ViewPage)->groups()) {
            if ((modes = group->buttonByAction(bar->viewModeButtonAction())))
                break;
        }
        QVERIFY(modes && modes->menu());
        QTRY_COMPARE(QApplication::widgetAt(modes->mapToGlobal(modes->rect().center())), modes);
        QMenu* menu = modes->menu();
        // The button runs its menu in a loop of its own: the entry is clicked from a timer.
        QTimer::singleShot(0, menu, [menu] {
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
                return;
            QAction* twoPage = menu->actions().value(2);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(twoPage).center());
            if (menu->isVisible())
                menu->close();
        });
        QTest::mouseClick(modes, Qt::LeftButton, {}, modes->rect().center());
        QTRY_VERIFY(view->layout()->isTwoPage());
        QTRY_COMPARE(tiles->visibleItem()->visibleRect(), expected());
        QVERIFY(tiles->visibleItem()->visibleRect() != before);
    }

    void dropsPdfFiles()
    {
        auto open = openStrip("drop.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        QVERIFY(viewtest::writeBytes(path("UPPER.PDF"), labelledPages(1)));
        QVERIFY(viewtest::writeBytes(path("notes.txt"), "text"));
        QSignalSpy opened(open->tab.get(), &DocTabPage::openFileInTab);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("UPPER.PDF"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tiles->viewport(), &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tiles->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tiles->viewport(), &drop);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), path("UPPER.PDF"));
    }

    // The strip scrolled down a long manual with the wheel: the pages of tiles left far behind
    // are unloaded once the parsed pages hold more than the strip's budget (one byte here: every
    // page out of view is over it), never a tile in view nor the page the page view shows; a tile
    // scrolled back to is drawn again as it was.
    void scrollingTheStripUnloadsPagesFarFromIt()
    {
        const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        auto open = viewtest::openTab(manual, QSize(1000, 900));
        QVERIFY(open);
        auto* button = open->tab->navigationBar()->findChild<QAbstractButton*>(QStringLiteral("thumbnailBtn"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        PDFDocument* document = open->controller()->document();
        ThumbGraphics* tiles = strip(*open);
        QTRY_VERIFY(tiles->isVisible() && tiles->tileCount() == document->pageCount());
        RenderManager* manager = open->renderManager();
        // Every tile in view drawn: drawing a tile reads its page.
        const auto settled = [manager, tiles, document] {
            const QPair<int, int> shown = tiles->visiblePageRange();
            const QList<int> parsed = document->parsedPageIndexes();
            for (int page = shown.first; page <= shown.second; ++page) {
                if (!parsed.contains(page))
                    return false;
            }
            return manager->pendingCount() == 0 && !manager->dispatchPending();
        };
        const auto imageArea = [tiles](int page) {
            PageOprItem* tile = tiles->tileAt(page);
            return tiles->mapFromScene(tile->mapToScene(tile->imageRect())).boundingRect();
        };
        const auto wholly = [&](int page) { return tiles->viewport()->rect().contains(imageArea(page)); };
        const auto tileImage = [&](int page) {
            const QRect rect = imageArea(page) & tiles->viewport()->rect();
            return tiles->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto inked = [](const QImage& image) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 220 ? 1 : 0;
            return dark;
        };
        // A tile with text on it in view, not the page view's page, whose tile frames what the
        // view shows.
        int kept = -1;
        const auto findKept = [&] {
            const QPair<int, int> firstTiles = tiles->visiblePageRange();
            for (int page = firstTiles.first; page <= firstTiles.second && kept < 0; ++page) {
                if (page != open->view()->currentPage() && wholly(page) && inked(tileImage(page)) > 50)
                    kept = page;
            }
            return kept >= 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(findKept(), "no tile with text in view", 20000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        const QImage before = tileImage(kept);

        DocRenderRoute::setMemoryBudgets(DocRenderRoute::ReaderMemoryBudget, 1);
        const auto restore = qScopeGuard(
            [] { DocRenderRoute::setMemoryBudgets(DocRenderRoute::ReaderMemoryBudget, DocRenderRoute::ThumbnailMemoryBudget); });
        // Five notches of the wheel at a time; the page view stays on its page.
        const int reading = open->view()->currentPage();
        const auto wheel = [tiles](int notches) {
            const QPointF at(tiles->viewport()->width() / 2.0, tiles->viewport()->height() / 2.0);
            QWheelEvent event(at, tiles->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(tiles->viewport(), &event);
        };
        for (int i = 0; i < 400 && tiles->visiblePageRange().first < 60; ++i) {
            wheel(-5);
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        }
        QCOMPARE(open->view()->currentPage(), reading);
        const QPair<int, int> shown = tiles->visiblePageRange();
        QVERIFY2(shown.first >= 60, qPrintable(QString::number(shown.first)));
        const QPair<int, int> read = open->view()->visiblePageRange();
        // Trimming takes the end of the parsed pages farther from the middle tile and ends at a
        // tile in view: a page as near as the farthest tile may stay.
        const int centre = (shown.first + shown.second) / 2;
        const int reach = std::max(centre - shown.first, shown.second - centre);
        const auto inView = [&](int page) {
            return std::abs(page - centre) <= reach || (page >= read.first && page <= read.second);
        };
        const auto onlyInView = [&] {
            const QList<int> parsed = document->parsedPageIndexes();
            return std::all_of(parsed.cbegin(), parsed.cend(), inView);
        };
        const auto parsedPages = [&] {
            QStringList pages;
            for (int page : document->parsedPageIndexes())
                pages << QString::number(page);
            return QStringLiteral("pages %1 parsed, tiles %2-%3 and page %4-%5 shown")
                .arg(pages.join(QLatin1Char(',')))
                .arg(shown.first)
                .arg(shown.second)
                .arg(read.first)
                .arg(read.second);
        };
        QTRY_VERIFY2(onlyInView(), qPrintable(parsedPages()));
        const QList<int> parsed = document->parsedPageIndexes();
        for (int page = shown.first; page <= shown.second; ++page)
            QVERIFY2(parsed.contains(page), qPrintable(QString::number(page)));
        // The page view's page was never taken from it: it is still parsed and painted.
        QVERIFY(parsed.contains(open->view()->currentPage()));
        QCOMPARE(open->view()->pageItemAt(open->view()->currentPage())->pdfPage(), document->page(open->view()->currentPage()));
        qDebug() << "tiles" << shown.first + 1 << "to" << shown.second + 1 << "shown, page"
                 << open->view()->currentPage() + 1 << "in the view;" << parsed.size()
                 << "pages parsed," << document->parsedPagesMemory() << "bytes";

        for (int i = 0; i < 400 && !wholly(kept); ++i) {
            wheel(tiles->visiblePageRange().first > kept ? 5 : 1);
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        }
        QVERIFY(wholly(kept));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QTRY_VERIFY(document->parsedPageIndexes().contains(kept));
        const QImage after = tileImage(kept);
        QCOMPARE(after.size(), before.size());
        int differing = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                differing += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
        QVERIFY2(differing * 100 < after.width() * after.height(), qPrintable(QString::number(differing)));
    }
};

QTEST_MAIN(TstThumbnailStrip)
#include "tst_thumbnailstrip.moc"
