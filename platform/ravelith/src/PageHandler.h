#pragma once

#include "DocCore.h"

#include <ravelith/Ravelith.h>

namespace ravelith {

// A page object held out of the page tree by number; the object is never removed from the
// document while it is open, as saves do not collect unreferenced objects.
class PageHandlerImpl final : public IPageHandler {
public:
    PageHandlerImpl(DocCorePtr core, uint32_t generation, int objNum)
        : m_core(std::move(core)), m_generation(generation), m_objNum(objNum)
    {
    }
    ~PageHandlerImpl() override = default;

    const DocCorePtr& core() const { return m_core; }
    uint32_t generation() const { return m_generation; }
    int objNum() const { return m_objNum; }

private:
    DocCorePtr m_core;
    uint32_t m_generation;
    int m_objNum;
};

IPageHandler* clonePageHandler(uint64_t pageHandle);
bool copyPageHandler(uint64_t placeholderHandle, IPageHandler* handler);
// The same for the placeholder at `index` of `core`'s page tree, which needs no page wrapper.
bool copyPageHandlerAt(DocCore& core, int index, IPageHandler* handler);
void destroyPageHandler(IPageHandler* handler);

} // namespace ravelith
