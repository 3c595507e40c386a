/*
 * Makes named, damaged copies of one PDF, held as bytes, so that a PDF reader can be tried on
 * broken input. Objects are found by regular expressions over the bytes read as Latin-1, not by a
 * parser, so the source needs plain-text objects and a text xref table for most of the damage to
 * apply. A helper that finds nothing to edit returns an empty array, and addVariant then leaves
 * that variant out. Edits inside an object rebuild the xref through withFreshXref, so the intended
 * damage is not masked by wrong offsets. Random damage comes from seeded generators, so the same
 * input gives the same files again.
 */
#include "DamagedPdf.h"

#include "PdfSyntax.h"

#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cctype>
#include <functional>

namespace {

// Half-open byte range: `end` is one past the last byte. A negative `begin` means that the object
// was not found.
struct Span {
    qsizetype begin = -1;
    qsizetype end = -1;
};

QRegularExpression pattern(const char* re)
{
    return QRegularExpression(QString::fromLatin1(re));
}

// Object number → offset of its "N 0 obj" line, for every object in the bytes given.
QMap<int, qsizetype> objectOffsets(const QByteArray& pdf)
{
    // The header must start a line, and the offset kept is that of its first digit, not of the
    // line break before it.
    static const QRegularExpression header = pattern("(?:^|[\\r\\n])(\\d+) 0 obj\\b");
    QMap<int, qsizetype> offsets;
    // Latin-1 maps each byte to one character, so match positions in the string are byte offsets
    // in the file.
    for (auto it = header.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A number that occurs twice keeps its later offset, because insert overwrites.
        offsets.insert(m.captured(1).toInt(), m.capturedStart(1));
    }
    return offsets;
}

// The range runs from the object's number through the first "endobj" after it.
Span objectSpan(const QByteArray& pdf, int number)
{
    // The leading line feed keeps a search for object 1 from matching inside "11 0 obj".
    const qsizetype at = pdf.indexOf('\n' + QByteArray::number(number) + " 0 obj");
    const qsizetype end = at < 0 ? -1 : pdf.indexOf("endobj", at);
    if (end < 0) {
        return {};
    }
    // at + 1 skips that line feed; 6 is the length of "endobj", which belongs to the range.
    return {at + 1, end + 6};
}

// The object's text from its number to "endobj", or an empty string when it is not found, which
// none of the searches by type can match.
QString objectBody(const QByteArray& pdf, int number)
{
    const Span span = objectSpan(pdf, number);
    return span.begin < 0 ? QString() : QString::fromLatin1(pdf.mid(span.begin, span.end - span.begin));
}

// The first object whose text matches, 0 when none does.
int firstObject(const QByteArray& pdf, const QRegularExpression& re)
{
    // The map's keys are sorted, so "first" means the lowest object number, not the earliest place
    // in the file.
    for (const int number : objectOffsets(pdf).keys()) {
        if (re.match(objectBody(pdf, number)).hasMatch()) {
            return number;
        }
    }
    return 0;
}

// Gives the lowest-numbered /Pages node. With a nested page tree this is the root only if the root
// has a lower number than the other nodes.
int rootPages(const QByteArray& pdf)
{
    return firstObject(pdf, pattern("/Type\\s*/Pages\\b"));
}

// The lookahead refuses a further letter, so /Pages and longer names such as /PageLabels do not
// count as a page.
int firstPage(const QByteArray& pdf)
{
    return firstObject(pdf, pattern("/Type\\s*/Page(?![s\\w])"));
}

// Follows a /Contents that is a single reference; an array of streams does not match and gives 0,
// which editObject turns into an empty result.
int firstContentStream(const QByteArray& pdf)
{
    const QRegularExpressionMatch m = pattern("/Contents\\s+(\\d+) 0 R").match(objectBody(pdf, firstPage(pdf)));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString ref(int number)
{
    return QString::fromLatin1(PdfSyntax::ref(number));
}

// Replaces the first match inside one object and fixes the xref; empty when nothing matched.
QByteArray editObject(const QByteArray& pdf, int number, const QRegularExpression& re, const QString& replacement)
{
    const Span span = objectSpan(pdf, number);
    // 0 is what firstObject gives for "none", so callers can pass its result on without checking
    // it.
    if (number <= 0 || span.begin < 0) {
        return {};
    }
    QString body = QString::fromLatin1(pdf.mid(span.begin, span.end - span.begin));
    const QRegularExpressionMatch m = re.match(body);
    if (!m.hasMatch()) {
        return {};
    }
    // Replacing by position takes the replacement literally; a backslash in it is not read as a
    // group reference.
    body.replace(m.capturedStart(), m.capturedLength(), replacement);
    // A replacement of another length moves every later object, so the offsets have to be built
    // anew.
    return DamagedPdf::withFreshXref(pdf.left(span.begin) + body.toLatin1() + pdf.mid(span.end));
}

// Gives an object a new body, keeping its number.
QByteArray replaceObject(const QByteArray& pdf, int number, const QByteArray& body)
{
    // (?s) lets the dot cross line breaks, so the match covers the whole object, old dictionary
    // and stream data included.
    return editObject(pdf, number, pattern("(?s)^\\d+ 0 obj.*endobj$"),
                      QString::number(number) + QStringLiteral(" 0 obj\n") + QString::fromLatin1(body) +
                          QStringLiteral("\nendobj"));
}

// Overwrites the object with as many spaces, so the other offsets stay right and the xref entry of
// this object points at blank space.
QByteArray blankObject(const QByteArray& pdf, int number)
{
    const Span span = objectSpan(pdf, number);
    QByteArray out = pdf;
    out.replace(span.begin, span.end - span.begin, QByteArray(span.end - span.begin, ' '));
    return out;
}

// Applies `map` to every in-use offset of the last xref table, keeping each entry 10 digits wide.
QByteArray mapXrefOffsets(const QByteArray& pdf, const std::function<qint64(qint64)>& map)
{
    QByteArray out = pdf;
    const qsizetype xref = out.lastIndexOf("\nxref");
    const QString tail = QString::fromLatin1(out.mid(xref));
    // Only entries marked "n" match; free entries keep their text.
    for (auto it = pattern("(\\d{10}) \\d{5} n").globalMatch(tail); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The clamp keeps the number within ten digits. With a shift of 7, "0000000015" becomes
        // "0000000022"; the equal width also keeps the match positions taken from `tail` valid in
        // `out`.
        const qint64 mapped = qBound<qint64>(0, map(m.captured(1).toLongLong()), 9999999999LL);
        out.replace(xref + m.capturedStart(1), 10, QByteArray::number(mapped).rightJustified(10, '0'));
    }
    return out;
}

// Replaces the first `from` at or after the last `anchor`. The search starts at the anchor itself,
// so `from` may be part of it, as with "xref" in "\nxref". Empty when either is missing.
QByteArray replaceAfter(const QByteArray& pdf, const QByteArray& anchor, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = pdf.lastIndexOf(anchor);
    const qsizetype hit = at < 0 ? -1 : pdf.indexOf(from, at);
    if (hit < 0) {
        return {};
    }
    QByteArray out = pdf;
    return out.replace(hit, from.size(), to);
}

// Rewrites everything between the last "startxref" and the "%%EOF" after it; the xref table itself
// is not touched.
QByteArray withStartxref(const QByteArray& pdf, const QByteArray& offset)
{
    const qsizetype at = pdf.lastIndexOf("startxref");
    const qsizetype eof = pdf.indexOf("%%EOF", at);
    if (at < 0 || eof < 0) {
        return {};
    }
    return pdf.left(at) + "startxref\n" + offset + '\n' + pdf.mid(eof);
}

// The same size and seed give the same bytes, which keeps the variants built from them repeatable.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        c = static_cast<char>(rng.bounded(256));
    }
    return bytes;
}

