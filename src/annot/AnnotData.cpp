/*
 * Copies one engine annotation into the record that views and commands share. The subtype first
 * picks the record, reused or new, then text markup gets its quads, and the common fields are
 * filled in last. Engine coordinates are mapped into the given page rectangle on the way. The
 * record holds raw engine pointers and shows the state of the last read.
 */
#include "annot/AnnotData.h"

#include "app/PdfHelpers.h"
#include "engine/PageMapping.h"
#include "ravelith/IPage.h"

namespace {

// The lowest byte is red: 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor fromBgr(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

int markupKind(int subtype)
{
    switch (subtype) {
    case OVD_ANNOT_HIGHLIGHT:
        return 1;
    case OVD_ANNOT_UNDERLINE:
        return 2;
    case OVD_ANNOT_STRIKEOUT:
        return 3;
    default:
        return 4; // squiggly
    }
}

// Only text boxes, stickers and markup can reuse the caller's record; notes and shapes get a new
// one even when the kind matches. A new text box or sticker is a plain AnnotData, so fields of a
// derived type survive only when the caller passes its own record in.
QSharedPointer<ovd::AnnotData> recordFor(int subtype, const QSharedPointer<ovd::AnnotData>& existing)
{
    auto fresh = [](int kind) {
        auto record = QSharedPointer<ovd::AnnotData>::create();
        record->kind = kind;
        return record;
    };
    switch (subtype) {
    case OVD_ANNOT_TEXT:
        return fresh(9);
    case OVD_ANNOT_SQUARE:
        return fresh(7);
    case OVD_ANNOT_CIRCLE:
        return fresh(8);
    case OVD_ANNOT_POLYGON:
        return fresh(11);
    case OVD_ANNOT_POLYLINE:
        return fresh(10);
    case OVD_ANNOT_FREETEXT:
        return existing && existing->kind == 5 ? existing : fresh(5);
    case OVD_ANNOT_STAMP:
        return existing && existing->kind == 6 ? existing : fresh(6);
    case OVD_ANNOT_HIGHLIGHT:
    case OVD_ANNOT_UNDERLINE:
    case OVD_ANNOT_SQUIGGLY:
    case OVD_ANNOT_STRIKEOUT: {
        // The cast counts as much as the kind, because readQuads needs the charRects that a plain
        // AnnotData lacks.
        if (existing && existing->kind >= 1 && existing->kind <= 4 && existing.dynamicCast<ovd::AnnotCharsData>())
            return existing;
        auto record = QSharedPointer<ovd::AnnotCharsData>::create();
        record->kind = markupKind(subtype);
        return record;
    }
    default:
        return existing;
    }
}

void readQuads(IAnnot* annot, IPage* page, const QRectF& pageRect, ovd::AnnotCharsData& record)
{
    // Cleared before any early return, so a short or failed read leaves no quads of an earlier
    // one.
    record.charRects.clear();
    const int count = annot->pointCount();
    if (count < 4)
        return;
    QList<PDSDK_FloatPoint> points(count);
    if (!annot->points(points.data(), count))
        return;
    // Four points make one quad; the first gives left and top, the second the right edge, the
    // third the bottom. With 9 points the loop runs for 0 and 4 and drops the ninth.
    for (int i = 0; i + 3 < count; i += 4) {
        const QPointF p0 = mapPagePoint(page, QPointF(points[i].x, points[i].y), false, pageRect);
        const QPointF p1 = mapPagePoint(page, QPointF(points[i + 1].x, points[i + 1].y), false, pageRect);
        const QPointF p2 = mapPagePoint(page, QPointF(points[i + 2].x, points[i + 2].y), false, pageRect);
        record.charRects.append(QRectF(p0.x(), p0.y(), p1.x() - p0.x(), p2.y() - p0.y()));
    }
}

} // namespace

QSharedPointer<ovd::AnnotData> annotDataFromEngine(uint64_t handle, IPage* page, const QRectF& pageRect, int pageIndex,
                                                   QSharedPointer<ovd::AnnotData> existing)
{
    IAnnotManager* annots = handle && page ? page->annotManager() : nullptr;
    IAnnot* annot = annots ? annots->byHandle(handle) : nullptr;
    if (!annot)
        return existing;
    QSharedPointer<ovd::AnnotData> record = recordFor(annot->subtype(), existing);
    if (!record)
        return record;
    if (auto chars = record.dynamicCast<ovd::AnnotCharsData>())
        readQuads(annot, page, pageRect, *chars);
    uint32_t bgr = 0;
    // A colour the engine does not report leaves the field alone, so a reused record keeps its
    // previous one.
    if (annot->color(bgr))
        record->color = fromBgr(bgr);
    if (annot->fillColor(bgr))
        record->fillColor = fromBgr(bgr);
    PDSDK_FloatBox box;
    if (annot->rect(box))
        record->rect = pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, pageRect);
    record->annot = annot;
    record->handle = annot->handle();
    record->page = page;
    record->opacity = annot->opacity();
    record->contents = QString::fromStdString(annot->contents());
    record->name = QString::fromStdString(annot->name());
    record->author = QString::fromStdString(annot->author());
    record->subject = QString::fromStdString(annot->subject());
    record->modificationDate = fromPdfDateString(QByteArray::fromStdString(annot->modificationDate()));
    record->pageIndex = pageIndex;
    return record;
}
