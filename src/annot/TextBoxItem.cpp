/*
 * Lets the user edit the text of a text box annotation in place on the page. Mouse, key, input
 * method and style panel events become TextBox commands, whose constructors call back into the
 * paragraph operations here. The state is a pair of character indexes, m_anchor and m_movingEnd,
 * where -1 means unset; caretMoved makes the caret line and the panel follow them. A double click
 * starts the editing, and Escape or loss of focus ends it through leaveEditing. The annotation and
 * its paragraph belong to the engine and are looked up for each operation, so either can be null.
 */
#include "annot/TextBoxItem.h"

#include "annot/AnnotCommands.h"
#include "annot/AnnotModeManager.h"
#include "annot/TextBoxCommands.h"
#include "annot/TextStyleWidget.h"
#include "app/Framework.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFBase.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/IconSizeProxyStyle.h"

#include <ravelith/Ravelith.h>

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFocusEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QUndoStack>

#include <cmath>

namespace {

DocBusinessController* controllerOf(const PageItem* page)
{
    DocumentView* view = page ? page->view() : nullptr;
    return view ? view->controller().data() : nullptr;
}

// One style object is shared by all the menus and lives until the program ends. QWidget::setStyle
// does not take ownership, so a menu's destruction leaves it alone.
IconSizeProxyStyle* menuStyle()
{
    static IconSizeProxyStyle* style = new IconSizeProxyStyle(nullptr, 20);
    return style;
}

} // namespace

TextBoxItem::TextBoxItem(PageItem* parent) : AnnotBoxItem(parent)
{
    m_caretTimer.setInterval(500);
    // Without this flag the scene does not deliver input method events to the item, and composed
    // text would not arrive.
    setFlag(ItemAcceptsInputMethod, true);
    m_panel = new TextStyleWidget;
    m_proxy = new QGraphicsProxyWidget(this);
    // The proxy takes ownership of the panel and is itself a child of this item, so both go with
    // the item, and both are hidden with it.
    m_proxy->setWidget(m_panel);
    // Clicking the panel keeps the box focused.
    m_proxy->setFocusProxy(this);
    connect(&m_caretTimer, &QTimer::timeout, this, &TextBoxItem::onUpdateCaret);
    connect(this, &TextBoxItem::caretMoved, this, &TextBoxItem::onCaretMoved);
    if (DocBusinessController* controller = controllerOf(parent); controller && controller->signalCenter()) {
        SignalCenter* signals_ = controller->signalCenter().data();
        connect(signals_, &SignalCenter::scaleChanged, this, &TextBoxItem::onScaleChanged);
        connect(signals_, &SignalCenter::ScrollBarValueChanged, this, &TextBoxItem::onScrollBarValueChanged);
        connect(signals_, &SignalCenter::focusOut, this, [this] {
            if (!isSelected())
                return;
            // The signal is not a Qt focus event, so one is made up to go through the same path as
            // a real loss of focus. Boxes that are not selected ignore it.
            QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
            focusOutEvent(&event);
        });
    }
    // The frame signals stay connected for the item's whole life. The text signals are connected
    // by connectTextStyle when editing starts.
    connect(m_panel, &TextStyleWidget::toBorderWidthChanged, this, &TextBoxItem::onBorderWidthChanged);
    connect(m_panel, &TextStyleWidget::toBorderStyleChanged, this, &TextBoxItem::onBorderStyleChanged);
    connect(m_panel, &TextStyleWidget::toBorderColorChanged, this, &TextBoxItem::onBorderColorChanged);
    connect(m_panel, &TextStyleWidget::toBackColorChanged, this, &TextBoxItem::onBackColorChanged);
    connect(m_panel, &TextStyleWidget::toOpacityChanged, this, &TextBoxItem::onOpacityChanged);
}

TextBoxItem::~TextBoxItem() = default;

// The page index is refreshed on the way out, because undo commands find the item again by page
// index and handle.
QSharedPointer<ovd::AnnotData> TextBoxItem::annotData()
{
    if (m_record && m_pageItem)
        m_record->pageIndex = m_pageItem->pageIndex();
    return m_record;
}

