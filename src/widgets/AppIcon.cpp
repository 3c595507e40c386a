#include "widgets/AppIcon.h"

#include <QApplication>

QIcon AppIcon::icon()
{
    QIcon icon;
    // Drawn sizes first: small sizes stay crisp where a scaled SVG would blur.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/desktop/icons/hicolor/%1x%1/apps/com.orvendel.pdf.png").arg(size),
                     QSize(size, size));
    return icon;
}

void AppIcon::install()
{
    static const QIcon appIcon = icon();
    QApplication::setWindowIcon(appIcon);
}
