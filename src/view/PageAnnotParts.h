#pragma once

#include <QSharedPointer>

class PageItem;
class QGraphicsObject;
class QPoint;
class QWidget;
class ReadModeManager;
namespace ovd {
struct AnnotData;
}

// The comment feature's side of a page item's annotation children: it makes the markup and box
// items, comment bubbles and pop-up notes and files them with the page item, which owns them
// (PageItem::fileAnnotItem, fileBubbleItem, fileNoteWidget). GUI thread only.
class PageAnnotParts {
public:
    virtual ~PageAnnotParts() = default;

    // The item of a record (markup over the selection, text box, sticker), or the record given to
    // the item it already has.
    virtual void createAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record,
                                 ReadModeManager* selectionSource) = 0;
    virtual void removeAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) = 0;
    // The record's comment bubble, filed with the page in place of an earlier one; null without a comment.
    virtual QGraphicsObject* addAnnotBubbleItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) = 0;
    virtual void openNotePopup(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) = 0;
    // Closes a note made by openNotePopup.
    virtual void closeNote(QWidget* note) = 0;
    virtual void showNoteLine(PageItem* page, bool show, const QPoint& viewPoint,
                              const QSharedPointer<ovd::AnnotData>& record) = 0;
};
