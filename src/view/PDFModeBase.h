#pragma once

#include "app/NotifyMessage.h"
#include "engine/DocMode.h"
#include "view/ItemViewEventHandle.h"

#include <QSharedPointer>

class DocBusinessController;
class DocumentView;
class PageItem;
class QKeyEvent;
class QPainter;
class QRect;
class SignalCenter;

// Base of the interaction modes (read, comment, edit, crop, search). The controller owns one
// object per mode, makes it on first use and keeps it until the document closes.
class PDFModeBase : public DocMode, public ItemViewEventHandle, public NotifyMessage {
    Q_OBJECT
public:
    explicit PDFModeBase(DocBusinessController* controller, QObject* parent = nullptr);
    ~PDFModeBase() override;

    // Gives the page view keyboard focus; modes call this first, then keep the type.
    void setOperateType(int operateType) override;
    // Paints what the mode shows over a page (crop frame, search hits, selected text). The page
    // item asks the crop and search modes whichever mode is current, and the current mode.
    virtual void paintPageOverlay(QPainter* /*painter*/, PageItem* /*page*/, const QRect& /*pageRect*/) {}
    // The pointer left a page item.
    virtual void pageHoverLeft(PageItem* /*page*/) {}
    // The view scrolled by the mouse wheel.
    virtual void viewWheelScrolled() {}
    // Characters first..last of a page become the mode's text selection, as a found word is
    // selected; false where the mode selects no text.
    virtual bool selectCharacters(int /*page*/, int /*first*/, int /*last*/) { return false; }
    // A key that moves an end of the text selection (Shift with an arrow); true when it did. The
    // view asks before its own handling, which would scroll.
    virtual bool selectionKeyPressEvent(QKeyEvent* /*event*/) { return false; }
    // The mode's text selection when it lies on one page with known ends: the page and the caret
    // positions (before character n) of its fixed and moving ends; false otherwise.
    virtual bool selectedRange(int& /*page*/, int& /*anchor*/, int& /*caret*/) const { return false; }
    // The text between two caret positions of a page becomes the selection, `anchor` its fixed
    // end; false where the mode selects no text.
    virtual bool selectCaretRange(int /*page*/, int /*anchor*/, int /*caret*/) { return false; }
    // The mode's text selection, if it has one, goes.
    virtual void clearTextSelection() {}

    int operateType() const override { return m_operateType; }
    DocBusinessController* controller() const { return m_controller; }
    QSharedPointer<DocumentView> documentView() const;
    QSharedPointer<SignalCenter> signalCenter() const;

protected:
    DocBusinessController* m_controller = nullptr;
    int m_operateType = -1;
};
