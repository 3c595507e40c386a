// What a document tab does around its page view: full screen, the bottom bar's docking, the
// page-management page, crop entry and the cloud reading position.
#include "doctab/DocTabPage.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RightNavigationBar.h"
#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "navigation/NavigationBar.h"
#include "navigation/NavigationView.h"
#include "pages/CropModeManager.h"
#include "pages/CropPage.h"
#include "pages/PageManageItem.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "ribbon/RibbonPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QAbstractButton>
#include <QIcon>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

void DocTabPage::slotFullScreen(bool bChecked)
{
    const bool shown = !bChecked;
    // The pane may not be made or placed yet; this does both, so m_naviView can be used below.
    // When it already sits in the splitter the call changes nothing.
    buildNavigationView();
    m_naviView->setVisible(shown);
    // The pane was just shown whatever its page. Giving it its current page again lets it settle
    // its own state, since page 0 means a hidden pane.
    if (shown)
        m_naviView->onSwitchNaviView(PdfCommon::NaviPage(m_naviView->currentNaviPage()));
    m_naviBar->setVisible(shown);
    m_rightNaviBar->setVisible(shown);
    m_rightStackedView->setVisible(shown);
    if (shown)
        m_rightStackedView->refreshView(m_rightStackedView->currentView());
    m_ribbonBar->setVisible(shown);
    // The page-management page keeps the bar hidden.
    if (m_bottomBar)
        m_bottomBar->setVisible(shown && m_stackedWidget->currentIndex() != 1);
    emit sigFullScreen(bChecked);
    m_docView->motion()->setFullScreenMode(bChecked);
    // The tab itself takes the keyboard, as the focus may have been in a part now hidden; Esc and
    // F11 then arrive in keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    if (bChecked)
        Framework::instance()->showTip(tr("Press \"Esc\" to exit the full-screen mode."));
}

void DocTabPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBottomBarGeometry();
}

// buildChrome puts the bar into the layout, so a bar that is floating when the tab appears has to
// be taken out here.
void DocTabPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBottomBarDock();
}

void DocTabPage::toggleBottomBarFloat()
{
    if (!m_bottomBar)
        return;
    // The flag flips first because both updates read it. Docking comes before geometry: a bar
    // still in the layout would be moved back by it.
    m_bottomBar->setFloating(!m_bottomBar->isFloating());
    updateBottomBarDock();
    updateBottomBarGeometry();
}

void DocTabPage::updateBottomBarDock()
{
    if (!m_bottomBar)
        return;
    const bool floating = m_bottomBar->isFloating();
    GaDealer::instance()->sendEvent(QStringLiteral("BottomStatus"),
                                    floating ? QStringLiteral("Pin") : QStringLiteral("UnPin"), QString(), false);
    if (auto* button = m_bottomBar->findChild<QAbstractButton*>(QStringLiteral("bottomfloatBtu"))) {
        button->setIcon(GuiUtil::icon(floating ? QStringLiteral(":/pin_svg") : QStringLiteral(":/unpin_svg")));
        button->setToolTip(floating ? tr("pin") : tr("unpin"));
        // The tip alone ("unpin") does not say what is pinned.
        button->setAccessibleName(floating ? tr("Pin Status Bar") : tr("Unpin Status Bar"));
    }
    // removeWidget leaves the bar a child of the tab, which lets it float over the pages. The
    // indexOf test keeps a bar already docked from being added twice, as this also runs on each
    // show.
    if (floating)
        m_mainLayout->removeWidget(m_bottomBar);
    else if (m_mainLayout->indexOf(m_bottomBar) < 0)
        m_mainLayout->addWidget(m_bottomBar);
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    // The whole set is read, one field changed and the set written back, so the other saved
    // settings keep their values.
    SaveParam saved = preferences->saveParam();
    saved.BottomBarPin = floating;
    preferences->setSaveParam(saved);
}

// Floating, the bar keeps its width, centred over the tab two bar heights above its bottom edge.
void DocTabPage::updateBottomBarGeometry()
{
    if (!m_bottomBar)
        return;
    if (!m_bottomBar->isFloating()) {
        m_bottomBar->setFixedWidth(width());
        return;
    }
    // The width is set first because the position is worked out from it. In a tab of 1200 by 800,
    // a bar 576 wide and 30 high lands at x = (1200 - 576) / 2 = 312 and y = 800 - 60 = 740.
    m_bottomBar->setFixedWidth(m_floatBarWidth);
    m_bottomBar->move((width() - m_bottomBar->width()) / 2, height() - 2 * m_bottomBar->height());
    m_bottomBar->raise();
    m_bottomBar->show();
}

void DocTabPage::onUpdateBottomBar(int newWidgetIndex)
{
    if (!m_bottomBar)
        return;
    // Index 0 is the document area, added by buildChrome; the page-management page is added after
    // it and so gets index 1.
    m_bottomBar->setVisible(newWidgetIndex != 1);
}

