#pragma once

#include <QMenu>

class QListWidgetItem;
class ListWidgetAction;

// A drop-down whose body is one scrolling list of file rows (the tab strip's overflow list,
// the File menu's recent files). It sizes itself to its rows on every show.
class MoreTabMenu final : public QMenu {
    Q_OBJECT
public:
    explicit MoreTabMenu(QWidget* parent = nullptr);

    QListWidgetItem* addItem(const QString& text);
    // None for a negative index.
    QListWidgetItem* insertItem(int index, const QString& text);
    void removeItem(QListWidgetItem* item);
    void clearItems();
    void setListSizeLimits(int baseWidth, int maxListHeight, int minTextWidth, int maxTextWidth);
    ListWidgetAction* listAction() const { return m_action; }
    // What assistive technology calls the list ("Open Tabs", "Recent Files").
    void setListName(const QString& name);

signals:
    void ToTriggered(void* act);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ListWidgetAction* m_action = nullptr;
};
