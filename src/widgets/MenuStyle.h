#pragma once

#include <QProxyStyle>

// Menu style: turns kerning off so menu texts keep their measured widths.
class MenuStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // A widget does not own its style: `owner` (normally the menu) deletes it.
    explicit MenuStyle(QObject* owner = nullptr);
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};
