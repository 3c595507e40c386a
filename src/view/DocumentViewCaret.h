#pragma once

#include "engine/PageText.h"

#include <QLineF>
#include <QObject>

class DocumentView;
class QKeyEvent;
class QPainter;

// Caret navigation over the pages' text, for reading and selecting with the keyboard: F7 turns
// it on and off; while on, the arrows move the caret by character and line, Ctrl with them by
// word, Home and End to the line's ends, Ctrl+Home and Ctrl+End to the page's; Shift extends the
// current mode's text selection from where it started (within a page). Every move is told to
// assistive technology as the caret's and the selection's events of the page's accessible text.
// The caret waits for a page's text when it is not read yet. Owned by its view; GUI thread only.
class DocumentViewCaret final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewCaret)
public:
    explicit DocumentViewCaret(DocumentView& view);
    ~DocumentViewCaret() override;

    bool isOn() const { return m_on; }
    int page() const { return m_page; }
    // Text offset of the caret on its page (before that character).
    int offset() const { return m_offset; }
    // On: at the start of the current page's text, or of the mode's selection when it has one.
    void setOn(bool on);
    // F7, and while on the caret keys; true when the key was one of them.
    bool keyPress(QKeyEvent* event);
    bool wantsKey(const QKeyEvent* event) const;
    // Puts the caret before a character of a page (turning the caret on); extend keeps the
    // selection's fixed end. Offsets outside the text are held to it.
    void moveTo(int page, int offset, bool extend = false);
    // The caret in scene coordinates; null while off or before its page's text is read.
    QLineF caretLine() const;
    void paint(QPainter* painter) const;

signals:
    void caretToggled(bool on);

private:
    enum class Step { CharBack, CharForward, WordBack, WordForward, LineUp, LineDown, LineStart, LineEnd, PageStart, PageEnd };
    struct Pending {
        bool active = false;
        Step step = Step::CharForward;
        bool extend = false;
    };

    bool stepFor(const QKeyEvent* event, Step& step, bool& extend) const;
    // False when a page the step needs is not read yet; it is asked for.
    bool apply(Step step, bool extend);
    void place(int page, int offset, bool extend);
    void updateSelection(int oldAnchor, int oldOffset, int oldPage);
    void onTextReady(int page);
    void showCaret();
    void tellPageFocus() const;
    void tellCaret(int oldAnchor, int oldOffset, int oldPage) const;

    DocumentView& m_view;
    bool m_on = false;
    int m_page = 0;
    int m_offset = 0;
    // The selection's fixed end on the caret's page; -1 without a selection.
    int m_anchor = -1;
    // Turning on waits for the page's text; so does a key that needs another page's.
    bool m_waitingToStart = false;
    Pending m_pending;
};
