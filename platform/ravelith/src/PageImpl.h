#pragma once

#include "DocCore.h"

#include <ravelith/IPage.h>

#include <atomic>
#include <memory>
#include <vector>

namespace ravelith {

class AnnotManagerImpl;
class RunLimit;
namespace content {
class PageContent;
}

// A page's handle: the core's serial above its object number.
inline uint64_t pageHandle(uint32_t serial, int objNum)
{
    return (static_cast<uint64_t>(serial) << 32) | static_cast<uint32_t>(objNum);
}
inline uint32_t handleSerial(uint64_t handle) { return static_cast<uint32_t>(handle >> 32); }
inline int handleObjNum(uint64_t handle) { return static_cast<int>(static_cast<uint32_t>(handle)); }

struct PageObjectInfo {
    int kind = 0;
    fz_rect box = fz_empty_rect;
    int key = 0;
};

// One page wrapper per page object while held; reference-counted by IPage::release and by the
// text pages and render contexts that use it.
class PageImpl final : public IPage {
public:
    PageImpl(DocCorePtr core, int objNum);

    void addRef() { ++m_refs; }
    void release() override;
    uint64_t handle() const override;
    int pageIndex() const override;
    bool parse() override;
    bool isParsed() const override;
    void unload() override;
    int64_t memoryUse() const override;
    float width() const override;
    float height() const override;
    bool mediaBox(PDSDK_FloatBox& box) const override;
    bool cropBox(PDSDK_FloatBox& box) const override;
    bool setCropBox(const PDSDK_FloatBox& box) override;
    int rotation() const override;
    bool setRotation(int quarterTurns) override;
    float userUnit() const override;
    bool displayMatrix(IMatrix* matrix, int x, int y, int width, int height, int rotate) const override;
    bool regenerateContent() override;
    bool prepareDisplay() override;
    bool contentDamaged() override;
    int objectCount() override;
    IPageObject* object(int index) override;
    IPageObject* objectById(int id) override;
    bool hasObjectModel() const override;
    int uneditableTextAt(float x, float y) override;
    bool insertObject(int position, IPageObject* copy) override;
    bool removeObject(IPageObject* object) override;
    IPageObject* createImageObject(const char16_t* path, float x, float y, float w, float h, float alpha) override;
    IPageObject* replaceImage(IPageObject* object, const char16_t* path) override;
    bool bringForward(IPageObject* object) override;
    bool sendBackward(IPageObject* object) override;
    IAnnotManager* annotManager() override;
    ITextPage* textPage() override;
    std::vector<PageLink> links() override;

    // For the other implementation classes; all need core->mutex held.
    const DocCorePtr& core() const { return m_core; }
    int objNum() const { return m_objNum; }
    // Where the page was last found, looked at first: a search of the page list costs more the
    // later the page. Needs the core's mutex held.
    void setIndexHint(int index) { m_indexHint = index; }
    // The loaded MuPDF page, loading it when needed; null when the page is gone or unreadable.
    pdf_page* loadedPage(fz_context* ctx);
    // Forgets the loaded MuPDF page, whose annotation list no longer matches /Annots.
    void reloadAnnotations(fz_context* ctx);
    // The page's content as a display list, built once and kept (kept reference, caller drops).
    // With `yieldTo`, its yieldNow stops the reading: then null with `yielded` set, nothing is kept,
    // and the list is read again from the start when asked again.
    fz_display_list* contentList(fz_context* ctx, IPDF_Pause* yieldTo = nullptr, bool* yielded = nullptr);
    // Whether a render should run the content straight into its device: a page is mostly drawn
    // once, so its list is recorded only when it is drawn again while loaded.
    bool drawsStraight() const { return !m_contentList && !m_drawnStraight; }
    // Runs the content into `dev` (a draw device: the lock stays held while it draws); false when
    // it failed or `limit` stopped it.
    bool runContent(fz_context* ctx, fz_device* dev, fz_matrix ctm, RunLimit& limit);
    // Transform from PDF user space to MuPDF's page space (y down, /Rotate applied).
    bool pageTransform(fz_context* ctx, fz_rect& bounds, fz_matrix& ctm) const;
    // Drops every MuPDF object; the wrapper then answers with failure values.
    void detach(fz_context* ctx);
    // Drops the loaded page and what was built from it; they are loaded again when next needed.
    // Keeps m_parsed and the core's list of parsed pages in step with m_page.
    void setParsed(bool parsed);
    // Brings the core's sum of parsed pages' memory in step with memoryUse().
    void countHeld();
    void dropLoadedContent(fz_context* ctx);
    // Grows whenever the page's geometry is rewritten; text pages loaded before are stale.
    uint32_t geometryEpoch() const { return m_geometryEpoch.load(std::memory_order_acquire); }
    // Writes the page's unwritten paragraph edits into its content before anything reads it.
    bool syncEdits(fz_context* ctx);

private:
    ~PageImpl() override;
    // The content model with boxes measured, for a change; null when the page is gone.
    content::PageContent* editableContent(fz_context* ctx);
    // The id on this page of a page object or an attached copy; 0 when it is not of this page.
    int idOf(const IPageObject* object) const;
    // Looks the object up and applies one change of the page's content to it, under the lock.
    bool changeObject(IPageObject* object, bool (content::PageContent::*change)(int));
    // A picture file added to the document as an image XObject named in the page's resources.
    pdf_obj* addPicture(fz_context* ctx, const char16_t* path, std::string& resName);
    void dropLoaded(fz_context* ctx);
    void readGeometry(fz_context* ctx);

    // Geometry is read once, so the GUI thread's size and matrix queries never wait for a render.
    struct Geometry {
        bool valid = false;
        fz_rect bounds = fz_empty_rect; // crop box in PDF space
        fz_matrix ctm = fz_identity;    // PDF space to MuPDF page space
        fz_rect media = fz_empty_rect;
        fz_rect crop = fz_empty_rect;
        int rotation = 0;
        float userUnit = 1.f;
    };
    mutable std::mutex m_geometryMutex;
    Geometry m_geometry;

    DocCorePtr m_core;
    int m_objNum;
    int m_indexHint = -1;
    std::atomic<int> m_refs{1};
    std::atomic<uint32_t> m_geometryEpoch{0};
    bool m_detached = false;
    pdf_page* m_page = nullptr;
    std::atomic<bool> m_parsed{false}; // m_page is set; written with it, read without the lock
    fz_display_list* m_contentList = nullptr;
    // Heap growth while m_page was loaded and while m_contentList was recorded (MemoryMeter).
    std::atomic<int64_t> m_pageBytes{0};
    std::atomic<int64_t> m_listBytes{0};
    std::atomic<int64_t> m_counted{0}; // this page's part of the core's parsedBytes
    bool m_drawnStraight = false;
    std::unique_ptr<AnnotManagerImpl> m_annots;
};

} // namespace ravelith
