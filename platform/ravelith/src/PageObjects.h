#pragma once

#include "PageImpl.h"

#include <ravelith/IPage.h>

namespace ravelith {

// Interprets the page's content stream and lists its top-level objects (text blocks, paths,
// images, inline images, shadings, forms) with their boxes in PDF space. Never throws; a
// damaged stream gives the objects read before the damage.
void scanPageObjects(fz_context* ctx, pdf_page* page, std::vector<PageObjectInfo>& out);

class PageObjectImpl final : public IPageObject {
public:
    // Takes over one reference of `page`.
    PageObjectImpl(PageImpl* page, int index) : m_page(page), m_index(index) {}

    void release() override;
    int kind() const override;
    bool box(PDSDK_FloatBox& box) const override;
    int key() const override;
    bool setKey(int key) override;

private:
    ~PageObjectImpl() override = default;
    const PageObjectInfo* info() const;

    PageImpl* m_page;
    int m_index;
};

} // namespace ravelith
