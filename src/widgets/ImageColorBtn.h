#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>

// A flat icon button with a colour bar under the icon (the colour the button applies).
class ImageColorBtn final : public QPushButton {
    Q_OBJECT
public:
    explicit ImageColorBtn(const QIcon& icon, QWidget* parent = nullptr);

    QColor color() const;
    // Shown at the next repaint.
    void setColor(const QColor& color);
    // The bar's outline: the bar colour darkened by the fixed overlay.
    QColor outlineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_overlay{0, 0, 0, 38};
    QColor m_barColor{200, 0, 0};
    QIcon m_icon;
};
