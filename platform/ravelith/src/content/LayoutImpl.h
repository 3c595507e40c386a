#pragma once

#include "DocCore.h"

#include <ravelith/IEditing.h>

namespace ravelith::content {

class PageContent;

// A handle on one page's content model; the model stays with the document core.
class LayoutImpl final : public ILayout {
public:
    LayoutImpl() = default;

    void release() override { delete this; }
    bool attach(IPage* page) override;
    int paragraphCount() override;
    IParagraph* paragraph(int index) override;
    IParagraph* paragraphAt(const PDSDK_FloatPoint& point) override;
    IParagraph* newParagraph(const PDSDK_FloatPoint& point, float width, float height) override;
    bool remove(IParagraph* paragraph, IParaUndoItem* rec) override;

    // The model when attached and its document still open; needs the core's lock held.
    PageContent* content() const;
    const DocCorePtr& core() const { return m_core; }

private:
    ~LayoutImpl() override = default;

    DocCorePtr m_core;
    int m_pageObjNum = 0;
};

} // namespace ravelith::content