// Empty bytes mean that the damage did not fit this PDF, so no variant is added instead of an
// undamaged one under a misleading name.
void addVariant(QList<DamagedPdf::Variant>& out, const QString& name, const QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        out.append({name, bytes});
    }
}

// Sorts objects into kinds for removedObjects. A /Type name wins; the rest are told apart by the
// word "stream", then by /Title with /Parent, since outline items usually carry no /Type.
QString objectKind(const QString& body)
{
    const QRegularExpressionMatch type = pattern("/Type\\s*/(\\w+)").match(body);
    if (type.hasMatch()) {
        return type.captured(1);
    }
    if (body.contains(QStringLiteral("stream"))) {
        return QStringLiteral("stream");
    }
    return body.contains(QStringLiteral("/Title")) && body.contains(QStringLiteral("/Parent"))
               ? QStringLiteral("OutlineItem")
               : QStringLiteral("dict");
}

} // namespace

// The fixed set for one PDF. Six flip variants cover each flip count from 1 to 32 once.
// deepPageTree, nullObjectStream and mutated are not part of it and have to be called on their
// own.
QList<DamagedPdf::Variant> DamagedPdf::all(const QByteArray& pdf)
{
    return truncated(pdf) + flippedBytes(pdf, 6, 20240611) + removedObjects(pdf) + brokenXref(pdf) +
           brokenPageTree(pdf) + absurdValues(pdf) + brokenContent(pdf) + brokenOutlineAndAnnots(pdf) +
           brokenCatalog(pdf) + brokenTrailer(pdf) + notPdf();
}

