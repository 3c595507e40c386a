/*
 * Holds fixed RGB tables and turns them into captioned gallery items for a colour menu. A theme
 * cell is addressed by palette, row and column: paletteEntry supplies the base colour and shade
 * the signed percentage, which shadedColor combines and themeColorCaption puts into words.
 * addThemeColors walks that grid, while addStandardColors appends a flat list without shades. The
 * table lookups check their indices and answer with a neutral value when one is out of range.
 */
#include "widgets/ThemeColors.h"

#include "ribbon/CommonStyle.h"
#include "ribbon/RibbonGalleryGroup.h"
#include "widgets/GalleryItemFontColor.h"

#include <QCoreApplication>

#include <cstdlib>

namespace ThemeColors {

namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the lookup finds no
// translation and returns the source text.
QString tr(const char* text)
{
    return QCoreApplication::translate("PopupColorMenu", text);
}

// Indexed by palette column, so the order must match the columns of kPalettes and kShades.
const char* const kSlotNames[kSlotCount] = {
    QT_TRANSLATE_NOOP("PopupColorMenu", "Background 1"), QT_TRANSLATE_NOOP("PopupColorMenu", "Text 1"),
    QT_TRANSLATE_NOOP("PopupColorMenu", "Background 2"), QT_TRANSLATE_NOOP("PopupColorMenu", "Text 2"),
    QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 1"),     QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 2"),
    QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 3"),     QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 4"),
    QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 5"),     QT_TRANSLATE_NOOP("PopupColorMenu", "Accent 6"),
};

// The name stays untranslated in the table, so that it is looked up at each use in the language
// installed by then.
struct RawEntry {
    int r, g, b;
    const char* name;
};

