#pragma once

// What the flow's package writers (Word, EPUB) share: the flow's own XHTML read back, text made
// fit for XML, and the ZIP package written whole beside its place and moved over it.

#include <ravelith/RavelithExport.h>

#include <QByteArray>
#include <QList>
#include <QString>

class QXmlStreamReader;

namespace ravelith::flow {

// The comment that marks where a chapter of the document's outline begins in the flow: this text,
// then the chapter's title, percent-encoded.
inline constexpr const char* kChapterMark = "chapter:";

// XML 1.0 has no room for control characters or unpaired surrogates a PDF's text may hold.
QString xmlSafe(const QString& text);

// The chosen pages' flow XHTML in memory, for a file to be written at `output`; a result code as
// in RavelithExport.h (18 at once when the output's folder cannot be written).
int flowXhtml(const ExportSource& source, const QString& output, QByteArray* xhtml);

// The document information the flow's head carries.
struct FlowInfo {
    QString title, author, subject, keywords;
    // Takes the element `in` stands on when it is the head's title or one of its meta entries.
    bool take(QXmlStreamReader& in);
};

struct PackagePart {
    QByteArray name;
    QByteArray data;
    bool compress = true;
};

// The parts, in this order, as a ZIP file at `output` (through "<output>.part"): 0, 1 on a write
// failure, 18 when the folder cannot be written.
int writePackage(const QList<PackagePart>& parts, const QString& output);

} // namespace ravelith::flow
