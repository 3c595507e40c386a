#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Damaged and hostile variants of a PDF file for robustness tests. The structural edits expect
// a file laid out like TestPdf's output (one "N 0 obj ... endobj" per object, a classic xref
// table); an edit that finds nothing to change yields no variant. Random damage is seeded, so
// every run sees the same bytes.
class DamagedPdf final {
public:
    struct Variant {
        QString name;
        QByteArray bytes;
    };

    DamagedPdf() = delete;

    // Every family below, about eighty variants for a TestPdf file of a few pages.
    static QList<Variant> all(const QByteArray& pdf);

    static QList<Variant> truncated(const QByteArray& pdf);
    static QList<Variant> flippedBytes(const QByteArray& pdf, int variants, quint32 seed);
    // One object of each kind blanked out (its "N 0 obj ... endobj" replaced by spaces).
    static QList<Variant> removedObjects(const QByteArray& pdf);
    static QList<Variant> brokenXref(const QByteArray& pdf);
    // Cycles and wrong types in the page tree, absurd /Count values.
    static QList<Variant> brokenPageTree(const QByteArray& pdf);
    // The page tree hung `depth` levels deep, under a chain of /Pages nodes of one kid each: a
    // sound file whose page lookups climb a long way.
    static QByteArray deepPageTree(const QByteArray& pdf, int depth);
    // A file with object streams (qpdf's output) whose last object stream reads as null, in
    // place, so that the cross-reference stream still places every object; empty when the file
    // has none.
    static QByteArray nullObjectStream(const QByteArray& pdf);
    // Absurd page boxes, /Rotate, /UserUnit and image sizes.
    static QList<Variant> absurdValues(const QByteArray& pdf);
    static QList<Variant> brokenContent(const QByteArray& pdf);
    static QList<Variant> brokenOutlineAndAnnots(const QByteArray& pdf);
    // A catalog or page tree that leads to no page although the file holds pages, and one
    // file without any page object at all ("no-page-anywhere").
    static QList<Variant> brokenCatalog(const QByteArray& pdf);
    // Missing /Root and foreign or broken /Encrypt dictionaries.
    static QList<Variant> brokenTrailer(const QByteArray& pdf);
    // `count` files with seeded random edits of the kinds a fuzzer makes: flipped, deleted,
    // inserted and repeated bytes, numbers made huge or negative, keywords broken, cuts.
    static QList<Variant> mutated(const QByteArray& pdf, int count, quint32 seed);
    // A zero-byte file, plain text and other files that are no PDF at all.
    static QList<Variant> notPdf();

    // The file with its xref table and startxref rewritten for the objects where they now lie,
    // so that an edit that moved bytes still loads without repair.
    static QByteArray withFreshXref(const QByteArray& pdf);
};
