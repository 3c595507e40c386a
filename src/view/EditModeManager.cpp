/*
 * Runs the editing of text blocks and images on the pages of a document view. Visible pages are
 * announced through parseParagraph, and createCellItems() ends a page's wait by making its block
 * items; m_parsingPages, m_parsedPages and m_addedTextPages record how far each page has come.
 * Analysis runs only between enterMode() and leaveMode(), and pauses while pages are being moved.
 * The mouse handlers share m_itemPressed, m_pressPoint and m_pressedItem from press to release,
 * and block changes go to the undo stack as commands. Document messages drop the items of the
 * pages concerned and mostly start the analysis again from a timer.
 */
#include "view/EditModeManager.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/EditModeImages.h"
#include "view/PageEditParts.h"
#include "view/PageImageItem.h"
#include "view/PageItem.h"
#include "view/PageTextBlock.h"
#include "view/ViewPartFactories.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QTimer>
#include <QUndoStack>

namespace {

constexpr int kEngineBusyRetryMs = 50;

// Asks the window system for the keys held now, rather than relying on the modifiers of the last
// event handled.
bool ctrlHeld()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

// Keeps the page lists free of duplicates, in the order in which pages were first added.
void appendOnce(QList<int>& list, int value)
{
    if (!list.contains(value))
        list.append(value);
}

} // namespace

EditModeManager::EditModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
    if (!controller)
        return;
    if (const auto bus = controller->messageCenter())
        bus->registerListener(ovd::AllPageMessages, this);
    if (const auto hub = controller->signalCenter()) {
        SignalCenter* h = hub.data();
        connect(h, &SignalCenter::ScrollBarValueChanged, this, &EditModeManager::analyseVisibleItem);
        connect(h, &SignalCenter::currentPageChanged, this, &EditModeManager::onCurrentPageChanged);
        connect(h, &SignalCenter::moveParagraphItems, this, &EditModeManager::onMoveItems);
        connect(h, &SignalCenter::deleteParagraphItems, this, &EditModeManager::onDeleteItems);
        connect(h, &SignalCenter::selectParagraphItems, this, &EditModeManager::onSelectItems);
        // The analysis waits 300 ms after a change of view type, since it works on the range of
        // pages visible when it runs.
        connect(h, &SignalCenter::sigChangeViewType, this,
                [this] { QTimer::singleShot(300, this, &EditModeManager::analyseVisibleItem); });
        // Image items catch up with the engine page a little after the view settles; each signal
        // starts its own timer, and the timers die with the mode.
        const auto refreshImagesLater = [this] { QTimer::singleShot(400, this, &EditModeManager::refreshImagesWhenIdle); };
        connect(h, &SignalCenter::ScrollBarValueChanged, this, refreshImagesLater);
        connect(h, &SignalCenter::currentPageChanged, this, refreshImagesLater);
        connect(h, &SignalCenter::sigChangeViewType, this, refreshImagesLater);
    }
}

EditModeManager::~EditModeManager()
{
    dropPendingImage();
}

// Setting the same path again keeps the prepared image; a different path, or an empty one, first
// gives up the image prepared before.
void EditModeManager::setPendingImagePath(const QString& path)
{
    if (path != m_pendingImagePath)
        dropPendingImage();
    m_pendingImagePath = path;
}

void EditModeManager::dropPendingImage()
{
    // The member is emptied before the removal, so a repeated call does not ask for the same image
    // twice.
    const QString path = std::exchange(m_pendingImagePath, {});
    if (const auto& parts = ViewPartFactories::instance().editParts)
        parts->removePreparedImage(path);
}

// Tries every 50 ms until the engine is free, without blocking the GUI. m_active is read anew at
// each try, so the images get the editable state that holds when the refresh succeeds, not when it
// was first wanted.
void EditModeManager::refreshImagesWhenIdle()
{
    if (!editimages::refreshVisibleImages(documentView().data(), this, RefreshImages, m_active, false))
        QTimer::singleShot(kEngineBusyRetryMs, this, &EditModeManager::refreshImagesWhenIdle);
}

// ---- operate types, entering and leaving ---------------------------------------------------------

