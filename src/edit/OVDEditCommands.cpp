/*
 * Implements the undoable paragraph edits: typing, formatting, deleting, moving, resizing,
 * aligning, spacing out, flipping and rotating. Text and format commands do their edit in the
 * constructor through apply(), which fills an engine undo record that replay() plays back or
 * forward. Commands on several blocks either keep a record per block or repeat a geometric step
 * with its sign or angle reversed. Before a step, BlockRef finds page, paragraph and block again
 * by handle and id, because the item that showed the text may be gone. Engine work runs under
 * EngineLock; then blocks are refreshed, and pages rendered and announced.
 */
#include "edit/OVDEditCommands.h"

#include "app/Framework.h"
#include "app/SignalCenter.h"
#include "edit/EditCellItem.h"
#include "edit/ParagraphEdits.h"
#include "edit/ParagraphLookup.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewNotify.h"
#include "view/PageItem.h"

#include "ravelith/IEditing.h"
#include "ravelith/IMatrix.h"
#include "ravelith/Ravelith.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OVDEdit {

namespace {

void logStep(const QByteArray& name, const char* step, int line)
{
    const QByteArray text = "OVDEdit::" + name + "::" + step;
    OVD_LogPrint(text.constData(), line, " called");
}

// The page's content changed: its images at other zooms and its thumbnails would show the old
// text, and the worker starts on the new content now rather than when the render is asked.
void contentChanged(DocumentView* view, int index)
{
    if (!view || index < 0)
        return;
    view->notices()->dropStalePageImages(index);
    if (const auto controller = view->controller())
        controller->renderRoute().prepareEditedPage(index);
}

// Renders the page again after its content changed.
void renderPage(DocumentView* view, int index, const QRectF& area, bool whole)
{
    if (!view || index < 0)
        return;
    PageItem* item = view->pageItemAt(index);
    if (!item)
        return;
    // Comes before the render request, so the old images are dropped and the worker is already on
    // the new content when the request arrives.
    contentChanged(view, index);
    view->notices()->requestRenderRect(index, whole ? item->boundingRect() : area);
}

// Sends one signal for the whole list, so a step over several pages is announced once. Does
// nothing without a controller, a signal centre or pages.
void announcePages(DocBusinessController* controller, const QList<int>& pages)
{
    if (!controller || pages.isEmpty())
        return;
    if (const auto hub = controller->signalCenter())
        emit hub->needParsePages(pages);
}

// A paragraph's edges and middle in page coordinates, where y grows upwards: top is the larger y.
struct Box {
    float left, right, bottom, top, midX, midY;
};

// Reads the engine's quad, whose corners run bottom-left, bottom-right, top-right, top-left. The
// middle is taken half way along the diagonal p[1] to p[3], so it stays the true centre when the
// paragraph is rotated. Returns false and leaves `box` untouched when there is no paragraph or it
// has no bounds.
bool boxOf(IParagraph* paragraph, Box& box)
{
    PDSDK_FloatQuad q;
    if (!paragraph || !paragraph->bounds(q))
        return false;
    box.left = std::min(q.p[0].x, q.p[3].x);
    box.right = std::max(q.p[1].x, q.p[2].x);
    box.bottom = std::min(q.p[0].y, q.p[1].y);
    box.top = std::max(q.p[2].y, q.p[3].y);
    box.midX = (q.p[1].x + q.p[3].x) * 0.5f;
    box.midY = (q.p[1].y + q.p[3].y) * 0.5f;
    return true;
}

// Equal within about one part in 100000, so rounding noise does not count as a distance: 500 and
// 500.004 are the same, 500 and 500.01 are not. The tolerance is relative, so zero matches nothing
// but zero.
bool same(float a, float b)
{
    return qFuzzyCompare(a, b) || (a == 0.f && b == 0.f);
}

} // namespace

// ---- BlockRef ------------------------------------------------------------------------------------

BlockRef::BlockRef(EditCellItem* block) : m_block(block)
{
    // A ref made from null stays empty: its lookups find no block, no controller and no page, and
    // the commands skip it.
    if (!block)
        return;
    // The raw block pointer is only usable together with this life token. The page handle and
    // paragraph id are what let a later undo find the text when the block itself has been
    // destroyed.
    m_life = block->life();
    m_pageHandle = block->pageHandle();
    m_paragraphId = block->paragraphId();
    if (PageItem* item = block->pageItem()) {
        if (DocumentView* view = item->view())
            m_controller = view->controller().data();
    }
}

DocBusinessController* BlockRef::controller() const
{
    // The cast relies on the constructor storing nothing but a view's controller in this field.
    return static_cast<DocBusinessController*>(m_controller.data());
}

// The original block as long as it exists, even if it now shows another paragraph or none.
// Deleting needs exactly that, since it clears the block's paragraph; the other steps mostly want
// liveBlock().
EditCellItem* BlockRef::block() const
{
    return m_life.toStrongRef() ? m_block : nullptr;
}

