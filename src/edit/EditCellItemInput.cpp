// Text block: keyboard, input method, mouse, context menu, clipboard, formatting requests and what
// the commands read back after an edit.
#include "edit/EditCellItem.h"

#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "edit/OVDEditCommands.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "view/PageItem.h"
#include "widgets/IconSizeProxyStyle.h"

#include "ravelith/IEditing.h"
#include "ravelith/IFontMapper.h"
#include "ravelith/Ravelith.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolTip>
#include <QTransform>
#include <QUndoStack>

namespace {

bool onlyModifier(const QKeyEvent* event, Qt::KeyboardModifier modifier)
{
    return event->modifiers() == modifier;
}

bool isArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

int arrowStep(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return -2;
    case Qt::Key_Down:
        return 2;
    case Qt::Key_Left:
        return -1;
    default:
        return 1;
    }
}

// Text a key would insert: empty for control-only text (Ctrl+Shift+letter gives a C0 control),
// except the tab.
QString insertableText(const QKeyEvent* event)
{
    const QString text = event->text();
    for (const QChar c : text) {
        if (c == u'\t' || c.isPrint())
            return text;
    }
    return {};
}

// Keys without text that move a word processor's caret by lines, pages or to the ends. A block
// has no such moves; while it edits they must not turn or scroll the view away from it either.
bool isInertEditingKey(int key)
{
    return key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

bool isTypedText(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape || (key >= Qt::Key_F1 && key <= Qt::Key_F12))
        return false;
    if (onlyModifier(event, Qt::ControlModifier) || onlyModifier(event, Qt::AltModifier))
        return false;
    return !insertableText(event).isEmpty();
}

QStyle* menuStyle(QStyle* base)
{
    static QStyle* style = nullptr;
    if (!style)
        style = new IconSizeProxyStyle(base, 20);
    return style;
}

} // namespace

// ---- keyboard ------------------------------------------------------------------------------------

bool EditCellItem::isEditingShortcut(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Delete ||
        isArrow(key) || isInertEditingKey(key))
        return true;
    if (onlyModifier(event, Qt::ControlModifier))
        return key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X;
    return isTypedText(event);
}