void EditModeManager::setOperateType(int operateType)
{
    // Read first, because undoOperateType() below has to tidy up after the type being left, not
    // the one being entered.
    const int old = m_operateType;
    PDFModeBase::setOperateType(operateType);
    undoOperateType(old);
    m_operateType = operateType;
    // A prepared image survives only a change to AddImage, so its path may be set before that type
    // is.
    if (operateType != int(EditOperate::AddImage))
        dropPendingImage();
    // These types need the pages parsed, but analysePage() shows the blocks only for Edit. For
    // ImageAdded and AddText the pages are prepared and their blocks stay hidden.
    if (operateType == int(EditOperate::Edit) || operateType == int(EditOperate::ImageAdded) ||
        operateType == int(EditOperate::AddText))
        analyseVisibleItem();
}

// Takes back what an operate type left on the pages. It takes the type as an argument because
// setOperateType() passes the former one and leaveMode() the current one. Types other than Edit,
// ImageAdded and AddText leave nothing to undo here.
void EditModeManager::undoOperateType(int operateType)
{
    const auto view = documentView();
    if (!view)
        return;
    if (operateType == int(EditOperate::Edit) || operateType == int(EditOperate::ImageAdded)) {
        for (int page : std::as_const(m_parsedPages)) {
            if (PageItem* item = view->pageItemAt(page))
                item->setCellsVisible(false);
        }
    } else if (operateType == int(EditOperate::AddText)) {
        for (int page : std::as_const(m_addedTextPages)) {
            PageItem* item = view->pageItemAt(page);
            if (!item)
                continue;
            // On a parsed page the added blocks join the page's regular ones, as createCellItems()
            // will not build that page again. On a page not parsed yet they are cleared, since
            // parsing it later builds the full set and would otherwise show them twice.
            if (m_parsedPages.contains(page)) {
                item->commitAddedCellItems();
                item->setCellsVisible(false);
            } else {
                item->clearAddedCellItems();
            }
        }
    }
}

// Takes effect only if the view already reports the read or edit mode. The refresh waits for the
// engine here, so images of pages already read are editable as soon as this returns; text blocks
// come later, through setOperateType() or a scroll.
void EditModeManager::enterMode()
{
    m_active = true;
    editimages::refreshVisibleImages(documentView().data(), this, 1, true);
}

void EditModeManager::leaveMode()
{
    // Cleared first, so that timers still pending, which test this flag when they fire, neither
    // analyse pages nor make images editable again.
    m_active = false;
    editimages::setVisibleImagesEditable(documentView().data(), false);
    undoOperateType(m_operateType);
    dropPendingImage();
    if (m_controller)
        m_controller->renderRoute().cancelPagePreparations();
    if (!m_pagesToReparse.isEmpty() && m_controller) {
        // The list is emptied before the call, so pages added while it runs are kept for the next
        // time the mode is left.
        const QList<int> pages = std::exchange(m_pagesToReparse, {});
        m_controller->text().refreshParsedPages(pages);
    }
}

void EditModeManager::addPagesToReparse(const QList<int>& pages)
{
    for (int page : pages)
        appendOnce(m_pagesToReparse, page);
}

// ---- visible-page analysis -----------------------------------------------------------------------

void EditModeManager::analyseVisibleItem()
{
    // While pages are being moved their indexes are in flux, and results would be filed under the
    // wrong page.
    if (!m_active || m_structureChange)
        return;
    const auto view = documentView();
    if (!view)
        return;
    const auto [first, last] = view->visiblePageRange();
    for (int i = std::max(first, 0); i <= last; ++i)
        analysePage(i);
}

void EditModeManager::onCurrentPageChanged(int pageIndex)
{
    if (m_active && !m_structureChange)
        analysePage(pageIndex);
}

// Has three outcomes: a page already parsed only gets its blocks shown or hidden, a page being
// parsed is left alone, and any other is announced for parsing. It can therefore be called on
// every scroll step.
void EditModeManager::analysePage(int pageIndex)
{
    const auto view = documentView();
    PageItem* item = view ? view->pageItemAt(pageIndex) : nullptr;
    PDFPage* page = item ? item->pdfPage() : nullptr;
    if (!page)
        return;
    // Both are needed: the page must hold its paragraphs, and this mode must have made the items
    // for them.
    if (page->paragraphsLoaded() && m_parsedPages.contains(pageIndex)) {
        item->setCellsVisible(m_active && m_operateType == int(EditOperate::Edit));
        return;
    }
    if (m_parsingPages.contains(pageIndex))
        return;
    // Recorded before the signal goes out, so that a receiver answering at once through
    // createCellItems() finds the entry and removes it.
    m_parsingPages.append(pageIndex);
    emit parseParagraph(pageIndex);
}

