#pragma once

// Minimal form of the right-hand panel until the tab subsystem is built: it remembers which
// view is selected (-1 none, 0 edit properties) and holds the panel pages by type.

#include <QHash>
#include <QPointer>
#include <QWidget>

class RightStackedView final : public QWidget {
    Q_OBJECT
public:
    explicit RightStackedView(QWidget* parent = nullptr) : QWidget(parent) { hide(); }

    void selectView(int viewType) { m_current = viewType; }
    int currentView() const { return m_current; }

    // The panel page of the type (2: the AI assistant); none when the panel has no such page.
    QWidget* widgetOfType(int type) const { return m_pages.value(type); }
    // Takes the page as a child.
    void setWidgetOfType(int type, QWidget* page)
    {
        page->setParent(this);
        m_pages.insert(type, page);
    }

private:
    int m_current = -1;
    QHash<int, QPointer<QWidget>> m_pages;
};
