#pragma once

#include <QMenu>

// A frameless, translucent menu whose shape the style sheet draws.
class OvdMenu final : public QMenu {
    Q_OBJECT
public:
    explicit OvdMenu(QWidget* parent = nullptr);
};
