#include "view/DocumentView.h"

#include "app/Announcer.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentViewCaret.h"
#include "view/DocumentViewText.h"
#include "view/PageItem.h"
#include "view/SpringBar.h"
#include "view/ViewPartFactories.h"

#include <QGraphicsScene>
#include <QScrollBar>
#include <QSpacerItem>
#include <QUndoStack>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kNoticeDelayMs = 100; // the notice waits for the first page to be drawn
constexpr int kConvertToolInset = 16;
constexpr int kSpringBarHeight = 36;

// Every operation the document's permissions name, without a password asked.
bool hasAllPermissions(DocBusinessController& controller)
{
    for (int operation = 0; operation <= int(PermissionOperation::ExtractPages); ++operation) {
        if (!controller.permissions().checkPermission(PermissionOperation(operation), QString()))
            return false;
    }
    return true;
}

} // namespace

DocumentView::DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : IDocumentView(parent), m_controller(std::move(controller))
{
    buildScene();
    m_layout = QSharedPointer<DocumentLayout>::create(this);
    m_history = std::make_unique<DocumentViewHistory>(*this);
    m_motion = std::make_unique<DocumentViewMotion>(*this);
    m_input = std::make_unique<DocumentViewInput>(*this);
    m_pages = std::make_unique<DocumentViewPages>(*this);
    m_notices = std::make_unique<DocumentViewNotify>(*this);
    m_text = std::make_unique<DocumentViewText>(*this);
    m_caret = std::make_unique<DocumentViewCaret>(*this);
    buildOverlays();
    // Across, a bar only when there is something to scroll: a page narrower than the view has
    // none. The layout makes the scene no wider than the room the vertical bar leaves.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    connectSignals();
}

DocumentView::~DocumentView()
{
    m_caret.reset();
    m_text.reset();
    m_pages->clearPageItems();
}

void DocumentView::buildScene()
{
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(QColor(QStringLiteral("#F2F3F5")));
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene);
    // The layout gives the view its scene rectangle; until it does, a fixed one: without, the
    // first zoom of a new document has the scene measure every page item for its bounds.
    setSceneRect(QRectF(0, 0, 1, 1));
    // The scene's ground covers the whole viewport: no palette fill under it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setAttribute(Qt::WA_TranslucentBackground);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    setMouseTracking(true);
    setAcceptDrops(true);
}

