#include "doctab/AiFonts.h"

#include <QFontDatabase>

namespace AiFonts {

QString family()
{
    static const QString chosen = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& name : families) {
            if (name.startsWith(QLatin1String("Noto Sans CJK")))
                return name;
        }
        return QStringLiteral("DejaVu Sans");
    }();
    return chosen;
}

QFont textFont()
{
    QFont font(family());
    font.setPixelSize(13);
    font.setKerning(false);
    return font;
}

QFont dateFont()
{
    QFont font(family());
    font.setPixelSize(12);
    return font;
}

} // namespace AiFonts
