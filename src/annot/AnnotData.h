#pragma once

// Minimal form of the annotation record until the annotation subsystem is built.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <cstdint>

class IAnnot;
class IPage;

namespace ovd {

// One annotation as the views and commands see it. Rectangles are page-item coordinates.
struct AnnotData {
    virtual ~AnnotData() = default;

    int kind = 0;            // 1 highlight, 2 underline, 3 strikethrough, 4 tilde, 5 text box, 6 sticker, 0 none
    IAnnot* annot = nullptr; // null until the annotation exists in the engine
    uint64_t handle = 0;
    QRectF rect;
    IPage* page = nullptr;
    QString contents;
    QString name;
    QString author;
    QString subject;
    QDateTime creationDate;
    QDateTime modificationDate;
    int pageIndex = -1;
    QColor color;
    QColor fillColor;
    double opacity = 1.0;
    bool lastOfGroup = false;
};

// Text markup (kinds 1 to 4): the quads the markup covers.
struct AnnotCharsData : AnnotData {
    QList<QRectF> charRects;
};

} // namespace ovd

// Reads the engine annotation `handle` of `page` into a record (rectangles mapped into
// `pageRect`); reuses `existing` when its kind fits. With a zero or unknown handle, or a kind
// this record cannot hold, returns `existing` (which may be null). Engine thread rules apply:
// the caller holds the engine mutex or runs on the task worker.
QSharedPointer<ovd::AnnotData> annotDataFromEngine(uint64_t handle, IPage* page, const QRectF& pageRect, int pageIndex,
                                                   QSharedPointer<ovd::AnnotData> existing = {});
