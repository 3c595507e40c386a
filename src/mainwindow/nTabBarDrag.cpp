// The tab strip's side of dragging a tab out of its window and of receiving one.
#include "mainwindow/nTabBar.h"

#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QWindow>

namespace {
const char* const kFlagKey = "NTABDRAGFLAG";

nTabBar::DragRunner& dragRunner()
{
    static nTabBar::DragRunner runner;
    return runner;
}

// The drag this process runs now: a drop event that carries its data comes from its strip even
// where the platform reports no source.
QPointer<nTabBar>& activeDragSource()
{
    static QPointer<nTabBar> source;
    return source;
}
// Compared by address only, never read through: outside a running drag the data may already be
// deleted, and this is null.
const QMimeData*& activeDragData()
{
    static const QMimeData* data = nullptr;
    return data;
}

// makeDragData() stores the flag with its own name as the value, so a non-empty value is enough to
// tell a tab from other dragged content.
bool isTabDrag(const QMimeData* data)
{
    return data && !data->data(kFlagKey).isEmpty();
}
} // namespace

void nTabBar::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

// Gives the strip the tab left, or null. A tab pulled out of another process carries the flag but
// has no source object here, so the handlers below ignore it: they need the live strip to fetch
// the page.
nTabBar* nTabBar::dragSourceOf(const QDropEvent* event)
{
    if (auto* strip = qobject_cast<nTabBar*>(event->source()))
        return strip;
    if (activeDragSource() && event->mimeData() == activeDragData())
        return activeDragSource();
    return nullptr;
}

QMimeData* nTabBar::makeDragData(nTabButton* tab) const
{
    auto* data = new QMimeData;
    data->setText(tab->tip());
    data->setData(kFlagKey, QByteArray(kFlagKey));
    data->setData("TITLE", tab->title().toUtf8());
    data->setData("hotSpot_x", QByteArray::number(m_hotSpot.x()));
    data->setData("hotSpot_y", QByteArray::number(m_hotSpot.y()));
    data->setData("PageId", QByteArray::number(tab->pageId()));
    return data;
}

// A 15 % thumbnail of the dragged page at 70 % opacity with rounded corners.
QPixmap nTabBar::makeDragPicture() const
{
    QWidget* page = m_tabWidget->page(m_pressedTab->pageId());
    if (!page)
        return {};
    // Sizes are in device pixels: a 1000x800 page at ratio 2 gives 2000x1600, and 15 % of that is
    // 300x240. The painter on the image works in logical pixels, so its scale stays 0.15 at any
    // ratio.
    const qreal ratio = window()->devicePixelRatioF();
    const QSize full(qRound(page->width() * ratio), qRound(page->height() * ratio));
    const QSize small(qRound(full.width() * 0.15), qRound(full.height() * 0.15));
    if (small.isEmpty())
        return {};
    QPixmap mask(small);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRect(QPoint(0, 0), small), 4, 4, Qt::AbsoluteSize);
    }
    QPixmap image(small);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setOpacity(0.7);
        painter.scale(0.15, 0.15);
        page->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    image.setMask(mask.mask());
    return image;
}

