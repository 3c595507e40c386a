#pragma once

#include <QColor>
#include <QPushButton>

// A push button with a small colour bar under its content.
class ColorSettingButton final : public QPushButton {
    Q_OBJECT
public:
    explicit ColorSettingButton(QWidget* parent = nullptr);

    QColor color() const;
    void setColor(const QColor& color);
    void setRgba(unsigned int rgba);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
