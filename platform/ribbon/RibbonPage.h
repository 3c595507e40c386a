#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace Qtitan {

class RibbonBar;
class RibbonGroup;

// One page of the ribbon: its groups side by side. When they do not fit, the page scrolls them
// with arrow buttons at its edges.
class RibbonPage final : public QWidget {
    Q_OBJECT
public:
    RibbonPage(RibbonBar* bar, const QString& title);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    RibbonBar* ribbonBar() const { return m_bar; }

    RibbonGroup* addGroup(const QString& title);
    RibbonGroup* group(int index) const { return m_groups.value(index, nullptr); }
    int groupCount() const { return int(m_groups.size()); }
    QList<RibbonGroup*> groups() const { return m_groups; }

    // Lays the groups out again (after a control changed its size).
    void updateLayout();
    // How far the groups are scrolled to the left, in pixels.
    int scrollOffset() const { return m_offset; }
    bool canScrollLeft() const;
    bool canScrollRight() const;
    void scrollBy(int pixels);
    // Scrolls the groups so that a control of this page is in view (one reached by the keyboard).
    void ensureWidgetVisible(QWidget* widget);

signals:
    void titleChanged(const QString& title);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    RibbonBar* m_bar;
    QString m_title;
    QWidget* m_content = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QToolButton* m_left = nullptr;
    QToolButton* m_right = nullptr;
    QList<RibbonGroup*> m_groups;
    int m_offset = 0;
    bool m_layoutQueued = false;
};

} // namespace Qtitan
