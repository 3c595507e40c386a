/*
 * Draws the chat bubbles of a list view and handles the mouse over them. sizeHint measures a text
 * through layoutOf, and the bubble, content, date and button rectangles come from that size or
 * from the row's rectangle. Painting, the editor and the mouse handlers all use these same
 * functions, so a change of padding must be made in both sizeHint and the rectangles. Events
 * filtered from the viewport set the mouse point and state, and the repaint they ask for reads
 * them to draw the buttons.
 */
#include "doctab/AiDelegate.h"

#include "doctab/AiDataItemModel.h"
#include "doctab/AiFonts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHoverEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace {

// One counter for every waiting bubble of the process: 1..360 degrees.
int g_spinnerAngle = 0;

// Taken off the view's width to get the widest text. In a view of 400 pixels a text gets at most
// 364, and with 24 of padding a question or answer bubble is at most 388 wide.
constexpr int kViewMargin = 36;
// The part of a row below its bubble. sizeHint adds it to the row and doTextRect takes it off
// again; the date and the buttons are placed in it.
constexpr int kDateLine = 24;
const char* const kDateSample = "2023/00/00 00:00:00";

// An object without the property gives an empty string, so it matches no name asked for here.
bool isNamed(QObject* object, const char* name)
{
    return object->property("initName").toString() == QLatin1String(name);
}

// The text laid out as the bubble shows it. Long words break anywhere rather than running out of
// the bubble, where they would be cut off.
void layOut(QTextDocument& document, const QString& text, qreal width)
{
    document.setDefaultFont(AiFonts::textFont());
    // The padding around the text comes from the rectangles, so the document must add none of its
    // own or the measured size would be too large.
    document.setDocumentMargin(0);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(width);
}

const QImage& waitImage()
{
    static const QImage image(QStringLiteral(":/img/ai/wait.png"));
    return image;
}

const QIcon& copyIcon()
{
    // Created at the first paint, because a QIcon needs the running application object, and then
    // shared by all rows.
    static const QIcon icon(QStringLiteral(":/img/ai/copy.png"));
    return icon;
}

} // namespace

// The view is borrowed, while both buttons have no parent and belong to the delegate. They are
// never shown as widgets: they only lend their look to the painting. The cache limit is counted in
// characters of text, as layoutOf sets the cost of each entry.
AiDelegate::AiDelegate(QAbstractItemView* view, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view), m_copyButton(std::make_unique<QPushButton>()),
      m_retryButton(std::make_unique<QPushButton>()), m_layouts(512 * 1024)
{
    // The object name must stay the one in the style sheet's selectors, or none of the rules below
    // would match the button.
    m_copyButton->setObjectName(QStringLiteral("aiCopy"));
    m_copyButton->setFixedSize(16, 16);
    // Both buttons stay outside the panel's widget tree, so they carry their own look: the icon
    // alone, a light square under the mouse. The retry button has nothing to offer yet.
    m_copyButton->setStyleSheet(QStringLiteral("QPushButton#aiCopy { border: none; background: transparent; }"
                                               "QPushButton#aiCopy:hover { background: #E8EAED; border-radius: 3px; }"
                                               "QPushButton#aiCopy:pressed { background: #DDE0E4; }"));
    m_retryButton->setObjectName(QStringLiteral("aiRetry"));
    m_retryButton->setFixedSize(16, 16);
    m_retryButton->setIconSize(QSize(16, 16));
    m_retryButton->setIcon(QIcon());
    m_retryButton->setStyleSheet(QStringLiteral("QPushButton#aiRetry { border: none; background: transparent; }"));
}

// Defined here because the header only forward-declares the button and document classes, and the
// smart pointers need the full types to delete them.
AiDelegate::~AiDelegate() = default;

int AiDelegate::spinnerAngle()
{
    return g_spinnerAngle;
}

int AiDelegate::dateWidth()
{
    // Measured once per process. A fixed width keeps the copy and retry buttons in the same column
    // whatever time a row shows.
    static const int width = QFontMetrics(AiFonts::dateFont()).horizontalAdvance(QLatin1String(kDateSample));
    return width;
}

// An invalid index has no data and so reads as a waiting item; callers that must tell the two
// apart test the index as well.
RoleType AiDelegate::roleTypeOf(const QModelIndex& index)
{
    return AiDataItemModel::roleTypeOf(index.data(AiDataItemModel::RoleTypeRole));
}

int AiDelegate::viewWidth(const QStyleOptionViewItem& option) const
{
    if (option.widget)
        return option.widget->width();
    return m_view ? m_view->width() : 0;
}