void EditModeManager::createCellItems(int pageIndex)
{
    // The wait ends even if the answer is not used below; otherwise analysePage() would take the
    // page as still being parsed and never ask again.
    m_parsingPages.removeAll(pageIndex);
    if (m_structureChange)
        return;
    const auto view = documentView();
    PageItem* item = view ? view->pageItemAt(pageIndex) : nullptr;
    if (!item)
        return;
    // A second answer for the same page keeps the existing items, along with any selection or text
    // editing going on in them. dropPageItems() must have removed the page from the list before
    // its items are built anew.
    if (!m_parsedPages.contains(pageIndex)) {
        m_parsedPages.append(pageIndex);
        item->clearCellItems();
        item->createCellItems();
    }
    item->setCellsVisible(m_active && m_operateType == int(EditOperate::Edit));
}

void EditModeManager::createImageItems(int pageIndex, const QList<IPageObject*>& images)
{
    editimages::createImageItems(documentView().data(), pageIndex, images);
}

void EditModeManager::slotImageHide(ModeType mode, int)
{
    // The two tests differ on purpose: changing to the read mode gives up the prepared image but
    // leaves the image items in place, while any other mode besides Edit also hides them.
    if (mode != ModeType::Edit)
        dropPendingImage();
    if (mode != ModeType::Read && mode != ModeType::Edit)
        editimages::hideVisibleImages(documentView().data());
}

// ---- document messages ---------------------------------------------------------------------------

void EditModeManager::dropPageItems(int pageIndex, bool images)
{
    // The lists are cleared before the view is asked for the item, so a page that has no item at
    // the moment is forgotten as well.
    m_parsedPages.removeAll(pageIndex);
    m_addedTextPages.removeAll(pageIndex);
    m_parsingPages.removeAll(pageIndex);
    const auto view = documentView();
    PageItem* item = view ? view->pageItemAt(pageIndex) : nullptr;
    if (!item)
        return;
    item->clearCellItems();
    item->clearAddedCellItems();
    // Image items follow the same messages in the image half of the mode.
    Q_UNUSED(images);
    // Makes analysePage() request the paragraphs again instead of reusing those read before the
    // change.
    if (PDFPage* page = item->pdfPage())
        page->clearParagraphsLoaded();
}

