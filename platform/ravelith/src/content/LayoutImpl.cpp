/*
 * Ties a handle to one page's content model and forwards paragraph calls to it. attach obtains the
 * model and then keeps just the document core and the page's object number. Later calls lock the
 * core's mutex and look the model up again by that number, so a model gone from the core's map
 * gives zero, null or false instead of a stale pointer. Before a successful attach the calls do
 * the same.
 */
#include "content/LayoutImpl.h"

#include "Engine.h"
#include "PageImpl.h"
#include "content/PageContent.h"
#include "content/ParaUndo.h"
#include "content/ParagraphImpl.h"

#include <cmath>

namespace ravelith::content {

bool LayoutImpl::attach(IPage* page)
{
    auto* impl = dynamic_cast<PageImpl*>(page);
    fz_context* ctx = threadContext();
    if (!impl || !ctx)
        return false;
    std::lock_guard lock(impl->core()->mutex);
    const PageContent* content = pageContent(ctx, *impl->core(), impl->objNum(), impl->loadedPage(ctx));
    if (!content)
        return false;
    if (content->source().damaged) {
        logLine("WARNING", "page object %d: its content is damaged, so it is not edited", impl->objNum());
        return false;
    }
    // Set last, so a failed attach leaves an earlier attachment as it was.
    m_core = impl->core();
    m_pageObjNum = impl->objNum();
    return true;
}

PageContent* LayoutImpl::content() const
{
    if (!m_core)
        return nullptr;
    auto it = m_core->contents.find(m_pageObjNum);
    return it != m_core->contents.end() ? it->second.get() : nullptr;
}

int LayoutImpl::paragraphCount()
{
    if (!m_core)
        return 0;
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    return c ? c->paragraphCount() : 0;
}

IParagraph* LayoutImpl::paragraph(int index)
{
    if (!m_core)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    return c ? c->paragraph(index) : nullptr;
}

IParagraph* LayoutImpl::paragraphAt(const PDSDK_FloatPoint& point)
{
    if (!m_core)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    return c ? c->paragraphAt(point.x, point.y) : nullptr;
}

IParagraph* LayoutImpl::newParagraph(const PDSDK_FloatPoint& point, float width, float)
{
    fz_context* ctx = threadContext();
    if (!m_core || !ctx || !std::isfinite(point.x) || !std::isfinite(point.y))
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    // A width that is not finite becomes 0, while such a point is refused above; the height is
    // ignored.
    return c && m_core->pdf ? c->addParagraph(ctx, point.x, point.y, std::isfinite(width) ? width : 0.f) : nullptr;
}

bool LayoutImpl::remove(IParagraph* paragraph, IParaUndoItem* rec)
{
    if (!m_core)
        return false;
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    auto* p = dynamic_cast<ParagraphImpl*>(paragraph);
    // The index is taken before the removal, while the paragraph still has its place in the list,
    // because the undo record needs that place.
    const int index = c && p ? c->indexOf(p) : -1;
    if (index < 0 || !c->removeParagraph(p))
        return false;
    if (auto* record = dynamic_cast<ParaUndoItem*>(rec))
        record->recordRemoval(m_pageObjNum, p->id(), index);
    return true;
}

} // namespace ravelith::content
