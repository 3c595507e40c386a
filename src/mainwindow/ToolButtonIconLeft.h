#pragma once

#include <QIcon>
#include <QSize>
#include <QToolButton>

// A list button of the start page: its icon in a 24 px box at the left, the text beside it, green
// while checked.
class ToolButtonIconLeft final : public QToolButton {
    Q_OBJECT
public:
    explicit ToolButtonIconLeft(QWidget* parent = nullptr);

    // The checked icon is the normal one when its path is empty.
    void setIcons(const QString& normalPath, const QString& checkedPath, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_normalIcon;
    QIcon m_checkedIcon;
    QSize m_iconSize;
};
