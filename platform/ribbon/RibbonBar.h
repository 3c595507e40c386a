// Minimal form until the document tab's ribbon is built: the bar and its current page.
#pragma once

#include <QWidget>

namespace Qtitan {

class RibbonBar final : public QWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr) : QWidget(parent) {}

    // Index 1 is the "&Edit" page.
    void setCurrentPageIndex(int index) { m_current = index; }
    int currentPageIndex() const { return m_current; }

private:
    int m_current = 0;
};

} // namespace Qtitan