void EditModeManager::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (!msg)
        return;
    // The image half gets every message before the text half acts on it, and checks the type and
    // status for itself.
    editimages::notify(documentView().data(), this, *msg);
    const auto view = documentView();
    switch (quint32(type)) { // 16 and 32 are reserved kinds: listened for, never sent
    case ovd::PagesInserted:
    case 16:
        if (msg->status == 1)
            QTimer::singleShot(100, this, &EditModeManager::analyseVisibleItem);
        break;
    case ovd::PagesMoved: {
        if (msg->status == 0) {
            // Stops all analysis until the timer set by the closing message clears the flag.
            // Answers that arrive meanwhile are discarded by createCellItems().
            m_structureChange = true;
            QList<int> all = msg->pages + msg->targets;
            if (!all.isEmpty()) {
                // Every page between source and target shifts, not just the ones named. Moving
                // page 7 to 2 gives the range 2 to 7, and all six pages lose their items.
                const auto [lo, hi] = std::minmax_element(all.cbegin(), all.cend());
                for (int i = *lo; i <= *hi; ++i)
                    dropPageItems(i, true);
            }
        } else {
            // The flag falls in the timer rather than at once, so scroll signals sent while the
            // view rearranges itself start no analysis. It is cleared even if the mode has been
            // left by then.
            QTimer::singleShot(100, this, [this] {
                m_structureChange = false;
                analyseVisibleItem();
            });
        }
        break;
    }
    case ovd::PagesRotated:
        for (int page : std::as_const(msg->pages)) {
            PageItem* item = view ? view->pageItemAt(page) : nullptr;
            IPage* engine = item ? item->enginePage() : nullptr;
            // Blocks are shown only on a page the engine reports as unrotated, so turning a page
            // hides them and turning it back shows them again.
            const bool show = m_active && m_operateType == int(EditOperate::Edit) && engine && engine->rotation() == 0;
            if (item) {
                item->setCellsVisible(show);
                item->setAddedCellsVisible(show);
            }
        }
        break;
    case 32:
        if (msg->status == 0) {
            for (int page : std::as_const(msg->pages))
                dropPageItems(page, false);
        }
        break;
    case ovd::PageReloaded:
    case ovd::CropBoxesChanged: {
        bool had = false;
        for (int page : std::as_const(msg->pages)) {
            // Must be asked before dropPageItems(), which removes the page from both lists.
            had = had || m_parsedPages.contains(page) || m_addedTextPages.contains(page);
            dropPageItems(page, true);
        }
        // Pages this mode had not worked on need no new analysis now; they are analysed when they
        // next come into view.
        if (had) {
            QTimer::singleShot(100, this, &EditModeManager::analyseVisibleItem);
            // The image items went with the page: they come again from the reloaded page.
            QTimer::singleShot(500, this, [this] {
                if (m_active)
                    editimages::refreshVisibleImages(documentView().data(), this, AnalyseImages, true);
            });
        }
        break;
    }
    default:
        break;
    }
}

// ---- page routing of the block commands ----------------------------------------------------------

void EditModeManager::connectPageItem(PageItem* pageItem, bool on)
{
    // Routes the flip, rotate, align and distribute commands of the signal hub to one page, and
    // registers that page as the one answering for the block selection. Handlers take the old page
    // off before connecting the new one, or a command would reach both.
    const auto hub = signalCenter();
    if (!pageItem || !hub)
        return;
    SignalCenter* h = hub.data();
    if (!on) {
        disconnect(h, &SignalCenter::editObjHFlip, pageItem, nullptr);
        disconnect(h, &SignalCenter::editObjVFlip, pageItem, nullptr);
        disconnect(h, &SignalCenter::editObjClockwiseRotate, pageItem, nullptr);
        disconnect(h, &SignalCenter::editObjAntiClockwiseRotate, pageItem, nullptr);
        disconnect(h, &SignalCenter::editObjAlignChange, pageItem, nullptr);
        disconnect(h, &SignalCenter::editObjDistributeChange, pageItem, nullptr);
        h->editAnswers().clearBlockSelection(pageItem);
        return;
    }
    // A page may be connected many times over, for instance once per block in selectInRect();
    // unique connections keep a command from running more than once for it.
    const auto unique = Qt::UniqueConnection;
    connect(h, &SignalCenter::editObjHFlip, pageItem, &PageItem::onEditObjHFlip, unique);
    connect(h, &SignalCenter::editObjVFlip, pageItem, &PageItem::onEditObjVFlip, unique);
    connect(h, &SignalCenter::editObjClockwiseRotate, pageItem, &PageItem::onEditObjClockwiseRotate, unique);
    connect(h, &SignalCenter::editObjAntiClockwiseRotate, pageItem, &PageItem::onEditObjAntiClockwiseRotate, unique);
    connect(h, &SignalCenter::editObjAlignChange, pageItem, &PageItem::onEditObjAlignChange, unique);
    connect(h, &SignalCenter::editObjDistributeChange, pageItem, &PageItem::onEditObjDistributeChange, unique);
    h->editAnswers().setBlockSelection(pageItem, pageItem);
}

// The active page is the one the view's input handling recorded last. It is null if there was none
// or if that page has no item now.
PageItem* EditModeManager::activePageItem() const
{
    const auto view = documentView();
    return view && view->input()->lastPageIndex() >= 0 ? view->pageItemAt(view->input()->lastPageIndex()) : nullptr;
}

void EditModeManager::announceDistribute(PageItem* pageItem)
{
    // Distributing needs a block between two outer ones: two checked blocks give false, three give
    // true. A null page also gives false.
    if (const auto hub = signalCenter())
        emit hub->editDistributeEnableChange(pageItem && pageItem->checkedTextBlocks().size() > 2);
}

