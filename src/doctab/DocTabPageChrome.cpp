// What a document tab does around its page view: full screen, the bottom bar's docking, the
// page-management page, crop entry and the cloud reading position.
#include "doctab/DocTabPage.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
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
#include "ribbon/RibbonBar.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QStackedWidget>

#include <algorithm>

void DocTabPage::slotFullScreen(bool bChecked)
{
    const bool shown = !bChecked;
    m_naviView->setVisible(shown);
    if (shown)
        m_naviView->onSwitchNaviView(m_naviView->currentNaviPage());
    m_naviBar->setVisible(shown);
    m_rightStackedView->setVisible(shown && m_rightStackedView->currentView() >= 0);
    emit sigFullScreen(bChecked);
    m_docView->setFullScreenMode(bChecked);
    setFocus(Qt::OtherFocusReason);
    if (bChecked)
        Framework::instance()->showTip(tr("Press \"Esc\" to exit the full-screen mode."));
}

void DocTabPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateBottomBarGeometry();
}

void DocTabPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBottomBarDock();
}

void DocTabPage::toggleBottomBarFloat()
{
    updateBottomBarDock();
    updateBottomBarGeometry();
}

void DocTabPage::updateBottomBarDock()
{
    if (!m_bottomBar)
        return;
}

void DocTabPage::updateBottomBarGeometry()
{
    if (!m_bottomBar)
        return;
}

void DocTabPage::onUpdateBottomBar(int newWidgetIndex)
{
    Q_UNUSED(newWidgetIndex)
    if (!m_bottomBar)
        return;
}

void DocTabPage::slotViewChange(int index)
{
    m_docView->gotoPage(index, false);
    m_stackedWidget->setCurrentIndex(0);
    m_ribbonBar->setCurrentPageIndex(0);
}

void DocTabPage::slotCropPage(bool bChecked)
{
    if (!m_docView)
        return;
    const auto crop = m_controller->modeManager(3).objectCast<CropModeManager>();
    QList<int> cropPages;
    if (bChecked) {
        m_stackedWidget->setCurrentIndex(0);
        m_ribbonBar->setCurrentPageIndex(1);
        const QList<PageManageItem*> tiles = m_pageManageWidget->pageManageView()->selectedPageItems();
        if (tiles.isEmpty()) {
            const int count = m_controller->document() ? m_controller->document()->pageCount() : 0;
            for (int index = 0; index < count; ++index)
                cropPages.append(index);
        } else {
            for (const PageManageItem* tile : tiles)
                cropPages.append(tile->pageIndex());
            m_docView->gotoPage(*std::min_element(cropPages.cbegin(), cropPages.cend()), false);
        }
        m_docView->addCropPages(cropPages);
    }
    if (crop)
        crop->setCropActive(bChecked);
    PageItem* current = m_docView->pageItemAt(m_docView->currentPage());
    if (!current)
        return;
    for (int index = 0; index < m_docView->pageCount(); ++index) {
        PageItem* item = m_docView->pageItemAt(index);
        if (!item || item == current)
            continue;
        item->setCropState(false);
        if (!bChecked)
            item->resetCropItem();
        if (cropPages.contains(item->pageIndex()) && item->cropItem()) {
            item->cropItem()->setCropRect(item->boundingRect());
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
        if (!m_controller->requestPermission(4, QString()))
            return;
        m_controller->setCursorType(0);
        m_controller->changeMode(3, 0);
    }
    slotCropPage(bChecked);
}

void DocTabPage::onReportTimeout()
{
    const auto cloud = CloudManager::instance();
    CloudFilePropInfo record;
    if (!cloud->findTabBinding(m_controller->cloudFileId(), record))
        return;
    record.viewState = m_docView->currentViewState();
    cloud->reportReadingPosition(record);
}

void DocTabPage::onUploadProgress(OssUploadParam param)
{
    const QString binding = m_controller->cloudFileId();
    if (binding.isEmpty() || param.fileInfo.fileId != binding)
        return;
    static const char* const states[] = {"syncing", "sync-complete", "sync-fail"};
    const int status = param.fileInfo.transState;
    if (status < 1 || status > 3)
        return;
    qInfo() << "cloud sync state of the tab:" << states[status - 1];
}