// Takes over a record and lays the item out from it. A record of another type is refused and the
// old one stays. Once the engine has a paragraph, caret, size and panel are read from there, so
// this also serves as a reload, as in setTextSize.
void TextBoxItem::setAnnotData(QSharedPointer<ovd::AnnotData> record)
{
    auto box = record.dynamicCast<ovd::TextBoxData>();
    if (!box) {
        qWarning() << "TextBox Annot type is error!";
        return;
    }
    m_record = box;
    m_panel->setFrameStyle(box);
    setContentSize(box->rect.size());
    setContentTopLeft(box->rect.topLeft());
    // A record without a handle is not in the engine yet. It has to be created before the lines
    // below, which look the annotation up by its handle.
    if (!box->handle)
        pushCreate();
    EngineLock locker;
    if (!paragraph())
        return;
    const auto line = caretLine(caretAfterEdit());
    m_caretTop = line.first;
    m_caretBottom = line.second;
    fitToEngine();
    m_panel->setTextProperty(textPropertyAt(0));
}

// ---- engine side ------------------------------------------------------------------------------

IAnnot* TextBoxItem::engineAnnot() const
{
    if (!m_record || !m_record->handle || !m_pageItem)
        return nullptr;
    // The record's own page is preferred here, and the page item's engine page is the fallback.
    IPage* page = m_record->page ? m_record->page : m_pageItem->enginePage();
    IAnnotManager* annots = page ? page->annotManager() : nullptr;
    return annots ? annots->byHandle(m_record->handle) : nullptr;
}

IParagraph* TextBoxItem::paragraph() const
{
    IAnnot* annot = engineAnnot();
    return annot ? annot->paragraph() : nullptr;
}

// False means that there is no annotation to refresh; TextBoxCommand::apply then leaves the
// selection as it was.
bool TextBoxItem::refreshAppearance()
{
    IAnnot* annot = engineAnnot();
    if (!annot)
        return false;
    annot->updateAppearance();
    annot->updateFreeTextAppearance();
    return true;
}

int TextBoxItem::caretAfterEdit() const
{
    IParagraph* p = paragraph();
    return p ? p->caretAfterEdit() : -1;
}

void TextBoxItem::selectionAfterEdit(int& start, int& end) const
{
    // Both stay -1 without a paragraph, which setSelection treats as no caret and no range.
    start = end = -1;
    if (IParagraph* p = paragraph())
        p->selectionAfterEdit(start, end);
}

// A moving end of -1 gives a plain caret. caretMoved is emitted after both indexes are set, since
// onCaretMoved reads the new position from them.
void TextBoxItem::setSelection(int anchor, int movingEnd)
{
    m_anchor = anchor;
    m_movingEnd = movingEnd;
    emit caretMoved();
    refreshSelectionRects();
    update();
}

// Does nothing for empty text, a missing paragraph or a negative position, and the undo record
// then stays empty. The size, colour and style flags come from property, but the font is chosen
// for this very text and may be null.
void TextBoxItem::insertText(int position, const QString& text, const TextProperty& property, IParaUndoItem* rec)
{
    IParagraph* p = paragraph();
    if (text.isEmpty() || !p || position < 0)
        return;
    DocBusinessController* controller = controllerOf(m_pageItem);
    IDocument* document = controller && controller->document() ? controller->document()->engineDocument() : nullptr;
    const auto base = PDFBase::instance();
    IFont* font = base && document ? base->fontForText(document, p, text, position, property.face) : nullptr;
    PDSDK_FloatQuad before{};
    p->bounds(before);
    p->insertText(position, font, property.size, property.fontColor, text.toUtf8().constData(), property.style,
                  property.decoration, property.script, rec);
    // The reference obtained from fontForText is given back once the insertion has used it.
    if (font)
        font->release();
    PDSDK_FloatQuad after{};
    p->bounds(after);
    qDebug() << "before insert text y:" << before.p[0].y << before.p[2].y;
    qDebug() << "after insert text y:" << after.p[0].y << after.p[2].y;
    qDebug() << "insertText caret/fontSize/text/color:" << position << property.size << text
             << QString::number(property.fontColor, 16);
}

void TextBoxItem::insertReturn(int position, IParaUndoItem* rec)
{
    if (IParagraph* p = paragraph(); p && position >= 0)
        p->insertReturn(position, rec);
}

void TextBoxItem::removeText(int start, int end, IParaUndoItem* rec)
{
    // A missing end falls back to the start, so (4, -1) reaches the engine as (4, 4). Ranges count
    // the last character in.
    if (IParagraph* p = paragraph(); p && start >= 0)
        p->removeText(start, end < 0 ? start : end, rec);
}

void TextBoxItem::backspace(int position, IParaUndoItem* rec)
{
    if (IParagraph* p = paragraph(); p && position >= 0)
        p->backspace(position, rec);
}

// Forms the whole body of a range operation: it declares p, returns without a paragraph or with a
// negative index, and then makes the call. A caret that is not set, (-1, -1), therefore changes
// nothing.
#define ORV_RANGE_OP(call)                                                                                             \
    IParagraph* p = paragraph();                                                                                       \
    if (!p || start < 0 || end < 0)                                                                                    \
        return;                                                                                                        \
    p->call