// ---- pointer input -------------------------------------------------------------------------------

bool EditModeManager::itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event)
{
    const auto view = documentView();
    if (event->button() == Qt::LeftButton) {
        m_itemPressed = true;
        m_pressPoint = view ? view->mapToScene(event->position().toPoint()) : QPointF();
        m_pressedItem = item;
    }
    const bool ctrl = ctrlHeld();
    if (PageItem* old = activePageItem()) {
        // The selection survives only on the same page, and only with Ctrl held or on an item
        // already active. Otherwise the page is told that it was left and loses its connections;
        // if it is also the page pressed, it is connected again below.
        const bool keep = old == page && (ctrl || itemActive);
        if (!keep) {
            old->pagePressLeaveEvent(event);
            connectPageItem(old, false);
        }
    }
    if (!page)
        return false;
    connectPageItem(page, true);
    // The page item may be deleted before the timers fire; the guarded pointer is null then.
    QPointer<PageItem> target(page);
    if (ctrl) {
        // Runs after this handler has returned, so the press itself has been dealt with before the
        // blocks are collected and counted.
        QTimer::singleShot(1, this, [this, target] {
            if (!target)
                return;
            target->selectEditingCells();
            announceDistribute(target);
        });
    }
    // Image selection belongs to the image items' own handling.
    QTimer::singleShot(10, this, [this, target] {
        if (!target)
            return;
        bool blocks = false;
        bool images = false;
        target->selectionState(blocks, images);
        // Announced only for a mixed selection of blocks and images. The 10 ms delay puts this
        // check after the 1 ms step above, whose selection it has to see.
        if (blocks && images) {
            if (const auto hub = signalCenter())
                emit hub->editVisibleComponet(VisibleTextAndImage);
        }
    });
    return false;
}

bool EditModeManager::itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page,
                                                QMouseEvent* event)
{
    // Records the press and changes the active page as a single press does, but starts none of the
    // delayed selection steps.
    const auto view = documentView();
    if (event->button() == Qt::LeftButton) {
        m_itemPressed = true;
        m_pressPoint = view ? view->mapToScene(event->position().toPoint()) : QPointF();
        m_pressedItem = item;
    }
    if (PageItem* old = activePageItem()) {
        const bool keep = old == page && (ctrlHeld() || itemActive);
        if (!keep) {
            old->pagePressLeaveEvent(event);
            connectPageItem(old, false);
        }
    }
    if (page)
        connectPageItem(page, true);
    return false;
}

bool EditModeManager::itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem*, QMouseEvent* event)
{
    if (!itemActive || !(event->buttons() & Qt::LeftButton))
        return false;
    auto* dragged = dynamic_cast<PageTextBlock*>(item);
    PageItem* page = activePageItem();
    if (!dragged || !page)
        return false;
    // A null point means that no drag has been recorded, and the block's own corner stands in for
    // it.
    const QPointF start = dragged->dragStart().isNull() ? dragged->boundingRect().topLeft() : dragged->dragStart();
    const QPointF pos = dragged->dragPos().isNull() ? dragged->boundingRect().topLeft() : dragged->dragPos();
    for (const auto& block : page->checkedTextBlocks()) {
        if (block.data() == dragged)
            continue;
        // The offset is added to the other block's start, not to its last position, so repeated
        // moves do not add up. A block dragged from (10, 10) to (15, 30) moves one that started at
        // (100, 50) to (105, 70).
        const QPointF otherStart = block->dragStart().isNull() ? block->boundingRect().topLeft() : block->dragStart();
        block->setBlockState(dragged->blockState());
        block->setDragPos(otherStart + (pos - start));
        block->update();
    }
    return false;
}

bool EditModeManager::itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem*, QMouseEvent*)
{
    // Cleared late, so that pageMouseReleaseEvent(), if it follows for the same click, still knows
    // that an item was pressed and does not treat it as a click on the bare page.
    QTimer::singleShot(10, this, [this] { m_itemPressed = false; });
    auto* released = dynamic_cast<PageTextBlock*>(item);
    PageItem* page = activePageItem();
    if (itemActive && released && page) {
        for (const auto& block : page->checkedTextBlocks()) {
            if (block.data() == released)
                continue;
            block->setBlockState(released->blockState());
            // The other blocks' drag is over: a null position makes the next drag begin from their
            // own corner again.
            block->setDragPos(QPointF());
            block->update();
        }
    }
    return false;
}

