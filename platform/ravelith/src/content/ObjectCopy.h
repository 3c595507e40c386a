#pragma once

#include "content/PageContent.h"

#include <ravelith/IPage.h>

namespace ravelith::content {

// A copy of a page object made by IPageObject::clone. Owned by the page's content model. Off
// the page it answers from the state it copied; once IPage::insertObject has put it back it
// stands for the object on the page, like any IPageObject of it.
class ObjectCopy final : public IPageObject {
public:
    ObjectCopy(DocCore* core, int pageObjNum, ObjectSnapshot snapshot)
        : m_core(core), m_pageObjNum(pageObjNum), m_snapshot(std::move(snapshot))
    {
    }
    ~ObjectCopy() override = default;

    void release() override {}
    int id() const override;
    int kind() const override;
    bool box(PDSDK_FloatBox& box) const override;
    int key() const override;
    bool setKey(int key) override;
    IImageObject* image() const override;
    bool rotate(float degrees) override;
    IPageObject* clone() const override;

    int pageObjNum() const { return m_pageObjNum; }
    const ObjectSnapshot& snapshot() const { return m_snapshot; }
    bool attached() const { return m_attachedId != 0; }
    void attach(int id) { m_attachedId = id; }
    // Lets go of the MuPDF objects before the document goes.
    void drop(fz_context* ctx);

private:
    PageContent* content() const;
    PageObject* live() const;

    DocCore* m_core;
    int m_pageObjNum;
    ObjectSnapshot m_snapshot;
    int m_attachedId = 0;
};

// Shared by page objects and their copies; need the core's lock held.
IImageObject* imageOf(fz_context* ctx, DocCore& core, PageContent& content, const PageObject& o);
bool rotateObject(PageContent& content, PageObject& o, float degrees);
// A copy kept by `content`; null when `o` is not on the page.
IPageObject* copyOf(PageContent& content, const PageObject& o);

} // namespace ravelith::content