void TextBoxItem::setTextColor(int start, int end, uint colour, IParaUndoItem* rec) { ORV_RANGE_OP(setColor(start, end, colour, rec)); }
void TextBoxItem::setTextFont(int start, int end, int fontId, IParaUndoItem* rec) { ORV_RANGE_OP(setFont(start, end, fontId, rec)); }
void TextBoxItem::setTextBold(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setBold(start, end, rec)); }
void TextBoxItem::setTextItalic(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setItalic(start, end, rec)); }
void TextBoxItem::setTextUnderline(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setUnderline(start, end, rec)); }
void TextBoxItem::setTextStrikeout(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setStrikeout(start, end, rec)); }
// The script codes are 0 for none, 1 for superscript and 2 for subscript, the same as
// textPropertyAt reports.
void TextBoxItem::setTextNoScript(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setScript(start, end, 0, rec)); }
void TextBoxItem::setTextSuperScript(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setScript(start, end, 1, rec)); }
void TextBoxItem::setTextSubScript(int start, int end, IParaUndoItem* rec) { ORV_RANGE_OP(setScript(start, end, 2, rec)); }

#undef ORV_RANGE_OP

void TextBoxItem::setTextSize(int start, int end, float size, IParaUndoItem* rec)
{
    IParagraph* p = paragraph();
    IAnnot* annot = engineAnnot();
    if (!p || !annot || start < 0 || end < 0 || !p->fontAt(start))
        return;
    p->setFontSize(start, end, size, rec);
    // Both rectangles are read around the appearance update, because that is the step in which the
    // engine fits the box to the resized text.
    PDSDK_FloatBox before{};
    annot->rect(before);
    annot->updateAppearance();
    annot->updateFreeTextAppearance();
    PDSDK_FloatBox after{};
    annot->rect(after);
    // A top left corner that stays put means growth shows at the right and bottom edges. The
    // tolerance keeps rounding noise from causing a reload.
    if (std::abs(after.bottom - before.bottom) > 1e-6 || std::abs(after.right - before.right) > 1e-6) {
        m_record->rect = pdfRectToView(m_pageItem->enginePage(), {after.left, after.bottom, after.right, after.top},
                                       m_pageItem->boundingRect());
        // Reloads the item from the changed rectangle. The handle is set at this point, so no
        // second creation is pushed.
        setAnnotData(m_record);
    }
}

void TextBoxItem::setTextAlign(int position, int alignment, IParaUndoItem* rec)
{
    IParagraph* p = paragraph();
    if (!p || position < 0)
        return;
    // Alignment applies from the position to the end of its line, not to the selected range.
    p->setAlignment(position, p->lineEndAt(position), alignment, rec);
}

// ---- queries ----------------------------------------------------------------------------------

QPointF TextBoxItem::fromPdf(float x, float y) const
{
    // Goes from PDF coordinates to page item coordinates and then to this item's own. The false
    // selects that direction; charIndexAt passes true for the way back.
    PDFPage* page = m_pageItem ? m_pageItem->pdfPage() : nullptr;
    return mapFromParent(page ? page->mapPoint(x, y, false) : QPointF(x, y));
}

// Expects a point in the page item's coordinates, so the mouse handlers convert with mapToParent
// first. Returns -1 without a paragraph or page.
int TextBoxItem::charIndexAt(const QPointF& pagePoint) const
{
    EngineLock locker;
    IParagraph* p = paragraph();
    PDFPage* page = m_pageItem ? m_pageItem->pdfPage() : nullptr;
    if (!p || !page)
        return -1;
    const QPointF pdf = page->mapPoint(float(pagePoint.x()), float(pagePoint.y()), true);
    int index = p->charIndexAt(float(pdf.x()), float(pdf.y()));
    // Inside the box but away from the text: the nearest end of it.
    if (index < 0) {
        PDSDK_FloatQuad frame{};
        // PDF y grows upward. A point higher than the frame's third corner gets the first
        // character, any other the last one, which is 11 in a text of 12.
        if (p->bounds(frame))
            index = pdf.y() > frame.p[2].y ? 0 : p->charCount() - 1;
    }
    return index;
}

QPair<QPointF, QPointF> TextBoxItem::caretLine(int index) const
{
    EngineLock locker;
    IParagraph* p = paragraph();
    PDSDK_FloatPoint top{}, bottom{};
    // A negative index borrows the line of position 0. If the engine has no line to give, the
    // result is a pair of zero points.
    if (!p || !p->caretLine(index < 0 ? 0 : index, top, bottom))
        return {};
    // With no character to take the height from, the panel's font size is used: a bottom at 700
    // and size 12 put the top at 712.
    if (index < 0)
        top.y = bottom.y + m_panel->textProperty().size;
    return {fromPdf(top.x, top.y), fromPdf(bottom.x, bottom.y)};
}

