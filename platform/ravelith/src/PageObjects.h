#pragma once

#include "PageImpl.h"

#include <ravelith/IPage.h>

namespace ravelith {

// Interprets the page's content stream and lists its top-level objects (text blocks, paths,
// images, inline images, shadings, forms) with their boxes in PDF space. Never throws; a
// damaged stream gives the objects read before the damage.
void scanPageObjects(fz_context* ctx, pdf_page* page, std::vector<PageObjectInfo>& out);

namespace content {
class PageContent;
struct PageObject;
}

// The page's content model, built on first need; null when the page is gone or unreadable.
// Needs the core's lock held.
content::PageContent* contentOf(fz_context* ctx, PageImpl* page);

// A page object by its id in the page's content model, so that it keeps naming the same
// object whatever is added or removed around it.
class PageObjectImpl final : public IPageObject {
public:
    // Takes over one reference of `page`.
    PageObjectImpl(PageImpl* page, int id) : m_page(page), m_id(id) {}

    void release() override;
    int id() const override;
    int kind() const override;
    bool box(PDSDK_FloatBox& box) const override;
    int key() const override;
    bool setKey(int key) override;
    IImageObject* image() const override;
    bool rotate(float degrees) override;
    IPageObject* clone() const override;

    PageImpl* page() const { return m_page; }

private:
    ~PageObjectImpl() override = default;
    content::PageObject* object() const;

    PageImpl* m_page;
    int m_id;
};

} // namespace ravelith
