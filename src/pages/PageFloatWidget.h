#pragma once

#include <QWidget>

class QPushButton;

// The bar over the tile under the mouse: rotate anticlockwise, rotate clockwise, delete. It is
// its own frameless tool window so that it can stand over the grid's edge.
class PageFloatWidget final : public QWidget {
    Q_OBJECT

public:
    explicit PageFloatWidget(QWidget* parent);

    void setPageIndex(int pageIndex) { m_pageIndex = pageIndex; }
    int pageIndex() const { return m_pageIndex; }
    QPushButton* counterButton() const { return m_counterBtn; }
    QPushButton* alongButton() const { return m_alongBtn; }
    QPushButton* deleteButton() const { return m_deleteBtn; }

signals:
    void leftRotate(int pageInex);
    void rightRotate(int pageInex);
    void deltePage(int pageInex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_pageIndex = -1;
    QPushButton* m_counterBtn = nullptr;
    QPushButton* m_alongBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
};
