#pragma once

#include <QColor>
#include <QLineEdit>

// A line edit that paints a fixed text (for example "/ 12") after its own text while it is
// not being edited.
class DefaultPaintLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    DefaultPaintLineEdit(const QString& defaultText, const QColor& color, QWidget* parent = nullptr);

    void setDefaultText(const QString& text);
    QString defaultText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_defaultText;
    QColor m_color;
};
