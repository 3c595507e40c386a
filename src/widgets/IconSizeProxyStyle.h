#pragma once

#include <QProxyStyle>

// Gives menus and line edits a fixed small icon size.
class IconSizeProxyStyle final : public QProxyStyle {
    Q_OBJECT
public:
    IconSizeProxyStyle(QStyle* base, int iconSize);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    int m_iconSize;
};
