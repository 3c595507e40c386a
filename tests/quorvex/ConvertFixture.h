#pragma once

#include "TestPdf.h"

#include <QColor>
#include <QString>

// A two-page document with text, a ruled 3 x 3 table and an image, the input of the conversion
// tests and of the benchmark.
namespace convertfixture {

inline const QStringList kTableCells{"Item", "Qty", "Price", "Apples", "12", "3.5", "Pears", "7", "4.25"};

inline bool write(const QString& path)
{
    TestPdf pdf;
    pdf.addPage().addText(72, 720, 18, "Quarterly report alpha").addText(72, 690, 12, "Fruit sold this quarter");
    const double left = 72, top = 640, cellW = 120, cellH = 28;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double x = left + col * cellW;
            const double y = top - (row + 1) * cellH;
            pdf.addRect({x, y, x + cellW, y + cellH}, QColor(), Qt::black, 1);
            pdf.addText(x + 6, y + 9, 11, kTableCells[row * 3 + col]);
        }
    }
    pdf.addImage({72, 300, 272, 450}, QColor(30, 120, 200));
    pdf.addPage().addText(72, 720, 14, "Second page beta gamma");
    return pdf.write(path);
}

} // namespace convertfixture
