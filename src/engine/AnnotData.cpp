/*
 * Converts annotations between the engine and the program's records. Reading takes the fields in
 * one call, picks or reuses a record that suits the subtype, fills it and maps its boxes to view
 * coordinates. Writing passes a record's values to the engine's setters, maps its rectangles back
 * to page coordinates and updates the record with what the engine holds. A record's kind number
 * decides which subclass it is cast to, so kind and class must agree. Text markups and stickers
 * also write their pop-up, which is found through the record's page and handle.
 */
#include "engine/AnnotData.h"

#include "app/PdfHelpers.h"
#include "engine/PageMapping.h"
#include "ravelith/IPage.h"

#include <QDebug>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace ovd {

AnnotData::AnnotData()
{
    stampNow();
}

AnnotData::AnnotData(NoStamp) {}

void AnnotData::stampNow()
{
    name = QUuid::createUuid().toString();
    creationDate = QDateTime::currentDateTime();
    // One clock reading serves both dates, so a new record has them equal.
    modificationDate = creationDate;
}

// The pop-up is copied deep, so moving the note of a copy leaves the original's alone. Handle and
// page are copied as they are, so both records refer to the same engine annotation. Fields are
// listed by hand: one that is added to the class but not here is lost in copies.
AnnotData::AnnotData(const AnnotData& other)
    : kind(other.kind), handle(other.handle), replyTo(other.replyTo), rect(other.rect), page(other.page),
      document(other.document), auxText(other.auxText), name(other.name), author(other.author), subject(other.subject),
      creationDate(other.creationDate), modificationDate(other.modificationDate), contents(other.contents),
      pageIndex(other.pageIndex), color(other.color), fillColor(other.fillColor), opacity(other.opacity),
      lastOfGroup(other.lastOfGroup),
      popup(other.popup ? QSharedPointer<AnnotPopup>::create(*other.popup) : QSharedPointer<AnnotPopup>())
{
}

AnnotData::~AnnotData() = default;

// Copies the base part only; each subclass has its own version, which copies the full type.
QSharedPointer<AnnotData> AnnotData::clone() const
{
    return QSharedPointer<AnnotData>(new AnnotData(*this));
}

// Goes through the NoStamp form, so the base constructor does not stamp as well and the name and
// dates are made once.
AnnotCharsData::AnnotCharsData() : AnnotCharsData(NoStamp{})
{
    stampNow();
}

// Kind 1 is only a starting value: kinds 2 to 4 use this class too, and recordFor() sets the kind
// after creation.
AnnotCharsData::AnnotCharsData(NoStamp) : AnnotData(NoStamp{})
{
    kind = 1;
}

QSharedPointer<AnnotData> AnnotCharsData::clone() const
{
    return QSharedPointer<AnnotData>(new AnnotCharsData(*this));
}

StickerData::StickerData() : StickerData(NoStamp{})
{
    stampNow();
}

StickerData::StickerData(NoStamp) : AnnotData(NoStamp{})
{
    kind = 6;
    rect = QRectF(0, 0, 64, 64);
}

QSharedPointer<AnnotData> StickerData::clone() const
{
    return QSharedPointer<AnnotData>(new StickerData(*this));
}

TextBoxData::TextBoxData() : TextBoxData(NoStamp{})
{
    stampNow();
}

TextBoxData::TextBoxData(NoStamp) : AnnotData(NoStamp{}), textColor(QStringLiteral("#000000"))
{
    kind = 5;
    rect = QRectF(0, 0, 220, 36);
    color = QColor(QStringLiteral("#F09628"));
    fillColor = QColor(QStringLiteral("#FFFFFF"));
    font.setPointSize(16);
}

QSharedPointer<AnnotData> TextBoxData::clone() const
{
    return QSharedPointer<AnnotData>(new TextBoxData(*this));
}

// The index is the kind and the entry the engine's subtype, so kind 3 gives 13 and kind 4 gives
// 12. The bounds check relies on kLastAnnotKind, so the table needs an entry for each kind up to
// it. A kind out of range gives 0.
int engineSubtypeOfKind(int kind)
{
    static const int subtypes[] = {0, 10, 11, 13, 12, 3, 15, 5, 6, 1, 8, 7, 9, 4, 14, 17, 18, 26};
    return kind >= 0 && kind <= kLastAnnotKind ? subtypes[kind] : 0;
}