// Looks the page up by handle on each call, so `index` gets the page's present position and not
// the one it had when the command was made. When the page is not found the result is null and
// `index` is -1.
PDFPage* BlockRef::page(int* index) const
{
    PDFPage* page = m_controller ? paragraphs::pageByHandle(controller()->document(), m_pageHandle) : nullptr;
    if (index)
        *index = page ? page->pageIndex() : -1;
    return page;
}

ILayout* BlockRef::layout() const
{
    PDFPage* wrapper = page();
    if (!wrapper)
        return nullptr;
    // The layout has to be built before it is asked for; after an undo or redo on a page not
    // worked on lately it may not exist yet.
    wrapper->ensureLayout();
    return wrapper->layout();
}

IParagraph* BlockRef::paragraph() const
{
    // The original block, while it shows this paragraph, saves the page search.
    if (EditCellItem* original = block(); original && original->paragraph() && original->paragraphId() == m_paragraphId)
        return original->paragraph();
    return paragraphs::paragraphById(page(), m_paragraphId);
}

DocumentView* BlockRef::view() const
{
    return m_controller ? DocumentView::of(controller()).data() : nullptr;
}

// Goes through the page's current index, so it is null both when the page is gone and when no view
// shows the document.
PageItem* BlockRef::pageItem() const
{
    int index = -1;
    page(&index);
    DocumentView* v = view();
    return v && index >= 0 ? v->pageItemAt(index) : nullptr;
}

// The block that shows the paragraph now. The original is tried first; if it is gone or shows
// something else, both item lists of the page are searched for the paragraph id, which finds a
// block created anew for the same text. Null means that no block shows the paragraph, and callers
// then have to render the page instead.
EditCellItem* BlockRef::liveBlock() const
{
    if (EditCellItem* original = block(); original && original->paragraph() && original->paragraphId() == m_paragraphId)
        return original;
    PageItem* item = pageItem();
    if (!item)
        return nullptr;
    for (const auto& candidate : item->cellItems() + item->addedCellItems()) {
        if (candidate && candidate->paragraph() && candidate->paragraphId() == m_paragraphId)
            return candidate.data();
    }
    return nullptr;
}

// ---- single-block frame --------------------------------------------------------------------------

TextCommand::TextCommand(EditCellItem* block, int kind, const char* name)
    : UndoCommand(false), m_ref(block), m_kind(kind), m_name(name)
{
}

TextCommand::~TextCommand()
{
    // Releasing the record is an engine call, so it needs the lock like the others.
    if (m_record) {
        EngineLock lock;
        m_record->release();
    }
}

// First run of a single-block command. The concrete class calls it from its own constructor, once
// its members are set: finishStep() calls the virtual caretStep(), and from the base constructor
// that call would not reach the derived class. `op` makes the change and writes it to the record,
// which replay() uses from then on.
template <typename Op> void TextCommand::apply(Op op)
{
    EngineLock lock;
    EditCellItem* block = m_ref.block();
    // Taken before the change, so that the place the old text covered is repainted even when the
    // paragraph shrinks.
    if (block)
        m_area = block->updateArea();
    m_record = OVD_CreateParaUndoItem(m_kind);
    if (!block)
        return;
    // The command changes the paragraph; the block only lays out and paints the result.
    IParagraph* paragraph = m_ref.paragraph();
    op(paragraph, m_record);
    if (paragraph && paragraph->lackedRoom()) {
        // The page took nothing: the stack drops the command and the user learns why.
        setObsolete(true);
        block->showNoRoomTip();
        return;
    }
    if (PDFPage* page = block->pdfPage())
        page->markParagraphsDirty();
    applyBlock(block);
}

// The caret hold spans both the announcement and the caret step, so the caret is set on the new
// layout before queries are let through again. replay() follows the same order.
void TextCommand::applyBlock(EditCellItem* block)
{
    if (PageItem* item = block->pageItem())
        contentChanged(item->view(), item->pageIndex());
    block->holdCaretQueries(true);
    announceEdit(block);
    finishStep(block, Step::Construct);
    block->holdCaretQueries(false);
}

// Lets whoever listens for this page handle and paragraph id lay the text out again. A block that
// no longer shows the command's paragraph would not match the signal, so it is laid out directly.
void TextCommand::announceEdit(EditCellItem* block)
{
    const auto hub = block->signalCenter();
    if (!hub || block->pageHandle() != m_ref.pageHandle() || block->paragraphId() != m_ref.paragraphId()) {
        block->relayout(m_area);
        return;
    }
    emit hub->paragraphEdited(m_ref.pageHandle(), m_ref.paragraphId(), m_area);
    // The new area becomes the old one for the next step, so a following undo repaints what this
    // step has drawn.
    m_area = block->updateArea();
}

