/*
 * Paints a second text right behind the field's own text while the field is filled and lacks the
 * focus.
 */
#include "widgets/DefaultPaintLineEdit.h"

#include <QPainter>

DefaultPaintLineEdit::DefaultPaintLineEdit(const QString& defaultText, const QColor& color, QWidget* parent)
    : QLineEdit(parent), m_defaultText(defaultText), m_color(color)
{
}

void DefaultPaintLineEdit::setDefaultText(const QString& text)
{
    m_defaultText = text;
    update();
}

QString DefaultPaintLineEdit::defaultText() const
{
    return m_defaultText;
}

void DefaultPaintLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (hasFocus() || text().isEmpty())
        return;
    QPainter painter(this);
    // An invalid colour falls back to gray.
    painter.setPen(m_color.isValid() ? m_color : QColor(Qt::gray));
    const QFontMetrics fm(font());
    const int x = fm.horizontalAdvance(text());
    // Baseline for vertical centring: height 30, ascent 12 and font height 16 give 15 + 12 - 8 =
    // 19.
    const int y = height() / 2 + fm.ascent() - fm.height() / 2;
    painter.drawText(x, y, m_defaultText);
}