QList<QRectF> TextBoxItem::selectionRects() const
{
    QList<QRectF> rects;
    if (m_anchor < 0 || m_movingEnd < 0)
        return rects;
    EngineLock locker;
    IParagraph* p = paragraph();
    PDFPage* page = m_pageItem ? m_pageItem->pdfPage() : nullptr;
    if (!p || !page)
        return rects;
    // The anchor may lie behind the moving end after a backward drag, so the two are sorted for
    // the engine.
    const int n = p->selectionRectCount(qMin(m_anchor, m_movingEnd), qMax(m_anchor, m_movingEnd));
    for (int i = 0; i < n; ++i) {
        PDSDK_FloatQuad q{};
        if (!p->selectionRect(i, q))
            continue;
        QPolygonF polygon;
        for (const auto& point : q.p)
            polygon << fromPdf(point.x, point.y);
        // The corners are mapped one by one and then enclosed, so text at an angle gets an upright
        // rectangle around it.
        rects << polygon.boundingRect();
    }
    return rects;
}

// Collects the style of one character for the panel. A negative index or a missing paragraph gives
// a default TextProperty.
TextProperty TextBoxItem::textPropertyAt(int index) const
{
    TextProperty t;
    EngineLock locker;
    IParagraph* p = paragraph();
    if (!p || index < 0)
        return t;
    if (IFont* font = p->fontAt(index))
        t.face = QString::fromStdString(font->faceName());
    t.size = p->fontSizeAt(index);
    t.fontColor = p->colorAt(index);
    t.style = (p->isBoldAt(index) ? TextProperty::Bold : 0) | (p->isItalicAt(index) ? TextProperty::Italic : 0);
    t.decoration = (p->isUnderlineAt(index) ? TextProperty::Underline : 0) |
                   (p->isStrikeoutAt(index) ? TextProperty::Strikeout : 0);
    t.script = p->isSuperscriptAt(index) ? 1 : p->isSubscriptAt(index) ? 2 : 0;
    t.alignment = p->alignmentAt(index);
    p->extraAt(index, t.extra1, t.extra2);
    return t;
}

void TextBoxItem::moveCaret(int direction)
{
    EngineLock locker;
    // Just the moving end is written. The anchor keeps its place, which lets the Shift branch of
    // the key handler mark a range starting there.
    if (IParagraph* p = paragraph())
        m_movingEnd = p->moveCaret(caretPosition(), direction);
    emit caretMoved();
}

void TextBoxItem::selectAll()
{
    EngineLock locker;
    IParagraph* p = paragraph();
    m_anchor = 0;
    // The end index is the last character itself: 12 characters give 0 to 11. Callers refresh the
    // selection rectangles themselves.
    m_movingEnd = p ? p->charCount() - 1 : 0;
    emit caretMoved();
}

// Gives the range in ascending order for the commands: anchor 9 and moving end 4 become (4, 9). A
// plain caret at 5 becomes (5, 5), and with nothing set the result is (-1, -1).
QPair<int, int> TextBoxItem::commandRange() const
{
    if (m_movingEnd < 0)
        return {m_anchor, m_anchor};
    if (m_anchor < 0)
        return {m_movingEnd, m_movingEnd};
    return {qMin(m_anchor, m_movingEnd), qMax(m_anchor, m_movingEnd)};
}

// Takes ownership of the command. Its constructor has already changed the text, so without an undo
// stack the edit stays and just the way back is lost.
void TextBoxItem::push(UndoCommand* command)
{
    if (const auto stack = undoStack())
        stack->push(command);
    else
        delete command;
}

void TextBoxItem::copySelection()
{
    if (!hasSelection())
        return;
    EngineLock locker;
    if (IParagraph* p = paragraph())
        QApplication::clipboard()->setText(
            QString::fromStdU16String(p->text(qMin(m_anchor, m_movingEnd), qMax(m_anchor, m_movingEnd))));
}

void TextBoxItem::cutSelection()
{
    copySelection();
    const auto range = commandRange();
    push(new TextBox::TextRemoveCommand(range.first, range.second, this));
}

// Harmless without a selection, so callers need not test for one first.
void TextBoxItem::deleteSelection()
{
    if (!hasSelection())
        return;
    const auto range = commandRange();
    push(new TextBox::TextRemoveCommand(range.first, range.second, this));
}