void DocTabPage::slotPageChange(Qtitan::RibbonPage* page)
{
    if (page && page->objectName() == QLatin1String("pagePage")) {
        // pageManageWidget() makes the page if it does not exist yet, so the stack has it before
        // it is made current.
        m_stackedWidget->setCurrentWidget(pageManageWidget().data());
        m_ribbonBar->setCurrentPageIndex(ovd::PagePage);
        return;
    }
    m_stackedWidget->setCurrentIndex(0);
}

void DocTabPage::slotViewChange(int index)
{
    m_docView->motion()->gotoPage(index, false);
    m_stackedWidget->setCurrentIndex(0);
    m_ribbonBar->setCurrentPageIndex(0);
}

void DocTabPage::slotCropPage(bool bChecked)
{
    if (!m_docView)
        return;
    const auto crop = m_controller->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>();
    QList<int> cropPages;
    if (bChecked) {
        m_stackedWidget->setCurrentIndex(0);
        m_ribbonBar->setCurrentPageIndex(1);
        // A page-management page not made yet has nothing selected.
        const QList<PageManageItem*> tiles =
            m_pageManageWidget ? m_pageManageWidget->pageManageView()->selectedPageItems() : QList<PageManageItem*>();
        // No selection means the whole document: three pages give 0, 1, 2, and no open document
        // gives an empty list.
        if (tiles.isEmpty()) {
            const int count = m_controller->document() ? m_controller->document()->pageCount() : 0;
            for (int index = 0; index < count; ++index)
                cropPages.append(index);
        } else {
            for (const PageManageItem* tile : tiles)
                cropPages.append(tile->pageIndex());
            // Tiles may come in any order, so the view goes to the lowest page: 4, 2, 7 leads to
            // 2. The list cannot be empty in this branch.
            m_docView->motion()->gotoPage(*std::min_element(cropPages.cbegin(), cropPages.cend()), false);
        }
        m_docView->pages()->addCropPages(cropPages);
    }
    if (crop)
        crop->setCropActive(bChecked);
    PageItem* current = m_docView->pageItemAt(m_docView->currentPage());
    if (!current)
        return;
    // Only the current page takes the crop state, after this loop. The others drop it, and on
    // entry those in cropPages get a crop rectangle covering the full page. On leaving, cropPages
    // is empty, so no rectangle is set.
    for (int index = 0; index < m_docView->pageCount(); ++index) {
        PageItem* item = m_docView->pageItemAt(index);
        if (!item || item == current)
            continue;
        item->setCropState(false);
        if (!bChecked)
            item->resetCropItem();
        if (cropPages.contains(item->pageIndex()) && item->cropItem()) {
            item->cropItem()->setCropRect(item->boundingRect(), true);
            item->update();
        }
    }
    current->setCropState(bChecked);
    if (!bChecked)
        current->resetCropItem();
}

void DocTabPage::slotCropPageFromMenu(bool bChecked)
{
    if (bChecked) {
        // Without the permission nothing changes yet; the callback runs this slot again from the
        // start.
        if (!m_controller->permissions().permissionGranted(PermissionOperation::Edit, this,
                                                           [this] { slotCropPageFromMenu(true); }))
            return;
        m_controller->modes().setCursorType(ReadOperate::Hand);
        m_controller->modes().changeMode(ModeType::Crop, CropOperate::Frame);
    }
    if (QAction* crop = m_ribbonBar->cropAction())
        crop->setChecked(bChecked);
    slotCropPage(bChecked);
}

void DocTabPage::onReportTimeout()
{
    const auto cloud = CloudManager::instance();
    CloudFilePropInfo record;
    // A document with no cloud binding has nothing to report. Otherwise the record found is sent
    // with only its view state replaced.
    if (!cloud->findTabBinding(m_controller->fileRecords().cloudFileId(), record))
        return;
    record.viewState = m_docView->currentViewState();
    cloud->reportReadingPosition(record);
}

void DocTabPage::onUploadProgress(OssUploadParam param)
{
    const QString binding = m_controller->fileRecords().cloudFileId();
    // Upload progress reaches every open tab, so each keeps to its own file. The empty test comes
    // first, or an unbound tab would match an upload without an id.
    if (binding.isEmpty() || param.fileInfo.fileId != binding)
        return;
    static const char* const states[] = {"syncing", "sync-complete", "sync-fail"};
    const int status = param.fileInfo.transportStatus;
    // Status 1 to 3 maps to entries 0 to 2, so 2 gives "sync-complete"; other values leave the
    // ribbon's state as it was.
    if (status < 1 || status > 3)
        return;
    m_ribbonBar->setCloudSyncState(QLatin1String(states[status - 1]));
}