// Gives the size of the whole row entry: text, padding and date line. A text measuring 100 by 17
// pixels gives 124 by 59 for a question, of which doTextRect takes 124 by 35 for the bubble and
// doContentRect gets back 100 by 17.
QSize AiDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RoleType type = roleTypeOf(index);
    if (type != AiDataItem::Waiting && type != AiDataItem::Question && type != AiDataItem::Answer)
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    const int limit = viewWidth(option) - kViewMargin;
    const QFontMetricsF metrics(AiFonts::textFont());
    // A long answer is measured by its start only once that alone is wider than the view.
    constexpr qsizetype kPrefix = 256;
    const bool wide = text.size() > kPrefix && metrics.horizontalAdvance(text.left(kPrefix)) >= limit;
    // Rounded up: at the rounded-down advance the layout would break a one-line text in two.
    const int width = wide ? limit : std::min(int(std::ceil(metrics.horizontalAdvance(text))), limit);
    // Only a finished text goes into the cache; one still growing would leave an entry behind for
    // every piece received.
    const bool keep = index.data(AiDataItemModel::FinishedRole).toBool();
    // The empty rectangle asks for the plain layout even for a waiting item, since colour does not
    // change the size.
    const int height = int(layoutOf(text, width, type, QRect(), keep).size().height());
    // The 42 is 9 pixels of padding above and below plus the 24 of the date line. A waiting item
    // gets 20 more in width, for the spinner beside its text.
    return {width + (type == AiDataItem::Waiting ? 44 : 24), height + 42};
}

// Returns a document owned by the cache or by the scratch pointer, so use it before calling again:
// a later call may rebuild the scratch document or push a cached one out. Questions and answers
// are both black and share entries of equal text and width.
QTextDocument& AiDelegate::layoutOf(const QString& text, int width, RoleType type, const QRect& content,
                                    bool keep) const
{
    // The waiting text's gradient is fixed in viewport coordinates, so its layout is per place.
    const bool waiting = type == AiDataItem::Waiting && !content.isNull();
    // The place is the part of the key besides the text: width 364 gives "364t", while a painted
    // waiting item has "w" and its rectangle after the width. The letter keeps a gradient layout
    // from being taken for a plain one.
    QString place = QString::number(width) + QLatin1Char(waiting ? 'w' : 't');
    if (waiting)
        place +=
            QStringLiteral("%1,%2,%3,%4").arg(content.x()).arg(content.y()).arg(content.width()).arg(content.height());
    QTextCharFormat format;
    if (waiting) {
        QLinearGradient gradient(content.bottomLeft(), content.topRight());
        gradient.setColorAt(0, QColor(47, 191, 247));
        gradient.setColorAt(1, QColor(124, 255, 145));
        format.setForeground(QBrush(gradient));
    } else {
        format.setForeground(QBrush(Qt::black));
    }
    // The caller takes over the new document, either into the cache or into the scratch pointer.
    // The format is merged after the text is set, as it applies to the characters selected at that
    // moment.
    const auto make = [&] {
        auto* document = new QTextDocument;
        layOut(*document, text, width);
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.mergeCharFormat(format);
        return document;
    };
    if (keep) {
        const QString key = place + QLatin1Char('|') + text;
        if (QTextDocument* cached = m_layouts.object(key))
            return *cached;
        // No entry costs less than 64, so the cache holds at most 512 * 1024 / 64 = 8192 layouts,
        // however short the texts are.
        QTextDocument* document = make();
        // The cost is the text's length: long answers push more of the short ones out.
        m_layouts.insert(key, document, int(std::max<qsizetype>(64, text.size())));
        return *document;
    }
    // A text being written grows at its end: only the new piece joins the layout, so a long
    // answer does not cost more with every piece.
    if (!m_scratch || m_scratchPlace != place || !text.startsWith(m_scratchText)) {
        // Starts afresh for another width or place, or when the text is not a continuation of the
        // last one. Appending to the old document would then mix two texts.
        m_scratch.reset(make());
    } else if (text.size() != m_scratchText.size()) {
        // When "Hel" has become "Hello", only "lo" is inserted. The format goes with it so that
        // the new piece has the same colour. An unchanged text takes neither branch and reuses the
        // document as it is.
        QTextCursor cursor(m_scratch.get());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_scratchText.size()), format);
    }
    // Both must describe what the scratch document now holds, because the next call decides from
    // them whether it may append.
    m_scratchPlace = place;
    m_scratchText = text;
    return *m_scratch;
}