void DocumentView::buildOverlays()
{
    if (const auto& make = ViewPartFactories::instance().convertTool)
        m_convertTool = make(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_springBar = new SpringBar(m_controller, this);
    m_springBar->setFixedHeight(kSpringBarHeight);
    box->addWidget(m_springBar);
    box->addItem(new QSpacerItem(20, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void DocumentView::connectSignals()
{
    const auto hub = signalCenter();
    if (hub) {
        connect(m_layout.data(), &DocumentLayout::currentPageChanged, hub.data(), &SignalCenter::currentPageChanged);
        connect(m_layout.data(), &DocumentLayout::scaleChanged, hub.data(), &SignalCenter::scaleChanged);
        connect(m_layout.data(), &DocumentLayout::viewTypeInnerChanged, this, [this](int type) {
            m_viewTypeEcho = true;
            emit signalCenter()->sigChangeViewType(type);
        });
        connect(hub.data(), &SignalCenter::currentPageChanged, m_notices.get(), &DocumentViewNotify::onPageChanged);
        connect(m_layout.data(), &DocumentLayout::currentPageChanged, this, &DocumentView::announcePage);
        connect(m_layout.data(), &DocumentLayout::scaleChanged, this, &DocumentView::announceScale);
        QUndoStack* snapshots = m_history->snapshotStack();
        connect(snapshots, &QUndoStack::canUndoChanged, hub.data(), &SignalCenter::snapshotCanUndo);
        connect(snapshots, &QUndoStack::canRedoChanged, hub.data(), &SignalCenter::snapshotCanRedo);
        connect(hub.data(), &SignalCenter::movePos, m_motion.get(), &DocumentViewMotion::onMovePos);
        connect(hub.data(), &SignalCenter::sigChangeViewType, this, [this](int type) {
            if (std::exchange(m_viewTypeEcho, false))
                return;
            m_layout->setViewType(type);
        });
        connect(hub.data(), &SignalCenter::sigChangeFitViewType, this,
                [this](int type) { m_layout->setFitViewType(type, false); });
        // The search panel takes the keyboard: the selection's pop-up would stand over the page.
        connect(hub.data(), &SignalCenter::searchBarShow, this, &DocumentView::hideSelectedBar);
        connect(hub.data(), &SignalCenter::modeChanged, m_caret.get(), [this](ModeType mode) {
            if (mode != ModeType::Read && mode != ModeType::Comment)
                m_caret->setOn(false);
        });
        connect(hub.data(), &SignalCenter::sigPreviosView, m_history.get(), &DocumentViewHistory::previousView);
        connect(hub.data(), &SignalCenter::sigNextView, m_history.get(), &DocumentViewHistory::nextView);
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_history.get(),
            &DocumentViewHistory::onViewSliderChange);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_history.get(), &DocumentViewHistory::onViewSliderChange);
    if (m_controller) {
        connect(m_controller.data(), &DocBusinessController::openFileFinish, this,
                [this](const DocOpenRspParam& param) {
                    // Looking at the first pages' content takes a while: the pages are shown first.
                    QTimer::singleShot(kNoticeDelayMs, this, [this, result = param.result] { decideNotice(result); });
                });
    }
}

// Restricted beats scanned: a document that needs its permission password says so first.
void DocumentView::decideNotice(int openResult)
{
    if (openResult != 0 || !m_controller)
        return;
    if (!hasAllPermissions(*m_controller)) {
        m_springBar->setNoticeType(SpringBar::Restricted);
        return;
    }
    // The first pages are parsed on the task worker: a long render holds the engine lock.
    connect(
        m_controller.data(), &DocBusinessController::scannedChecked, this,
        [this](bool scanned) {
            if (scanned)
                m_springBar->setNoticeType(SpringBar::Scanned);
        },
        Qt::SingleShotConnection);
    m_controller->checkScanned();
}

void DocumentView::announcePage(int page)
{
    // Told while the reader is on the pages, where the keys turn them.
    if (hasFocus())
        Announcer::announce(tr("Page %1 of %2").arg(page + 1).arg(pageCount()), this);
}

void DocumentView::announceScale(double scale)
{
    // The zoom the document opens at is not news.
    if (std::exchange(m_scaleAnnounced, true) && window()->isActiveWindow())
        Announcer::announce(tr("Zoom %1%").arg(qRound(scale * 100)), this);
}

QSharedPointer<SignalCenter> DocumentView::signalCenter() const
{
    return m_controller ? m_controller->signalCenter() : QSharedPointer<SignalCenter>();
}

QSharedPointer<RenderManager> DocumentView::renderManager() const
{
    return m_controller ? m_controller->renderRoute().renderManager() : QSharedPointer<RenderManager>();
}

int DocumentView::pageCount() const
{
    return m_pages->pageCount();
}

QPair<int, int> DocumentView::visiblePageRange() const
{
    return m_layout->visiblePageRange();
}

int DocumentView::currentPage() const
{
    return m_layout->currentPage();
}

IPage* DocumentView::enginePage(int index) const
{
    // Only a page already fetched: the render manager asks while painting and must not wait for
    // the engine (the render task finds its page by index anyway).
    const PDFPage* page =
        index >= 0 && index < m_pages->pageCount() && m_controller ? m_controller->page(index) : nullptr;
    return page ? page->loadedEnginePage() : nullptr;
}

void DocumentView::setPagesVisible(bool visible)
{
    m_pages->setPagesVisible(visible);
}

AbstractPageItem* DocumentView::pageItem(int index) const
{
    return m_pages->pageItem(index);
}

AbstractPageItem* DocumentView::madePageItem(int index) const
{
    return m_pages->madePageItem(index);
}

QList<AbstractPageItem*> DocumentView::pageItems() const
{
    return m_pages->pageItems();
}

QSizeF DocumentView::pageSize(int index) const
{
    return m_pages->pageSize(index);
}

void DocumentView::pagesPlaced()
{
    m_pages->pagesPlaced();
}

PageItem* DocumentView::pageItemAt(int index) const
{
    return static_cast<PageItem*>(pageItem(index));
}

double DocumentView::scale() const
{
    return transform().m11();
}

QRectF DocumentView::visibleSceneRect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

ViewState DocumentView::currentViewState() const
{
    ViewState state{currentPage(), scale(), m_layout->viewType(), m_layout->fitViewType(), visibleSceneRect()};
    state.pageTop = m_layout->pageRect(state.currentPage).top();
    return state;
}

QRectF DocumentView::visibleRectOnPage(int pageIndex, const QRectF& target) const
{
    const QPair<int, int> range = visiblePageRange();
    const PageItem* item = pageItemAt(pageIndex);
    if (!item || pageIndex < range.first || pageIndex > range.second)
        return {};
    const QRectF r = item->mapFromScene(visibleSceneRect()).boundingRect() & item->boundingRect();
    const QSizeF page = item->pageSize();
    if (page.isEmpty())
        return {};
    const double fx = target.width() / page.width();
    const double fy = target.height() / page.height();
    return QRectF(target.x() + fx * r.left(), target.y() + fy * r.top(), fx * r.width(), fy * r.height());
}

void DocumentView::scrollContentsBy(int dx, int dy)
{
    m_pages->prepareScroll();
    // A scroll repaints the whole view in every mode: the bars over the viewport stay where they
    // are, and moving its pixels would move them along.
    const ViewportUpdateMode mode = viewportUpdateMode();
    setViewportUpdateMode(FullViewportUpdate);
    IDocumentView::scrollContentsBy(dx, dy);
    setViewportUpdateMode(mode);
}

void DocumentView::setTyping(QObject* item, bool on)
{
    if (!on && m_typingItem != item)
        return;
    if (on && m_typingItem == item)
        return;
    if (m_typingItem)
        disconnect(m_typingItem, &QObject::destroyed, this, nullptr);
    m_typingItem = on ? item : nullptr;
    if (on) {
        connect(item, &QObject::destroyed, this, [this] {
            if (!m_typingItem) {
                setViewportUpdateMode(FullViewportUpdate);
                viewport()->update();
            }
        });
        setViewportUpdateMode(MinimalViewportUpdate);
        return;
    }
    setViewportUpdateMode(FullViewportUpdate);
    viewport()->update();
}

void DocumentView::slotConvertToolMove()
{
    if (m_convertTool)
        m_convertTool->move(width() - m_convertTool->width() - kConvertToolInset, kConvertToolInset);
}