// The first palette names all its colours; the others name just the first two. "White" and "Black"
// need no mark there because the first palette already marks the same strings. An empty name makes
// the caption fall back to the slot name and shade.
const RawEntry kPalettes[kPaletteCount][kSlotCount] = {
    {{255, 255, 255, QT_TRANSLATE_NOOP("PopupColorMenu", "White")},
     {0, 0, 0, QT_TRANSLATE_NOOP("PopupColorMenu", "Black")},
     {238, 236, 225, QT_TRANSLATE_NOOP("PopupColorMenu", "Tan")},
     {31, 73, 125, QT_TRANSLATE_NOOP("PopupColorMenu", "Dark Blue")},
     {79, 129, 189, QT_TRANSLATE_NOOP("PopupColorMenu", "Blue")},
     {192, 80, 77, QT_TRANSLATE_NOOP("PopupColorMenu", "Red")},
     {155, 187, 89, QT_TRANSLATE_NOOP("PopupColorMenu", "Olive Green")},
     {128, 100, 162, QT_TRANSLATE_NOOP("PopupColorMenu", "Purple")},
     {75, 172, 198, QT_TRANSLATE_NOOP("PopupColorMenu", "Aqua")},
     {247, 150, 70, QT_TRANSLATE_NOOP("PopupColorMenu", "Orange")}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {248, 248, 248, ""}, {0, 0, 0, ""}, {221, 221, 221, ""},
     {178, 178, 178, ""}, {150, 150, 150, ""}, {128, 128, 128, ""}, {95, 95, 95, ""}, {77, 77, 77, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {201, 194, 209, ""}, {105, 103, 109, ""}, {206, 185, 102, ""},
     {156, 176, 132, ""}, {107, 177, 201, ""}, {101, 133, 207, ""}, {126, 107, 201, ""}, {163, 121, 187, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {227, 222, 209, ""}, {50, 50, 50, ""}, {240, 127, 9, ""},
     {159, 41, 54, ""}, {27, 88, 124, ""}, {78, 133, 66, ""}, {96, 72, 120, ""}, {193, 152, 89, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {197, 209, 215, ""}, {100, 107, 134, ""}, {209, 99, 73, ""},
     {204, 180, 0, ""}, {140, 173, 174, ""}, {140, 123, 112, ""}, {143, 176, 140, ""}, {209, 144, 73, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {222, 245, 250, ""}, {70, 70, 70, ""}, {37, 162, 191, ""},
     {218, 31, 40, ""}, {235, 100, 27, ""}, {57, 99, 157, ""}, {71, 75, 120, ""}, {125, 60, 74, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {209, 225, 227, ""}, {74, 96, 110, ""}, {121, 181, 176, ""},
     {180, 188, 76, ""}, {183, 120, 81, ""}, {119, 106, 91, ""}, {182, 173, 118, ""}, {149, 174, 177, ""}},
    {{255, 255, 255, "White"}, {0, 0, 0, "Black"}, {255, 249, 229, ""}, {48, 53, 110, ""}, {204, 71, 87, ""},
     {255, 111, 97, ""}, {255, 149, 62, ""}, {248, 189, 82, ""}, {70, 166, 189, ""}, {84, 136, 188, ""}},
};

// Columns 5..10 share the accent shades.
const int kShades[kShadeRows][5] = {
    {0, 0, 0, 0, 0}, {-5, 50, -10, 80, 80}, {-15, 35, -25, 60, 60},
    {-25, 25, -50, 40, 40}, {-35, 15, -75, -25, -25}, {-50, 5, -90, -50, -50},
};

// These colours all carry a name, since they have no slot or shade from which a caption could be
// built.
const RawEntry kStandard[] = {
    {192, 0, 0, QT_TRANSLATE_NOOP("PopupColorMenu", "Dark Red")},
    {255, 0, 0, QT_TRANSLATE_NOOP("PopupColorMenu", "Red")},
    {255, 192, 0, QT_TRANSLATE_NOOP("PopupColorMenu", "Orange")},
    {255, 255, 0, QT_TRANSLATE_NOOP("PopupColorMenu", "Yellow")},
    {146, 208, 80, QT_TRANSLATE_NOOP("PopupColorMenu", "Light Green")},
    {0, 176, 80, QT_TRANSLATE_NOOP("PopupColorMenu", "Green")},
    {0, 176, 240, QT_TRANSLATE_NOOP("PopupColorMenu", "Light Blue")},
    {0, 112, 192, QT_TRANSLATE_NOOP("PopupColorMenu", "Blue")},
    {0, 32, 96, QT_TRANSLATE_NOOP("PopupColorMenu", "Dark Blue")},
    {112, 48, 160, QT_TRANSLATE_NOOP("PopupColorMenu", "Purple")},
};

} // namespace

QString slotName(int column)
{
    return (column >= 0 && column < kSlotCount) ? tr(kSlotNames[column]) : QString();
}

Entry paletteEntry(int palette, int column)
{
    // The name is an empty string rather than null, so callers can dereference it without a check.
    // The colour is an invalid QColor.
    if (palette < 0 || palette >= kPaletteCount || column < 0 || column >= kSlotCount)
        return {QColor(), ""};
    const RawEntry& e = kPalettes[palette][column];
    return {QColor(e.r, e.g, e.b), e.name};
}

int shade(int row, int column)
{
    if (row < 0 || row >= kShadeRows || column < 0 || column >= kSlotCount)
        return 0;
    // Columns 0 to 3 have shades of their own and the six accents share index 4: row 3, column 7
    // reads kShades[3][4], which is 40.
    return kShades[row][qMin(column, 4)];
}

QColor shadedColor(int palette, int row, int column)
{
    // For row 1 the first column has shade -5 and is darkened, while the second has 50 and is
    // lightened. darkColor is given the value with its minus sign.
    const QColor base = paletteEntry(palette, column).color;
    const int v = shade(row, column);
    if (v > 0)
        return Qtitan::CommonStyle::lightColor(base, v);
    if (v < 0)
        return Qtitan::CommonStyle::darkColor(base, v);
    return base;
}

QString themeColorCaption(const QString& entryName, const QString& slot, int shadeValue)
{
    // A name of the entry's own takes precedence over slot and shade.
    if (!entryName.isEmpty())
        return entryName;
    if (shadeValue == 0)
        return slot;
    const QString word = shadeValue > 0 ? tr("Lighter") : tr("Darker");
    // The shade is worded without its sign: slot "Accent 1" with -25 gives "Accent 1, Darker 25%".
    // The two pieces are separate translation strings, and each brings its own leading separator.
    return slot + tr(", %1").arg(word) + tr(" %1%").arg(std::abs(shadeValue));
}

void addThemeColors(Qtitan::RibbonGalleryGroup* group, int palette)
{
    // Rows form the outer loop, so a cell's position in the block is row * 10 + column: row 2,
    // column 3 is item 23, counted from 0. The gallery has to show ten items per line for the
    // columns to line up.
    for (int row = 0; row < kShadeRows; ++row) {
        for (int column = 0; column < kSlotCount; ++column) {
            const Entry entry = paletteEntry(palette, column);
            const QString name = *entry.name ? tr(entry.name) : QString();
            const QString caption = themeColorCaption(name, slotName(column), shade(row, column));
            group->appendItem(new GalleryItemFontColor(shadedColor(palette, row, column), caption));
        }
    }
}

void addStandardColors(Qtitan::RibbonGalleryGroup* group)
{
    for (const RawEntry& e : kStandard)
        group->appendItem(new GalleryItemFontColor(QColor(e.r, e.g, e.b), tr(e.name)));
}

} // namespace ThemeColors