QList<DamagedPdf::Variant> DamagedPdf::truncated(const QByteArray& pdf)
{
    QList<Variant> out;
    for (const double fraction : {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
        // The cast rounds down: a 1000-byte file gives 20 bytes at 2 percent, and one below 50
        // bytes gives none there, so that variant is left out.
        addVariant(out, QStringLiteral("truncated-%1pct").arg(qRound(fraction * 100)),
                   pdf.left(static_cast<qsizetype>(static_cast<double>(pdf.size()) * fraction)));
    }
    // The + 1 keeps the line feed. Without an xref table it turns -1 into 0, and the empty result
    // is dropped.
    addVariant(out, QStringLiteral("truncated-before-xref"), pdf.left(pdf.lastIndexOf("\nxref") + 1));
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::flippedBytes(const QByteArray& pdf, int variants, quint32 seed)
{
    QList<Variant> out;
    QRandomGenerator rng(seed);
    for (int v = 0; v < variants; ++v) {
        QByteArray bytes = pdf;
        const int flips = 1 << (v % 6); // 1, 2, 4 ... 32 bytes
        // Positions start at 9, which spares a header line such as "%PDF-1.7\n"; the size check
        // keeps the random range from being empty.
        for (int i = 0; i < flips && bytes.size() > 9; ++i) {
            const auto at = static_cast<qsizetype>(rng.bounded(9, static_cast<int>(bytes.size())));
            // XOR with 1 to 255 changes the byte for certain; 0 would leave it alone. Two flips
            // may still hit the same position, so the count in the name is an upper limit.
            bytes[at] = static_cast<char>(bytes.at(at) ^ rng.bounded(1, 256));
        }
        addVariant(out, QStringLiteral("flipped-%1-bytes-%2").arg(flips).arg(v), bytes);
    }
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::removedObjects(const QByteArray& pdf)
{
    QList<Variant> out;
    QStringList seen;
    for (const int number : objectOffsets(pdf).keys()) {
        const QString kind = objectKind(objectBody(pdf, number));
        // One removal per kind, of its lowest-numbered object, keeps the list short however many
        // pages or fonts the PDF has.
        if (!seen.contains(kind)) {
            seen.append(kind);
            addVariant(out, QStringLiteral("removed-%1-obj%2").arg(kind).arg(number), blankObject(pdf, number));
        }
    }
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenXref(const QByteArray& pdf)
{
    QList<Variant> out;
    QRandomGenerator rng(77);
    const qint64 size = pdf.size();
    // Every in-use entry gets a random position inside the file, so it mostly points into the
    // middle of some other object.
    addVariant(out, QStringLiteral("xref-offsets-scrambled"),
               mapXrefOffsets(pdf, [&rng, size](qint64) { return rng.bounded(size); }));
    addVariant(out, QStringLiteral("xref-offsets-shifted"), mapXrefOffsets(pdf, [](qint64 o) { return o + 7; }));
    addVariant(out, QStringLiteral("xref-offsets-zero"), mapXrefOffsets(pdf, [](qint64) { return 0; }));
    addVariant(out, QStringLiteral("xref-keyword-missing"), replaceAfter(pdf, "\nxref", "xref", "xxxx"));
    // The digits go in front of the old count: "0 12" becomes "0 999912", far more entries than
    // the table holds.
    addVariant(out, QStringLiteral("xref-count-wrong"), replaceAfter(pdf, "\nxref", "\n0 ", "\n0 9999"));
    addVariant(out, QStringLiteral("startxref-beyond-eof"), withStartxref(pdf, "99999999"));
    addVariant(out, QStringLiteral("startxref-zero"), withStartxref(pdf, "0"));
    const qsizetype xref = pdf.lastIndexOf("\nxref") + 1;
    const qsizetype eof = pdf.lastIndexOf("%%EOF");
    // Blanks the table, the trailer and startxref together but keeps the last "%%EOF", so a reader
    // has to find the objects by scanning.
    addVariant(out, QStringLiteral("xref-and-trailer-blank"),
               pdf.left(xref) + QByteArray(eof - xref, ' ') + pdf.mid(eof));
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenPageTree(const QByteArray& pdf)
{
    QList<Variant> out;
    const int pages = rootPages(pdf);
    const int page = firstPage(pdf);
    // Matches the bracket and first reference of the first array of references in the object, so
    // the /Pages node must not have another such array before /Kids.
    const QRegularExpression firstKid = pattern("\\[\\s*\\d+ 0 R");
    const QRegularExpression count = pattern("/Count\\s+-?\\d+");
    addVariant(out, QStringLiteral("kids-first-is-self"),
               editObject(pdf, pages, firstKid, QStringLiteral("[") + ref(pages)));
    // Works on the first "]" in the object, which has to be the one that closes /Kids. The real
    // pages stay in the list, followed by the loop.
    addVariant(out, QStringLiteral("kids-self-appended"),
               editObject(pdf, pages, pattern("\\]"), QStringLiteral(" ") + ref(pages) + QStringLiteral("]")));
    addVariant(out, QStringLiteral("kids-not-array"),
               editObject(pdf, pages, pattern("/Kids\\s*\\[[^\\]]*\\]"), "/Kids 5"));
    // Turns a leaf into an inner node whose only child is itself, so the loop starts below an
    // intact root.
    addVariant(
        out, QStringLiteral("page-is-pages-of-itself"),
        editObject(pdf, page, pattern("/Type\\s*/Page(?![s\\w])"), "/Type /Pages /Kids [" + ref(page) + "] /Count 1"));
    addVariant(out, QStringLiteral("page-parent-self"),
               editObject(pdf, page, pattern("/Parent\\s+\\d+ 0 R"), "/Parent " + ref(page)));
    // 2000000000 still fits a signed 32-bit integer, so it gets past number parsing and reaches
    // the code that trusts the count.
    addVariant(out, QStringLiteral("count-2000000000"), editObject(pdf, pages, count, "/Count 2000000000"));
    addVariant(out, QStringLiteral("count-negative"), editObject(pdf, pages, count, "/Count -3"));
    // Too large only for a source with fewer than ten pages.
    addVariant(out, QStringLiteral("count-too-large"), editObject(pdf, pages, count, "/Count 10"));
    return out;
}

// Puts a chain of `depth` single-child /Pages nodes between the catalog and the old root. Empty
// when the depth is below 1 or the catalog, page tree, count or xref table is not found.
QByteArray DamagedPdf::deepPageTree(const QByteArray& pdf, int depth)
{
    const int catalog = firstObject(pdf, pattern("/Type\\s*/Catalog\\b"));
    const int pages = rootPages(pdf);
    const QMap<int, qsizetype> offsets = objectOffsets(pdf);
    const qsizetype xref = pdf.lastIndexOf("\nxref");
    if (catalog <= 0 || pages <= 0 || depth < 1 || offsets.isEmpty() || xref < 0) {
        return {};
    }
    const QRegularExpressionMatch count = pattern("/Count\\s+(\\d+)").match(objectBody(pdf, pages));
    if (!count.hasMatch()) {
        return {};
    }
    // Nodes first..first+depth-1, the first under the catalog, the last over the old root.
    const int first = offsets.lastKey() + 1;
    QByteArray chain;
    for (int k = 0; k < depth; ++k) {
        const int node = first + k;
        // With depth 3, old root 2 and highest object 9, the chain is 10, 11, 12 and then 2: every
        // node points to the next, the last to the old root.
        const int kid = k + 1 < depth ? node + 1 : pages;
        // Each node repeats the old root's /Count, because all pages lie below each of them; the
        // depth stays the only oddity.
        QByteArray dict = "<< /Type /Pages /Kids [" + PdfSyntax::ref(kid) + "] /Count " + count.captured(1).toLatin1();
        if (k > 0) {
            dict += " /Parent " + PdfSyntax::ref(node - 1);
        }
        chain += QByteArray::number(node) + " 0 obj\n" + dict + " >>\nendobj\n";
    }
    // The nodes go right in front of the xref table, where the withFreshXref call inside
    // editObject picks them up.
    QByteArray out = pdf.left(xref + 1) + chain + pdf.mid(xref + 1);
    out = editObject(out, catalog, pattern("/Pages\\s+\\d+ 0 R"), "/Pages " + ref(first));
    const QString parent = "/Parent " + ref(first + depth - 1);
    const QByteArray withParent = editObject(out, pages, pattern("/Parent\\s+\\d+ 0 R"), parent);
    // A root node normally has no /Parent to replace, so one is added after its /Type. If the
    // catalog edit failed, `out` is empty and so is this result.
    return withParent.isEmpty() ? editObject(out, pages, pattern("/Type\\s*/Pages"), "/Type /Pages " + parent)
                                : withParent;
}

// Replaces an object stream with a null object of the same length. Files with object streams have
// no plain text xref to rebuild, so no byte may move.
QByteArray DamagedPdf::nullObjectStream(const QByteArray& pdf)
{
    // [^>]* stays within the start of the dictionary, so /Type has to come before any ">" in it.
    static const QRegularExpression header = pattern("(?:^|[\\r\\n])(\\d+) 0 obj\\s*<<[^>]*/Type\\s*/ObjStm\\b");
    // The last one: qpdf packs the catalog and the page tree into the first.
    QRegularExpressionMatch m;
    for (auto it = header.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        m = it.next();
    }
    if (!m.hasMatch()) {
        return {};
    }
    const Span span = objectSpan(pdf, m.captured(1).toInt());
    if (span.begin < 0) {
        return {};
    }
    QByteArray body = m.captured(1).toLatin1() + " 0 obj null";
    // Padding goes between "null" and "endobj": a 200-byte object becomes 194 padded bytes plus
    // the 6 of "endobj".
    body = body.leftJustified(span.end - span.begin - 6, ' ') + "endobj";
    QByteArray out = pdf;
    return out.replace(span.begin, span.end - span.begin, body);
}

QList<DamagedPdf::Variant> DamagedPdf::absurdValues(const QByteArray& pdf)
{
    QList<Variant> out;
    const int page = firstPage(pdf);
    // Needs a /MediaBox written in the page object itself; for a page that inherits it, neither
    // the boxes nor the entries below give a variant.
    const QRegularExpression mediaBox = pattern("/MediaBox\\s*\\[[^\\]]*\\]");
    const QList<QPair<QString, QString>> boxes = {
        {"mediabox-1e30", "/MediaBox [0 0 1e30 1e30]"},
        {"mediabox-huge-digits", "/MediaBox [0 0 1000000000000000000000000000000 1000000000000000000000000000000]"},
        {"mediabox-zero", "/MediaBox [0 0 0 0]"},
        {"mediabox-inverted", "/MediaBox [612 792 0 0]"},
        {"mediabox-not-array", "/MediaBox 5"},
    };
    for (const auto& [name, entry] : boxes) {
        addVariant(out, name, editObject(pdf, page, mediaBox, entry));
    }
    // Inserted in front of /MediaBox, so they join whatever the page already has.
    const QList<QPair<QString, QString>> entries = {
        {"cropbox-outside-mediabox", "/CropBox [5000 5000 6000 6000]"},
        {"cropbox-zero", "/CropBox [0 0 0 0]"},
        {"rotate-45", "/Rotate 45"},
        {"rotate-huge", "/Rotate 2147483647"},
        {"userunit-zero", "/UserUnit 0"},
        {"userunit-huge", "/UserUnit 1000000"},
    };
    for (const auto& [name, entry] : entries) {
        addVariant(out, name, editObject(pdf, page, pattern("/MediaBox"), entry + QStringLiteral(" /MediaBox")));
    }
    const int image = firstObject(pdf, pattern("/Subtype\\s*/Image"));
    // Matches only when /Height directly follows /Width, so that both change in one edit.
    const QRegularExpression size = pattern("/Width\\s+\\d+\\s*/Height\\s+\\d+");
    // Each side fits 32 bits, but their product, 4 * 10^18 pixels, does not, which tries the size
    // arithmetic of image decoding.
    addVariant(out, "image-2000000000-square", editObject(pdf, image, size, "/Width 2000000000 /Height 2000000000"));
    addVariant(out, "image-zero-size", editObject(pdf, image, size, "/Width 0 /Height 0"));
    // PDF images use 1, 2, 4, 8 or 16 bits per component, so 7 is a plausible number that no
    // decoder expects.
    addVariant(out, "image-bpc-7", editObject(pdf, image, pattern("/BitsPerComponent\\s+\\d+"), "/BitsPerComponent 7"));
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenContent(const QByteArray& pdf)
{
    QList<Variant> out;
    const int content = firstContentStream(pdf);
    const QList<QPair<QString, QByteArray>> streams = {
        {"content-random-bytes", randomBytes(2048, 4242)},
        {"content-unbalanced-q", QByteArray("q ").repeated(5000) + "BT /F1 12 Tf 72 700 Td (deep) Tj ET"},
        {"content-deep-arrays", QByteArray("[").repeated(10000) + " TJ"},
        {"content-missing-font", "BT /F9 12 Tf 72 700 Td (no font) Tj ET"},
        {"content-huge-font-size", "BT /F1 1000000000 Tf 0 0 Td (Huge) Tj ET"},
    };
    for (const auto& [name, data] : streams) {
        // The whole object is replaced, so a /Filter of the old stream does not get applied to the
        // new plain data.
        addVariant(out, name, replaceObject(pdf, content, PdfSyntax::stream(QByteArray(), data)));
    }
    // When the length is a reference, only its number changes: "/Length 12 0 R" becomes "/Length
    // 99999999 0 R", a reference to no object.
    addVariant(out, "content-length-huge", editObject(pdf, content, pattern("/Length\\s+\\d+"), "/Length 99999999"));
    // The stream's data cut in the middle, its /Length the bytes kept: a compressed stream then
    // ends before its compressed data does.
    const QString body = objectBody(pdf, content);
    const qsizetype data = body.indexOf(QStringLiteral("stream")) + 6;
    const qsizetype end = body.lastIndexOf(QStringLiteral("endstream"));
    // A failed search gives -1 + 6 = 5, and a real hit lies behind the object's header, so data >
    // 6 means that "stream" was found.
    if (data > 6 && end > data) {
        // Skips the line break after "stream": two characters for CR LF, one for a lone LF. The
        // data starts behind it.
        const qsizetype from = data + (body.at(data) == '\r') + (body.at(data + (body.at(data) == '\r')) == '\n');
        const QString kept = body.mid(from, (end - from) / 2);
        QString cut = body.left(from) + kept + QStringLiteral("\nendstream\nendobj");
        // The optional " 0 R" takes a length given by reference along, so no stray reference
        // remains after the new number.
        cut.replace(pattern("/Length\\s+\\d+( 0 R)?"), QStringLiteral("/Length %1").arg(kept.size()));
        addVariant(out, "content-cut-in-half", editObject(pdf, content, pattern("(?s)^.*$"), cut));
    }
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenOutlineAndAnnots(const QByteArray& pdf)
{
    QList<Variant> out;
    // The dot does not cross line breaks here, so both keys have to stand on one line, in this
    // order. The same holds for the /First and /Annots searches.
    const int item = firstObject(pdf, pattern("/Title.*/Next"));
    const int parent = firstObject(pdf, pattern("/Title.*/First"));
    const int outlines = firstObject(pdf, pattern("/Type\\s*/Outlines"));
    const QRegularExpression next = pattern("/Next\\s+\\d+ 0 R");
    // An item that is its own next sibling makes a walk along the siblings endless; the /First
    // variant does the same for a walk down the levels.
    addVariant(out, "outline-next-self", editObject(pdf, item, next, "/Next " + ref(item)));
    addVariant(out, "outline-first-self",
               editObject(pdf, parent, pattern("/First\\s+\\d+ 0 R"), "/First " + ref(parent)));
    addVariant(out, "outline-count-huge", editObject(pdf, outlines, pattern("/Count\\s+-?\\d+"), "/Count 2000000000"));

    const int page = firstObject(pdf, pattern("/Type\\s*/Page(?![s\\w]).*/Annots"));
    const QRegularExpression annots = pattern("/Annots\\s*\\[[^\\]]*\\]");
    addVariant(out, "annots-not-array", editObject(pdf, page, annots, "/Annots 5"));
    addVariant(out, "annots-contains-page", editObject(pdf, page, annots, "/Annots [" + ref(page) + ']'));
    // \b keeps /Annots from matching; an annotation without the /Type entry is not found.
    const int annot = firstObject(pdf, pattern("/Type\\s*/Annot\\b"));
    addVariant(out, "annot-rect-1e30",
               editObject(pdf, annot, pattern("/Rect\\s*\\[[^\\]]*\\]"), "/Rect [0 0 1e30 1e30]"));
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenCatalog(const QByteArray& pdf)
{
    QList<Variant> out;
    const int catalog = firstObject(pdf, pattern("/Type\\s*/Catalog\\b"));
    const int pages = rootPages(pdf);
    const QRegularExpression pagesEntry = pattern("/Pages\\s+\\d+ 0 R");
    const QRegularExpression kids = pattern("/Kids\\s*\\[[^\\]]*\\]");
    const QRegularExpression count = pattern("/Count\\s+-?\\d+");
    // Renaming the key keeps the dictionary well-formed while the catalog has no /Pages at all.
    // 9999 dangles as long as the PDF has no object of that number.
    addVariant(out, "catalog-pages-missing", editObject(pdf, catalog, pagesEntry, "/Spare 9999 0 R"));
    addVariant(out, "catalog-pages-dangling", editObject(pdf, catalog, pagesEntry, "/Pages 9999 0 R"));
    // "/Root 1 0 R" becomes "/Root 9999 0 R /Old 1 0 R", which is still valid syntax. The trailer
    // lies behind the table, so no offset changes.
    addVariant(out, "root-dangling", replaceAfter(pdf, "trailer", "/Root", "/Root 9999 0 R /Old"));
    addVariant(out, "pages-count-zero", editObject(pdf, pages, count, "/Count 0"));
    addVariant(out, "pages-kids-empty", editObject(pdf, pages, kids, "/Kids []"));
    QByteArray none = editObject(editObject(pdf, pages, kids, "/Kids []"), pages, count, "/Count 0");
    // Each pass blanks the lowest-numbered page left, so the search ends with 0. A reader that
    // scans for stray pages then finds none either; emptying /Kids alone would leave them in the
    // file.
    for (int page = firstPage(none); page > 0 && !none.isEmpty(); page = firstPage(none)) {
        none = blankObject(none, page);
    }
    addVariant(out, "no-page-anywhere", none);
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::brokenTrailer(const QByteArray& pdf)
{
    // Added with each /Encrypt because the standard handler uses the file identifier in its key
    // derivation; the damage should lie in /Encrypt, not in a missing /ID.
    const QByteArray id = " /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
    const QList<QPair<QString, QByteArray>> encryptions = {
        {"encrypt-unknown-filter", "/Encrypt << /Filter /Bogus /V 1 /Length 40 >>"},
        {"encrypt-public-key", "/Encrypt << /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128 >>"},
        {"encrypt-standard-broken", "/Encrypt << /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 /Length 128 >>"},
    };
    QList<Variant> out;
    for (const auto& [name, entry] : encryptions) {
        // The first "<<" after "trailer" opens its dictionary, so the new entries come before the
        // existing ones.
        addVariant(out, name, replaceAfter(pdf, "trailer", "<<", "<< " + entry + id));
    }
    addVariant(out, "root-missing", replaceAfter(pdf, "trailer", "/Root", "/Xoot"));
    const int pages = rootPages(pdf);
    const QRegularExpression root = pattern("/Root\\s+\\d+ 0 R");
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    QString tail = QString::fromLatin1(pdf.mid(trailer));
    // Points the root at the page tree node, an object that exists but has the wrong type, unlike
    // the dangling root.
    tail.replace(root, "/Root " + ref(pages));
    addVariant(out, "root-is-pages", pages > 0 ? pdf.left(trailer) + tail.toLatin1() : QByteArray());
    return out;
}

namespace {

// One random edit of `bytes`; each keeps the header so that the file is still taken for a PDF.
void mutateOnce(QByteArray& bytes, QRandomGenerator& rng)
{
    static const QList<QByteArray> numbers = {"0",           "-1",   "2147483647", "-2147483648",
                                              "99999999999", "1e38", "0.000001"};
    static const QList<QByteArray> keywords = {"obj", "endobj", "stream", "endstream", "R",
                                               "<<",  ">>",     "[",      "]",         "xref"};
    // Earlier edits may have cut the bytes short; the draw below needs more than 9 of them.
    if (bytes.size() < 16) {
        return;
    }
    // Position and length are drawn before the kind of edit, even for kinds that do not use the
    // length. Changing the number or order of draws changes every file a seed stands for.
    const auto at = static_cast<qsizetype>(rng.bounded(9, static_cast<int>(bytes.size())));
    const auto span = static_cast<qsizetype>(rng.bounded(1, 65));
    switch (rng.bounded(7)) {
    case 0:
        bytes[at] = static_cast<char>(bytes.at(at) ^ rng.bounded(1, 256));
        break;
    case 1:
        bytes.remove(at, span);
        break;
    case 2:
        // The seed for the inserted bytes comes from the same generator, so the whole edit can be
        // repeated.
        bytes.insert(at, randomBytes(span, rng.generate()));
        break;
    case 3:
        // Doubles a stretch of up to 512 bytes, less near the end of the file, which can give
        // repeated objects or entries.
        bytes.insert(at, bytes.mid(at, span * 8));
        break;
    case 4: { // a number replaced by an extreme one
        // Looks forward for the next digit, and does nothing if none follows. A start inside "612"
        // at the "1" keeps the "6" in front of the new number.
        qsizetype digit = at;
        while (digit < bytes.size() && !std::isdigit(static_cast<unsigned char>(bytes.at(digit)))) {
            ++digit;
        }
        qsizetype end = digit;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes.at(end)))) {
            ++end;
        }
        if (end > digit) {
            bytes.replace(digit, end - digit, numbers.at(rng.bounded(static_cast<int>(numbers.size()))));
        }
        break;
    }
    case 5: { // a keyword dropped or swapped for another
        const QByteArray& word = keywords.at(rng.bounded(static_cast<int>(keywords.size())));
        // Takes the next occurrence as plain text, so "obj" may also be hit inside "endobj".
        const qsizetype hit = bytes.indexOf(word, at);
        if (hit >= 0) {
            bytes.replace(hit, word.size(),
                          rng.bounded(2) ? QByteArray() : keywords.at(rng.bounded(static_cast<int>(keywords.size()))));
        }
        break;
    }
    default:
        // Cuts the rest off; at least the 9 bytes of the header remain.
        bytes.truncate(at);
        break;
    }
}

} // namespace

// One generator runs through all variants, so each depends on those before it. To get
// "mutated-7-12" again, use the same PDF, seed 7 and a count of at least 13; a larger count leaves
// the earlier variants as they are.
QList<DamagedPdf::Variant> DamagedPdf::mutated(const QByteArray& pdf, int count, quint32 seed)
{
    QList<Variant> out;
    QRandomGenerator rng(seed);
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = pdf;
        const int edits = 1 << rng.bounded(5); // 1 to 16 edits
        for (int e = 0; e < edits; ++e) {
            mutateOnce(bytes, rng);
        }
        addVariant(out, QStringLiteral("mutated-%1-%2").arg(seed).arg(i), bytes);
    }
    return out;
}

QList<DamagedPdf::Variant> DamagedPdf::notPdf()
{
    QList<Variant> out;
    // Appended directly, since addVariant would drop the empty file that is wanted here.
    out.append({QStringLiteral("zero-bytes"), QByteArray()});
    out.append({QStringLiteral("plain-text"), "This is a plain text file.\nIt is not a PDF at all.\n"});
    out.append({QStringLiteral("header-only"), "%PDF-1.7\n"});
    out.append({QStringLiteral("header-then-random"), "%PDF-1.4\n" + randomBytes(4096, 99)});
    return out;
}

// Rebuilds the last xref table from the objects in front of it and writes a new ending. Without a
// text table, trailer and startxref the bytes come back unchanged.
QByteArray DamagedPdf::withFreshXref(const QByteArray& pdf)
{
    const qsizetype xref = pdf.lastIndexOf("\nxref") + 1;
    const qsizetype trailer = pdf.indexOf("trailer", xref);
    const qsizetype startxref = pdf.indexOf("startxref", trailer);
    if (xref <= 0 || trailer < 0 || startxref < 0) {
        return pdf;
    }
    QByteArray out = pdf.left(xref);
    // Scans only what precedes the table; those bytes are copied as they are, so the offsets found
    // are final.
    const QMap<int, qsizetype> offsets = objectOffsets(out);
    // The table runs from 0 to the highest number: objects 1, 2 and 4 give size 5, with 0 and 3
    // written as free entries.
    const int size = offsets.isEmpty() ? 1 : offsets.lastKey() + 1;
    out += "xref\n0 " + QByteArray::number(size) + '\n';
    for (int n = 0; n < size; ++n) {
        // Every entry is exactly 20 bytes including its line end, because readers compute an
        // entry's place from its number.
        out += offsets.contains(n) ? QByteArray::number(offsets.value(n)).rightJustified(10, '0') + " 00000 n \n"
                                   : QByteArray("0000000000 65535 f \n");
    }
    // The trailer dictionary is copied unchanged, and everything from the old startxref on is
    // replaced; `xref` is the offset of the new table too, as nothing before it moved.
    return out + pdf.mid(trailer, startxref - trailer) + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}