// Searches the forward table instead of keeping a second one, so the two directions cannot drift
// apart: subtype 15 is found at kind 6. Kind 0 is left out of the search because 0 is the answer
// for no match.
int kindOfEngineSubtype(int subtype)
{
    for (int kind = 1; kind <= kLastAnnotKind; ++kind) {
        if (engineSubtypeOfKind(kind) == subtype)
            return kind;
    }
    return 0;
}

// Holds the same subtypes as the table in engineSubtypeOfKind(), but in an order of its own, so
// the two have to be kept in step.
const QList<int>& commentAnnotSubtypes()
{
    // The eleven kinds this program makes, then the markups only other programs write.
    static const QList<int> subtypes{6, 5, 8, 7, 3, 10, 11, 12, 13, 1, 15, 9, 4, 14, 17, 18, 26};
    return subtypes;
}

// The cast is chosen by kind alone and is not checked: a record of kind 5 must really be a
// TextBoxData, and one of kind 1 to 4 an AnnotCharsData. Other kinds carry no width and give 0.
double annotWidth(const AnnotData& record)
{
    if (record.kind == 5)
        return static_cast<const TextBoxData&>(record).borderWidth;
    if (record.kind >= 1 && record.kind <= 4)
        return static_cast<const AnnotCharsData&>(record).lineWidth;
    return 0;
}

// Rests on the same match of kind and class as annotWidth(); for kinds without a width the call
// does nothing.
void setAnnotWidth(AnnotData& record, double width)
{
    if (record.kind == 5)
        static_cast<TextBoxData&>(record).borderWidth = width;
    else if (record.kind >= 1 && record.kind <= 4)
        static_cast<AnnotCharsData&>(record).lineWidth = width;
}

// Red goes in the lowest byte: #F09628 becomes 0x2896F0. Alpha is dropped, since opacity is
// written separately.
uint32_t toEngineColor(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return uint32_t(rgb.red()) | (uint32_t(rgb.green()) << 8) | (uint32_t(rgb.blue()) << 16);
}

// The inverse of toEngineColor(): the top byte is ignored and the colour comes out fully opaque.
QColor fromEngineColor(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF), 255);
}

} // namespace ovd