void TextBoxItem::paste()
{
    deleteSelection();
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    deleteSelection();
    TextProperty property;
    // Pasted text takes its style from the edit panel behind the signal center, or the defaults if
    // there is none. Typed text uses this box's own panel instead.
    if (DocBusinessController* controller = controllerOf(m_pageItem); controller && controller->signalCenter()) {
        if (EditPanelAnswers* panel = controller->signalCenter()->editAnswers().panel())
            property = panel->newTextProperty();
    }
    // The caret is asked for here, after the removal, because the remove command has moved it to
    // where the deleted text began.
    push(new TextBox::TextInsertCommand(caretPosition(), text, property, this));
}

// Connects or disconnects the panel's text signals as one set. UniqueConnection matters because
// each double click switches them on again, and a doubled link would push two commands for one
// change.
void TextBoxItem::connectTextStyle(bool on)
{
    const std::pair<void (TextStyleWidget::*)(), void (TextBoxItem::*)()> links[] = {
        {&TextStyleWidget::toTextFontSizeChange, &TextBoxItem::onEditFontSizeChange},
        {&TextStyleWidget::toTextFontChange, &TextBoxItem::onEditFontChange},
        {&TextStyleWidget::toTextColorChange, &TextBoxItem::onEditColorChange},
        {&TextStyleWidget::toTextBoldChange, &TextBoxItem::onEditTextBoldChange},
        {&TextStyleWidget::toTextItalicChange, &TextBoxItem::onEditTextItalicChange},
        {&TextStyleWidget::toTextUnderlineChange, &TextBoxItem::onEditTextUnderlineChange},
        {&TextStyleWidget::toTextStrikeoutChange, &TextBoxItem::onEditTextStrikeoutChange},
        {&TextStyleWidget::toTextSuperScriptChange, &TextBoxItem::onEditTextSuperScriptChange},
        {&TextStyleWidget::toTextSubScriptChange, &TextBoxItem::onEditTextSubScriptChange},
        {&TextStyleWidget::toTextAlignChange, &TextBoxItem::onEditTextAlignChange}};
    for (const auto& [signal, slot] : links) {
        if (on)
            connect(m_panel, signal, this, slot, Qt::UniqueConnection);
        else
            disconnect(m_panel, signal, this, slot);
    }
}

// ---- geometry, paint, focus --------------------------------------------------------------------

void TextBoxItem::fitToEngine()
{
    // Takes the position from the engine and the larger value for each side: an item of 150 × 40
    // and an engine box of 120 × 55 give 150 × 55.
    IAnnot* annot = engineAnnot();
    PDSDK_FloatBox r{};
    if (!annot || !annot->rect(r) || !m_pageItem)
        return;
    const QRectF mapped =
        pdfRectToView(m_pageItem->enginePage(), {r.left, r.bottom, r.right, r.top}, m_pageItem->boundingRect());
    // The box grows with its text, never shrinks.
    setContentSize(qMax(mapped.width(), contentSize().width()), qMax(mapped.height(), contentSize().height()));
    setContentTopLeft(mapped.topLeft());
    qDebug() << "updatePosSize:" << mapped.topLeft();
}

// Corrects both arguments in place. A width of 25 becomes 40 and x returns to the item's present
// x, so dragging the left edge too far does not push the box along. Height and y follow the same
// rule.
void TextBoxItem::limitSize(QSizeF& size, QPointF& position)
{
    if (size.width() < 40) {
        size.setWidth(40);
        position.setX(pos().x());
    }
    if (size.height() < 40) {
        size.setHeight(40);
        position.setY(pos().y());
    }
}

void TextBoxItem::contentGeometryChanged(const QPointF& topLeft, const QSizeF& size)
{
    // The panel hangs below the box and starts at its left edge, so only the height matters here.
    Q_UNUSED(topLeft)
    if (m_proxy)
        m_proxy->setPos(0, size.height() + margin() + RenderUtil::winDpiScale() + 5);
}

void TextBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    painter->save();
    // Multiplying tints the page below, so dark glyphs stay readable under the selection colour.
    // The save and restore keep this mode away from the base class's painting.
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const QRectF& r : std::as_const(m_selectionRects))
        painter->fillRect(r, QColor(QStringLiteral("#B8D6FF")));
    if (m_caretVisible) {
        // A pen of width 0 is cosmetic and draws one pixel wide at any zoom.
        painter->setPen(QPen(QColor(23, 23, 23, 255), 0));
        painter->drawLine(m_caretTop, m_caretBottom);
    }
    painter->restore();
    if (!m_editing)
        AnnotBoxItem::paint(painter, option, widget);
}

