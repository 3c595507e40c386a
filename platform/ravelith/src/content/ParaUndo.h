#pragma once

#include "content/ParagraphImpl.h"

namespace ravelith::content {

// A record of edits to one paragraph: the whole paragraph before the first change it was given
// and after the last. Plain data (page object number, paragraph id, two states), so it outlives
// its document safely; undo and redo look the paragraph up again through the layout.
class ParaUndoItem final : public IParaUndoItem {
public:
    explicit ParaUndoItem(int kind) : m_kind(kind) {}
    void release() override { delete this; }
    bool undo(ILayout* layout) override;
    bool redo(ILayout* layout) override;
    bool undoAnnot(IAnnot* annot) override;
    bool redoAnnot(IAnnot* annot) override;

    // Called by the edits, under the document's lock.
    void record(int pageObjNum, int paraId, const ParagraphImpl::State& before, const ParagraphImpl::State& after);
    void recordRemoval(int pageObjNum, int paraId, int zIndex);

private:
    ~ParaUndoItem() override = default;
    bool apply(ILayout* layout, bool backwards);
    bool applyAnnot(IAnnot* annot, bool backwards);

    int m_kind;
    bool m_recorded = false;
    bool m_removal = false;
    int m_pageObjNum = 0;
    int m_paraId = 0;
    int m_zIndex = -1;
    ParagraphImpl::State m_before;
    ParagraphImpl::State m_after;
};

} // namespace ravelith::content
