#pragma once

#include <QToolButton>

// A rail button of the start page: a rounded tile with its icon above the text.
class ToolButtonIconUnder final : public QToolButton {
    Q_OBJECT
public:
    explicit ToolButtonIconUnder(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
