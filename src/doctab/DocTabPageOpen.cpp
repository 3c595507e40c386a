// The open result of a document tab: showing the document in its last view, the password
// prompt, failure messages and the cover image.
#include "doctab/DocTabPage.h"

#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/PrivateFiles.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "engine/DocTraitsTask.h"
#include "dunmoor/PageImageParam.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RightStackedView.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "navigation/NavigationView.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Usage context texts: 0 where the open came from, 3 the open result, 4 the document's traits.
constexpr int kContextCount = 5;
// How long the view stays still before the edit properties panel is built.
constexpr int kPanelPrepareDelayMs = 1500;
// The document's traits (for the open report) are read once the first page is drawn: reading
// them holds the engine while the window still needs it.
constexpr int kTraitsDelayMs = 300;
constexpr int kResultText = 3;
constexpr int kTraitsText = 4;

} // namespace

void DocTabPage::onOpenFileFinish(DocOpenRspParam param)
{
    const QPointer<DocTabPage> self(this);
    const auto ga = GaDealer::instance();
    QStringList context = ga->openContext();
    while (context.size() < kContextCount)
        context.append(QString());

    switch (param.result) {
    case 0:
        showOpenedDocument(param, context);
        break;
    case 3:
        // The report goes with the user's answer.
        ga->setOpenContext(context);
        askOpenPassword(param);
        return;
    case 1:
    case 2:
        context[kResultText] = QStringLiteral("Failed");
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("The file is corrupted or incorrectly formatted and cannot be opened."),
                               DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
        emit cancelOpenFile(this);
        break;
    case 4:
    case 5:
        context[kResultText] = QStringLiteral("Failed");
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Open failed. The file encrypted with a certificate is not supported to be opened."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        emit cancelOpenFile(this);
        break;
    default:
        context[kResultText] = QStringLiteral("Failed");
        emit cancelOpenFile(this);
        break;
    }

    ga->setOpenContext(context);
    if (param.result == 0 && self && m_controller && param.document)
        sendOpenResultWithTraits(param.document, context);
    else
        sendOpenResult(context);
}

void DocTabPage::showOpenedDocument(const DocOpenRspParam& param, QStringList& context)
{
    context[kResultText] = QStringLiteral("Success");
    context[kTraitsText].clear();
    closePasswordPrompt();
    ConvertInstance::instance()->controller()->addOpenDocument(m_controller);
    m_openResult = param;
    const ViewPlan plan = viewPlan(param.request.path);
    // The page in view renders while its items are made.
    m_docView->pages()->prepareFirstView(param.document, plan.page, plan.viewType, plan.fitType, plan.zoom);
    m_docView->pages()->createPageItems(param.document);
    restoreView(param, plan);
    scheduleCover(param);

    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
    m_controller->modes().setCursorType(ReadOperate::SelectText);
    // The preferred cursor tool: SelMode other than 0 is the hand.
    if (PDFClientConfig::instance()->preferences->preferParam().SelMode != 0)
        m_ribbonBar->selectHandTool(true);
    else
        m_ribbonBar->selectSelectTool(true);
    if (m_bottomBar)
        m_bottomBar->refresh();
    if (!m_controller->fileRecords().cloudFileId().isEmpty()) {
        onReportTimeout();
        m_reportTimer.start();
    }
    qInfo().noquote() << "document shown:" << param.request.path;
    // Entering edit mode would otherwise build the properties panel on the spot; it is built
    // while the reader looks at a page, never in the middle of scrolling.
    if (!m_panelPrepareTimer.isActive() && !m_panelPrepareOnScroll) {
        m_panelPrepareTimer.setSingleShot(true);
        m_panelPrepareTimer.setInterval(kPanelPrepareDelayMs);
        connect(&m_panelPrepareTimer, &QTimer::timeout, this, [this] {
            disconnect(m_panelPrepareOnScroll);
            if (m_rightStackedView)
                m_rightStackedView->prepareView(0);
        });
        m_panelPrepareOnScroll = connect(m_controller->signalCenter().data(), &SignalCenter::ScrollBarValueChanged,
                                         &m_panelPrepareTimer, qOverload<>(&QTimer::start));
        m_panelPrepareTimer.start();
    }
    // After the mode switch, which closes the right-hand panel.
    if (m_carried && m_carried->rightView == 3)
        emit m_controller->signalCenter()->searchBarShow();
    else if (m_carried && m_carried->rightView == 2)
        emit m_controller->signalCenter()->aiFrameShow();
    m_carried.reset();
    emit documentShown();
}

void DocTabPage::holdChrome(bool hold)
{
    for (QWidget* chrome : {static_cast<QWidget*>(m_ribbonBar), static_cast<QWidget*>(m_bottomBar)}) {
        if (chrome)
            chrome->setUpdatesEnabled(!hold); // enabling repaints it whole
    }
}

void DocTabPage::sendOpenResult(const QStringList& context)
{
    GaDealer::instance()->sendEventList(QStringLiteral("OpenFile"), QStringLiteral("Results"),
                                        {context[kResultText], context[0], context[kTraitsText], context[2],
                                         context[1]},
                                        false);
}