namespace {

using ovd::fromEngineColor;
using ovd::toEngineColor;

// Records made here are filled from the engine at once: no fresh name or dates first.
constexpr ovd::AnnotData::NoStamp kNoStamp;

// For kinds that need no fields beyond those of the base class.
QSharedPointer<ovd::AnnotData> plainRecord(int kind)
{
    auto record = QSharedPointer<ovd::AnnotData>::create(kNoStamp);
    record->kind = kind;
    return record;
}

// Has to agree with engineSubtypeOfKind(), where 12 and 13 are crossed in the same way. An unknown
// subtype falls back to kind 1.
int markupKind(int subtype)
{
    // Built once; the engine's markup subtypes to the markup kinds.
    static const QHash<int, int> kinds{{10, 1}, {11, 2}, {12, 4}, {13, 3}};
    return kinds.value(subtype, 1);
}

// Chooses the record a subtype is read into. Text boxes, stickers and text markups reuse the
// existing record if its kind and class fit, so those who hold it see the new values; the static
// casts in annotDataFromAnnot() depend on that check. The plain kinds get a new record even when
// one is passed in.
QSharedPointer<ovd::AnnotData> recordFor(int subtype, const QSharedPointer<ovd::AnnotData>& existing)
{
    switch (subtype) {
    case OVD_ANNOT_TEXT:
        return plainRecord(9);
    case OVD_ANNOT_SQUARE:
        return plainRecord(7);
    case OVD_ANNOT_CIRCLE:
        return plainRecord(8);
    case OVD_ANNOT_POLYGON:
        return plainRecord(11);
    case OVD_ANNOT_POLYLINE:
        return plainRecord(10);
    case OVD_ANNOT_INK:
    case OVD_ANNOT_LINE:
    case OVD_ANNOT_CARET:
    case OVD_ANNOT_FILEATTACHMENT:
    case OVD_ANNOT_SOUND:
    case OVD_ANNOT_REDACT:
        return plainRecord(ovd::kindOfEngineSubtype(subtype));
    case OVD_ANNOT_FREETEXT:
        if (existing && existing->kind == 5 && existing.dynamicCast<ovd::TextBoxData>())
            return existing;
        return QSharedPointer<ovd::TextBoxData>::create(kNoStamp);
    case OVD_ANNOT_STAMP:
        if (existing && existing->kind == 6 && existing.dynamicCast<ovd::StickerData>())
            return existing;
        return QSharedPointer<ovd::StickerData>::create(kNoStamp);
    case OVD_ANNOT_HIGHLIGHT:
    case OVD_ANNOT_UNDERLINE:
    case OVD_ANNOT_SQUIGGLY:
    case OVD_ANNOT_STRIKEOUT: {
        if (existing && existing->kind >= 1 && existing->kind <= 4 && existing.dynamicCast<ovd::AnnotCharsData>())
            return existing;
        auto record = QSharedPointer<ovd::AnnotCharsData>::create(kNoStamp);
        record->kind = markupKind(subtype);
        return record;
    }
    default:
        // No record is made for other subtypes: the caller's own comes back, and if that is null
        // the read ends there.
        return existing;
    }
}

// Rebuilds the rectangles from the annotation's points, four to a rectangle. The old list is
// cleared first, so a reused record ends up with none when there are fewer than four points or
// they cannot be read.
void readQuads(IAnnot* annot, const PdfToView& toView, ovd::AnnotCharsData& record)
{
    record.charRects.clear();
    const int count = annot->pointCount();
    if (count < 4)
        return;
    QList<PDSDK_FloatPoint> points(count);
    if (!annot->points(points.data(), count))
        return;
    // A tail of fewer than four points is dropped: 10 points give two rectangles, from points 0 to
    // 3 and 4 to 7.
    for (int i = 0; i + 3 < count; i += 4) {
        // The box around all four corners: on a turned page, or from a program that orders the
        // corners otherwise, the first corner need not be the top-left one on screen.
        QPointF low(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        // Starting from the opposite extremes lets the first corner set both bounds. It has to be
        // lowest(), because min() of a double is the smallest positive value and would hide
        // negative coordinates.
        QPointF high(std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest());
        for (int k = 0; k < 4; ++k) {
            const QPointF p = toView.mapPoint(QPointF(points[i + k].x, points[i + k].y));
            low = QPointF(std::min(low.x(), p.x()), std::min(low.y(), p.y()));
            high = QPointF(std::max(high.x(), p.x()), std::max(high.y(), p.y()));
        }
        record.charRects.append(QRectF(low, high));
    }
}

// The quadrilateral of a markup rectangle: upper-left, upper-right, lower-left, lower-right as
// the text stands. A rectangle wider than tall on screen holds text that reads across the
// screen, so the screen's corners are the text's; otherwise the text runs upright in the
// page's own space (a page turned a quarter) and the corners of the PDF box are taken.
void appendQuad(IPage* page, const QRectF& rect, const QRectF& pageRect, QList<PDSDK_FloatPoint>& points)
{
    if (rect.width() >= rect.height()) {
        for (const QPointF& corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            const QPointF p = mapPagePoint(page, corner, true, pageRect);
            points.append({float(p.x()), float(p.y())});
        }
        return;
    }
    const auto pdf = viewRectToPdf(page, rect, pageRect);
    // Sorting makes the result independent of which corner comes first: 300, 700, 280, 500 gives
    // left 280, right 300, bottom 500 and top 700, so the quad starts at (280, 700).
    const float left = std::min(pdf[0], pdf[2]);
    const float right = std::max(pdf[0], pdf[2]);
    const float bottom = std::min(pdf[1], pdf[3]);
    const float top = std::max(pdf[1], pdf[3]);
    points.append({left, top});
    points.append({right, top});
    points.append({left, bottom});
    points.append({right, bottom});
}

QString fromWide(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Looks the annotation up afresh by its handle, so records need hold no engine pointer to it. Null
// when the record has no handle or page, or the page has no annotation manager.
IAnnot* engineAnnot(const ovd::AnnotData& record)
{
    IAnnotManager* annots = record.handle && record.page ? record.page->annotManager() : nullptr;
    return annots ? annots->byHandle(record.handle) : nullptr;
}

} // namespace

// First of three forms that call one another: this one finds the annotation, the next builds the
// mapping to the view and the last does the reading. A failed lookup passes null along and so
// returns `existing`.
QSharedPointer<ovd::AnnotData> annotDataFromEngine(uint64_t handle, IPage* page, const QRectF& pageRect, int pageIndex,
                                                   QSharedPointer<ovd::AnnotData> existing)
{
    IAnnotManager* annots = handle && page ? page->annotManager() : nullptr;
    IAnnot* annot = annots ? annots->byHandle(handle) : nullptr;
    return annotDataFromAnnot(annot, page, pageRect, pageIndex, std::move(existing));
}

// Builds the mapping for a single read; a loop over one page can build it once and call the next
// form directly.
QSharedPointer<ovd::AnnotData> annotDataFromAnnot(IAnnot* annot, IPage* page, const QRectF& pageRect, int pageIndex,
                                                  QSharedPointer<ovd::AnnotData> existing)
{
    return annotDataFromAnnot(annot, page, PdfToView(page, pageRect), pageIndex, std::move(existing));
}

// Returns `existing` untouched, which may be null, when there is no annotation or its fields
// cannot be read. Otherwise callers must go on with the returned pointer, as it may be a new
// record rather than the one passed in.
QSharedPointer<ovd::AnnotData> annotDataFromAnnot(IAnnot* annot, IPage* page, const PdfToView& toView, int pageIndex,
                                                  QSharedPointer<ovd::AnnotData> existing)
{
    // One read of the annotation's fields: a comment list reads thousands of them.
    AnnotFields fields;
    if (!annot || !annot->readFields(fields))
        return existing;
    const int subtype = fields.subtype;
    QSharedPointer<ovd::AnnotData> record = recordFor(subtype, existing);
    if (!record)
        return record;
    switch (subtype) {
    case OVD_ANNOT_TEXT:
    case OVD_ANNOT_SQUARE:
    case OVD_ANNOT_CIRCLE:
    case OVD_ANNOT_POLYGON:
    case OVD_ANNOT_POLYLINE:
    case OVD_ANNOT_INK:
    case OVD_ANNOT_LINE:
    case OVD_ANNOT_CARET:
    case OVD_ANNOT_FILEATTACHMENT:
    case OVD_ANNOT_SOUND:
    case OVD_ANNOT_REDACT:
        if (fields.hasColor)
            record->color = fromEngineColor(fields.color);
        break;
    case OVD_ANNOT_FREETEXT: {
        auto box = record.staticCast<ovd::TextBoxData>();
        box->borderWidth = int(fields.borderWidth);
        // No fill is kept as a colour with alpha 0, which annotDataToEngine() turns back into
        // clearFillColor().
        box->fillColor = fields.hasFillColor ? fromEngineColor(fields.fillColor) : QColor(0, 0, 0, 0);
        if (fields.hasColor)
            box->color = fromEngineColor(fields.color);
        if (fields.borderStyle == 5)
            box->borderStyle = 2;
        break;
    }
    case OVD_ANNOT_HIGHLIGHT:
    case OVD_ANNOT_UNDERLINE:
    case OVD_ANNOT_SQUIGGLY:
    case OVD_ANNOT_STRIKEOUT: {
        auto chars = record.staticCast<ovd::AnnotCharsData>();
        // Kind 1 has no line width here, and annotDataToEngine() does not write one for it either.
        if (chars->kind != 1)
            chars->lineWidth = fields.borderWidth;
        readQuads(annot, toView, *chars);
        if (fields.hasColor)
            chars->color = fromEngineColor(fields.color);
        break;
    }
    case OVD_ANNOT_STAMP:
        record.staticCast<ovd::StickerData>()->drawOpacity = fields.opacity;
        break;
    default:
        break;
    }
    record->page = page;
    record->opacity = fields.opacity;
    // Without a rectangle the record keeps the one it has, which for a new sticker is the default
    // 64 x 64.
    if (fields.hasRect) {
        const PDSDK_FloatBox& box = fields.rect;
        record->rect = toView.map({box.left, box.bottom, box.right, box.top});
    }
    record->contents = QString::fromStdString(fields.contents);
    record->name = QString::fromStdString(fields.name);
    record->auxText = QString::fromStdString(fields.auxText);
    // A missing date stays the record's own (now, for a record made here); one that does not
    // parse comes out invalid.
    if (record != existing && (fields.created.empty() || fields.modified.empty())) {
        // If just one date is missing, both are set to now and the one that is present then
        // overwrites its own below.
        record->creationDate = QDateTime::currentDateTime();
        record->modificationDate = record->creationDate;
    }
    if (!fields.created.empty())
        record->creationDate = fromPdfDateString(QByteArray::fromStdString(fields.created));
    if (!fields.modified.empty())
        record->modificationDate = fromPdfDateString(QByteArray::fromStdString(fields.modified));
    record->author = QString::fromStdString(fields.author);
    record->subject = QString::fromStdString(fields.subject);
    record->handle = annot->handle();
    record->replyTo = fields.inReplyTo;
    record->pageIndex = pageIndex;
    // The pop-up's box came with the fields: looking it up again walks the page's list.
    auto popup = QSharedPointer<AnnotPopup>::create();
    if (fields.hasPopupRect) {
        const PDSDK_FloatBox& box = fields.popupRect;
        const QRectF rect = toView.map({box.left, box.bottom, box.right, box.top});
        popup->position = rect.topLeft();
        popup->size = rect.size();
    }
    // Replaces the old pop-up, so this is not null after a successful read; with no box in the
    // fields it holds its default position and size. annotPopupToEngine() then uses that position
    // as it stands, since it works out a place only when the record has no pop-up.
    record->popup = popup;
    return record;
}

// Changes the record as well as the annotation: the modification date becomes now, and author,
// subject and handle are read back. For kinds 1 to 6 the record's page must be set, since
// coordinates are mapped through it. Other kinds get the common fields alone and return false.
bool annotDataToEngine(IAnnot* annot, const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect)
{
    if (!annot || !record) {
        qWarning() << "Cannot convert annotation cause: " << static_cast<void*>(annot) << bool(record);
        return false;
    }
    annot->setName(record->name.toUtf8().constData());
    annot->setAuxText(record->auxText.toUtf8().constData());
    // utf16() is zero-terminated, so no length is passed, and the pointer stays valid during the
    // call because the record owns the string.
    annot->setAuthorW(reinterpret_cast<const char16_t*>(record->author.utf16()));
    annot->setSubjectW(reinterpret_cast<const char16_t*>(record->subject.utf16()));
    annot->setFlags(4);
    annot->setOpacity(float(record->opacity));
    annot->setContents(record->contents.toUtf8().constData(), 0);
    // An invalid date is refused by the engine's setter; only valid dates are written.
    if (record->creationDate.isValid())
        annot->setDate(toPdfDateString(record->creationDate).constData(), 0);
    // Every write counts as a modification, whatever date the record held. The last argument of
    // setDate() selects the date: 0 for creation, 1 for modification.
    record->modificationDate = QDateTime::currentDateTime();
    annot->setDate(toPdfDateString(record->modificationDate).constData(), 1);
    if (annot->author().empty())
        annot->setAuthor("OVD");
    // Read back after the default author is set, so a record with an empty author takes over the
    // one now in the annotation.
    record->author = fromWide(annot->authorW());
    record->subject = fromWide(annot->subjectW());
    // Must be set before the switch: annotPopupToEngine() finds the annotation by this handle,
    // which a newly created record does not have yet.
    record->handle = annot->handle();

    IPage* page = record->page;
    switch (record->kind) {
    case 5: {
        auto box = record.staticCast<ovd::TextBoxData>();
        annot->setFreeTextMode(true, 0);
        if (annot->subject().empty())
            annot->setSubject("TextBox");
        // The box's border and background always reach the file: other readers draw from them.
        annot->setColor(toEngineColor(box->color.isValid() ? box->color : QColor(QStringLiteral("#F09628"))));
        if (box->fillColor.isValid() && box->fillColor.alpha() > 0)
            annot->setFillColor(toEngineColor(box->fillColor));
        else
            annot->clearFillColor();
        // A width of 0 is written as 1, and other widths lose their fraction: 2.5 becomes 2.
        annot->setBorderWidth(box->borderWidth == 0 ? 1 : int(box->borderWidth));
        // Style 1 is written as 1 and the rest as 5, the value that reading turns into style 2.
        annot->setBorderStyle(box->borderStyle == 1 ? 1 : 5);
        annot->setOpacity(float(box->opacity));
        annot->commitFreeText();
        annot->setDefaultAppearance(box->font.family().toUtf8().constData(), float(box->font.pointSizeF()),
                                    toEngineColor(box->textColor));
        const auto pdf = viewRectToPdf(page, box->rect, pageRect);
        // A text box is given by two opposite corners rather than by quads, and the same four
        // numbers also become its rectangle.
        const PDSDK_FloatPoint points[2] = {{pdf[0], pdf[1]}, {pdf[2], pdf[3]}};
        annot->setPoints(points, 2, 0);
        annot->setRect(pdf[0], pdf[1], pdf[2], pdf[3]);
        return true;
    }
    case 6: {
        auto sticker = record.staticCast<ovd::StickerData>();
        // With no image file in the record the engine's picture is left alone, as when a sticker
        // is only moved. The length passed is in UTF-8 bytes, which can be more than the number of
        // characters.
        if (!sticker->imageFile.isEmpty()) {
            const QByteArray path = sticker->imageFile.toUtf8();
            annot->setImageFile(path.constData(), int(path.size()));
        }
        if (annot->subject().empty())
            annot->setSubject("Sticky");
        const auto pdf = viewRectToPdf(page, sticker->rect, pageRect);
        const PDSDK_FloatPoint points[2] = {{pdf[0], pdf[1]}, {pdf[2], pdf[3]}};
        annot->setPoints(points, 2, 0);
        // The result is not used: the sticker counts as written even if its pop-up could not be
        // made.
        annotPopupToEngine(record, pageRect);
        return true;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        auto chars = record.staticCast<ovd::AnnotCharsData>();
        annot->setColor(toEngineColor(chars->color));
        if (chars->kind != 1)
            annot->setBorderWidth(chars->lineWidth == 0 ? 1 : int(chars->lineWidth));
        // Indexed by kind, so the order must follow kinds 1 to 4; the empty first entry fills the
        // place of 0.
        static const char* const subjects[] = {"", "Highlight", "Underline", "Strikethrough", "Tilde"};
        if (annot->subject().empty())
            annot->setSubject(subjects[chars->kind]);
        QList<PDSDK_FloatPoint> points;
        points.reserve(chars->charRects.size() * 4);
        for (const QRectF& rect : chars->charRects)
            appendQuad(page, rect, pageRect, points);
        // Four points for each rectangle, the grouping readQuads() expects: three rectangles give
        // a count of 12.
        annot->setPoints(points.constData(), int(points.size()), 0);
        annotPopupToEngine(record, pageRect);
        return true;
    }
    default:
        return false;
    }
}

// Null only when there is no record or it has no handle. Otherwise a pop-up comes back, with
// default position and size if the engine has none to read. The record itself is not changed.
QSharedPointer<AnnotPopup> annotPopupFromEngine(const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect)
{
    if (!record || !record->handle)
        return {};
    auto popup = QSharedPointer<AnnotPopup>::create();
    IAnnot* annot = engineAnnot(*record);
    if (annot && annot->popup()) {
        PDSDK_FloatBox box;
        if (annot->popupRect(box)) {
            const QRectF rect = pdfRectToView(record->page, {box.left, box.bottom, box.right, box.top}, pageRect);
            popup->position = rect.topLeft();
            popup->size = rect.size();
        }
    }
    return popup;
}

// Writes the record's pop-up, first making whichever side is absent, in the record or in the
// engine. False means that there is no handle, the annotation was not found or the engine made no
// pop-up.
bool annotPopupToEngine(const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect)
{
    if (!record || !record->handle)
        return false;
    if (!record->popup) {
        // At the page's right edge, level with the annotation, but on the page: a note placed
        // past the edge opens off the page in every reader.
        record->popup = QSharedPointer<AnnotPopup>::create();
        const QSizeF size = record->popup->size;
        // On a page of 600 x 800 at the origin, a 200 x 100 note for an annotation with its top at
        // 750 goes to (400, 700). The inner max keeps the upper bound from falling below the lower
        // one when the note is taller than the page, which std::clamp does not allow.
        record->popup->position = QPointF(std::max(pageRect.left(), pageRect.right() - size.width()),
                                          std::clamp(record->rect.top(), pageRect.top(),
                                                     std::max(pageRect.top(), pageRect.bottom() - size.height())));
    }
    qInfo() << "AnnotPopup ConvertToPdf type:" << record->kind;
    IAnnot* annot = engineAnnot(*record);
    if (!annot)
        return false;
    IAnnot* popup = annot->popup();
    if (!popup) {
        // The page and its manager need no check here, because engineAnnot() has just found the
        // annotation through them. Subtype 16 is not in the kind table, so kindOfEngineSubtype()
        // gives 0 for it.
        popup = record->page->annotManager()->create(16);
        if (!popup)
            return false;
        annot->setPopup(popup);
    }
    const auto pdf = viewRectToPdf(record->page, QRectF(record->popup->position, record->popup->size), pageRect);
    popup->setPopupRect(pdf[0], pdf[1], pdf[2], pdf[3]);
    popup->setPopupOpen(record->popup->open);
    return true;
}
