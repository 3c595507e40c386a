#pragma once

#include <QColor>
#include <QString>

namespace Qtitan {
class RibbonGalleryGroup;
}

// Built-in colour tables of the colour menu and the functions that fill a gallery from them.
namespace ThemeColors {

constexpr int kSlotCount = 10;
constexpr int kPaletteCount = 8;
constexpr int kShadeRows = 6;

struct Entry {
    QColor color;
    const char* name; // untranslated; empty when the entry has none
};

// Translated role name of a palette column (0..9).
QString slotName(int column);
Entry paletteEntry(int palette, int column);
// Signed percentage of a theme-block cell: > 0 lightens, < 0 darkens, 0 keeps.
int shade(int row, int column);
// The cell's colour: the entry's colour with the cell's shade applied.
QColor shadedColor(int palette, int row, int column);

QString themeColorCaption(const QString& entryName, const QString& slotName, int shade);
// Appends the 6 x 10 theme block of the palette, row by row.
void addThemeColors(Qtitan::RibbonGalleryGroup* group, int palette);
void addStandardColors(Qtitan::RibbonGalleryGroup* group);

} // namespace ThemeColors
