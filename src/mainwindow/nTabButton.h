#pragma once

#include "app/TabState.h"

#include <QPushButton>

class nTabBar;

// One tab of the strip. It shows its title (elided, with the state suffix) and reports clicks,
// close requests and a pull out of the strip; reordering is the strip's work.
class nTabButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(nTabButton)
public:
    nTabButton(QWidget* parent, nTabBar* strip);

    // Stores both; the title is shown and is the tooltip, the tip is the document's path.
    void setTitle(const QString& title, const QString& tip);
    QString title() const { return m_title; }
    QString tip() const { return m_tip; }
    int pageId() const { return m_pageId; }
    void setPageId(int pageId) { m_pageId = pageId; }
    TabState stateFlags() const { return m_stateFlags; }
    void setStateFlags(TabState flags);
    void setSelected(bool on);
    void setClosable(bool on);
    QPushButton* closeButton() const { return m_closeButton; }
    void refreshText();
    // What a click on it does: asks the strip to show this tab's document.
    void select();

signals:
    void ToClicked(int pageIndex);
    void ToCloseMe(nTabButton* item);
    void ToDragOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Space and Return show the tab's document, Left and Right move to the neighbouring tab.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    nTabBar* m_strip = nullptr;
    QPushButton* m_closeButton = nullptr;
    QString m_title;
    QString m_tip;
    int m_pressY = 0;
    int m_pageId = -1;
    TabState m_stateFlags;
};
