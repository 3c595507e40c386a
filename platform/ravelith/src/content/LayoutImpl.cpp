#include "content/LayoutImpl.h"

#include "Engine.h"
#include "PageImpl.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

namespace ravelith::content {

bool LayoutImpl::attach(IPage* page)
{
    auto* impl = dynamic_cast<PageImpl*>(page);
    fz_context* ctx = threadContext();
    if (!impl || !ctx)
        return false;
    std::lock_guard lock(impl->core()->mutex);
    if (!pageContent(ctx, *impl->core(), impl->objNum(), impl->loadedPage(ctx)))
        return false;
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

} // namespace ravelith::content
