#pragma once

#include <QWidget>

// The column behind the tools cards: a flat light colour with a lighter band fading in from the top.
class ToolsCenterWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ToolsCenterWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