// Returns only when the drop is over. The drag loop handles other events meanwhile, so strip, tab
// and page are held by guards, and the id, title and tip are copied beforehand.
void nTabBar::OnDragOut()
{
    if (!m_pressedTab || m_draggingOut)
        return;
    QPointer<nTabBar> self(this);
    QPointer<nTabButton> tab(m_pressedTab);
    const int pageId = tab->pageId();
    const QString title = tab->title();
    const QString tip = tab->tip();
    // Held by a guard across the drag: its window may close while the drag loop runs.
    QPointer<QWidget> page(m_tabWidget->page(pageId));

    auto* drag = new QDrag(this);
    QMimeData* data = makeDragData(tab);
    drag->setMimeData(data);
    drag->setPixmap(makeDragPicture());
    drag->setHotSpot(QPoint(m_hotSpot.x(), 0));
    // A drop that no target accepts still opens a new window, so it gets the copy cursor instead
    // of a forbidden sign.
    drag->setDragCursor(drag->dragCursor(Qt::CopyAction), Qt::IgnoreAction);

    // The held tab is not in m_tabs, so its slot names the tab after it. Past the end the last one
    // is taken: with three tabs left and slot 3, qMin(3, 2) picks index 2.
    if (tab->isChecked() && !m_tabs.isEmpty())
        OnItemClicked(m_tabs.at(qMin(slotIndex(), m_tabs.size() - 1))->pageId());
    tab->hide();
    m_draggingOut = true;
    relayout(false);

    activeDragSource() = this;
    activeDragData() = data;
    const Qt::DropAction action =
        dragRunner() ? dragRunner()(drag) : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // Cleared before the guard check: both are process-wide and must not outlast the drag, even if
    // the strip is gone.
    activeDragData() = nullptr;
    activeDragSource() = nullptr;
    if (!self)
        return;
    drag->deleteLater();
    if (!tab)
        return;
    m_draggingOut = false;
    m_reordering = false;
    m_pressedTab = nullptr;

    if (action == Qt::MoveAction) {
        // Dropped back on this strip: the tab returns to the slot under the cursor.
        insertButton(slotIndex(), tab);
        OnItemClicked(pageId);
        tab->show();
        relayout(false);
        return;
    }
    // Deleted later because the tab's own mouseMoveEvent() may still be on the call stack.
    tab->deleteLater();
    // A copy counts as a drop on another strip, whose dropEvent() has already put the page into
    // its own stack, so only the tab is left to clear. A page destroyed during the drag ends the
    // same way.
    if (action == Qt::CopyAction || !page)
        m_tabWidget->detachMovedPage(pageId);
    else
        m_tabWidget->dragToNewWindow(pageId, title, tip);
}

void nTabBar::dragEnterEvent(QDragEnterEvent* event)
{
    nTabBar* source = isTabDrag(event->mimeData()) ? dragSourceOf(event) : nullptr;
    if (!source) {
        event->ignore();
        return;
    }
    if (source == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    m_hotSpot = QPoint(event->mimeData()->data("hotSpot_x").toInt(), event->mimeData()->data("hotSpot_y").toInt());
    event->acceptProposedAction();
}

void nTabBar::dragMoveEvent(QDragMoveEvent* event)
{
    nTabBar* source = isTabDrag(event->mimeData()) ? dragSourceOf(event) : nullptr;
    if (!source) {
        event->ignore();
        return;
    }
    // The gap goes by the tab's left edge, not the cursor: holder x 330 with a grab point of 30
    // gives 300.
    openGapAt(toHolderX(qRound(event->position().x())) - m_hotSpot.x());
    if (source == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void nTabBar::dragLeaveEvent(QDragLeaveEvent* event)
{
    relayout(false);
    event->accept();
}

void nTabBar::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    nTabBar* source = isTabDrag(data) ? dragSourceOf(event) : nullptr;
    if (!source) {
        event->ignore();
        return;
    }
    // Nothing is moved here; OnDragOut() puts the tab back once the drag loop returns.
    if (source == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    bool ok = false;
    // Checked through ok because unreadable text converts to 0, which is a valid page id.
    const int sourceId = data->data("PageId").toInt(&ok);
    QWidget* page = ok ? source->tabWidget()->page(sourceId) : nullptr;
    if (!page) {
        event->ignore();
        return;
    }
    // The new tab is taken from the end of the strip and moved to the drop position. Adding it may
    // change m_gapPos, so the value is saved first and put back before slotIndex() is asked.
    const int gap = m_gapPos;
    m_tabWidget->addTab(page, QString::fromUtf8(data->data("TITLE")), data->text());
    if (!m_tabs.isEmpty()) {
        nTabButton* added = m_tabs.last();
        removeButton(added);
        m_gapPos = gap;
        insertButton(slotIndex(), added);
        relayout(false);
    }
    event->acceptProposedAction();
}
