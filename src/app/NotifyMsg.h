#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSharedPointer>

namespace ovd {

// Kinds of page-structure messages; a message carries exactly one bit. 16, 32 and 64 are
// reserved: listeners include them in their masks, nothing sends them.
enum MessageType : quint32 {
    PagesInserted = 1, // removed pages come back (undo of a removal)
    PagesRemoved = 2,
    PagesMoved = 4,
    PagesRotated = 8,
    Reserved16 = 16,
    Reserved32 = 32,
    Reserved64 = 64,
    PageRectRefresh = 256, // PageRectRefreshMsg
    PageReloaded = 512,
    CropBoxesChanged = 1024,
};
// A listener's mask: the kinds it hears.
Q_DECLARE_FLAGS(MessageTypes, MessageType)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageTypes)

// The page structure (with the reserved kinds): the bookmark panel's mask (127).
inline constexpr MessageTypes PageStructureMessages =
    PagesInserted | PagesRemoved | PagesMoved | PagesRotated | Reserved16 | Reserved32 | Reserved64;
// All but the crop boxes: the comment list's mask (895).
inline constexpr MessageTypes PageContentMessages = PageStructureMessages | PageRectRefresh | PageReloaded;
// Every kind: the mask of the page view, the modes, the thumbnails and the page grid (1919).
inline constexpr MessageTypes AllPageMessages = PageContentMessages | CropBoxesChanged;

// A message of the document message bus; always held by a shared pointer.
class NotifyMsg {
public:
    enum Status { Before = 0, After = 1 };

    NotifyMsg() = default;
    NotifyMsg(quint32 type, int status, const QList<int>& pages, const QList<int>& targets = {})
        : type(type), status(status), pages(pages), targets(targets)
    {
    }
    virtual ~NotifyMsg() = default;

    quint32 type = 0;
    int status = Before;
    QList<int> pages;   // zero-based page indexes concerned
    QList<int> targets; // meaning given by the type: the new positions of moved pages
};

// An area of one page (in page-item coordinates) to render again.
class PageRectRefreshMsg final : public NotifyMsg {
public:
    PageRectRefreshMsg(int page, const QRectF& rect) : NotifyMsg(PageRectRefresh, Before, {page}), rect(rect) {}

    QRectF rect;
};

} // namespace ovd

Q_DECLARE_METATYPE(ovd::MessageType)
Q_DECLARE_METATYPE(QSharedPointer<ovd::NotifyMsg>)
