#pragma once

#include <QProxyStyle>

// Same as MenuStyle; the Create PDF menu uses this one.
class CustomStyle final : public QProxyStyle {
    Q_OBJECT
public:
    CustomStyle();
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};