bool EditCellItem::sceneEvent(QEvent* event)
{
    // Window shortcuts (the status bar's Ctrl+Left/Right among them) must not take the keys a
    // block edits with.
    if (event->type() == QEvent::ShortcutOverride && m_textEditing &&
        isEditingShortcut(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    // The item base would move the focus on Tab; while editing a tab is text.
    if (event->type() == QEvent::KeyPress && m_textEditing && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QGraphicsObject::sceneEvent(event);
}

void EditCellItem::pushCommand(QUndoCommand* command)
{
    if (const auto stack = undoStack())
        stack->push(command);
    else
        delete command;
}

void EditCellItem::moveCaretBy(int step, bool extend)
{
    const int from = caretIndex();
    const int to = m_paragraph ? m_paragraph->moveCaret(from, step) : -1;
    if (extend) {
        m_activeIndex = to;
    } else {
        m_anchorIndex = to;
        m_activeIndex = to;
    }
    m_selectionRects.clear();
    emit caretMoved();
    if (extend) {
        updateSelectionRects();
        update();
    }
}

void EditCellItem::deleteAtCaret()
{
    const int index = caretIndex();
    // The character after the caret, a surrogate pair whole; at the paragraph's end there is none.
    const int next = index >= 0 && m_paragraph ? m_paragraph->moveCaret(index, 1) : -1;
    if (next > index)
        pushCommand(new OVDEdit::TextRemoveCommand(index, next, this));
}

void EditCellItem::keyPressEvent(QKeyEvent* event)
{
    QGraphicsObject::keyPressEvent(event);
    // An idle block that kept the scene's focus (editing ended by a press elsewhere) edits nothing.
    if (!m_textEditing && !m_blockSelected) {
        event->ignore();
        return;
    }
    event->accept();
    const int key = event->key();
    const auto [lower, higher] = selectionRange();
    // Without a caret there is nowhere to edit: no command, and the document stays unchanged.
    const bool caret = caretIndex() >= 0;
    if (key == Qt::Key_Backspace) {
        if (hasSelection())
            pushCommand(new OVDEdit::TextRemoveCommand(lower, higher, this));
        else if (caretIndex() > 0)
            pushCommand(new OVDEdit::TextBackspaceCommand(caretIndex(), this));
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (hasSelection())
            pushCommand(new OVDEdit::TextRemoveCommand(lower, higher, this));
        if (caret)
            pushCommand(new OVDEdit::TextInsertReturnCommand(caretIndex(), this));
    } else if (key == Qt::Key_Delete) {
        if (m_blockSelected) {
            if (const auto hub = signalCenter())
                emit hub->deleteParagraphItems(m_pageItem);
        } else if (hasSelection()) {
            pushCommand(new OVDEdit::TextRemoveCommand(lower, higher, this));
        } else {
            deleteAtCaret();
        }
    } else if (isInertEditingKey(key) && m_textEditing) {
        // Taken, so that the view neither scrolls nor turns the page under the caret.
    } else if (isArrow(key) && onlyModifier(event, Qt::ShiftModifier)) {
        moveCaretBy(arrowStep(key), true);
    } else if (key == Qt::Key_A && onlyModifier(event, Qt::ControlModifier)) {
        selectAll();
        updateSelectionRects();
        update();
    } else if (key == Qt::Key_C && onlyModifier(event, Qt::ControlModifier)) {
        copy();
    } else if (key == Qt::Key_V && onlyModifier(event, Qt::ControlModifier)) {
        paste();
    } else if (key == Qt::Key_X && onlyModifier(event, Qt::ControlModifier)) {
        cut();
    } else if (isArrow(key)) {
        moveCaretBy(arrowStep(key), false);
        update();
    } else if (key == Qt::Key_Escape) {
        setTextEditing(false);
        update();
        event->ignore();
    } else if (!isTypedText(event)) {
        event->ignore();
    } else {
        typeText(insertableText(event));
    }
}

void EditCellItem::showNoRoomTip()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view)
        return;
    const QPoint at = view->viewport()->mapToGlobal(view->mapFromScene(mapToScene(m_caretBottom)));
    QToolTip::showText(at, tr("No room left on this page: the text beneath cannot move down any further."),
                       view->viewport());
}

void EditCellItem::typeText(const QString& text)
{
    if (text.isEmpty() || caretIndex() < 0)
        return;
    if (hasSelection()) {
        const auto [lower, higher] = selectionRange();
        pushCommand(new OVDEdit::TextReplaceCommand(lower, higher, text, this));
    } else {
        // Without a panel to answer, or before it has shown this caret's format (keys typed
        // straight after a click), the text goes on in the format at the caret.
        TextProperty prop = m_panelAnswered ? panelProperty() : TextProperty();
        if (prop.face.isEmpty())
            prop = textPropertyAt(caretIndex());
        pushCommand(new OVDEdit::TextInsertCommand(caretIndex(), text, prop, this));
    }
}

void EditCellItem::inputMethodEvent(QInputMethodEvent* event)
{
    typeText(event->commitString());
    QGraphicsObject::inputMethodEvent(event);
    event->accept();
}

QVariant EditCellItem::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle && m_caretTop != m_caretBottom)
        return QRectF(m_caretTop, m_caretBottom).normalized().adjusted(0, 0, 1, 0);
    return QGraphicsObject::inputMethodQuery(query);
}

// ---- input proxy ---------------------------------------------------------------------------------

void EditCellItem::createInputProxy()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view)
        return;
    auto* proxy = new QTextEdit(view);
    proxy->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    proxy->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    proxy->setContextMenuPolicy(Qt::NoContextMenu);
    proxy->installEventFilter(this);
    proxy->setAttribute(Qt::WA_InputMethodEnabled);
    proxy->setAttribute(Qt::WA_KeyCompression);
    proxy->setAttribute(Qt::WA_TranslucentBackground);
    proxy->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPoint corner = view->mapFromScene(mapToScene(m_contentRect.topLeft()));
    proxy->setGeometry(QRect(view->viewport()->mapTo(view, corner), QSize(1, 1)));
    m_inputProxy = proxy;
    proxy->show();
}

void EditCellItem::deleteInputProxy()
{
    if (!m_inputProxy)
        return;
    QTextEdit* proxy = m_inputProxy;
    m_inputProxy = nullptr;
    proxy->removeEventFilter(this);
    proxy->hide();
    proxy->deleteLater();
}