// The bubble depends on the item's text as well as on the row, since its size comes from sizeHint.
// The row's remaining width stays empty.
QRect AiDelegate::doTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect& r = option.rect;
    const QSize size = sizeHint(option, index);
    switch (roleTypeOf(index)) {
    case AiDataItem::Waiting:
    case AiDataItem::Answer:
        return {r.left(), r.top(), size.width(), size.height() - kDateLine};
    case AiDataItem::Question:
        // QRect::right() is the last pixel inside, so in a row from 0 to 399 a bubble 124 wide
        // covers 275 to 398, one pixel short of the edge.
        return {r.right() - size.width(), r.top(), size.width(), size.height() - kDateLine};
    default:
        qWarning() << "error doTextRect";
        return r;
    }
}

QRect AiDelegate::doContentRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect bubble = doTextRect(option, index);
    switch (roleTypeOf(index)) {
    case AiDataItem::Question:
    case AiDataItem::Answer:
        // Takes off exactly the padding sizeHint added. The content is then as wide as the text
        // was measured, so painting finds the layout that measuring made.
        return bubble.adjusted(12, 9, -12, -9);
    case AiDataItem::Waiting:
        // The text starts 31 pixels into the row: the spinner's last pixel is at 27, and 4 are
        // added to it.
        return {doWaitRect(option.rect).right() + 4, bubble.top() + 8, bubble.width() - 32, bubble.height()};
    default:
        return bubble;
    }
}

QRect AiDelegate::doWaitRect(const QRect& rect) const
{
    return {rect.left() + 12, rect.top() + 8, 16, 16};
}

// Only questions and answers have a date; paint does not ask for that of a waiting item. The date
// lies on the same side as its bubble.
QRect AiDelegate::doDateRect(const QRect& rect, const QModelIndex& index) const
{
    const int a = dateWidth();
    switch (roleTypeOf(index)) {
    case AiDataItem::Question:
        return {rect.right() - a, rect.bottom() - 20, a, 20};
    case AiDataItem::Answer:
        return {rect.left(), rect.bottom() - 20, a, 20};
    default:
        qWarning() << "error doDateRect";
        return rect;
    }
}

// The button stands on the inner side of the date with two pixels between them. Other kinds get a
// null rectangle, which contains no point, so neither hovering nor pressing can hit it.
QRect AiDelegate::doCopyRect(const QRect& rect, const QModelIndex& index) const
{
    const int a = dateWidth();
    switch (roleTypeOf(index)) {
    case AiDataItem::Question:
        return {rect.right() - 18 - a, rect.bottom() - 20, 16, 16};
    case AiDataItem::Answer:
        return {rect.left() + a + 2, rect.bottom() - 20, 16, 16};
    default:
        return {};
    }
}

QRect AiDelegate::doRetryRect(const QRect& rect) const
{
    return {rect.right() - 32 - dateWidth(), rect.bottom() - 18, 16, 16};
}

// The bubble is filled first, as the spinner and the text lie on top of it. Kinds without a bubble
// return before the painter's state is saved.
void AiDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RoleType type = roleTypeOf(index);
    if (type != AiDataItem::Waiting && type != AiDataItem::Question && type != AiDataItem::Answer)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    doPaintBubble(painter, option, index);
    if (type == AiDataItem::Waiting)
        doPaintWait(painter, option);
    doPaintText(painter, option, index);
    if (type != AiDataItem::Waiting) {
        doPaintDate(painter, option, index);
        if (type == AiDataItem::Question)
            doPaintRetry(painter, option);
        doPaintCopy(painter, option, index);
    }
    painter->restore();
}

void AiDelegate::doPaintBubble(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect bubble = doTextRect(option, index);
    const bool question = roleTypeOf(index) == AiDataItem::Question;
    QPainterPath path;
    // The square corner overlaps the rounded rectangle. Under the default odd-even rule the
    // overlap would count as outside and stay unfilled.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(bubble, 8, 8);
    // One sharp top corner points at the speaker.
    path.addRect(question ? QRect(bubble.right() - 9, bubble.top(), 10, 10)
                          : QRect(bubble.left(), bubble.top(), 10, 10));
    // createEditor repeats these two colours in its style sheets (#e6f6f1 and #f4f5f6), so that
    // the editor blends into the bubble. Change them together.
    painter->fillPath(path, question ? QColor(230, 246, 241) : QColor(244, 245, 246));
}

