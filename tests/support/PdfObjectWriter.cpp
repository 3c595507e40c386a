/*
 * Builds a PDF in memory from object bodies kept in a list, where an object's number is its list
 * index plus one. Bodies are gathered first and may refer to a number taken early with reserve();
 * finish() then lays them out in number order and notes where each begins.
 */
#include "PdfObjectWriter.h"

#include "PdfSyntax.h"

int PdfObjectWriter::reserve()
{
    // A reserved number that is never set stays a well-formed null object.
    m_bodies.append(QByteArray("null"));
    return static_cast<int>(m_bodies.size());
}

int PdfObjectWriter::add(const QByteArray& body)
{
    const int number = reserve();
    set(number, body);
    return number;
}

void PdfObjectWriter::set(int number, const QByteArray& body)
{
    m_bodies[number - 1] = body;
}

QByteArray PdfObjectWriter::finish(const QByteArray& version, int root, int info) const
{
    // The binary comment line marks the file as binary for transfer tools.
    QByteArray out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    offsets.reserve(m_bodies.size());
    for (qsizetype i = 0; i < m_bodies.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + m_bodies.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(m_bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // The offset is padded to ten digits because an xref entry is exactly 20 bytes: 15 becomes
        // 0000000015.
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(m_bodies.size() + 1) + " /Root " + PdfSyntax::ref(root);
    if (info > 0) {
        out += " /Info " + PdfSyntax::ref(info);
    }
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
