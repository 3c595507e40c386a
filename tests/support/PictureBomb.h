#pragma once

#include "PdfObjectWriter.h"

#include <QByteArray>

// A one-page PDF with a line of text above and one below a JPX picture whose code stream declares
// `side` x `side` pixels in three components (a real 16 x 16 code stream, made with OpenJPEG,
// with its size fields changed): decoded whole it would take gigabytes.
inline QByteArray pictureBombPdf(quint32 side)
{
    static const unsigned char stream[] = {
        0xff, 0x4f, 0xff, 0x51, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0f, 0x01, 0x01, 0x0f, 0x01, 0x01, 0x0f, 0x01, 0x01, 0xff, 0x52, 0x00,
        0x0c, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04, 0x04, 0x04, 0x00, 0x01, 0xff, 0x5c, 0x00, 0x10, 0x40, 0x80, 0x88,
        0x88, 0x90, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0x88, 0x88, 0x90, 0xff, 0x90, 0x00, 0x0a, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x27, 0x00, 0x01, 0xff, 0x93, 0xcf, 0xfc, 0x30, 0x08, 0x07, 0xb7, 0x80, 0xdf, 0xf8, 0x90, 0x10,
        0x01, 0x3f, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xd9};
    QByteArray jpx(reinterpret_cast<const char*>(stream), sizeof stream);
    // SIZ: Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz (one tile the whole picture).
    const auto put = [&jpx](int at, quint32 value) {
        for (int k = 0; k < 4; ++k)
            jpx[at + k] = char(value >> (24 - 8 * k));
    };
    for (int at : {8, 12, 24, 28})
        put(at, side);
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Text above the picture) Tj ET "
                               "q 200 0 0 200 72 400 cm /Im1 Do Q "
                               "BT /F1 24 Tf 72 300 Td (Text below the picture) Tj ET";
    PdfObjectWriter writer;
    const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
    writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    writer.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
               "/XObject << /Im1 6 0 R >> >> /Contents 4 0 R >>");
    writer.add("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    writer.add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " +
               QByteArray::number(side) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode /Length " +
               QByteArray::number(jpx.size()) + " >>\nstream\n" + jpx + "\nendstream");
    return writer.finish("1.7", catalog, 0);
}
