#pragma once

#include <QList>

#include <algorithm>

// Values every user sees the same: the font sizes offered for text and the zoom steps of the
// page view, both ascending.
namespace CommonValues {

// Points.
inline const QList<double> fontSizes{6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// Percent; 8.33, 33.33 and 66.67 are meant as written.
inline const QList<double> zoomSteps{1,   8.33, 12.5, 25,  33.33, 50,  66.67, 75,   100, 125,
                                     150, 200,  300,  400, 600,   800, 1600,  3200, 6400};

// Base address of the link-redirect service through which web pages are opened.
inline constexpr char linkRedirectBase[] = "https://link.orvendel.com/go";

// The first entry above `value`, or `value` itself at the top of the list.
inline double nextValue(const QList<double>& list, double value)
{
    for (double entry : list) {
        if (entry > value + 1e-9)
            return entry;
    }
    return list.isEmpty() ? value : std::max(value, list.last());
}

// The last entry below `value`, or `value` itself at the bottom of the list.
inline double previousValue(const QList<double>& list, double value)
{
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i) < value - 1e-9)
            return list.at(i);
    }
    return list.isEmpty() ? value : std::min(value, list.first());
}

} // namespace CommonValues
