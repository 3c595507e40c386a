#pragma once

#include "DocCore.h"

#include <ravelith/IPage.h>

#include <string>
#include <vector>

namespace ravelith {

class PageImpl;

// One annotation dictionary, addressed by object number at each call, so the wrapper outlives
// its page and its removal from the page.
class AnnotImpl final : public IAnnot {
public:
    AnnotImpl(DocCore* core, int objNum, int pageObjNum) : m_core(core), m_objNum(objNum), m_pageObjNum(pageObjNum) {}

    void release() override {}
    int subtype() const override;
    uint64_t handle() const override { return static_cast<uint64_t>(m_objNum); }
    int flags() const override;
    bool setFlags(int flags) override;

    bool rect(PDSDK_FloatBox& box) const override;
    bool setRect(float left, float bottom, float right, float top) override;
    int pointCount() const override;
    bool points(PDSDK_FloatPoint* out, int count) const override;
    bool setPoints(const PDSDK_FloatPoint* points, int count, int reserved) override;

    std::string contents() const override { return text("Contents"); }
    std::u16string contentsW() const override { return wideText("Contents"); }
    bool setContents(const char* utf8, int length) override;
    std::string name() const override { return text("NM"); }
    std::u16string nameW() const override { return wideText("NM"); }
    bool setName(const char* utf8) override { return setText("NM", utf8); }
    std::string author() const override { return text("T"); }
    std::u16string authorW() const override { return wideText("T"); }
    bool setAuthor(const char* utf8) override { return setText("T", utf8); }
    bool setAuthorW(const char16_t* text) override;
    std::string subject() const override { return text("Subj"); }
    std::u16string subjectW() const override { return wideText("Subj"); }
    bool setSubject(const char* utf8) override { return setText("Subj", utf8); }
    bool setSubjectW(const char16_t* text) override;
    std::string auxText() const override { return text(kAuxKey); }
    bool setAuxText(const char* utf8) override { return setText(kAuxKey, utf8); }
    std::string date(int which) const override;
    bool setDate(const char* pdfDate, int which) override;

    bool color(uint32_t& bgr) const override { return colorOf("C", bgr); }
    bool setColor(uint32_t bgr) override { return setColorOf("C", bgr); }
    bool fillColor(uint32_t& bgr) const override { return colorOf("IC", bgr); }
    bool setFillColor(uint32_t bgr) override { return setColorOf("IC", bgr); }
    bool clearFillColor() override;
    float opacity() const override;
    bool setOpacity(float opacity) override;
    float borderWidth() const override;
    bool setBorderWidth(float width) override;
    int borderStyle() const override;
    bool setBorderStyle(int style) override;

    IAnnot* popup() override;
    bool setPopup(IAnnot* popup) override;
    bool popupRect(PDSDK_FloatBox& box) const override;
    bool setPopupRect(float left, float bottom, float right, float top) override;
    bool setPopupOpen(bool open) override;
    uint64_t inReplyTo() const override;
    bool readFields(AnnotFields& out) const override;

    bool setFreeTextMode(bool on, int reserved) override;
    bool commitFreeText() override;
    bool setDefaultAppearance(const char* fontName, float size, uint32_t textBgr) override;
    IParagraph* paragraph() override;
    bool updateFreeTextAppearance() override { return updateAppearance(); }

    bool setImageFile(const char* utf8Path, int length) override;
    bool updateAppearance() override;

    DocCore* core() const { return m_core; }
    int objNum() const { return m_objNum; }
    int pageObjNum() const { return m_pageObjNum; }
    void setPageObjNum(int num) { m_pageObjNum = num; }
    bool isStale() const { return m_stale; }
    void markStale() { m_stale = true; }
    // Rebuilds the appearance of `annot`, this wrapper's MuPDF annotation; needs the core's mutex.
    void rebuildAppearance(fz_context* ctx, pdf_annot* annot);

private:
    static constexpr const char* kAuxKey = "OrvAux";

    bool isLive() const;
    std::string text(const char* key) const;
    std::u16string wideText(const char* key) const;
    bool setText(const char* key, const char* utf8, size_t length = std::string::npos);
    bool colorOf(const char* key, uint32_t& bgr) const;
    bool setColorOf(const char* key, uint32_t bgr);
    // Runs `fn(ctx, doc, dict)` on the annotation's dictionary under the core's lock; MuPDF
    // errors become false. A change marks the appearance stale.
    template <typename Fn> bool edit(Fn&& fn);
    template <typename Fn> bool read(Fn&& fn) const;
    // The pop-up's object number (this annotation's for a pop-up), 0 when there is none.
    int popupNum(fz_context* ctx, pdf_obj* dict) const;

    DocCore* m_core; // the core owns this wrapper
    int m_objNum;
    int m_pageObjNum;
    bool m_stale = false;
};

class AnnotManagerImpl final : public IAnnotManager {
public:
    explicit AnnotManagerImpl(PageImpl* page) : m_page(page) {}

    int count() override;
    IAnnot* annot(int index) override;
    std::vector<IAnnot*> annots() override;
    IAnnot* byHandle(uint64_t handle) override;
    IAnnot* annotAtPoint(float x, float y) override;
    void setScale(int mode, float sx, float sy, int rotate) override;
    bool drawAnnots(IDevice* device, const IMatrix* matrix) override;
    IAnnot* create(int subtype) override;
    bool remove(uint64_t handle) override;
    IAnnot* insert(int position, uint64_t handle) override;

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
// The engine's subtype numbers against MuPDF's: false for a number the other side lacks.
bool mupdfAnnotType(int subtype, enum pdf_annot_type& type);
bool engineAnnotSubtype(enum pdf_annot_type type, int& subtype);
// The engine's wrapper of an annotation object, made on first use; needs the core's mutex.
AnnotImpl* annotWrapper(DocCore* core, int objNum, int pageObjNum);
// A new /NM value, unique for the process's life.
std::string freshAnnotName();
// Rebuilds the stale appearances of the annotations on a loaded page, before it is drawn.
void refreshStaleAppearances(fz_context* ctx, DocCore* core, pdf_page* page);
// The same on every page of the document, before it is saved.
void refreshAllStaleAppearances(fz_context* ctx, DocCore* core);

} // namespace ravelith
