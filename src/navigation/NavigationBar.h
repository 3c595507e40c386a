#pragma once

#include "navigation/NaviPage.h"

#include <QFrame>
#include <QMap>

class QAbstractButton;
class QButtonGroup;

// The button column left of the navigation pane: one checkable button per pane page; at most
// one is checked, that of the page shown. The column is one Tab stop (Qt keeps only one button of
// a group in the Tab chain) and the arrows move along it; Space presses a button.
class NavigationBar final : public QFrame {
    Q_OBJECT

public:
    explicit NavigationBar(QWidget* parent = nullptr);

    // Shows the page as a press of its button would and leaves the button checked; a page
    // without a button hides the pane.
    void selectNaviPage(PdfCommon::NaviPage page);
    // The button of a page; null for 0 and unknown pages.
    QAbstractButton* button(int page) const { return m_buttons.value(PdfCommon::NaviPage(page), nullptr); }

signals:
    void toSwitchNaviView(PdfCommon::NaviPage eNaviView);

public slots:
    void slotHideNavi();

private slots:
    // Runs on the press, before the button toggles on release.
    void slotButtonGroupClicked(QAbstractButton* btn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void uncheckOthers(QAbstractButton* keep);
    void sendUsage(QAbstractButton* btn);

    QButtonGroup* m_buttonGroup = nullptr;
    QMap<PdfCommon::NaviPage, QAbstractButton*> m_buttons;
};