void AiDelegate::doPaintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The rectangle has to come before the document: it runs through sizeHint and layoutOf, which
    // can replace the scratch document.
    const QRect content = doContentRect(option, index);
    QTextDocument& document = layoutOf(index.data(Qt::DisplayRole).toString(), content.width(), roleTypeOf(index),
                                       content, index.data(AiDataItemModel::FinishedRole).toBool());
    painter->save();
    painter->translate(content.topLeft());
    document.drawContents(painter, QRectF(0, 0, content.width(), content.height()));
    painter->restore();
}

void AiDelegate::doPaintDate(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPalette palette = option.palette;
    // drawItemText takes its pen from the palette role it is given, so the grey is set there and
    // not on the painter.
    palette.setColor(QPalette::All, QPalette::Text, QColor(153, 154, 155));
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    painter->save();
    painter->setFont(AiFonts::dateFont());
    style->drawItemText(painter, doDateRect(option.rect, index), Qt::AlignLeft | Qt::AlignVCenter, palette, true,
                        index.data(AiDataItemModel::TimeRole).toString(), QPalette::Text);
    painter->restore();
}

void AiDelegate::doPaintCopy(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the row under the mouse shows the button. With the point at (-1, -1) the view finds no
    // item, so no row matches.
    if (!m_view || m_view->indexAt(m_mousePoint) != index)
        return;
    QStyleOptionButton button;
    // initFrom also fills in the rectangle and state of the hidden button, so both must be set
    // after it.
    button.initFrom(m_copyButton.get());
    button.rect = doCopyRect(option.rect, index);
    button.state = QStyle::State_Enabled;
    // The state is 0 for none, 1 after a hover move and 2 after a left press on a question or
    // answer.
    if (button.rect.contains(m_mousePoint)) {
        if (m_mouseState == 2)
            button.state |= QStyle::State_Sunken;
        else if (m_mouseState == 1)
            button.state |= QStyle::State_MouseOver;
    }
    button.icon = copyIcon();
    button.iconSize = QSize(16, 16);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, m_copyButton.get());
}

void AiDelegate::doPaintWait(QPainter* painter, const QStyleOptionViewItem& option) const
{
    // The angle moves by one degree per paint, so the speed follows the repaints and not a clock.
    // After 360 comes 1; 0 occurs only before the first paint.
    g_spinnerAngle = g_spinnerAngle == 360 ? 1 : g_spinnerAngle + 1;
    const QRect spinner = doWaitRect(option.rect);
    // Worked out in fractions, since QRect::center() rounds: a 16 pixel square has its middle at
    // 8, not 7, and turning about 7 would make the image wobble.
    const QPointF centre(spinner.left() + spinner.width() / 2.0, spinner.top() + spinner.height() / 2.0);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(centre);
    painter->rotate(g_spinnerAngle);
    painter->translate(-centre);
    painter->drawImage(spinner, waitImage());
    painter->restore();
}

void AiDelegate::doPaintRetry(QPainter* painter, const QStyleOptionViewItem& option) const
{
    const QRect retry = doRetryRect(option.rect);
    // The button is never really under the mouse, so the attribute is set by hand for render to
    // draw it hovered.
    m_retryButton->setAttribute(Qt::WA_UnderMouse, retry.contains(m_mousePoint) && m_mouseState != 2);
    painter->save();
    painter->translate(retry.topLeft());
    m_retryButton->render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

QWidget* AiDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QPlainTextEdit(parent);
    // eventFilter recognises the editor by this name.
    editor->setProperty("initName", QStringLiteral("AiTextEdit"));
    editor->setAttribute(Qt::WA_InputMethodEnabled, false);
    editor->setReadOnly(true);
    editor->setFocusPolicy(Qt::NoFocus);
    // No margin, as in the bubble's layout; otherwise the text would shift and wrap differently
    // when the editor opens.
    editor->document()->setDocumentMargin(0);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::All, QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::All, QPalette::HighlightedText, QColor(255, 255, 255));
    editor->setPalette(palette);
    editor->setObjectName(QStringLiteral("aiTextEdit"));
    editor->viewport()->setCursor(Qt::IBeamCursor);
    editor->setStyleSheet(roleTypeOf(index) == AiDataItem::Question
                              ? QStringLiteral("QPlainTextEdit#aiTextEdit {background-color: #e6f6f1; border: none;}")
                              : QStringLiteral("QPlainTextEdit#aiTextEdit {background-color: #f4f5f6; border: none;}"));
    editor->setFont(AiFonts::textFont());
    editor->setPlainText(index.data(Qt::DisplayRole).toString());
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar would take width from the text and change its line breaks.
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Same breaking as the bubble, so the editor's lines match the painted ones.
    QTextOption wrap = editor->document()->defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->document()->setDefaultTextOption(wrap);
    // createEditor is const, but a selection must be recorded in the delegate. While that text is
    // not empty, onHoverMove opens no other editor, so moving over other rows does not end a
    // selection.
    auto* self = const_cast<AiDelegate*>(this);
    connect(editor, &QPlainTextEdit::selectionChanged, self,
            [self, editor] { self->m_selectedText = editor->textCursor().selectedText(); });
    return editor;
}

void AiDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // Lies over the painted text at the same place and width, so its lines cover the painted ones;
    // the height gets two pixels to spare.
    editor->setGeometry(doContentRect(option, index).adjusted(0, 0, 0, 2));
}

// Serves two kinds of object, told apart by their "initName": the list's viewport and the open
// editors, for which the view installs its delegate as filter. Returning true keeps an event from
// its target.
bool AiDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (isNamed(object, "aiListView"))
        return viewportEvent(object, event);
    if (isNamed(object, "AiTextEdit")) {
        if (event->type() == QEvent::InputMethod)
            return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

bool AiDelegate::viewportEvent(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverMove:
        return onHoverMove(object, event);
    case QEvent::MouseButtonPress:
        return onMousePress(object, event);
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_mousePoint = mouse->position().toPoint();
            m_mouseState = 0;
        }
        // The release of any button forgets the selection and the edited row, so the next hover
        // move may open an editor again, even over the same row.
        m_selectedText.clear();
        m_editIndex = QPersistentModelIndex();
        if (m_view)
            m_view->viewport()->update();
        return QStyledItemDelegate::eventFilter(object, event);
    }
    case QEvent::Leave:
        // The copy button shows only while the mouse is over the list.
        m_mousePoint = QPoint(-1, -1);
        m_mouseState = 0;
        if (m_view)
            m_view->viewport()->update();
        return false;
    case QEvent::FocusOut:
        m_mouseState = 0;
        m_selectedText.clear();
        m_editIndex = QPersistentModelIndex();
        // The base filter would take the viewport for an editor and ask the view to close it.
        return false;
    default:
        return false;
    }
}

bool AiDelegate::onHoverMove(QObject* object, QEvent* event)
{
    m_mousePoint = static_cast<QHoverEvent*>(event)->position().toPoint();
    m_mouseState = 1;
    if (!m_view)
        return false;
    const QModelIndex index = m_view->indexAt(m_mousePoint);
    if (!index.isValid() || roleTypeOf(index) == AiDataItem::Waiting)
        return false;
    const bool finished = index.data(AiDataItemModel::FinishedRole).toBool();
    // An editor opens once on entering a row, not at every move inside it. With no edited row the
    // stored index gives -1, which differs from any real row.
    if (index.row() != m_editIndex.row() && m_selectedText.isEmpty() && finished) {
        m_editIndex = index;
        // NoUpdate moves the current item without selecting it.
        if (m_view->selectionModel())
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        // Calling edit directly does not depend on the view's edit triggers, but the model must
        // flag the item as editable.
        m_view->edit(index);
    }
    m_view->viewport()->update();
    return QStyledItemDelegate::eventFilter(object, event);
}

bool AiDelegate::onMousePress(QObject* object, QEvent* event)
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        if (m_view)
            m_view->viewport()->update();
        return QStyledItemDelegate::eventFilter(object, event);
    }
    m_mousePoint = mouse->position().toPoint();
    if (!m_view)
        return false;
    const QModelIndex index = m_view->indexAt(m_mousePoint);
    const RoleType type = roleTypeOf(index);
    if (!index.isValid() || (type != AiDataItem::Question && type != AiDataItem::Answer))
        return false;
    const QRect visual = m_view->visualRect(index);
    m_mouseState = 2;
    m_view->viewport()->update();
    if (visual.contains(m_mousePoint)) {
        // Copy is tested before retry, so it wins where both rectangles contain the point.
        // Returning true keeps the press from the view.
        if (doCopyRect(visual, index).contains(m_mousePoint)) {
            emit signalCopyClicked(index);
            return true;
        }
        if (doRetryRect(visual).contains(m_mousePoint) &&
            index.data(AiDataItemModel::StatusRole).value<MessageStatus>() == AiDataItem::Retryable)
            return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