// Common end of the first run, redo and undo. The caret comes after announceEdit(), because
// caretAfterEdit() and selectionAfterEdit() are asked about the changed paragraph. The page index
// is looked up afresh, and nothing is announced if the page is gone.
void TextCommand::finishStep(EditCellItem* block, Step step)
{
    caretStep(block, step);
    int index = -1;
    m_ref.page(&index);
    if (index >= 0)
        announcePages(m_ref.controller(), {index});
    if (checksContent(step))
        emit block->checkContent();
}

void TextCommand::onRedo()
{
    logStep(m_name, "onRedo", __LINE__);
    replay(true);
}

void TextCommand::onUndo()
{
    logStep(m_name, "onUndo", __LINE__);
    replay(false);
}

// Plays the engine record forwards or backwards, without calling the edit function again. Without
// a record, page or layout the step does nothing.
void TextCommand::replay(bool redo)
{
    EngineLock lock;
    int index = -1;
    PDFPage* page = m_ref.page(&index);
    ILayout* layout = m_ref.layout();
    if (!m_record || !page || !layout)
        return;
    if (redo)
        m_record->redo(layout);
    else
        m_record->undo(layout);
    page->markParagraphsDirty();
    // With a block on show, only that block is refreshed and gets its caret back; this uses
    // liveBlock(), since the block may have been replaced since the edit.
    if (EditCellItem* block = m_ref.liveBlock()) {
        if (PageItem* item = block->pageItem())
            contentChanged(item->view(), item->pageIndex());
        block->holdCaretQueries(true);
        announceEdit(block);
        finishStep(block, redo ? Step::Redo : Step::Undo);
        block->holdCaretQueries(false);
        return;
    }
    // No block shows the paragraph, so there is no area to go by: the whole page is rendered.
    // There is also no caret to place.
    renderPage(m_ref.view(), index, QRectF(), true);
    announcePages(m_ref.controller(), {index});
}

// ---- typing --------------------------------------------------------------------------------------

TextInsertCommand::TextInsertCommand(int index, const QString& text, const TextProperty& prop, EditCellItem* block,
                                     QUndoCommand*)
    : TextCommand(block, 1, "TextInsertCommand"), m_index(index), m_text(text), m_prop(prop)
{
    apply([this](IParagraph* p, IParaUndoItem* r) {
        ParagraphEdits::insertText(p, m_ref.controller() ? m_ref.controller()->document() : nullptr, m_ref.page(),
                                   m_index, m_text, m_prop, r);
    });
}

void TextInsertCommand::caretStep(EditCellItem* block, Step step)
{
    // Undo puts the caret back where the typing began; the first run and redo ask the block where
    // the edit left it. The -1 stands for no selection end.
    block->setSelection(step == Step::Undo ? m_index : block->caretAfterEdit(), -1);
}

TextInsertReturnCommand::TextInsertReturnCommand(int index, EditCellItem* block, QUndoCommand*)
    : TextCommand(block, 1, "TextInsertReturnCommand"), m_index(index)
{
    apply([this](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::insertReturn(p, m_index, r); });
}

void TextInsertReturnCommand::caretStep(EditCellItem* block, Step step)
{
    block->setSelection(step == Step::Undo ? m_index : block->caretAfterEdit(), -1);
}

TextBackspaceCommand::TextBackspaceCommand(int index, EditCellItem* block, QUndoCommand*)
    : TextCommand(block, 2, "TextBackspaceCommand"), m_index(index)
{
    apply([this](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::backspace(p, m_index, r); });
}

void TextBackspaceCommand::caretStep(EditCellItem* block, Step step)
{
    block->setSelection(step == Step::Undo ? m_index : block->caretAfterEdit(), -1);
}

TextRemoveCommand::TextRemoveCommand(int start, int end, EditCellItem* block, QUndoCommand*)
    : TextCommand(block, 2, "TextRemoveCommand"), m_start(start), m_end(end)
{
    apply([this](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::removeText(p, m_start, m_end, r); });
}

void TextRemoveCommand::caretStep(EditCellItem* block, Step step)
{
    // Undo selects the restored range again, so the user sees the same selection as before the
    // removal.
    if (step == Step::Undo)
        block->setSelection(m_start, m_end);
    else
        block->setSelection(block->caretAfterEdit(), -1);
}

TextReplaceCommand::TextReplaceCommand(int start, int end, const QString& text, EditCellItem* block, QUndoCommand*)
    : TextCommand(block, 19, "TextReplaceCommand"), m_start(start), m_end(end), m_text(text)
{
    apply([this](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::replaceText(p, m_start, m_end, m_text, r); });
}

void TextReplaceCommand::caretStep(EditCellItem* block, Step step)
{
    // The stored range counts positions in the text before the replacement, so it fits only after
    // an undo. After the replacement the length may differ, and the block is asked for the caret
    // instead.
    if (step == Step::Undo)
        block->setSelection(m_start, m_end);
    else
        block->setSelection(block->caretAfterEdit(), -1);
}

