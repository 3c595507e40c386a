#pragma once

#include <QByteArray>
#include <QList>

// Collects numbered indirect objects and writes them as a PDF file with an exact xref table.
class PdfObjectWriter final {
public:
    // The next free object number; its body is given later with set().
    int reserve();
    int add(const QByteArray& body);
    void set(int number, const QByteArray& body);
    // The whole file; `info` 0 leaves /Info out of the trailer.
    QByteArray finish(const QByteArray& version, int root, int info) const;

private:
    QList<QByteArray> m_bodies; // object n at index n - 1
};