bool EditModeManager::pageMouseReleaseEvent(PageItem* page, QMouseEvent* event)
{
    // A click counts here only if no item was pressed. In the Edit type refuseDamagedPage() stands
    // last in the condition because it also informs the user, and the font hint is given only if
    // the page was not refused.
    if (event->button() == Qt::LeftButton && !m_itemPressed && m_operateType == int(EditOperate::AddText) && page)
        addTextAt(page, event->position().toPoint());
    else if (event->button() == Qt::LeftButton && !m_itemPressed && m_operateType == int(EditOperate::Edit) && page &&
             !refuseDamagedPage(page))
        explainUneditableText(page, event->position().toPoint());
    m_itemPressed = false;
    return false;
}

bool EditModeManager::pageMouseMoveEvent(PageItem*, QMouseEvent* event)
{
    if (m_itemPressed)
        textDragSelect(event);
    return false;
}

bool EditModeManager::viewMouseMoveEvent(QMouseEvent* event)
{
    if (m_itemPressed)
        textDragSelect(event);
    return false;
}

void EditModeManager::textDragSelect(QMouseEvent* event)
{
    const auto view = documentView();
    auto* block = dynamic_cast<PageTextBlock*>(m_pressedItem);
    if (!view || !block || !block->isTextEditing() || !view->scene())
        return;
    const QPointF q = view->mapToScene(event->position().toPoint());
    // The selection follows the pointer only while the rectangle from the press point to the
    // pointer touches the block being edited.
    const auto hits = view->scene()->items(QRectF(m_pressPoint, q).normalized());
    if (!hits.contains(block))
        return;
    const double scale = view->scale() > 0 ? view->scale() : 1.0;
    // One screen pixel in scene units: 0.5 at a scale of 2. The content rectangle is drawn in by
    // that much so the target lands inside the text area, not on its edge.
    const double px = 1.0 / scale;
    const QRectF inner = block->mapRectToScene(block->contentRect()).adjusted(px, px, -px, -px);
    QPointF target(q.x(), std::clamp(q.y(), inner.top(), inner.bottom()));
    if (q.x() < inner.left()) {
        // Left of the block on its last line the selection runs to the line end.
        const double lineHeight = std::abs(block->caretBottom().y() - block->caretTop().y());
        // With the bottom at 100 and a line height of 12, a pointer at y 95 is 5 away, on the last
        // line, and the target goes to the right edge. At y 80 it is 20 away and the target stays
        // at the left edge.
        target.setX(lineHeight > inner.bottom() - q.y() ? inner.right() : inner.left());
    } else if (q.x() > inner.right()) {
        const double lineHeight = std::abs(block->caretBottom().y() - block->caretTop().y());
        // The mirror case, measured from the top: right of the first line the target jumps to the
        // left edge, and lower down it stays at the right edge.
        target.setX(lineHeight > q.y() - inner.top() ? inner.left() : inner.right());
    }
    if (PageItem* page = block->pageItem())
        block->selectToPoint(page->mapFromScene(target));
}

bool EditModeManager::pageDragEvent(PageItem* page, const QPointF& pressPoint, const QPointF& currentPoint)
{
    if (!page)
        return false;
    selectInRect(page, pressPoint, currentPoint);
    return false;
}

