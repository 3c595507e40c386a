#pragma once

#include "DocCore.h"

#include <ravelith/IPage.h>

namespace ravelith {

class PageImpl;

// Reads one annotation dictionary, addressed by object number at each call.
class AnnotImpl final : public IAnnot {
public:
    AnnotImpl(DocCore* core, int objNum, int pageObjNum) : m_core(core), m_objNum(objNum), m_pageObjNum(pageObjNum) {}

    void release() override {}
    int subtype() const override;
    uint64_t handle() const override { return static_cast<uint64_t>(m_objNum); }
    bool rect(PDSDK_FloatBox& box) const override;
    std::string contents() const override;
    std::string author() const override;
    std::string subject() const override;
    std::string name() const override;
    std::string modificationDate() const override;
    bool color(uint32_t& bgr) const override;
    bool fillColor(uint32_t& bgr) const override;
    float opacity() const override;
    float borderWidth() const override;
    int pointCount() const override;
    bool points(PDSDK_FloatPoint* out, int count) const override;

    int pageObjNum() const { return m_pageObjNum; }

private:
    std::string text(const char* key) const;
    bool colorOf(pdf_obj* key, uint32_t& bgr) const;

    DocCore* m_core; // the core owns this wrapper
    int m_objNum;
    int m_pageObjNum;
};

class AnnotManagerImpl final : public IAnnotManager {
public:
    explicit AnnotManagerImpl(PageImpl* page) : m_page(page) {}

    int count() override;
    IAnnot* annot(int index) override;
    IAnnot* byHandle(uint64_t handle) override;
    IAnnot* annotAtPoint(float x, float y) override;
    void setScale(int mode, float sx, float sy, int rotate) override;
    bool drawAnnots(IDevice* device, const IMatrix* matrix) override;
    IAnnot* create(int) override { return nullptr; }
    bool remove(IAnnot*) override { return false; }

private:
    // Object numbers of the page's /Annots entries (direct dictionaries are skipped).
    std::vector<int> annotObjects(fz_context* ctx);
    AnnotImpl* wrapper(int objNum);

    PageImpl* m_page; // owns this manager
    float m_scaleX = 1.f;
    float m_scaleY = 1.f;
};

// Subtype name to the engine's subtype number.
int annotSubtypeNumber(fz_context* ctx, pdf_obj* subtype);

} // namespace ravelith
