#pragma once

// Minimal form of the right-hand panel until the tab subsystem is built: it remembers which
// view is selected (-1 none, 0 edit properties).

#include <QWidget>

class RightStackedView final : public QWidget {
    Q_OBJECT
public:
    explicit RightStackedView(QWidget* parent = nullptr) : QWidget(parent) { hide(); }

    void selectView(int viewType) { m_current = viewType; }
    int currentView() const { return m_current; }

private:
    int m_current = -1;
};
