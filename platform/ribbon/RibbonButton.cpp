/*
 * Draws and sizes ribbon commands in two shapes, a tall one with the icon above its text and a low
 * one with icon and text side by side, and handles their mouse, keyboard and menu input. The size
 * hint and the painting must agree: they share the same paddings and arrow width, and the tall
 * shape takes its measured lines from one cache. Setters that alter the width call updateGeometry,
 * so that the layout asks for the size again. Arrow keys move the focus among the buttons of the
 * enclosing page, which is found by walking up the parents.
 */
#include "RibbonButton.h"

#include "OvdPdfStyle.h"
#include "RibbonAccessible.h"
#include "RibbonPage.h"

#include <QActionEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace Qtitan {

namespace {
constexpr int kSmallIcon = 16;
// A tall button is filled from the top: 6 pixels, the icon, 5 pixels, then the text. A 32 pixel
// icon leaves 76 - 43 = 33 pixels for the lines.
constexpr int kBigHeight = 76;
constexpr int kSmallHeight = 24;
constexpr int kArrowWidth = 12;
} // namespace

RibbonButton::RibbonButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // Reached by Tab and the arrows, never taken by a click: the page view keeps its keys.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setProperty(kDrawsOwnFocusProperty, true);
    // A button can be made without a bar, so it asks for the accessible objects itself.
    installRibbonAccessibility();
}

void RibbonButton::setLargeIconSize(int size)
{
    m_largeIcon = size;
    updateGeometry();
    update();
}

// The cached lines need no reset here: bigText compares the wrap flag and rebuilds them when they
// are next asked for.
void RibbonButton::setWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    updateGeometry();
    update();
}

// A decoration lets the mouse through to what lies beneath and takes no focus. The paint methods
// test the flag beside isEnabled, which keeps the normal colours on a disabled button. RibbonBar
// calls this whenever the action changes, so passing false has to restore the focus policy.
void RibbonButton::setDecoration(bool decoration)
{
    m_decoration = decoration;
    setAttribute(Qt::WA_TransparentForMouseEvents, decoration);
    setFocusPolicy(decoration ? Qt::NoFocus : Qt::TabFocus);
    update();
}

// A menu in DelayedPopup mode gets no arrow. Size and painting both ask here, so the room reserved
// and the arrow drawn stay in step.
bool RibbonButton::hasMenuArrow() const
{
    return menu() && popupMode() != QToolButton::DelayedPopup;
}

QString RibbonButton::plainText() const
{
    return withoutMnemonic(text());
}

QStringList RibbonButton::textLines() const
{
    const QString text = plainText();
    if (!m_wordWrap || !text.contains(QLatin1Char(' ')))
        return {text};
    // Break at the space that leaves the two lines closest in width.
    const QFontMetrics metrics(font());
    int best = -1;
    int bestWidth = INT_MAX;
    // With words 20, 30 and 50 wide and spaces of 5, the first space gives max(20, 85) = 85 and
    // the second max(55, 50) = 55, so the second wins. On a tie the earlier space stays. The text
    // holds a space at this point, so a break is found.
    for (int i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1)) {
        const int width = qMax(metrics.horizontalAdvance(text.left(i)), metrics.horizontalAdvance(text.mid(i + 1)));
        if (width < bestWidth) {
            bestWidth = width;
            best = i;
        }
    }
    return {text.left(best), text.mid(best + 1)};
}

QSize RibbonButton::sizeHint() const
{
    if (isBig()) {
        // Measured with the lines the paint draws: laying the ribbon out lays the labels out too.
        const QList<int>& widths = bigText().widths;
        int textWidth = 0;
        for (int i = 0; i < widths.size(); ++i) {
            // Lines of 30 and 40 with an arrow give max(30, 52) = 52; the padding makes it 66,
            // more than the 48 a 32 pixel icon asks for and the minimum of 44.
            int width = widths.at(i);
            // With one line the menu arrow sits beside the text, with two after the second.
            if (hasMenuArrow() && i == widths.size() - 1)
                width += kArrowWidth;
            textWidth = qMax(textWidth, width);
        }
        return {qMax(qMax(textWidth + 14, m_largeIcon + 16), 44), kBigHeight};
    }
    // Icon and a 40 pixel text take 8 + 16 + 6 + 40 = 70, or 84 with an arrow. An icon alone gives
    // a 24 pixel square.
    const QFontMetrics metrics(font());
    int width = 8 + kSmallIcon;
    if (toolButtonStyle() != Qt::ToolButtonIconOnly && !plainText().isEmpty())
        width += 6 + metrics.horizontalAdvance(plainText());
    if (toolButtonStyle() == Qt::ToolButtonTextOnly)
        width -= kSmallIcon;
    if (hasMenuArrow())
        width += kArrowWidth + 2;
    return {qMax(width, kSmallHeight), kSmallHeight};
}

