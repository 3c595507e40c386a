#pragma once

#include <QWidgetAction>

class QListWidget;
class QListWidgetItem;
class MoreTabMenu;

// The one entry of a MoreTabMenu: a scrolling list of icon-and-text rows that sizes itself to
// its rows (texts elided in the middle past the maximum text width).
class ListWidgetAction final : public QWidgetAction {
    Q_OBJECT
public:
    explicit ListWidgetAction(MoreTabMenu* menu);

    QListWidget* list() const { return m_list; }
    QListWidgetItem* addItem(const QString& text);
    QListWidgetItem* insertItem(int index, const QString& text);
    void setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth);
    // Sizes the list and the menu to the rows; run before each show.
    void layoutRows();

private:
    QListWidgetItem* makeItem(const QString& text);

    QListWidget* m_list = nullptr;
    MoreTabMenu* m_menu = nullptr;
    int m_baseWidth = 298;
    int m_maxListHeight = 500;
    int m_minTextWidth = 92;
    int m_maxTextWidth = 264;
};
