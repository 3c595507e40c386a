#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// A vertical scroll area whose scroll bars are enabled only while the mouse is over it.
class ScrollAreaWidget final : public QWidget {
    Q_OBJECT
public:
    explicit ScrollAreaWidget(QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    QScrollArea* scrollArea() const { return m_scrollArea; }

protected:
    bool event(QEvent* event) override;

private:
    QScrollArea* m_scrollArea = nullptr;
    QVBoxLayout* m_innerLayout = nullptr;
};