bool EditCellItem::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_inputProxy || watched != m_inputProxy)
        return QGraphicsObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The proxy would claim Ctrl+Z and the like for itself; only the block's keys stay here.
        if (m_textEditing && isEditingShortcut(static_cast<QKeyEvent*>(event)))
            event->accept();
        else
            event->ignore();
        return true;
    case QEvent::InputMethodQuery: {
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        if ((query->queries() & Qt::ImCursorRectangle) && m_caretTop != m_caretBottom) {
            DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
            if (view) {
                const QRect onView =
                    view->mapFromScene(mapToScene(QRectF(m_caretTop, m_caretBottom).normalized())).boundingRect();
                const QPoint topLeft = m_inputProxy->mapFrom(view, view->viewport()->mapTo(view, onView.topLeft()));
                query->setValue(Qt::ImCursorRectangle, QRect(topLeft, onView.size()));
                query->setValue(Qt::ImEnabled, true);
                query->accept();
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::InputMethod:
        if (scene())
            scene()->sendEvent(this, event);
        return true;
    case QEvent::FocusOut: {
        const QPointF top = m_caretTop;
        const QPointF bottom = m_caretBottom;
        hideCaret();
        m_caretTop = top;
        m_caretBottom = bottom;
        return false;
    }
    case QEvent::FocusIn:
        if (m_textEditing) {
            m_caretVisible = true;
            m_caretTimer.start();
            repaintCaret();
        }
        return false;
    default:
        return false;
    }
}

// ---- mouse ---------------------------------------------------------------------------------------

void EditCellItem::forwardMouse(QGraphicsSceneMouseEvent* event, QEvent::Type type)
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view)
        return;
    const QPoint local = m_pageItem->mapToView(this, event->pos());
    const QPointF global = view->viewport()->mapToGlobal(local);
    QMouseEvent forwarded(type, local, global, event->button(), event->buttons(), event->modifiers(),
                          QPointingDevice::primaryPointingDevice());
    const bool active = m_dragMode != 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        view->input()->itemMousePressEvent(this, active, m_pageItem, &forwarded);
        break;
    case QEvent::MouseButtonDblClick:
        view->input()->itemMouseDoubleClickEvent(this, active, m_pageItem, &forwarded);
        break;
    case QEvent::MouseMove:
        view->input()->itemMouseMoveEvent(this, active, m_pageItem, &forwarded);
        break;
    default:
        view->input()->itemMouseReleaseEvent(this, active, m_pageItem, &forwarded);
        break;
    }
}

void EditCellItem::handlePress(QGraphicsSceneMouseEvent* event)
{
    const QPointF pos = event->pos();
    m_pressed = true;
    m_pressPos = pos;
    m_dragPos = QPointF();
    m_dragMode = 0;
    m_selectionRects.clear();
    m_blockSelected = false;
    m_textEditing = false;
    tellViewTyping();
    for (auto it = m_handleRects.cbegin(); it != m_handleRects.cend(); ++it) {
        if (it.value().contains(pos))
            m_dragMode = std::max(m_dragMode, it.key());
    }
    if (m_dragMode != 0) {
        setCellSelected(true);
    } else if (std::any_of(m_edgeStrips.cbegin(), m_edgeStrips.cend(),
                           [&pos](const QRectF& r) { return r.contains(pos); })) {
        m_dragMode = MoveZone;
        setCellSelected(true);
    } else if (m_contentRect.contains(pos)) {
        m_anchorIndex = charIndexAtItemPoint(mapToParent(pos));
        m_activeIndex = -1;
        emit caretMoved();
        setTextEditing(true);
    }
    update();
}

void EditCellItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mousePressEvent(event);
    event->accept();
    if (event->button() == Qt::RightButton)
        return;
    forwardMouse(event, QEvent::MouseButtonPress);
    handlePress(event);
}

void EditCellItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mousePressEvent(event);
    event->accept();
    if (event->button() == Qt::RightButton)
        return;
    forwardMouse(event, QEvent::MouseButtonDblClick);
    handlePress(event);
}

