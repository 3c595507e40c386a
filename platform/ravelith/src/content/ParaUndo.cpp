/*
 * Takes back and replays the edits of one paragraph, kept as two whole states or as a removal with
 * its z-index. Edits fill the item through record or recordRemoval; undo and redo then pick a
 * direction and go through apply for a page's layout, or applyAnnot for a free text annotation.
 * Both look their target up again under the document's mutex and return false when it is not the
 * recorded one.
 */
#include "content/ParaUndo.h"

#include "AnnotImpl.h"
#include "DocCore.h"
#include "Engine.h"
#include "FreeTextRich.h"
#include "content/LayoutImpl.h"
#include "content/PageContent.h"

namespace ravelith::content {

void ParaUndoItem::record(int pageObjNum, int paraId, const ParagraphImpl::State& before,
                          const ParagraphImpl::State& after)
{
    if (m_recorded && (m_pageObjNum != pageObjNum || m_paraId != paraId || m_removal))
        return; // a record belongs to the first paragraph it was given
    if (!m_recorded) {
        m_recorded = true;
        m_pageObjNum = pageObjNum;
        m_paraId = paraId;
        m_before = before;
    }
    // Later edits of the same paragraph move only this end: after A to B and B to C the item holds
    // A and C, so one undo returns to A.
    m_after = after;
}

void ParaUndoItem::recordRemoval(int pageObjNum, int paraId, int zIndex)
{
    if (m_recorded)
        return;
    m_recorded = true;
    m_removal = true;
    m_pageObjNum = pageObjNum;
    m_paraId = paraId;
    m_zIndex = zIndex;
}

bool ParaUndoItem::apply(ILayout* layout, bool backwards)
{
    auto* impl = dynamic_cast<LayoutImpl*>(layout);
    if (!m_recorded || !impl || !impl->core())
        return false;
    std::lock_guard lock(impl->core()->mutex);
    PageContent* content = impl->content();
    if (!content || content->pageObjNum() != m_pageObjNum || content->isDetached())
        return false;
    ParagraphImpl* p = content->paragraphById(m_paraId);
    if (!p)
        return false;
    // A removal holds no states, only the z-index at which undo puts the paragraph back.
    if (m_removal)
        return backwards ? content->restoreParagraph(p, m_zIndex) : content->removeParagraph(p);
    p->restoreState(backwards ? m_before : m_after);
    content->dirty = true;
    if (fz_context* ctx = threadContext())
        content->settlePushes(ctx);
    return true;
}

bool ParaUndoItem::applyAnnot(IAnnot* annot, bool backwards)
{
    auto* impl = dynamic_cast<AnnotImpl*>(annot);
    // Without states there is nothing to give restoreFreeText, so a removal is refused.
    if (!m_recorded || m_removal || !impl)
        return false;
    std::lock_guard lock(impl->core()->mutex);
    // A free text's paragraph records its annotation's object number as its page.
    if (!impl->core()->pdf || impl->objNum() != m_pageObjNum)
        return false;
    return restoreFreeText(*impl->core(), m_pageObjNum, m_paraId, backwards ? m_before : m_after);
}

bool ParaUndoItem::undoAnnot(IAnnot* annot) { return applyAnnot(annot, true); }

bool ParaUndoItem::redoAnnot(IAnnot* annot) { return applyAnnot(annot, false); }

bool ParaUndoItem::undo(ILayout* layout) { return apply(layout, true); }

bool ParaUndoItem::redo(ILayout* layout) { return apply(layout, false); }

} // namespace ravelith::content
