#pragma once

#include "widgets/AbsDialogWidget.h"

class QLabel;

// The help menu's About content: logo, version and release date, the web-site link and the
// rights line. The frame shows no bottom row; only its title-bar close ends it.
class AboutWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit AboutWidget(QWidget* parent = nullptr);

    QWidget* bottomWidget() override { return nullptr; }
    int bottomBarHeight() override { return 0; }

    // The build's version, cut before its last part outside the test service environment.
    static QString versionText(bool testEnvironment);
    static QString releaseDateText();

signals:
    // The web-site link was clicked: open this web link (the redirect service's link id).
    void webLinkRequested(int linkId);

private:
    QLabel* m_versionValue;
};
