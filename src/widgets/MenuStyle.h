#pragma once

#include <QProxyStyle>

// Menu style: turns kerning off so menu texts keep their measured widths.
class MenuStyle final : public QProxyStyle {
    Q_OBJECT
public:
    MenuStyle();
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};
