/*
 * Builds the two fonts anew at each call, both in the family that UiFonts supplies.
 */
#include "doctab/AiFonts.h"

#include "app/UiFonts.h"

namespace AiFonts {

QString family()
{
    return UiFonts::yaHei();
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