QRectF EditCellItem::dragRect() const
{
    // The handles sit outside the text: an edge goes as far as the pointer went, it does not
    // jump to where the pointer is.
    const QRectF c = m_contentRect;
    QRectF r = c;
    const QPointF d = m_dragPos - m_pressPos;
    if (m_dragMode == MoveZone)
        return r.translated(d);
    if (m_dragMode == 0 || m_dragMode == RotateKnob)
        return r;
    if (m_dragMode & 1)
        r.setLeft(c.left() + d.x());
    if (m_dragMode & 2)
        r.setTop(c.top() + d.y());
    if (m_dragMode & 4)
        r.setRight(c.right() + d.x());
    if (m_dragMode & 8)
        r.setBottom(c.bottom() + d.y());
    return r;
}

QList<QPointF> EditCellItem::rotatedCorners() const
{
    const QPointF c = m_contentRect.center();
    const qreal angle = QLineF(c, m_dragPos).angleTo(QLineF(c, m_pressPos));
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(angle, Qt::ZAxis);
    t.translate(-c.x(), -c.y());
    return {t.map(m_contentRect.topLeft()), t.map(m_contentRect.topRight()), t.map(m_contentRect.bottomRight()),
            t.map(m_contentRect.bottomLeft())};
}

QList<QLineF> EditCellItem::guideLines() const
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view || !view->scene())
        return {};
    const QRectF s = view->sceneRect();
    // Along the edges being dragged, where they are now.
    const QRectF r = mapRectToScene(dragRect());
    auto cut = [](qreal v) { return qreal(std::trunc(v)); };
    auto vertical = [&](qreal x) { return QLineF(cut(x), cut(s.top()), cut(x), cut(s.bottom())); };
    auto horizontal = [&](qreal y) { return QLineF(cut(s.left()), cut(y), cut(s.right()), cut(y)); };
    if (m_dragMode == MoveZone)
        return {horizontal(r.top()), horizontal(r.bottom()), vertical(r.left()), vertical(r.right())};
    if (m_dragMode == 0 || m_dragMode == RotateKnob)
        return {};
    QList<QLineF> lines;
    if (m_dragMode & 1)
        lines.append(vertical(r.left()));
    if (m_dragMode & 4)
        lines.append(vertical(r.right()));
    if (m_dragMode & 2)
        lines.append(horizontal(r.top()));
    if (m_dragMode & 8)
        lines.append(horizontal(r.bottom()));
    return lines;
}

void EditCellItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mouseMoveEvent(event);
    event->accept();
    forwardMouse(event, QEvent::MouseMove);
    if (event->buttons() & Qt::RightButton)
        return;
    const QPointF onPage = mapToParent(event->pos());
    const QRectF page = m_pageItem ? m_pageItem->boundingRect() : QRectF();
    if (page.contains(onPage)) {
        if (m_dragMode == MoveZone) {
            // The moved content stays on the page.
            const QPointF d = m_pressPos - m_contentRect.topLeft();
            const QRectF allowed =
                page.adjusted(d.x(), d.y(), -(m_contentRect.width() - d.x()), -(m_contentRect.height() - d.y()));
            const QPointF clamped(std::clamp(onPage.x(), allowed.left(), std::max(allowed.left(), allowed.right())),
                                  std::clamp(onPage.y(), allowed.top(), std::max(allowed.top(), allowed.bottom())));
            m_dragPos = mapFromParent(clamped);
        } else {
            m_dragPos = event->pos();
        }
    }
    if (m_pressed) {
        if (m_dragMode == 0) {
            const int index = charIndexAtItemPoint(onPage);
            if (index >= 0) {
                m_activeIndex = index;
                emit caretMoved();
                updateSelectionRects();
            }
        } else if (m_dragMode != RotateKnob) {
            if (DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr)
                view->setDashedFrames(guideLines());
        }
    }
    update();
}

void EditCellItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mouseReleaseEvent(event);
    event->accept();
    forwardMouse(event, QEvent::MouseButtonRelease);
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (view)
        view->setDashedFrames({});
    if (event->button() == Qt::RightButton)
        return;
    const bool moved = m_dragPos != QPointF(0, 0) &&
                       !(qFuzzyCompare(m_dragPos.x(), m_pressPos.x()) && qFuzzyCompare(m_dragPos.y(), m_pressPos.y()));
    PDFPage* page = pdfPage();
    if (m_dragMode != 0 && m_dragMode != RotateKnob && m_blockSelected && moved && page) {
        const QRectF n = dragRect();
        auto toPage = [this, page](const QPointF& p) {
            const QPointF onPage = mapToParent(p);
            return page->mapPoint(float(onPage.x()), float(onPage.y()), true);
        };
        QPointF oldPt = toPage(m_contentRect.topLeft());
        QPointF newPt = toPage(n.topLeft());
        const bool sides = n.left() == m_contentRect.left() && n.right() == m_contentRect.right();
        const double dy = float(newPt.y()) - float(oldPt.y());
        if (m_dragMode == MoveZone || sides) {
            if (const auto hub = signalCenter())
                emit hub->moveParagraphItems(m_pageItem, float(newPt.x()) - float(oldPt.x()), float(dy));
        } else {
            const bool right = n.left() == m_contentRect.left();
            if (right) {
                oldPt = toPage(m_contentRect.bottomRight());
                newPt = toPage(n.bottomRight());
            }
            // The engine takes how far the edge moves out: dragging the left edge right moves it in.
            const float moved = float(newPt.x()) - float(oldPt.x());
            pushCommand(new OVDEdit::ParagraphResizeCommand(right, right ? moved : -moved, dy, this));
        }
        m_selectionRects.clear();
    }
    m_pressed = false;
    m_pressPos = QPointF();
    m_dragPos = QPointF();
    QGraphicsObject::mouseReleaseEvent(event);
    update();
}

void EditCellItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QPointF pos = event->pos();
    if (m_blockSelected || m_textEditing) {
        auto in = [this, &pos](int key) { return m_handleRects.value(key).contains(pos); };
        if (in(3) || in(12))
            setCursor(Qt::SizeFDiagCursor);
        else if (in(6) || in(9))
            setCursor(Qt::SizeBDiagCursor);
        else if (in(2) || in(8))
            setCursor(Qt::SizeVerCursor);
        else if (in(1) || in(4))
            setCursor(Qt::SizeHorCursor);
        else if (in(RotateKnob))
            setCursor(GuiUtil::cursorFromPixmap(QStringLiteral(":/img/common/rotate.svg"), QSize(24, 24)));
        else if (std::any_of(m_edgeStrips.cbegin(), m_edgeStrips.cend(),
                             [&pos](const QRectF& r) { return r.contains(pos); }))
            setCursor(Qt::SizeAllCursor);
        else if (m_contentRect.contains(pos))
            setCursor(Qt::IBeamCursor);
        else
            setCursor(Qt::ArrowCursor);
    } else {
        if (m_contentRect.contains(pos)) {
            setSelected(true);
            setCursor(Qt::IBeamCursor);
        } else {
            if (isSelected())
                setSelected(false);
            setCursor(Qt::ArrowCursor);
        }
        update();
    }
    QGraphicsObject::hoverMoveEvent(event);
}

// ---- context menu and clipboard ------------------------------------------------------------------

void EditCellItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QGraphicsObject::contextMenuEvent(event);
    if (!m_textEditing && !m_blockSelected)
        return;
    event->accept();
    VisibleComponetType shown = VisibleNone;
    const auto hub = signalCenter();
    EditPanelAnswers* panel = hub ? hub->editAnswers().panel() : nullptr;
    if (panel)
        shown = panel->shownComponent();
    if (shown == VisibleTextAndImage)
        return;
    auto menu = QSharedPointer<QMenu>::create();
    menu->setStyle(menuStyle(menu->style()));
    menu->setObjectName(QStringLiteral("TextBoxItemStyle"));
    menu->setMinimumWidth(136);
    const bool text = !m_blockSelected && !m_selectionRects.isEmpty();
    auto add = [&menu](const QString& label, const char* icon, QKeySequence::StandardKey key, bool enabled) {
        QAction* action = menu->addAction(GuiUtil::icon(QString::fromLatin1(icon)), label);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        return action;
    };
    QAction* cutAction = add(tr("Cut"), ":/img/common/cut.svg", QKeySequence::Cut, text);
    QAction* copyAction = add(tr("Copy"), ":/img/common/copy.svg", QKeySequence::Copy, text);
    QAction* pasteAction = add(tr("Paste"), ":/img/common/paste.svg", QKeySequence::Paste,
                               !m_blockSelected && !QApplication::clipboard()->text().isEmpty());
    QAction* deleteAction = add(tr("Delete"), ":/img/common/delete.svg", QKeySequence::Delete,
                                m_blockSelected || !m_selectionRects.isEmpty());
    QAction* selectAllAction = add(tr("Select All"), ":/img/common/selectAll.svg", QKeySequence::SelectAll, true);
    // The panel's submenus live until the menu has run: a submenu that dies takes its entry along.
    QSharedPointer<QMenu> align;
    QSharedPointer<QMenu> distribute;
    if (m_blockSelected) {
        menu->addSeparator();
        align = QSharedPointer<QMenu>::create(tr("Alignment"));
        distribute = QSharedPointer<QMenu>::create(tr("Distribute"));
        if (panel) {
            if (auto made = panel->alignMenu())
                align = made;
            if (auto made = panel->distributeMenu())
                distribute = made;
        }
        if (align) {
            QAction* a = menu->addMenu(align.data());
            a->setText(tr("Alignment"));
            a->setIcon(GuiUtil::icon(QStringLiteral(":/img/DocumentManager/EditMode/objLeftAlign.png")));
        }
        if (distribute) {
            QAction* a = menu->addMenu(distribute.data());
            a->setText(tr("Distribute"));
            a->setIcon(GuiUtil::icon(QStringLiteral(":/img/DocumentManager/EditMode/averageHSpace.png")));
        }
        menu->addSeparator();
    }
    const QWeakPointer<bool> alive = life();
    QAction* chosen = menu->exec(event->screenPos());
    // Page messages while the menu ran may have destroyed this block.
    if (!alive.toStrongRef() || !chosen)
        return;
    if (chosen == cutAction)
        cut();
    else if (chosen == copyAction)
        copy();
    else if (chosen == pasteAction)
        paste();
    else if (chosen == deleteAction)
        deleteFromMenu();
    else if (chosen == selectAllAction)
        selectAllFromMenu();
}

void EditCellItem::copy()
{
    if (!hasSelection() || !m_paragraph)
        return;
    const auto [lower, higher] = selectionRange();
    const std::u16string text = m_paragraph->text(lower, higher);
    QApplication::clipboard()->setText(QString::fromUtf16(text.data(), qsizetype(text.size())), QClipboard::Clipboard);
}

void EditCellItem::cut()
{
    copy();
    if (!hasSelection())
        return;
    const auto [lower, higher] = selectionRange();
    pushCommand(new OVDEdit::TextRemoveCommand(lower, higher, this));
}

void EditCellItem::paste()
{
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty())
        return;
    typeText(text);
}

void EditCellItem::deleteFromMenu()
{
    if (m_blockSelected) {
        if (const auto hub = signalCenter())
            emit hub->deleteParagraphItems(m_pageItem);
    } else if (hasSelection()) {
        const auto [lower, higher] = selectionRange();
        pushCommand(new OVDEdit::TextRemoveCommand(lower, higher, this));
    }
}

void EditCellItem::selectAllFromMenu()
{
    if (m_blockSelected) {
        if (const auto hub = signalCenter())
            emit hub->selectParagraphItems(m_pageItem);
        return;
    }
    m_anchorIndex = 0;
    m_activeIndex = lastCharIndex();
    emit caretMoved();
    updateSelectionRects();
    update();
}

// ---- formatting requests -------------------------------------------------------------------------

void EditCellItem::connectEditSignals(bool on)
{
    const auto hub = signalCenter();
    if (!hub)
        return;
    SignalCenter* h = hub.data();
    if (!on) {
        disconnect(h, &SignalCenter::editFontSizeChange, this, nullptr);
        disconnect(h, &SignalCenter::editFontChange, this, nullptr);
        disconnect(h, &SignalCenter::editColorChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextBoldChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextItalicChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextUnderlineChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextStrikeoutChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextSuperScriptChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextSubScriptChange, this, nullptr);
        disconnect(h, &SignalCenter::editTextAlignChange, this, nullptr);
        return;
    }
    const auto unique = Qt::UniqueConnection;
    connect(h, &SignalCenter::editFontSizeChange, this, &EditCellItem::onEditFontSizeChange, unique);
    connect(h, &SignalCenter::editFontChange, this, &EditCellItem::onEditFontChange, unique);
    connect(h, &SignalCenter::editColorChange, this, &EditCellItem::onEditColorChange, unique);
    connect(h, &SignalCenter::editTextBoldChange, this, &EditCellItem::onEditTextBoldChange, unique);
    connect(h, &SignalCenter::editTextItalicChange, this, &EditCellItem::onEditTextItalicChange, unique);
    connect(h, &SignalCenter::editTextUnderlineChange, this, &EditCellItem::onEditTextUnderlineChange, unique);
    connect(h, &SignalCenter::editTextStrikeoutChange, this, &EditCellItem::onEditTextStrikeoutChange, unique);
    connect(h, &SignalCenter::editTextSuperScriptChange, this, &EditCellItem::onEditTextSuperScriptChange, unique);
    connect(h, &SignalCenter::editTextSubScriptChange, this, &EditCellItem::onEditTextSubScriptChange, unique);
    connect(h, &SignalCenter::editTextAlignChange, this, &EditCellItem::onEditTextAlignChange, unique);
}