void EditModeManager::selectInRect(PageItem* pageItem, const QPointF& from, const QPointF& to)
{
    QGraphicsScene* scene = pageItem->scene();
    if (!scene)
        return;
    const QPointF a = pageItem->mapToScene(from);
    const QPointF b = pageItem->mapToScene(to);
    const QRectF pageRect = pageItem->sceneBoundingRect();
    // A drag that ends outside the page changes nothing, and the selection made so far stays as it
    // was.
    if (!(b.x() >= pageRect.left() && b.x() <= pageRect.right() && b.y() >= pageRect.top() && b.y() <= pageRect.bottom()))
        return;
    QPainterPath path;
    path.addRect(QRectF(a, b).normalized());
    scene->setSelectionArea(path, Qt::ReplaceSelection, Qt::IntersectsItemShape, pageItem->transform());
    bool added = false;
    for (QGraphicsItem* item : scene->selectedItems()) {
        auto* block = dynamic_cast<PageTextBlock*>(item);
        // Blocks already selected as a whole are skipped, so a drag that reports again and again
        // announces only when a new block joins.
        if (!block || block->isCellSelected() || !block->isVisible())
            continue;
        connectPageItem(pageItem, true);
        block->setBlockState(PageTextBlock::kMoveZone);
        // Selecting a block as a whole clears the scene's selection; keep the others marked.
        const auto marked = scene->selectedItems();
        block->setCellSelected(true);
        for (QGraphicsItem* other : marked)
            other->setSelected(true);
        added = true;
    }
    if (added)
        announceDistribute(pageItem);
}

void EditModeManager::onSelectItems(PageItem* pageItem)
{
    if (!pageItem)
        return;
    const QRectF r = pageItem->boundingRect();
    // Selecting everything is a drag across the whole page, from corner to corner, and so follows
    // the same rules.
    selectInRect(pageItem, r.topLeft(), r.bottomRight());
}

void EditModeManager::onDeleteItems(PageItem* pageItem)
{
    pushBlockCommand(pageItem, PageEditParts::BlockCommand::Delete);
}

void EditModeManager::onMoveItems(PageItem* pageItem, float dx, float dy)
{
    pushBlockCommand(pageItem, PageEditParts::BlockCommand::Move, dx, dy);
}

void EditModeManager::pushBlockCommand(PageItem* pageItem, PageEditParts::BlockCommand command, double a, double b)
{
    const auto blocks = pageItem ? pageItem->checkedTextBlocks() : QList<QSharedPointer<PageTextBlock>>();
    const auto& parts = ViewPartFactories::instance().editParts;
    if (blocks.isEmpty() || !parts || !m_controller || !m_controller->undoStack())
        return;
    // The undo stack takes ownership of the command and carries it out at once by calling its
    // redo(), so nothing is applied to the blocks here. A null command means there is nothing to
    // push.
    if (QUndoCommand* made = parts->blockCommand(command, blocks, a, b))
        m_controller->undoStack()->push(made);
}

// ---- adding text ---------------------------------------------------------------------------------

// A page whose content could not be read whole is not edited; the user is told why.
bool EditModeManager::refuseDamagedPage(PageItem* pageItem)
{
    PDFPage* page = pageItem ? pageItem->pdfPage() : nullptr;
    bool damaged = false;
    if (page) {
        // The lock covers only the reading of the flag; the signal below goes out without it, so
        // receivers do not run while the engine is held.
        EngineLock lock;
        IPage* engine = page->enginePage();
        damaged = engine && engine->contentDamaged();
    }
    if (damaged)
        emit editRefused(tr("The content of this page is damaged, so the page cannot be edited."));
    return damaged;
}

QSharedPointer<PageTextBlock> EditModeManager::addTextAt(PageItem* pageItem, const QPoint& viewPoint)
{
    const auto view = documentView();
    PDFPage* page = pageItem ? pageItem->pdfPage() : nullptr;
    if (!view || !page || refuseDamagedPage(pageItem))
        return {};
    if (const auto ga = GaDealer::instance())
        ga->sendEvent(QStringLiteral("Edit"), QStringLiteral("AddText"), QStringLiteral("AddFinish"), false);
    // Recorded so that undoOperateType() finds the page later and either commits its added blocks
    // or clears them.
    appendOnce(m_addedTextPages, pageItem->pageIndex());
    // The click is needed in two systems: in item coordinates to place the caret, and in page
    // coordinates for the engine.
    const QPointF onItem = pageItem->mapFromScene(view->mapToScene(viewPoint));
    const QPointF onPage = page->mapPoint(float(onItem.x()), float(onItem.y()), true);
    const float point[2] = {float(onPage.x()), float(onPage.y())};
    IParagraph* paragraph = nullptr;
    {
        // The layout has to be in place before the paragraph is inserted, and one lock spans both
        // steps so that no other user of the engine comes between them.
        EngineLock lock;
        page->ensureLayout();
        paragraph = page->insertParagraph(point, 6.0f, 8.0f);
    }
    if (!paragraph) {
        emit editRefused(tr("Text cannot be added at this place on the page."));
        return {};
    }
    QSharedPointer<PageTextBlock> block = pageItem->createCellItem(paragraph);
    if (!block)
        return {};
    // An invisible graphics item does not gain the input focus, so showing the block comes before
    // focusing it.
    block->setVisible(true);
    block->setFocus(Qt::OtherFocusReason);
    block->setCaretAtPoint(onItem, true);
    pageItem->appendAddedCellItem(block);
    return block;
}