bool RibbonButton::isMenuArea(const QPoint& pos) const
{
    if (!menu())
        return false;
    if (popupMode() == QToolButton::InstantPopup)
        return true;
    if (popupMode() != QToolButton::MenuButtonPopup)
        return false;
    // The same height at which paintBig draws the dividing line; change both together. With a 32
    // pixel icon the menu part starts at y = 42.
    if (isBig())
        return pos.y() >= 6 + m_largeIcon + 4;
    return pos.x() >= width() - kArrowWidth - 2;
}

void RibbonButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && popupMode() == QToolButton::MenuButtonPopup) {
        if (isMenuArea(event->position().toPoint())) {
            showMenu();
            return;
        }
        // The action part: a plain press, never the style's idea of where the arrow is.
        QAbstractButton::mousePressEvent(event);
        return;
    }
    QToolButton::mousePressEvent(event);
}

void RibbonButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keypad keys carry a modifier of their own; without masking it, the keypad's Enter would fail
    // the tests for no modifiers below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (menu() && ((key == Qt::Key_Down && modifiers == Qt::AltModifier) || (key == Qt::Key_F4 && !modifiers))) {
        showMenu();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !modifiers) {
        // An instant-popup button has no action part, so Enter opens its menu; a split button runs
        // its action and leaves the menu to Alt+Down or F4.
        if (menu() && popupMode() == QToolButton::InstantPopup)
            showMenu();
        else
            click();
        return;
    }
    // The key is consumed even when the focus has nowhere to go, as at the ends of the page or on
    // a corner button outside a page.
    if (!modifiers && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        moveFocusToNeighbour(key == Qt::Key_Right || key == Qt::Key_Down);
        return;
    }
    QToolButton::keyPressEvent(event);
}

// The next or previous command of the same page, in the order the groups show them.
void RibbonButton::moveFocusToNeighbour(bool forward)
{
    QWidget* page = parentWidget();
    while (page && !qobject_cast<RibbonPage*>(page))
        page = page->parentWidget();
    if (!page)
        return;
    QList<RibbonButton*> buttons;
    for (RibbonButton* button : page->findChildren<RibbonButton*>()) {
        if (button->isVisibleTo(page) && button->isEnabled() && !button->isDecoration())
            buttons.append(button);
    }
    const qsizetype index = buttons.indexOf(this);
    const qsizetype next = index + (forward ? 1 : -1);
    // A button missing from the list has index -1, and a step forward would give 0 and jump to the
    // first command; the test on index prevents that. The walk stops at both ends and does not
    // wrap.
    if (index >= 0 && next >= 0 && next < buttons.size())
        buttons.at(next)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void RibbonButton::focusInEvent(QFocusEvent* event)
{
    QToolButton::focusInEvent(event);
    QWidget* page = parentWidget();
    while (page && !qobject_cast<RibbonPage*>(page))
        page = page->parentWidget();
    if (auto* ribbonPage = qobject_cast<RibbonPage*>(page))
        ribbonPage->ensureWidgetVisible(this);
}

void RibbonButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QToolButton::enterEvent(event);
}

void RibbonButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QToolButton::leaveEvent(event);
}

void RibbonButton::actionEvent(QActionEvent* event)
{
    // The base class goes first because it copies the changed default action's text and icon into
    // the button, and the new size hint depends on them.
    QToolButton::actionEvent(event);
    // A new text or icon may need another width: let the group lay out again.
    if (event->type() == QEvent::ActionChanged)
        updateGeometry();
}

void RibbonButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovered = m_hovered && isEnabled() && !m_decoration;
    if (isBig())
        paintBig(painter, hovered);
    else
        paintSmall(painter, hovered);
    if (hasFocus())
        OvdPdfStyle::drawFocusFrame(&painter, rect());
}

