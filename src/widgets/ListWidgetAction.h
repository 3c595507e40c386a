#pragma once

#include <QWidgetAction>

class QListWidget;
class QListWidgetItem;
class MoreTabMenu;

// The one entry of a MoreTabMenu: a scrolling list of icon-and-text rows that sizes itself to
// its rows (texts elided in the middle past the maximum text width).
//
// The list widget is made when first asked for, at the latest as the menu is about to show: a
// tab strip and a File menu are built with every window and tab, and the lists are rarely opened.
// Rows added before wait in order, as the same items.
class ListWidgetAction final : public QWidgetAction {
    Q_OBJECT
public:
    explicit ListWidgetAction(MoreTabMenu* menu);
    ~ListWidgetAction() override;

    QListWidget* list() const;
    QListWidgetItem* addItem(const QString& text);
    QListWidgetItem* insertItem(int index, const QString& text);
    void removeItem(QListWidgetItem* item);
    void clearItems();
    // Accessible name of the list.
    void setListName(const QString& name);
    void setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth);
    // Sizes the list and the menu to the rows; run before each show.
    void layoutRows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidgetItem* makeItem(const QString& text);
    // Reports the current row and closes the menu.
    void trigger();

    mutable QListWidget* m_list = nullptr;
    // Rows added while there is no list yet.
    mutable QList<QListWidgetItem*> m_waiting;
    QString m_listName;
    MoreTabMenu* m_menu = nullptr;
    int m_baseWidth = 298;
    int m_maxListHeight = 500;
    int m_minTextWidth = 92;
    int m_maxTextWidth = 264;
};
