#pragma once

#include <QProxyStyle>

// The application's style: Qt's own, except that a standard icon is read when it is first drawn or
// measured, not when it is asked for. Qt makes most standard icons of PNG files, and reading a PNG
// through QIcon asks every image plugin first, which loads all ten with their libraries; the menu
// bar and each tool bar ask for their extension button's icon as they are made, on the way to the
// first page, and show it only in a window too narrow for them.
class LazyIconStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // On Qt's own choice of style (the desktop's, or the one -style names).
    LazyIconStyle() = default;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