void RibbonButton::paintBig(QPainter& painter, bool hovered)
{
    const bool pressed = isDown();
    const QRectF whole = rect();
    // A checked split button takes the other branch, so that its checked state still shows under
    // the mouse.
    if (popupMode() == QToolButton::MenuButtonPopup && menu() && hovered && !isChecked()) {
        // Hovering a split button shows its two parts.
        const qreal split = 6 + m_largeIcon + 4;
        OvdPdfStyle::drawButtonPanel(&painter, whole, true, false, false);
        painter.setPen(OvdPdfStyle::lineColor().darker(105));
        painter.drawLine(QPointF(whole.left() + 3, split), QPointF(whole.right() - 3, split));
    } else {
        OvdPdfStyle::drawButtonPanel(&painter, whole, hovered, pressed, isChecked());
    }
    const QIcon::Mode mode = (isEnabled() || m_decoration) ? QIcon::Normal : QIcon::Disabled;
    const QRect iconRect((width() - m_largeIcon) / 2, 6, m_largeIcon, m_largeIcon);
    icon().paint(&painter, iconRect, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);

    painter.setPen(isEnabled() || m_decoration ? OvdPdfStyle::textColor() : OvdPdfStyle::disabledTextColor());
    const BigText& text = bigText();
    int y = 6 + m_largeIcon + 5;
    for (int i = 0; i < text.lines.size(); ++i) {
        const bool last = i == text.lines.size() - 1;
        const int textWidth = text.widths.at(i);
        const int arrow = last && hasMenuArrow() ? kArrowWidth : 0;
        // Text and arrow are centred as one block: in 66 pixels, a 40 pixel line with its arrow
        // starts at (66 - 40 - 12) / 2 = 7.
        const int x = (width() - textWidth - arrow) / 2;
        painter.drawStaticText(QPointF(x, y), text.lines.at(i));
        if (arrow)
            OvdPdfStyle::drawMenuArrow(&painter, QPointF(x + textWidth + arrow / 2.0 + 1, y + text.lineHeight / 2.0),
                                       painter.pen().color());
        y += text.lineHeight;
    }
}

// Returns the cached lines, rebuilt when text, font or wrapping differ from those they were made
// with. The reference points into the button and its contents change at the next rebuild. The
// widths leave out the menu arrow, which callers add, so a change of menu does not make the cache
// stale.
const RibbonButton::BigText& RibbonButton::bigText() const
{
    const QString current = text();
    if (m_bigText.text == current && m_bigText.font == font() && m_bigText.wrap == m_wordWrap &&
        !m_bigText.lines.isEmpty())
        return m_bigText;
    m_bigText = BigText();
    m_bigText.text = current;
    m_bigText.font = font();
    m_bigText.wrap = m_wordWrap;
    const QFontMetrics metrics(font());
    m_bigText.lineHeight = metrics.height();
    for (const QString& line : textLines()) {
        QStaticText glyphs(line);
        // Without this, a label that looks like markup would be drawn as rich text and no longer
        // match its measured width.
        glyphs.setTextFormat(Qt::PlainText);
        glyphs.prepare(QTransform(), font());
        m_bigText.widths.append(metrics.horizontalAdvance(line));
        m_bigText.lines.append(glyphs);
    }
    return m_bigText;
}

void RibbonButton::paintSmall(QPainter& painter, bool hovered)
{
    OvdPdfStyle::drawButtonPanel(&painter, rect(), hovered, isDown(), isChecked());
    const QIcon::Mode mode = (isEnabled() || m_decoration) ? QIcon::Normal : QIcon::Disabled;
    int x = 4;
    if (toolButtonStyle() != Qt::ToolButtonTextOnly) {
        // With an arrow the icon stays at the left: in a 38 pixel button it covers 4 to 20 and the
        // arrow is placed at 30.
        const int iconX = toolButtonStyle() == Qt::ToolButtonIconOnly && !hasMenuArrow() ? (width() - kSmallIcon) / 2 : x;
        icon().paint(&painter, QRect(iconX, (height() - kSmallIcon) / 2, kSmallIcon, kSmallIcon), Qt::AlignCenter,
                     mode, isChecked() ? QIcon::On : QIcon::Off);
        x += kSmallIcon + 6;
    }
    const QColor color = isEnabled() || m_decoration ? OvdPdfStyle::textColor() : OvdPdfStyle::disabledTextColor();
    if (toolButtonStyle() != Qt::ToolButtonIconOnly && !plainText().isEmpty()) {
        painter.setPen(color);
        // The text rectangle ends before the arrow, so a label too long for the button is cut off
        // there and does not run under it.
        const int right = hasMenuArrow() ? width() - kArrowWidth - 2 : width();
        painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter, plainText());
    }
    if (hasMenuArrow())
        OvdPdfStyle::drawMenuArrow(&painter, QPointF(width() - kArrowWidth / 2.0 - 2, height() / 2.0), color);
}

} // namespace Qtitan
