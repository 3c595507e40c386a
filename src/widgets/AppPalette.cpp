#include "widgets/AppPalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

QPalette AppPalette::light()
{
    // Fusion's own palette: the light colours Qt gives where no desktop theme speaks, the ones
    // the style sheets were drawn over.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QApplication::style()->standardPalette();
}

void AppPalette::install()
{
    static const QPalette palette = light();
    QApplication::setPalette(palette);
}