// The trait tag needs the first pages parsed: the task worker does it while the first page
// renders, and the open event goes out with the tag. The open context gets the tag too, unless
// another piece of work has replaced it meanwhile.
void DocTabPage::sendOpenResultWithTraits(PDFDocument* document, const QStringList& context)
{
    QTimer::singleShot(kTraitsDelayMs, this, [this, document, context] {
        // A document closed meanwhile has no traits to read; the report goes without them.
        if (!m_controller || m_controller->document() != document) {
            sendOpenResult(context);
            return;
        }
        readTraits(document, context);
    });
}

void DocTabPage::readTraits(PDFDocument* document, const QStringList& context)
{
    auto request = QSharedPointer<DocTraitsReqParam>::create();
    request->document = document;
    auto* task = new DocTraitsTask(request);
    connect(task, &DocTraitsTask::finishTask, this, [context](const QString& tag) {
        QStringList withTag = context;
        withTag[kTraitsText] = tag;
        const auto ga = GaDealer::instance();
        if (ga->openContext() == context)
            ga->setOpenContext(withTag);
        sendOpenResult(withTag);
    });
    m_controller->addTask(AbstractTask::wrap(task));
}

// The first view: the cloud record's reading position for a cloud file, else the history
// record's saved view when the preferences restore it, else the preferred view.
DocTabPage::ViewPlan DocTabPage::viewPlan(const QString& path) const
{
    if (m_carried) {
        ViewPlan carried;
        carried.page = m_carried->state.currentPage;
        carried.viewType = m_carried->state.viewType;
        carried.fitType = m_carried->state.fitType;
        carried.zoom = m_carried->state.scale > 0 ? m_carried->state.scale : 1.0;
        carried.viewRect = m_carried->state.areaOnPage();
        carried.naviPage = m_carried->naviPage;
        return carried;
    }
    const PdfConfigPtr record = PDFClientConfig::instance()->history->history(path);
    const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
    const bool saved = record && record->scale != 0;
    ViewPlan plan;
    plan.viewType = prefs.PageLay;
    plan.fitType = prefs.ZoomMod;
    plan.zoom = prefs.AdjScale / 100.0;
    plan.naviPage = prefs.Navigation;
    if (prefs.Restore && saved) {
        // A record without a visible area (an older one) keeps the page.
        plan.viewRect = record->viewRect;
        plan.naviPage = record->naviView;
    }
    if (prefs.Restore) {
        if (!m_controller->fileRecords().cloudFileId().isEmpty()) {
            CloudFilePropInfo cloud;
            const bool found =
                CloudManager::instance()->findTabBinding(m_controller->fileRecords().cloudFileId(), cloud);
            plan.page = found ? cloud.viewState.currentPage : 0;
            if (found && cloud.viewState.scale > 0 && cloud.viewState.viewType >= 0) {
                plan.viewType = cloud.viewState.viewType;
                plan.zoom = cloud.viewState.scale;
                plan.fitType = 4;
            }
        } else if (saved) {
            plan.page = record->pageIndex;
            plan.zoom = record->scale;
            plan.viewType = record->viewType;
            plan.fitType = record->fitViewType;
        }
    }
    if (plan.zoom <= 0)
        plan.zoom = 1.0;
    return plan;
}

void DocTabPage::restoreView(const DocOpenRspParam& param, const ViewPlan& plan)
{
    const auto hub = m_controller->signalCenter();
    emit hub->sigChangeViewType(plan.viewType);
    m_docView->motion()->gotoPage(plan.page, true);
    emit hub->sigChangeFitViewType(plan.fitType);
    if (plan.fitType == IDocumentView::FreeZoom)
        m_docView->motion()->setScale(plan.zoom, false);
    // The page in view renders while the panels below take the opened document.
    m_docView->pages()->requestVisibleImages();
    // The edit mode must exist before the first mode switch.
    m_controller->modes().modeManager(ModeType::Edit);
    m_controller->announceOpenLayout(param);

    // An empty area would scroll to the top; one that misses its page (a file changed since)
    // leaves the page's top.
    if (!plan.viewRect.isEmpty() && m_docView->motion()->showPageArea(plan.page, plan.viewRect))
        m_docView->pages()->requestVisibleImages();
    // A pane not made yet opens at page 0 when it is.
    if (m_naviView || plan.naviPage != 0)
        navigationView()->selectNaviPage(plan.naviPage);
}

DocTabPage::CarriedView DocTabPage::carriedView() const
{
    CarriedView view;
    if (m_docView && m_docView->pageCount() > 0)
        view.state = m_docView->currentViewState();
    view.naviPage = m_naviView ? m_naviView->currentNaviPage() : 0;
    // The properties panel belongs to edit mode, and the new tab opens in reading mode.
    if (m_rightStackedView && m_rightStackedView->isVisible() && m_rightStackedView->currentView() > 0)
        view.rightView = m_rightStackedView->currentView();
    return view;
}

