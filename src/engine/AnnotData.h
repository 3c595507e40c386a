#pragma once

// Annotation records: what the modes, items, commands and comment list know of one annotation,
// and their conversion to and from the engine's annotations.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>

#include <cstdint>

class IAnnot;
class IDocument;
class IPage;
class PdfToView;

// The note window of an annotation, in page-item coordinates.
struct AnnotPopup {
    QSizeF size{280, 200};
    QPointF position{0, 0};
    bool open = false;
};

namespace ovd {

// One annotation as the views and commands see it. Rectangles are page-item coordinates
// (origin top-left, y down, at the current zoom). Kinds are ovd::AnnotationType: 1 highlight,
// 2 underline, 3 strikethrough, 4 tilde, 5 text box, 6 sticker, 7 rectangle, 8 oval, 9 note,
// 10 polyline, 11 polygon; kinds other programs write, listed and shown only: 12 ink, 13 line,
// 14 caret, 15 file attachment, 16 sound, 17 redaction; 0 none.
struct AnnotData {
    // A record without a fresh name and dates, for one whose fields are read right after.
    struct NoStamp {};
    AnnotData();
    explicit AnnotData(NoStamp);
    AnnotData(const AnnotData& other);
    AnnotData& operator=(const AnnotData&) = delete;
    virtual ~AnnotData();

    // A full copy of the record's own kind (derivative fields included), with a pop-up of its own.
    virtual QSharedPointer<AnnotData> clone() const;

    int kind = 0;
    uint64_t handle = 0; // engine annotation's object number; 0 while not in the engine
    uint64_t replyTo = 0; // handle of the annotation this one answers (/IRT); 0 for none
    QRectF rect;
    IPage* page = nullptr;
    IDocument* document = nullptr; // set on a record about to be pasted
    QString auxText;
    QString name;
    QString author;
    QString subject;
    QDateTime creationDate;
    QDateTime modificationDate;
    QString contents;
    int pageIndex = 0;
    QColor color;
    QColor fillColor;
    double opacity = 1.0;
    // Last record of a batch made from one text selection.
    bool lastOfGroup = false;
    QSharedPointer<AnnotPopup> popup;

protected:
    // A new name and the current time as both dates.
    void stampNow();
};

// Text markup (kinds 1 to 4): one rectangle per quad.
struct AnnotCharsData : AnnotData {
    AnnotCharsData();
    explicit AnnotCharsData(NoStamp);
    AnnotCharsData(const AnnotCharsData& other) = default;
    QSharedPointer<AnnotData> clone() const override;

    QList<QRectF> charRects;
    double lineWidth = 0;
};

// Picture stamp (kind 6).
struct StickerData : AnnotData {
    StickerData();
    explicit StickerData(NoStamp);
    StickerData(const StickerData& other) = default;
    QSharedPointer<AnnotData> clone() const override;

    double drawOpacity = 1.0;
    QString imageFile;
};

// Free text box (kind 5).
struct TextBoxData : AnnotData {
    TextBoxData();
    explicit TextBoxData(NoStamp);
    TextBoxData(const TextBoxData& other) = default;
    QSharedPointer<AnnotData> clone() const override;

    double borderWidth = 1.0;
    QColor textColor;
    QFont font;
    int borderStyle = 1; // 1 solid, 2 dashed
};

constexpr int kLastAnnotKind = 17;

// Engine subtype of a kind (0 for none) and the kind of an engine subtype (0 for none).
int engineSubtypeOfKind(int kind);
int kindOfEngineSubtype(int subtype);
// Engine subtypes the comment list collects.
const QList<int>& commentAnnotSubtypes();
// The record's width: a text box's border width, a markup's line width, else 0.
double annotWidth(const AnnotData& record);
void setAnnotWidth(AnnotData& record, double width);

uint32_t toEngineColor(const QColor& colour);
QColor fromEngineColor(uint32_t bgr);

} // namespace ovd

// Reads the engine annotation `handle` of `page` into a record (rectangles mapped into
// `pageRect`); reuses `existing` when its kind fits. With a zero or unknown handle, or a kind
// this record cannot hold, returns `existing` (which may be null). The caller holds the engine
// mutex or runs on the task worker.
QSharedPointer<ovd::AnnotData> annotDataFromEngine(uint64_t handle, IPage* page, const QRectF& pageRect, int pageIndex,
                                                   QSharedPointer<ovd::AnnotData> existing = {});
// The same for an annotation of `page` already at hand (a walk over the page's annotations).
QSharedPointer<ovd::AnnotData> annotDataFromAnnot(IAnnot* annot, IPage* page, const QRectF& pageRect, int pageIndex,
                                                  QSharedPointer<ovd::AnnotData> existing = {});
// The same with the page's mapping to `pageRect` made once for a walk over many annotations.
QSharedPointer<ovd::AnnotData> annotDataFromAnnot(IAnnot* annot, IPage* page, const PdfToView& toView, int pageIndex,
                                                  QSharedPointer<ovd::AnnotData> existing = {});
// Writes the record into an existing engine annotation; true when a creatable kind was written.
bool annotDataToEngine(IAnnot* annot, const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect);
QSharedPointer<AnnotPopup> annotPopupFromEngine(const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect);
bool annotPopupToEngine(const QSharedPointer<ovd::AnnotData>& record, const QRectF& pageRect);