// ---- formatting ----------------------------------------------------------------------------------

FormatCommand::FormatCommand(int start, int end, EditCellItem* block, int kind, const char* name, Selection afterRedo,
                             Selection afterUndo)
    : TextCommand(block, kind, name), m_start(start), m_end(end), m_afterRedo(afterRedo), m_afterUndo(afterUndo)
{
}

void FormatCommand::caretStep(EditCellItem* block, Step step)
{
    // Construct and Redo share the redo choice. Edited asks the block for the range, for changes
    // after which the stored positions may not fit; Stored selects the range given to the
    // constructor; Unchanged leaves the selection alone.
    switch (step == Step::Undo ? m_afterUndo : m_afterRedo) {
    case Selection::Edited: {
        int s = -1;
        int e = -1;
        block->selectionAfterEdit(s, e);
        block->setSelection(s, e);
        break;
    }
    case Selection::Stored:
        block->setSelection(m_start, m_end);
        break;
    case Selection::Unchanged:
        break;
    }
}

// Defines the constructor of a format command without a value. Redo and Undo are macro arguments
// here, so Selection::Redo turns into, for example, Selection::Edited. The class name doubles as
// the name in the log.
#define OVDEDIT_DEFINE_FORMAT(Name, Kind, Call, Redo, Undo)                                                            \
    Name::Name(int start, int end, EditCellItem* block, QUndoCommand*)                                                 \
        : FormatCommand(start, end, block, Kind, #Name, Selection::Redo, Selection::Undo)                              \
    {                                                                                                                  \
        apply([this](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::Call(p, m_start, m_end, r); });                \
    }
// The same for commands that carry a value. The value is captured by the lambda alone and not kept
// in the command, since redo replays the record.
#define OVDEDIT_DEFINE_VALUE_FORMAT(Name, Type, Kind, Call, Redo, Undo)                                                \
    Name::Name(int start, int end, Type value, EditCellItem* block, QUndoCommand*)                                     \
        : FormatCommand(start, end, block, Kind, #Name, Selection::Redo, Selection::Undo)                              \
    {                                                                                                                  \
        apply([this, value](IParagraph* p, IParaUndoItem* r) { ParagraphEdits::Call(p, m_start, m_end, value, r); });  \
    }

// The number is the kind the engine record is created with, so it has to stay matched to the call
// beside it. The last two columns are the selection after redo and after undo. Colour, underline
// and strikeout leave the selection as it is.
OVDEDIT_DEFINE_VALUE_FORMAT(SetFontCommand, int, 3, setTextFont, Edited, Stored)
OVDEDIT_DEFINE_VALUE_FORMAT(SetFontSizeCommand, float, 4, setTextSize, Edited, Stored)
OVDEDIT_DEFINE_VALUE_FORMAT(SetFontColorCommand, uint, 5, setTextColor, Unchanged, Unchanged)
OVDEDIT_DEFINE_VALUE_FORMAT(SetTextAlignCommand, int, 16, setTextAlign, Edited, Edited)
OVDEDIT_DEFINE_FORMAT(SetTextBoldCommand, 6, setTextBold, Edited, Stored)
OVDEDIT_DEFINE_FORMAT(SetTextItalicCommand, 7, setTextItalic, Edited, Stored)
OVDEDIT_DEFINE_FORMAT(SetTextUnderlineCommand, 8, setTextUnderline, Unchanged, Unchanged)
OVDEDIT_DEFINE_FORMAT(SetTextStrikeoutCommand, 9, setTextStrikeout, Unchanged, Unchanged)
OVDEDIT_DEFINE_FORMAT(SetTextSuperScriptCommand, 10, setTextSuperScript, Edited, Stored)
OVDEDIT_DEFINE_FORMAT(SetTextSubScriptCommand, 11, setTextSubScript, Edited, Stored)
OVDEDIT_DEFINE_FORMAT(SetTextNoScriptCommand, 12, setTextNoScript, Edited, Stored)

#undef OVDEDIT_DEFINE_FORMAT
#undef OVDEDIT_DEFINE_VALUE_FORMAT

// ---- multi-block frame ---------------------------------------------------------------------------

BlocksCommand::BlocksCommand(bool executeOnPush, const QList<QSharedPointer<EditCellItem>>& blocks, const char* name)
    : UndoCommand(executeOnPush), m_name(name)
{
    // Refs and areas stay index for index with the list passed in. A null block still takes a
    // place in both, with an empty area.
    for (const auto& block : blocks) {
        m_refs.append(BlockRef(block.data()));
        m_areas.append(block ? block->updateArea() : QRectF());
    }
}

void BlocksCommand::log(const char* step) const
{
    logStep(m_name, step, __LINE__);
}

// Adds block i to the repaint area of its page: where it was (m_areas) and where it is now. Call
// it once the block is in its new state. Areas at x 10 to 60 and 100 to 150 on one page become a
// single one from 10 to 150. A block whose page is gone is left out.
void BlocksCommand::noteArea(int i)
{
    int index = -1;
    m_refs[i].page(&index);
    if (index < 0)
        return;
    QRectF area = m_pageAreas.value(index).united(m_areas[i]);
    if (EditCellItem* block = m_refs[i].liveBlock())
        area = area.united(block->updateArea());
    m_pageAreas.insert(index, area);
}

// Renders the pages collected by noteArea(), then announces them together. The controller and view
// of the first block serve all pages, so the blocks of one command must belong to one document.
void BlocksCommand::finishPages(bool parseMessage, bool wholePages)
{
    // Takes the areas out of the member, so the next undo or redo starts with an empty collection.
    const QMap<int, QRectF> areas = std::exchange(m_pageAreas, {});
    QList<int> pages;
    DocBusinessController* controller = m_refs.isEmpty() ? nullptr : m_refs.first().controller();
    DocumentView* view = m_refs.isEmpty() ? nullptr : m_refs.first().view();
    for (auto it = areas.cbegin(); it != areas.cend(); ++it) {
        bool blockLives = false;
        for (const BlockRef& ref : std::as_const(m_refs))
            blockLives = blockLives || ref.liveBlock();
        // If no block is live, the areas may not cover what changed, and the whole page is
        // rendered.
        renderPage(view, it.key(), it.value(), wholePages || !blockLives);
        pages.append(it.key());
    }
    if (parseMessage)
        announcePages(controller, pages);
}

// Makes the present areas the old ones for the next step. A block that shows no paragraph is not
// found by liveBlock() and keeps its last area, which is what the undo of a delete has to repaint.
void BlocksCommand::replaceAreas()
{
    for (int i = 0; i < m_refs.size(); ++i) {
        if (EditCellItem* block = m_refs[i].liveBlock())
            m_areas[i] = block->updateArea();
    }
}

// ---- delete --------------------------------------------------------------------------------------

ParagraphDeleteCommand::ParagraphDeleteCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand*)
    : BlocksCommand(false, blocks, "ParagraphDeleteCommand")
{
    EngineLock lock;
    for (int i = 0; i < m_refs.size(); ++i) {
        // Has to come before the removal: once the block has lost its paragraph, liveBlock() no
        // longer finds it.
        noteArea(i);
        IParaUndoItem* record = OVD_CreateParaUndoItem(0);
        EditCellItem* block = m_refs[i].block();
        PDFPage* page = m_refs[i].page();
        if (block && page && block->paragraph()) {
            page->ensureLayout();
            page->removeParagraph(block->paragraph(), record);
            // The removed paragraph must not be reached through the block any more. The block
            // itself stays, hidden, so that undo can show it again.
            block->setParagraph(nullptr);
            block->setCellVisible(false);
        }
        // A record is kept even when nothing was removed, so that m_records[i] always belongs to
        // m_refs[i].
        m_records.append(record);
    }
    panelOff();
    finishPages();
}

ParagraphDeleteCommand::~ParagraphDeleteCommand()
{
    EngineLock lock;
    for (IParaUndoItem* record : std::as_const(m_records)) {
        if (record)
            record->release();
    }
}

// After a delete nothing is left to format or distribute, so both parts of the panel are switched
// off. Undo does not switch them on again.
void ParagraphDeleteCommand::panelOff()
{
    DocBusinessController* controller = m_refs.isEmpty() ? nullptr : m_refs.first().controller();
    if (const auto hub = controller ? controller->signalCenter() : QSharedPointer<SignalCenter>()) {
        emit hub->editDistributeEnableChange(false);
        emit hub->editPropViewEnable(false);
    }
}

// Same result as the constructor, but the removal comes from the record. noteArea() again goes
// first, while the block still has its paragraph.
void ParagraphDeleteCommand::onRedo()
{
    log("onRedo");
    EngineLock lock;
    for (int i = 0; i < m_refs.size(); ++i) {
        noteArea(i);
        PDFPage* page = m_refs[i].page();
        ILayout* layout = m_refs[i].layout();
        if (!page || !layout || !m_records[i])
            continue;
        m_records[i]->redo(layout);
        page->markParagraphsDirty();
        // The page's paragraph list still reflects the time before the replay. A list that was
        // never loaded needs no reload.
        if (page->paragraphsLoaded())
            page->reloadParagraphs();
        if (EditCellItem* block = m_refs[i].block()) {
            block->setParagraph(nullptr);
            block->setCellVisible(false);
        }
    }
    panelOff();
    finishPages();
    replaceAreas();
}

void ParagraphDeleteCommand::onUndo()
{
    log("onUndo");
    EngineLock lock;
    // Undone in reverse: the last paragraph removed returns first, so each record finds the page
    // as its own removal left it.
    for (int i = int(m_refs.size()) - 1; i >= 0; --i) {
        PDFPage* page = m_refs[i].page();
        ILayout* layout = m_refs[i].layout();
        if (!page || !layout || !m_records[i])
            continue;
        m_records[i]->undo(layout);
        page->markParagraphsDirty();
        if (page->paragraphsLoaded())
            page->reloadParagraphs();
        // The block gets back the very paragraph it showed, found by the id it kept.
        if (EditCellItem* block = m_refs[i].block()) {
            block->setParagraph(paragraphs::paragraphById(page, m_refs[i].paragraphId()));
            DocBusinessController* controller = m_refs[i].controller();
            // Undo can also be called outside edit mode, where the block has to stay hidden
            // although its paragraph is back.
            block->setCellVisible(controller && controller->modes().currentModeType() == ModeType::Edit);
        }
        // Only now does the block have its paragraph again, so its area can be counted in.
        noteArea(i);
    }
    finishPages();
    replaceAreas();
}

// ---- move ----------------------------------------------------------------------------------------

ParagraphMoveCommand::ParagraphMoveCommand(const QList<QSharedPointer<EditCellItem>>& blocks, float dx, float dy,
                                           QUndoCommand*)
    : BlocksCommand(true, blocks, "ParagraphMoveCommand"), m_dx(dx), m_dy(dy)
{
}

// No record is passed to the engine: a move is taken back by moving the same distance the other
// way.
void ParagraphMoveCommand::move(double dx, double dy, const char* step)
{
    log(step);
    EngineLock lock;
    for (const BlockRef& ref : std::as_const(m_refs)) {
        if (IParagraph* paragraph = ref.paragraph()) {
            paragraph->move(float(dx), float(dy), nullptr);
            ref.page()->markParagraphsDirty();
        }
    }
    // A second pass, after all paragraphs have moved. The block is told first and noteArea() reads
    // it after that, so the repaint covers both the old place and the new one.
    for (int i = 0; i < m_refs.size(); ++i) {
        if (EditCellItem* block = m_refs[i].liveBlock())
            block->onScaleChanged(0);
        noteArea(i);
    }
    finishPages();
    replaceAreas();
}

// ---- resize --------------------------------------------------------------------------------------

ParagraphResizeCommand::ParagraphResizeCommand(bool right, float delta, double topShift, EditCellItem* block,
                                               QUndoCommand*)
    : TextCommand(block, 20, "ParagraphResizeCommand"), m_side(right ? 1 : 0), m_delta(delta), m_topShift(topShift)
{
    // Does not use apply(), since a resize may consist of two engine calls of which only the first
    // is recorded.
    EngineLock lock;
    if (block)
        m_area = block->updateArea();
    m_record = OVD_CreateParaUndoItem(20);
    resizeStep(true);
}

// Changes the width by moving one side (1 right, 0 left), then shifts the paragraph vertically if
// a top shift was given. Only the constructor passes the record; a redo resizes again and leaves
// that record for the next undo.
void ParagraphResizeCommand::resizeStep(bool record)
{
    IParagraph* paragraph = m_ref.paragraph();
    PDFPage* page = m_ref.page();
    if (!paragraph || !page)
        return;
    paragraph->resize(m_side, float(m_delta), record ? m_record : nullptr);
    EditCellItem* block = m_ref.liveBlock();
    if (m_topShift != 0) {
        // Announced between the two changes, so m_area holds the resized place before the
        // paragraph leaves it. Otherwise the second announcement would carry the area from before
        // the resize.
        if (block)
            announceEdit(block);
        paragraph->move(0, float(m_topShift), nullptr);
    }
    page->markParagraphsDirty();
    int index = -1;
    m_ref.page(&index);
    if (block) {
        contentChanged(m_ref.view(), index);
        announceEdit(block);
    } else {
        renderPage(m_ref.view(), index, QRectF(), true);
    }
    announcePages(m_ref.controller(), {index});
}

void ParagraphResizeCommand::onRedo()
{
    logStep("ParagraphResizeCommand", "onRedo", __LINE__);
    EngineLock lock;
    resizeStep(false);
}

void ParagraphResizeCommand::onUndo()
{
    logStep("ParagraphResizeCommand", "onUndo", __LINE__);
    EngineLock lock;
    IParagraph* paragraph = m_ref.paragraph();
    ILayout* layout = m_ref.layout();
    int index = -1;
    PDFPage* page = m_ref.page(&index);
    if (!paragraph || !layout || !m_record)
        return;
    EditCellItem* block = m_ref.liveBlock();
    // The shift was made last and is not in the record, so it is taken back first; the record then
    // meets the paragraph in the state the resize left it.
    if (m_topShift != 0) {
        if (block)
            announceEdit(block);
        paragraph->move(0, float(-m_topShift), nullptr);
    }
    m_record->undo(layout);
    page->markParagraphsDirty();
    if (block) {
        contentChanged(m_ref.view(), index);
        announceEdit(block);
    } else {
        renderPage(m_ref.view(), index, QRectF(), true);
    }
    announcePages(m_ref.controller(), {index});
}

// ---- align and distribute ------------------------------------------------------------------------

EditCellsAlignCommand::EditCellsAlignCommand(const QList<QSharedPointer<EditCellItem>>& blocks, int align,
                                             QUndoCommand*)
    : BlocksCommand(true, blocks, "EditCellsAlignCommand"), m_align(align)
{
}

// A positive sign applies the offsets, a negative one takes them back. Computing them just once
// matters: after the first run the boxes are already aligned, and new offsets would all be zero,
// leaving nothing to undo.
void EditCellsAlignCommand::shift(double sign, const char* step)
{
    log(step);
    if (m_refs.isEmpty())
        return;
    EngineLock lock;
    if (!m_computed) {
        // Offsets from the boxes at the first run; every later run moves by exactly them.
        QList<Box> boxes;
        for (const BlockRef& ref : std::as_const(m_refs)) {
            Box box{};
            boxOf(ref.paragraph(), box);
            boxes.append(box);
        }
        // Grows to the outline of all blocks; cases 0 to 5 align to it.
        Box sel = boxes.first();
        for (const Box& b : std::as_const(boxes)) {
            sel.left = std::min(sel.left, b.left);
            sel.right = std::max(sel.right, b.right);
            sel.bottom = std::min(sel.bottom, b.bottom);
            sel.top = std::max(sel.top, b.top);
        }
        const float selMidX = (sel.left + sel.right) * 0.5f;
        const float selMidY = (sel.bottom + sel.top) * 0.5f;
        for (int i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            float centreX = 0;
            float centreY = 0;
            if (PDFPage* page = m_refs[i].page()) {
                // Each block is measured against its own page. A media box of 0, 0, 612, 792 gives
                // the centre 306, 396.
                const auto media = page->mediaBox();
                centreX = (media[0] + media[2]) * 0.5f;
                centreY = (media[1] + media[3]) * 0.5f;
            }
            // Gives an exact zero for a block already in place, so the isNull() test below skips
            // it and its page is not marked dirty for nothing.
            auto diff = [](float value, float target) { return same(value, target) ? 0.0 : double(target - value); };
            QPointF offset;
            // Example for case 0: left edges at 100, 140 and 90 give the target 90 and the offsets
            // -10, -50 and 0; undo moves by 10 and 50. Cases 6 to 8 go to the page centre instead
            // of the selection. An unknown value gives zero offsets, so nothing moves.
            switch (m_align) {
            case 0:
                offset = {diff(b.left, sel.left), 0};
                break;
            case 1:
                offset = {diff(b.right, sel.right), 0};
                break;
            case 2:
                offset = {0, diff(b.top, sel.top)};
                break;
            case 3:
                offset = {0, diff(b.bottom, sel.bottom)};
                break;
            case 4:
                offset = {0, diff(b.midY, selMidY)};
                break;
            case 5:
                offset = {diff(b.midX, selMidX), 0};
                break;
            case 6:
                offset = {diff(b.midX, centreX), diff(b.midY, centreY)};
                break;
            case 7:
                offset = {diff(b.midX, centreX), 0};
                break;
            case 8:
                offset = {0, diff(b.midY, centreY)};
                break;
            default:
                break;
            }
            m_offsets.append(offset);
        }
        m_computed = true;
    }
    for (int i = 0; i < m_refs.size(); ++i) {
        IParagraph* paragraph = m_refs[i].paragraph();
        if (paragraph && !m_offsets[i].isNull()) {
            paragraph->move(float(sign * m_offsets[i].x()), float(sign * m_offsets[i].y()), nullptr);
            m_refs[i].page()->markParagraphsDirty();
        }
    }
    for (int i = 0; i < m_refs.size(); ++i) {
        if (EditCellItem* block = m_refs[i].liveBlock())
            block->onScaleChanged(0);
        noteArea(i);
    }
    // Whole pages are rendered, so the stored block areas do not matter here and are not renewed.
    finishPages(true, true);
}

EditCellsDistributeCommand::EditCellsDistributeCommand(const QList<QSharedPointer<EditCellItem>>& blocks,
                                                       int distribute, QUndoCommand*)
    : BlocksCommand(true, blocks, "EditCellsDistributeCommand"), m_distribute(distribute)
{
}

// Spreads the middles evenly between the two outermost blocks, which stay where they are. Like the
// alignment, it computes the offsets once and reuses them with either sign.
void EditCellsDistributeCommand::shift(double sign, const char* step)
{
    log(step);
    const int n = int(m_refs.size());
    // With fewer than three blocks there is none between the outer two to move.
    if (n < 3)
        return;
    EngineLock lock;
    if (!m_computed) {
        // Sorted and spaced by the same middle, in a stable order, so blocks of any height keep
        // their sequence and are never stacked.
        QList<double> middles;
        for (const BlockRef& ref : std::as_const(m_refs)) {
            Box box{};
            boxOf(ref.paragraph(), box);
            middles.append(m_distribute == 0 ? box.midX : box.midY);
        }
        QList<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&middles](int a, int b) { return middles[a] < middles[b]; });
        // Indexed like m_refs, not by sorted position. The two outer blocks are never assigned an
        // offset and keep the zero one.
        m_offsets = QList<QPointF>(n);
        const double first = middles[order.first()];
        // Middles at 100, 130 and 300 give a step of (300 - 100) / 2 = 100, so the block in
        // between is to stand at 200 and gets the offset 70.
        const double stepSize = (middles[order.last()] - first) / (n - 1);
        for (int k = 1; k < n - 1; ++k) {
            const int i = order[k];
            const double target = first + stepSize * k;
            const double d = same(float(middles[i]), float(target)) ? 0.0 : target - middles[i];
            m_offsets[i] = m_distribute == 0 ? QPointF(d, 0) : QPointF(0, d);
        }
        m_computed = true;
    }
    for (int i = 0; i < n; ++i) {
        IParagraph* paragraph = m_refs[i].paragraph();
        if (paragraph && !m_offsets[i].isNull()) {
            paragraph->move(float(sign * m_offsets[i].x()), float(sign * m_offsets[i].y()), nullptr);
            m_refs[i].page()->markParagraphsDirty();
        }
    }
    for (int i = 0; i < n; ++i) {
        if (EditCellItem* block = m_refs[i].liveBlock())
            block->onScaleChanged(0);
        noteArea(i);
    }
    finishPages(true, true);
}