#define OVD_FORMAT_SLOT(Slot, Command)                                                                                 \
    void EditCellItem::Slot()                                                                                          \
    {                                                                                                                  \
        if (hasSelection()) {                                                                                          \
            const auto [lower, higher] = selectionRange();                                                             \
            pushCommand(new OVDEdit::Command(lower, higher, this));                                                    \
        }                                                                                                              \
        focusTextEdit();                                                                                               \
    }

OVD_FORMAT_SLOT(onEditTextBoldChange, SetTextBoldCommand)
OVD_FORMAT_SLOT(onEditTextItalicChange, SetTextItalicCommand)
OVD_FORMAT_SLOT(onEditTextUnderlineChange, SetTextUnderlineCommand)
OVD_FORMAT_SLOT(onEditTextStrikeoutChange, SetTextStrikeoutCommand)
#undef OVD_FORMAT_SLOT

void EditCellItem::onEditFontSizeChange(float fontsize)
{
    if (hasSelection()) {
        const auto [lower, higher] = selectionRange();
        pushCommand(new OVDEdit::SetFontSizeCommand(lower, higher, fontsize, this));
    }
    focusTextEdit();
}

void EditCellItem::onEditFontChange(QString fontFace)
{
    if (hasSelection()) {
        const auto [lower, higher] = selectionRange();
        IFontMapper* mapper = OVD_GetFontMapper();
        const int id = mapper ? mapper->findFace(fontFace.toUtf8().constData(), -1) : -1;
        pushCommand(new OVDEdit::SetFontCommand(lower, higher, id, this));
    }
    focusTextEdit();
}

void EditCellItem::onEditColorChange(uint color)
{
    if (hasSelection()) {
        const auto [lower, higher] = selectionRange();
        pushCommand(new OVDEdit::SetFontColorCommand(lower, higher, color, this));
    }
    focusTextEdit();
}

void EditCellItem::onEditTextSuperScriptChange()
{
    if (hasSelection() && m_paragraph) {
        const auto [lower, higher] = selectionRange();
        if (m_paragraph->isSuperscriptAt(m_activeIndex))
            pushCommand(new OVDEdit::SetTextNoScriptCommand(lower, higher, this));
        else
            pushCommand(new OVDEdit::SetTextSuperScriptCommand(lower, higher, this));
    }
    focusTextEdit();
}

void EditCellItem::onEditTextSubScriptChange()
{
    if (hasSelection() && m_paragraph) {
        const auto [lower, higher] = selectionRange();
        if (m_paragraph->isSubscriptAt(m_activeIndex))
            pushCommand(new OVDEdit::SetTextNoScriptCommand(lower, higher, this));
        else
            pushCommand(new OVDEdit::SetTextSubScriptCommand(lower, higher, this));
    }
    focusTextEdit();
}

void EditCellItem::onEditTextAlignChange(int align)
{
    const auto [lower, higher] = selectionRange();
    pushCommand(new OVDEdit::SetTextAlignCommand(lower, higher, align, this));
    focusTextEdit();
}

// ---- after an edit -------------------------------------------------------------------------------

int EditCellItem::caretAfterEdit() const
{
    return m_paragraph ? m_paragraph->caretAfterEdit() : -1;
}

void EditCellItem::selectionAfterEdit(int& start, int& end) const
{
    start = -1;
    end = -1;
    if (m_paragraph)
        m_paragraph->selectionAfterEdit(start, end);
}