void EditModeManager::explainUneditableText(PageItem* pageItem, const QPoint& viewPoint)
{
    const auto view = documentView();
    PDFPage* page = pageItem ? pageItem->pdfPage() : nullptr;
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!view || !engine)
        return;
    const QPointF onItem = pageItem->mapFromScene(view->mapToScene(viewPoint));
    const QPointF onPage = page->mapPoint(float(onItem.x()), float(onItem.y()), true);
    int reason = 0;
    {
        EngineLock lock;
        // Only result 1 leads to a tip; for any other the click passes without a message.
        reason = engine->uneditableTextAt(float(onPage.x()), float(onPage.y()));
    }
    if (reason == 1)
        Framework::instance()->showTip(tr("This text is drawn with a Type 3 font and cannot be edited."));
}

bool EditModeManager::pasteAsNewBlock()
{
    const auto view = documentView();
    if (!view || QApplication::clipboard()->text().isEmpty())
        return false;
    const QPoint cursor = view->viewport()->mapFromGlobal(QCursor::pos());
    // An item under the pointer that is not itself a page, such as a text block, leaves page null,
    // and nothing is pasted. Only with no item there at all does the text go to the top left
    // corner of the current page.
    QGraphicsItem* top = view->input()->itemUnderCursor(cursor);
    PageItem* page = dynamic_cast<PageItem*>(top);
    QPoint point = cursor;
    if (!top) {
        page = view->pageItemAt(view->currentPage());
        if (page)
            point = view->mapFromScene(page->mapToScene(QPointF(0, 0)));
    }
    if (!page)
        return false;
    // The point is in viewport coordinates, as addTextAt() expects; the global cursor position was
    // converted above.
    const auto block = addTextAt(page, point);
    if (!block)
        return false;
    block->paste();
    return true;
}

void EditModeManager::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete &&
        (m_operateType == int(EditOperate::Edit) || m_operateType == int(EditOperate::AddText))) {
        PageItem* page = activePageItem();
        if (!page)
            return;
        // Text blocks and images do not exclude each other: in the Edit type one press of Delete
        // handles both, while AddText deals with blocks only.
        if (!page->checkedTextBlocks().isEmpty()) {
            onDeleteItems(page);
            event->accept();
        }
        // With the view focused rather than an image, the page's first selected image asks to
        // delete them all, as its own Delete would.
        const auto images = page->checkedImages();
        if (m_operateType == int(EditOperate::Edit) && !images.isEmpty()) {
            images.first()->requestDelete();
            event->accept();
        }
        return;
    }
    // The modifiers must be Ctrl alone, so Ctrl+Shift+V does not paste a new block.
    if (m_operateType == int(EditOperate::AddText) && event->key() == Qt::Key_V &&
        event->modifiers() == Qt::ControlModifier) {
        if (pasteAsNewBlock())
            event->accept();
        return;
    }
    if (m_operateType == int(EditOperate::AddImage) && event->key() == Qt::Key_Escape) {
        // The picture about to be added is dropped: no page shows its preview any more.
        dropPendingImage();
        const auto view = documentView();
        if (!view)
            return;
        // Previews are hidden on all visible pages, since the pointer may have passed over several
        // of them. The operate type itself stays AddImage.
        const auto [first, last] = view->visiblePageRange();
        for (int i = std::max(first, 0); i <= last; ++i)
            if (PageItem* page = view->pageItemAt(i))
                page->hideImagePreview();
    }
}
