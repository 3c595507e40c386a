/*
 * Makes each text edit of a text box while its command is being constructed, and replays it later
 * through an engine undo record. The concrete constructors pass a Traits value and a lambda to
 * apply, which creates the record, runs the edit on the item, refreshes the appearance if asked
 * and sets the selection. Undo and redo meet in run, which finds the annotation again by page
 * index and handle and lets the record act on it. The item may be gone by then; in that case the
 * annotation still changes and just the selection and the repaint are skipped.
 */
#include "annot/TextBoxCommands.h"

#include "annot/TextBoxItem.h"
#include "app/Framework.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <ravelith/Ravelith.h>

#include <QMutexLocker>

namespace TextBox {
namespace {

// Walks from the item over its page and view to the controller, and gives null as soon as one link
// is missing.
DocBusinessController* controllerOf(TextBoxItem* item)
{
    PageItem* page = item ? item->pageItem() : nullptr;
    DocumentView* view = page ? page->view() : nullptr;
    return view ? view->controller().data() : nullptr;
}

void log(const char* name, const char* what)
{
    const QByteArray text = QByteArray("TextBox::") + name + "::" + what;
    OVD_LogPrint(text.constData(), __LINE__, " called");
}

} // namespace

// annotData() also brings the record's page index up to date, which item() relies on later. A null
// item leaves the command without a box, and run then does nothing.
TextBoxCommand::TextBoxCommand(TextBoxItem* item, const Traits& traits, int start, int end)
    : UndoCommand(false, nullptr), m_traits(traits), m_controller(controllerOf(item)),
      m_box(item ? item->annotData() : QSharedPointer<ovd::AnnotData>()), m_start(start), m_end(end)
{
}

// The command holds the reference to its record. There is none if the constructor got no box.
TextBoxCommand::~TextBoxCommand()
{
    if (m_undoRecord)
        m_undoRecord->release();
}

// Looked up afresh on each call, because page items can be destroyed and rebuilt between two runs.
// Null means that there is currently no text box item for this handle.
TextBoxItem* TextBoxCommand::item() const
{
    const auto view = m_controller ? DocumentView::of(m_controller) : QSharedPointer<DocumentView>();
    PageItem* page = view && m_box ? view->pageItemAt(m_box->pageIndex) : nullptr;
    return page ? qobject_cast<TextBoxItem*>(page->annotItem(m_box->handle)) : nullptr;
}

IAnnot* TextBoxCommand::annot() const
{
    if (!m_box || !m_box->handle)
        return nullptr;
    // The page stored in the record is the fallback. If the item is live, its page item supplies
    // the engine page instead.
    IPage* page = m_box->page;
    if (TextBoxItem* box = item(); box && box->pageItem())
        page = box->pageItem()->enginePage();
    IAnnotManager* annots = page ? page->annotManager() : nullptr;
    return annots ? annots->byHandle(m_box->handle) : nullptr;
}

void TextBoxCommand::apply(TextBoxItem* box, const std::function<void(TextBoxItem*, IParaUndoItem*)>& operation)
{
    EngineLock locker;
    if (!box)
        return;
    // Measured before the edit and kept in the command, so later undo and redo runs repaint this
    // same area.
    m_refreshRect = QRectF(box->contentTopLeft(), box->contentSize());
    m_undoRecord = OVD_CreateParaUndoItem(m_traits.kind);
    operation(box, m_undoRecord);
    if (m_traits.refresh) {
        // The positions are set after the appearance is rebuilt. If the annotation cannot be
        // found, selection and repaint are both left out.
        if (box->refreshAppearance()) {
            select(box, m_traits.afterRedo);
            repaint(box);
        }
    } else {
        repaint(box);
        select(box, m_traits.afterRedo);
    }
}

// Turns the rule from the traits into an anchor and a moving end. An end of -1 means a plain
// caret, so PositionNone with m_start 7 puts the caret at 7 with nothing selected.
void TextBoxCommand::select(TextBoxItem* box, Selection how) const
{
    if (!box)
        return;
    switch (how) {
    case Selection::RangeAfterEdit: {
        int start = -1, end = -1;
        box->selectionAfterEdit(start, end);
        box->setSelection(start, end);
        break;
    }
    case Selection::CaretAfterEdit:
        box->setSelection(box->caretAfterEdit(), -1);
        break;
    case Selection::StartEnd:
        box->setSelection(m_start, m_end);
        break;
    case Selection::PositionNone:
        box->setSelection(m_start, -1);
        break;
    case Selection::Unchanged:
        break;
    }
}

void TextBoxCommand::repaint(TextBoxItem* box) const
{
    PageItem* page = box ? box->pageItem() : nullptr;
    if (!page || !page->view())
        return;
    page->view()->notices()->requestRenderRect(page->pageIndex(), m_repaintPage ? page->boundingRect() : m_refreshRect);
}

// The steps depend on their order: the record changes the text, the appearance is rebuilt from it,
// and then the selection may ask the engine for the positions after that edit. Without an
// annotation or a record the run ends early.
void TextBoxCommand::run(bool backwards)
{
    log(m_traits.name, backwards ? "onUndo" : "onRedo");
    EngineLock locker;
    IAnnot* target = annot();
    if (!target || !m_undoRecord)
        return;
    if (backwards)
        m_undoRecord->undoAnnot(target);
    else
        m_undoRecord->redoAnnot(target);
    // The box's appearance follows every text change, also those whose item is gone.
    target->updateAppearance();
    target->updateFreeTextAppearance();
    TextBoxItem* box = item();
    select(box, backwards ? m_traits.afterUndo : m_traits.afterRedo);
    repaint(box);
}

void TextBoxCommand::onRedo() { run(false); }
void TextBoxCommand::onUndo() { run(true); }

using S = Selection;

// The traits are, in order, the log name, the kind of the engine record, whether to rebuild the
// appearance, and the selection after redo and after undo.
SetFontColorCommand::SetFontColorCommand(int start, int end, uint colour, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetFontColorCommand", 5, true, S::Unchanged, S::Unchanged}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextColor(start, end, colour, r); });
}

SetFontCommand::SetFontCommand(int start, int end, int fontId, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetFontCommand", 3, true, S::RangeAfterEdit, S::StartEnd}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextFont(start, end, fontId, r); });
}

// Does the work of apply by hand, because setTextSize already rebuilds the appearance and may
// resize the item. The record kind 4 is therefore written twice, in the traits and below.
SetFontSizeCommand::SetFontSizeCommand(int start, int end, float size, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetFontSizeCommand", 4, true, S::RangeAfterEdit, S::StartEnd}, start, end)
{
    EngineLock locker;
    if (!box)
        return;
    const QSizeF before = box->contentSize();
    m_undoRecord = OVD_CreateParaUndoItem(4);
    // The size operation regenerates the appearance and fits the box itself.
    box->setTextSize(start, end, size, m_undoRecord);
    select(box, S::RangeAfterEdit);
    const QSizeF after = box->contentSize();
    // Covers the old and the new box, so that a shrunken box leaves no remains: 100 × 40 before
    // and 90 × 60 after gives 102 × 62.
    m_refreshRect = QRectF(box->contentTopLeft(), QSizeF(qMax(before.width(), after.width()) + 2,
                                                         qMax(before.height(), after.height()) + 2));
    repaint(box);
}

// Works on a caret position, so the end is -1 and both directions place the caret where the engine
// reports it.
SetTextAlignCommand::SetTextAlignCommand(int position, int alignment, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextAlignCommand", 16, false, S::CaretAfterEdit, S::CaretAfterEdit}, position, -1)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextAlign(position, alignment, r); });
}

SetTextBoldCommand::SetTextBoldCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextBoldCommand", 6, true, S::Unchanged, S::Unchanged}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextBold(start, end, r); });
}

SetTextItalicCommand::SetTextItalicCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextItalicCommand", 7, true, S::Unchanged, S::Unchanged}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextItalic(start, end, r); });
}