void DocTabPage::askOpenPassword(const DocOpenRspParam& param)
{
    const auto history = PDFClientConfig::instance()->history;
    const auto locked = PdfConfigPtr::create();
    locked->docInfo->setPath(param.request.path);
    locked->docInfo->setLockState(QStringLiteral("LOCKED"));
    locked->writeMask |= PdfHistoryConfig::DocInfoMask;
    history->saveHistory(locked);

    m_passwordAsked = true;
    if (m_passwordDialog) {
        // A wrong password: the same prompt says so and waits for the next try.
        m_passwordDialog->showPasswordError();
        return;
    }
    m_passwordDialog =
        QSharedPointer<PasswordDialogWidget>::create(QFileInfo(param.request.path).fileName(), QString());
    // The tab goes on meanwhile; the answer continues the open, unless the tab went first.
    connect(m_passwordDialog.data(), &AbsDialogWidget::SigButtonClicked, this,
            [this, path = param.request.path](int id) { onPasswordAnswered(path, id); });
    DialogMgr::show(m_passwordDialog, DialogMgr::FlagsCloseOkCancel);
}

void DocTabPage::onPasswordAnswered(const QString& path, int button)
{
    // A press while the last try is still being opened waits for its result.
    if (!std::exchange(m_passwordAsked, false))
        return;
    QStringList context = GaDealer::instance()->openContext();
    while (context.size() < kContextCount)
        context.append(QString());
    if (button == DialogMgr::BtnOk && m_passwordDialog) {
        sendOpenResult(context);
        // The prompt stays open until the answer: closed on success, its error shown otherwise.
        emit openFile(path, m_passwordDialog->password());
        return;
    }
    context[kResultText] = QStringLiteral("Failed");
    GaDealer::instance()->setOpenContext(context);
    sendOpenResult(context);
    emit cancelOpenFile(this);
}

void DocTabPage::closePasswordPrompt()
{
    if (!m_passwordDialog)
        return;
    const auto dialog = std::exchange(m_passwordDialog, {});
    // The tab closes while the prompt still waits: the open ends as given up.
    if (std::exchange(m_passwordAsked, false)) {
        QStringList context = GaDealer::instance()->openContext();
        while (context.size() < kContextCount)
            context.append(QString());
        context[kResultText] = QStringLiteral("Failed");
        sendOpenResult(context);
    }
    disconnect(dialog.data(), nullptr, this, nullptr);
    DialogMgr::closeWidget(dialog);
}

// The cover for the start page lists fits a box 176 wide and 256 high.
// Asked at once, the cover took the render worker and then the GUI thread (the picture is written
// there) from the first page's image: it waits until the page view has its first image, or a
// second at most when nothing is drawn (a tab opened behind another).
void DocTabPage::scheduleCover(const DocOpenRspParam& param)
{
    auto asked = QSharedPointer<bool>::create(false);
    auto firstImage = QSharedPointer<QMetaObject::Connection>::create();
    const auto request = [this, param, asked, firstImage] {
        if (*asked)
            return;
        *asked = true;
        disconnect(*firstImage);
        updateCover(param);
    };
    *firstImage = connect(&m_controller->renderRoute(), &DocRenderRoute::renderFinished, this,
                          [this, request](int, const RenderResultParam& result) {
                              if (result.task.renderKind == 0 && result.completeness == 1)
                                  QTimer::singleShot(kCoverDelayMs, this, request);
                          });
    QTimer::singleShot(kCoverLatestMs, this, request);
}

void DocTabPage::updateCover(const DocOpenRspParam& param)
{
    // A document that needs its open password keeps its first page to itself: no picture of it
    // lies on disk, and one made before it was locked goes.
    const DocumentInfo info = m_controller->documentInfo();
    if (!info.openPassword().isEmpty() || info.lockState() == QLatin1String("LOCKED")) {
        QFile::remove(HistoryConfig::coverImagePath(RenderUtil::hashFilePath(param.request.path)));
        return;
    }
    PDFDocument* document = param.document;
    const QSharedPointer<RenderManager> renderer = m_controller->renderRoute().renderManager();
    if (!document || document->pageCount() <= 0 || !renderer)
        return;
    const PDFPage* first = document->page(0);
    if (!first || first->viewWidth() <= 0 || first->viewHeight() <= 0)
        return;
    const QSizeF size(first->viewWidth(), first->viewHeight());
    PageImageParam request;
    request.rect = QRectF(QPointF(0, 0), size);
    request.pageSize = size;
    request.scale = std::min(256.0 / size.height(), 176.0 / size.width());
    request.pageIndex = 0;
    request.page = m_controller->enginePage(0);
    request.requestRender = true;
    const QWeakPointer<bool> life = this->life();
    const QSharedPointer<SignalCenter> hub = m_controller->signalCenter();
    const QString path = param.request.path;
    request.callback = [life, hub, path] {
        if (life.toStrongRef() && hub)
            emit hub->updateCoverFinish(path);
    };
    // The renderer makes a missing folder with the usual mode; the covers show the user's pages.
    const QString covers = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cover/");
    PrivateFiles::makeFolder(covers);
    renderer->updateCover(request, path, covers);
}