// Resets everything that belongs to editing, including the indexes, so commands built afterwards
// find no range. The item's selected state is not touched.
void TextBoxItem::leaveEditing()
{
    m_dragging = false;
    m_editing = false;
    m_caretVisible = false;
    m_selectionRects.clear();
    m_anchor = m_movingEnd = -1;
    m_caretTimer.stop();
    update();
}

void TextBoxItem::focusOutEvent(QFocusEvent* event)
{
    // If the item still holds the focus, as it can with the made-up event from the signal center,
    // it stays visible and just the editing ends.
    if (!hasFocus()) {
        hide();
        setSelected(false);
    }
    AnnotBoxItem::focusOutEvent(event);
    leaveEditing();
}

QVariant TextBoxItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    return AnnotBoxItem::itemChange(change, value);
}

void TextBoxItem::onScaleChanged(double)
{
    // The rectangles were computed for the old scale and would mark the wrong places.
    m_selectionRects.clear();
}

void TextBoxItem::onScrollBarValueChanged()
{
    m_panel->setTextProperty(textPropertyAt(caretPosition()));
}

void TextBoxItem::onUpdateCaret()
{
    m_caretVisible = !m_caretVisible;
    // A vertical caret has a rectangle of zero width, so it is widened by one unit on each side to
    // give the update an area.
    update(QRectF(m_caretTop, m_caretBottom).normalized().adjusted(-1, -1, 1, 1));
}

// Moves the caret line and shows the style at its position in the panel. Since typed text takes
// the panel's style, it continues in the style found at the caret. An unset caret leaves both as
// they were.
void TextBoxItem::onCaretMoved()
{
    const int caret = caretPosition();
    if (caret < 0)
        return;
    const auto line = caretLine(caret);
    // The old place is worked out before the line is overwritten, so the old caret is erased as
    // well as the new one drawn.
    const QRectF old = QRectF(m_caretTop, m_caretBottom).normalized().adjusted(-1, -1, 1, 1);
    m_caretTop = line.first;
    m_caretBottom = line.second;
    update(old);
    update(QRectF(m_caretTop, m_caretBottom).normalized().adjusted(-1, -1, 1, 1));
    m_panel->setTextProperty(textPropertyAt(caret));
}

// ---- mouse, keys, input method, menu ----------------------------------------------------------

void TextBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_selectionRects.clear();
    // While editing, a press sets the anchor and drops the moving end, which starts a new
    // selection. Otherwise it goes to the base class as a press on the box.
    if (m_editing) {
        m_anchor = charIndexAt(mapToParent(event->pos()));
        m_movingEnd = -1;
        emit caretMoved();
        event->accept();
        return;
    }
    AnnotBoxItem::mousePressEvent(event);
    event->accept();
}

void TextBoxItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (event->buttons() & Qt::RightButton)
        return;
    // The same drag extends the text selection while editing and moves the box otherwise.
    // m_dragging is later read by the context menu.
    if (m_editing) {
        m_movingEnd = charIndexAt(mapToParent(event->pos()));
        emit caretMoved();
        refreshSelectionRects();
    } else {
        m_dragging = true;
        AnnotBoxItem::mouseMoveEvent(event);
    }
    update();
}

void TextBoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_editing)
        finishDrag(event);
    // A right release leaves m_dragging as it is, since contextMenuEvent looks at it.
    if (event->button() == Qt::RightButton)
        return;
    m_dragging = false;
    update();
    if (m_editing)
        m_panel->setTextProperty(textPropertyAt(caretPosition()));
}

void TextBoxItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt's default handler calls mousePressEvent, so the press logic runs first, still in the
    // state from before this double click.
    QGraphicsItem::mouseDoubleClickEvent(event);
    event->accept();
    if (event->button() == Qt::RightButton)
        return;
    m_anchor = charIndexAt(mapToParent(event->pos()));
    m_movingEnd = -1;
    connectTextStyle(true);
    m_caretVisible = true;
    m_caretTimer.start();
    // Set before the focus and caret calls, so whatever they trigger already sees the box in
    // editing.
    m_editing = true;
    m_dragging = false;
    setFocus(Qt::MouseFocusReason);
    emit caretMoved();
    update();
}

void TextBoxItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    update();
    AnnotBoxItem::hoverMoveEvent(event);
    // Set after the base class's handler, so that this cursor is the one that stays.
    setCursor(m_editing ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void TextBoxItem::keyPressEvent(QKeyEvent* event)
{
    // Outside editing only Delete is the box's: the comment mode copies and pastes whole boxes.
    if (!m_editing && event->key() != Qt::Key_Delete) {
        event->ignore();
        return;
    }
    event->accept();
    // Keys on the number pad carry an extra modifier. It is removed because the tests below
    // compare for equality; Ctrl+Shift thus counts as neither of the two.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = mods == Qt::ShiftModifier;
    const bool control = mods == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Ends the editing; the box stays selected for moving.
        leaveEditing();
        return;
    case Qt::Key_Backspace:
        if (hasSelection()) {
            const auto range = commandRange();
            push(new TextBox::TextRemoveCommand(range.first, range.second, this));
        } else {
            push(new TextBox::TextBackspaceCommand(caretPosition(), this));
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (hasSelection()) {
            const auto range = commandRange();
            // The removal is a command of its own, and the return below then reads the caret that
            // it left behind.
            push(new TextBox::TextRemoveCommand(range.first, range.second, this));
        }
        push(new TextBox::TextInsertReturnCommand(caretPosition(), this));
        return;
    case Qt::Key_Delete:
        if (m_editing) {
            // With a plain caret at 5 the range is (5, 5), so Delete takes the character at the
            // caret. Outside editing the whole annotation is deleted.
            const auto range = commandRange();
            push(new TextBox::TextRemoveCommand(range.first, range.second, this));
        } else if (const auto mode = annotMode()) {
            mode->deleteAnnot(m_record);
        }
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Steps of 1 move along the text and steps of 2 move between lines, with negative values
        // going back or up.
        const int direction = event->key() == Qt::Key_Up     ? -2
                              : event->key() == Qt::Key_Down ? 2
                              : event->key() == Qt::Key_Left ? -1
                                                             : 1;
        moveCaret(direction);
        if (shift) {
            refreshSelectionRects();
            update();
        }
        return;
    }
    default:
        break;
    }
    if (control) {
        switch (event->key()) {
        case Qt::Key_A:
            selectAll();
            refreshSelectionRects();
            update();
            return;
        case Qt::Key_C:
            copySelection();
            return;
        case Qt::Key_V:
            paste();
            return;
        case Qt::Key_X:
            cutSelection();
            return;
        default:
            break;
        }
    }
    // Control combinations not handled above end here without effect, as do keys whose text starts
    // with an unprintable character.
    if (m_editing && !event->text().isEmpty() && !(mods & Qt::ControlModifier) && event->text().at(0).isPrint())
        push(new TextBox::TextInsertCommand(caretPosition(), event->text(), m_panel->textProperty(), this));
}

void TextBoxItem::inputMethodEvent(QInputMethodEvent* event)
{
    // Text still being composed is not inserted; it enters the paragraph once the input method
    // commits it. A selection is replaced by it.
    if (!event->commitString().isEmpty()) {
        deleteSelection();
        push(new TextBox::TextInsertCommand(caretPosition(), event->commitString(), m_panel->textProperty(), this));
    }
    AnnotBoxItem::inputMethodEvent(event);
    event->accept();
}

void TextBoxItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    AnnotBoxItem::contextMenuEvent(event);
    event->accept();
    if (!m_dragging && !m_editing)
        return;
    QMenu menu;
    menu.setObjectName(QStringLiteral("TextBoxItemStyle"));
    menu.setStyle(menuStyle());
    menu.setMinimumWidth(136);
    // Cut, copy and delete depend on what is visibly marked, not on the indexes alone.
    const bool selected = !m_selectionRects.isEmpty();
    QAction* cut = menu.addAction(GuiUtil::icon(QStringLiteral(":/img/common/cut.svg")), tr("Cut"), this,
                                  [this] { cutSelection(); });
    QAction* copy = menu.addAction(GuiUtil::icon(QStringLiteral(":/img/common/copy.svg")), tr("Copy"), this,
                                   [this] { copySelection(); });
    QAction* pasteAction =
        menu.addAction(GuiUtil::icon(QStringLiteral(":/img/common/paste.svg")), tr("Paste"), this, [this] { paste(); });
    QAction* remove = menu.addAction(GuiUtil::icon(QStringLiteral(":/img/common/delete.svg")), tr("Delete"), this,
                                     [this] { deleteSelection(); });
    menu.addAction(GuiUtil::icon(QStringLiteral(":/img/common/selectAll.svg")), tr("Select All"), this, [this] {
        selectAll();
        refreshSelectionRects();
        update();
    });
    cut->setEnabled(selected);
    copy->setEnabled(selected);
    remove->setEnabled(selected);
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
    // Blocks until the menu is closed, which is why the menu can live on the stack.
    menu.exec(event->screenPos());
}

// ---- style panel ------------------------------------------------------------------------------