SetTextUnderlineCommand::SetTextUnderlineCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextUnderlineCommand", 8, false, S::Unchanged, S::Unchanged}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextUnderline(start, end, r); });
}

SetTextStrikeoutCommand::SetTextStrikeoutCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextStrikeoutCommand", 9, false, S::Unchanged, S::Unchanged}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextStrikeout(start, end, r); });
}

SetTextSuperScriptCommand::SetTextSuperScriptCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextSuperScriptCommand", 10, true, S::RangeAfterEdit, S::StartEnd}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextSuperScript(start, end, r); });
}

SetTextSubScriptCommand::SetTextSubScriptCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextSubScriptCommand", 11, true, S::RangeAfterEdit, S::StartEnd}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextSubScript(start, end, r); });
}

SetTextNoScriptCommand::SetTextNoScriptCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"SetTextNoScriptCommand", 12, true, S::RangeAfterEdit, S::StartEnd}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->setTextNoScript(start, end, r); });
}

// Undo returns the caret to the position passed in, while redo asks the engine, since the caret
// moves when the character goes.
TextBackspaceCommand::TextBackspaceCommand(int position, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"TextBackspaceCommand", 2, true, S::CaretAfterEdit, S::PositionNone}, position, -1)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->backspace(position, r); });
}

TextRemoveCommand::TextRemoveCommand(int start, int end, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"TextRemoveCommand", 2, true, S::CaretAfterEdit, S::StartEnd}, start, end)
{
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->removeText(start, end, r); });
}

TextInsertCommand::TextInsertCommand(int position, const QString& text, const TextProperty& style, TextBoxItem* box,
                                     QUndoCommand*)
    : TextBoxCommand(box, {"TextInsertCommand", 1, true, S::CaretAfterEdit, S::PositionNone}, position, -1),
      m_text(text), m_style(style)
{
    // m_refreshRect holds the box as it was before the insertion, so the whole page is repainted
    // to cover a box that has grown with its text.
    m_repaintPage = true;
    EngineLock locker;
    // Inside the text: a position past the end goes to the end.
    if (IParagraph* p = box ? box->paragraph() : nullptr) {
        const int n = p->charCount();
        // With 5 characters, position 9 becomes 4 and -1 becomes 0. The corrected value is kept in
        // m_start, so undo places the caret there too.
        m_start = m_start < 0 ? 0 : qMin(m_start, n - 1);
    }
    const int at = m_start;
    // apply takes the engine lock a second time on this thread, so EngineLock has to allow
    // nesting. The lambda may use this because it runs before apply returns.
    apply(box, [this, at](TextBoxItem* b, IParaUndoItem* r) { b->insertText(at, m_text, m_style, r); });
}

TextInsertReturnCommand::TextInsertReturnCommand(int position, TextBoxItem* box, QUndoCommand*)
    : TextBoxCommand(box, {"TextInsertReturnCommand", 1, true, S::CaretAfterEdit, S::PositionNone}, position, -1)
{
    m_repaintPage = true;
    apply(box, [=](TextBoxItem* b, IParaUndoItem* r) { b->insertReturn(position, r); });
}

} // namespace TextBox