// ---- flip and rotate -----------------------------------------------------------------------------

EditCellsTransformCommand::EditCellsTransformCommand(const QList<QSharedPointer<EditCellItem>>& blocks, int kind,
                                                     double angle, const char* name)
    : BlocksCommand(true, blocks, name), m_kind(kind), m_angle(angle)
{
}

// Transforms each paragraph about its own middle, read afresh on each run. That works for undo
// because neither a mirror nor a turn about the middle moves the middle.
void EditCellsTransformCommand::transform(bool inverse, const char* step)
{
    log(step);
    if (m_refs.isEmpty())
        return;
    EngineLock lock;
    for (int i = 0; i < m_refs.size(); ++i) {
        IParagraph* paragraph = m_refs[i].paragraph();
        Box box{};
        if (!boxOf(paragraph, box))
            continue;
        const float cx = box.midX;
        const float cy = box.midY;
        // Flips mirror about the block's middle and are their own inverse.
        IMatrix* matrix = nullptr;
        if (m_kind == 0) {
            // Maps x to 2 * cx - x: with the middle at 150, a point at 120 goes to 180, and a
            // second run brings it back. The vertical flip does the same with y.
            matrix = OVD_CreateMatrix(-1, 0, 0, 1, 2 * cx, 0);
        } else if (m_kind == 1) {
            matrix = OVD_CreateMatrix(1, 0, 0, -1, 0, 2 * cy);
        } else {
            // Starts from the identity and turns it about (cx, cy). The angle is kept in degrees
            // and passed in radians, so 90 becomes about 1.5708; undo negates it.
            matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
            const double degrees = inverse ? -m_angle : m_angle;
            if (matrix)
                matrix->rotate(float(degrees * 3.14159265358979 / 180.0), cx, cy, 0);
        }
        if (!matrix)
            continue;
        paragraph->transform(matrix, 0);
        // The matrix belongs to this loop and is released as soon as the paragraph has been
        // transformed.
        matrix->release();
        m_refs[i].page()->markParagraphsDirty();
    }
    for (int i = 0; i < m_refs.size(); ++i) {
        if (EditCellItem* block = m_refs[i].liveBlock())
            block->onScaleChanged(0);
        noteArea(i);
    }
    finishPages();
    replaceAreas();
}

EditCellsHFlipCommand::EditCellsHFlipCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand*)
    : EditCellsTransformCommand(blocks, 0, 0, "EditCellsHFlipCommand")
{
}

EditCellsVFlipCommand::EditCellsVFlipCommand(const QList<QSharedPointer<EditCellItem>>& blocks, QUndoCommand*)
    : EditCellsTransformCommand(blocks, 1, 0, "EditCellsVFlipCommand")
{
}

EditCellsRotateCommand::EditCellsRotateCommand(const QList<QSharedPointer<EditCellItem>>& blocks, double angle,
                                               QUndoCommand*)
    : EditCellsTransformCommand(blocks, 2, angle, "EditCellsRotateCommand")
{
}

} // namespace OVDEdit