void TextBoxItem::onEditFontSizeChange()
{
    const auto range = commandRange();
    push(new TextBox::SetFontSizeCommand(range.first, range.second, m_panel->textProperty().size, this));
}

void TextBoxItem::onEditFontChange()
{
    const TextProperty property = m_panel->textProperty();
    DocBusinessController* controller = controllerOf(m_pageItem);
    IDocument* document = controller && controller->document() ? controller->document()->engineDocument() : nullptr;
    int fontId = -1;
    {
        // The lock covers the font lookup and ends with the block, as the command takes it itself.
        // The font is released at once because the command needs just the mapper's face number,
        // which stays -1 without a mapper.
        EngineLock locker;
        const auto base = PDFBase::instance();
        if (IFont* font = base && document ? base->fontByName(document, property.face, property.size) : nullptr)
            font->release();
        if (IFontMapper* mapper = OVD_GetFontMapper())
            fontId = mapper->findFace(property.face.toUtf8().constData(), -1);
    }
    const auto range = commandRange();
    push(new TextBox::SetFontCommand(range.first, range.second, fontId, this));
}

void TextBoxItem::onEditColorChange()
{
    // Colour needs a real range, so a plain caret pushes nothing. Bold and italic follow the same
    // rule.
    if (m_movingEnd < 0)
        return;
    const auto range = commandRange();
    push(new TextBox::SetFontColorCommand(range.first, range.second, m_panel->textProperty().fontColor, this));
}

void TextBoxItem::onEditTextBoldChange()
{
    if (m_movingEnd < 0)
        return;
    const auto range = commandRange();
    push(new TextBox::SetTextBoldCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextItalicChange()
{
    if (m_movingEnd < 0)
        return;
    const auto range = commandRange();
    push(new TextBox::SetTextItalicCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextUnderlineChange()
{
    const auto range = commandRange();
    push(new TextBox::SetTextUnderlineCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextStrikeoutChange()
{
    const auto range = commandRange();
    push(new TextBox::SetTextStrikeoutCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextSuperScriptChange()
{
    bool already = false;
    {
        EngineLock locker;
        IParagraph* p = paragraph();
        // The character at the caret decides for the whole range: if it is superscript already,
        // the range returns to normal script, otherwise all of it is raised.
        already = p && caretPosition() >= 0 && p->isSuperscriptAt(caretPosition());
    }
    const auto range = commandRange();
    if (already)
        push(new TextBox::SetTextNoScriptCommand(range.first, range.second, this));
    else
        push(new TextBox::SetTextSuperScriptCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextSubScriptChange()
{
    bool already = false;
    {
        EngineLock locker;
        IParagraph* p = paragraph();
        // The same switch as for superscript, tested on the subscript state, so raised text
        // becomes lowered in one step.
        already = p && caretPosition() >= 0 && p->isSubscriptAt(caretPosition());
    }
    const auto range = commandRange();
    if (already)
        push(new TextBox::SetTextNoScriptCommand(range.first, range.second, this));
    else
        push(new TextBox::SetTextSubScriptCommand(range.first, range.second, this));
}

void TextBoxItem::onEditTextAlignChange()
{
    push(new TextBox::SetTextAlignCommand(caretPosition(), m_panel->textProperty().alignment, this));
}

void TextBoxItem::onBorderWidthChanged()
{
    if (!m_record)
        return;
    // The record gets the new value first, and the command is then built from the record. The
    // other frame handlers work in the same order.
    m_record->borderWidth = m_panel->frameStyle().width;
    if (const auto stack = undoStack())
        stack->push(new AnnotWidthCommand(m_record, m_pageItem));
}

void TextBoxItem::onBorderStyleChanged() {}

void TextBoxItem::onBorderColorChanged()
{
    if (!m_record)
        return;
    m_record->color = m_panel->frameStyle().borderColor;
    // The last argument tells the two colours apart: true here for the border, false in
    // onBackColorChanged for the fill.
    if (const auto stack = undoStack())
        stack->push(new AnnotColorCommand(m_record, m_pageItem, true));
}

void TextBoxItem::onBackColorChanged()
{
    if (!m_record)
        return;
    m_record->fillColor = m_panel->frameStyle().backColor;
    if (const auto stack = undoStack())
        stack->push(new AnnotColorCommand(m_record, m_pageItem, false));
}

void TextBoxItem::onOpacityChanged()
{
    if (!m_record)
        return;
    // The panel works in percent and the record in fractions, so 75 is stored as 0.75.
    m_record->opacity = m_panel->frameStyle().opacity / 100.0;
    if (const auto stack = undoStack())
        stack->push(new AnnotOpacityCommand(m_record, m_pageItem));
}
