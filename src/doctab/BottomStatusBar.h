#pragma once

#include <QIcon>
#include <QPoint>
#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class DocumentView;
class OvdComboBoxCheck;
class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

// The strip under a document's page view: pin button, page navigation, zoom, page layout and
// fit. It drives the tab's page view through the controller and follows its announcements.
class BottomStatusBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomStatusBar)

public:
    BottomStatusBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    // Undocked; only the document tab changes it.
    bool isFloating() const { return m_floating; }
    void setFloating(bool floating) { m_floating = floating; }
    // Page text, zoom text and navigation buttons from the view, once the document is open.
    void refresh();

    QPushButton* floatButton() const { return m_floatBtn; }
    QLineEdit* pageNumberEdit() const { return m_pageNumber; }
    QLineEdit* zoomEdit() const { return m_zoomEdit; }
    OvdComboBoxCheck* zoomBox() const { return m_zoomBox; }
    QMenu* pageModeMenu() const { return m_pageModeMenu; }
    QMenu* readModeMenu() const { return m_readModeMenu; }

signals:
    void signalBottomFloatBtnClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void slotTotalPageChanged();
    void slotHomeClicked();
    void slotLastClicked();
    void slotNextClicked();
    void slotPreviousClicked();
    void slotZoomOutClicked();
    void slotZoomInClicked();
    void slotBottompageNumberPressed();
    void slotPageModeClicked(QAction* action);
    void slotReadModeClicked(QAction* action);
    void slotCurrentPageChanged(int pageIndex);

private:
    void setupUi();
    void initConnections();
    void initMenus();
    void initShortcuts();
    QPushButton* addIconButton(const QString& name, const QString& icon);
    QFrame* addSeparator(const QString& name);

    void setScale(const QString& text);
    void filterZoomText(const QString& text);
    void updatePageNumberText();
    void updateZoomText();
    void updateNavigationButtons();
    void updateModeButton(int code, bool isViewType);
    // N of N/T: the current page, 1-based and kept inside 1..T.
    int shownPageNumber() const;
    QSharedPointer<DocumentView> view() const;
    void sendEvent(const QString& action, const QString& label = QString()) const;

    QSharedPointer<DocBusinessController> m_controller;
    bool m_shownOnce = false;
    bool m_floating = false;
    QPoint m_pressPos;

    QWidget* m_frame = nullptr;
    QPushButton* m_floatBtn = nullptr;
    QPushButton* m_homeBtn = nullptr;
    QPushButton* m_previousBtn = nullptr;
    QLineEdit* m_pageNumber = nullptr;
    QPushButton* m_nextBtn = nullptr;
    QPushButton* m_lastBtn = nullptr;
    QPushButton* m_zoomOutBtn = nullptr;
    OvdComboBoxCheck* m_zoomBox = nullptr;
    QLineEdit* m_zoomEdit = nullptr;
    QPushButton* m_zoomInBtn = nullptr;
    QToolButton* m_pageModeBtn = nullptr;
    QToolButton* m_readModeBtn = nullptr;
    QMenu* m_pageModeMenu = nullptr;
    QMenu* m_readModeMenu = nullptr;
    QIcon m_freeZoomIcon;
};
