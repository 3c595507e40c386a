#pragma once

#include "RavelithTypes.h"

#include <string>
#include <vector>

class IMatrix;
class IDevice;
class ITextPage;
class IPageObject;
class IAnnotManager;
class IParagraph;
class IImageObject;

// A link of a page: its area in PDF space, its URI as the file gives it (empty for none) and,
// for a link into the document, the target page's index (-1 for a link that leaves it).
struct PageLink {
    PDSDK_FloatBox area;
    std::string uri;
    int targetPage = -1;
};

// One page of an IDocument, from IDocument::page; the caller releases it. The same page asked
// for twice while held gives the same object. A page whose document page was deleted answers
// every call with its failure value.
class IPage {
public:
    virtual void release() = 0;
    // Stable for the document's life and unique among open documents (the page object's number
    // in the low 32 bits, the document's in the high ones); survives moves, removal and restore.
    virtual uint64_t handle() const = 0;
    // Current position in the document, -1 when the page was deleted.
    virtual int pageIndex() const = 0;
    // Loads the page's objects; false when the page cannot be read.
    virtual bool parse() = 0;
    virtual bool isParsed() const = 0;
    // Lets go of what parse() and drawing loaded (edits stay in the document); the next call
    // that needs them loads them again.
    virtual void unload() = 0;
    // Heap bytes the engine keeps for what parsing and drawing loaded: the page's objects and
    // annotations, its recorded content and the fonts and pictures first read for it. 0 when
    // the page is not parsed; unload() lets go of them.
    virtual int64_t memoryUse() const = 0;
    // Size of the page as displayed (crop box with /Rotate applied), in points.
    virtual float width() const = 0;
    virtual float height() const = 0;
    virtual bool mediaBox(PDSDK_FloatBox& box) const = 0;
    virtual bool cropBox(PDSDK_FloatBox& box) const = 0;
    // Writes /CropBox on the page itself, corners in either order, values kept as given (no
    // clamping to the media box). Refuses a non-finite value, a box under 1 pt wide or high and
    // a deleted page. Afterwards the size, the display matrix and cropBox() follow the new box,
    // the page is no longer parsed and text pages already handed out answer isLoaded() false.
    virtual bool setCropBox(const PDSDK_FloatBox& box) = 0;
    // /Rotate in quarter turns clockwise, 0..3.
    virtual int rotation() const = 0;
    // Writes /Rotate (any count of quarter turns, taken modulo 4); width and height then give
    // the turned size.
    virtual bool setRotation(int quarterTurns) = 0;
    virtual float userUnit() const = 0;
    // Fills `matrix` with the mapping from PDF space to the device rectangle (x, y, width,
    // height; y down) that shows the page with its /Rotate and `rotate` more quarter turns.
    virtual bool displayMatrix(IMatrix* matrix, int x, int y, int width, int height, int rotate) const = 0;
    // Writes edited page objects back into the content stream. Nothing to do when nothing changed.
    virtual bool regenerateContent() = 0;
    // Writes edits back as regenerateContent does, then reads the content for drawing, so that
    // the next render of the page only draws; false when the page cannot be read.
    virtual bool prepareDisplay() = 0;
    // True when a content stream of the page could not be read or decoded whole. Such a page
    // is not edited: writing it back would lose what could not be read.
    virtual bool contentDamaged() = 0;

    // Page objects for reading; object(i) is released by the caller. Parses the page when needed.
    virtual int objectCount() = 0;
    virtual IPageObject* object(int index) = 0;
    // The object with IPageObject::id `id`, released by the caller; null when there is none.
    virtual IPageObject* objectById(int id) = 0;
    // True when the page objects have been read already, so that objectCount() and object()
    // answer without parsing the page.
    virtual bool hasObjectModel() const = 0;
    // Why text drawn at (x, y) (page space) is in no paragraph: 1 when a Type 3 font draws it
    // (its glyphs are pictures, not letters of a font), 0 when there is no such text there.
    virtual int uneditableTextAt(float /*x*/, float /*y*/) { return 0; }

    // Page objects, write side. Images, inline images, forms and shadings can be removed,
    // restacked and put back; text and paths cannot. Every change is written into a content
    // stream of this page alone (a stream shared with another page is replaced by a new one) and
    // new resources go into the page's own dictionary. Ids stay as they are across every change.
    //
    // Puts a copy from IPageObject::clone back where it was painted when it was copied, and the
    // copy then stands for the object on the page. `position` is only a hint and is not used.
    virtual bool insertObject(int position, IPageObject* copy) = 0;
    // Takes the object off the page; a copy made before puts it back.
    virtual bool removeObject(IPageObject* object) = 0;
    // A new image on top of the page from a picture file (UTF-16 path), its lower-left corner at
    // (x, y) and w x h points in PDF space; `alpha` 0..255 is its opacity. The caller releases it;
    // null when the file cannot be read as a picture.
    virtual IPageObject* createImageObject(const char16_t* path, float x, float y, float w, float h, float alpha) = 0;
    // The picture of an image replaced by a file's: a new object painted where the old one was,
    // in a new XObject (the old XObject, which may be shared, is left as it is), fitted into the
    // old frame with its own proportions, centred and turned as the old picture; the old object
    // is removed. The caller releases the new one; null on failure.
    virtual IPageObject* replaceImage(IPageObject* object, const char16_t* path) = 0;
    // One step up or down in the paint order; false at the top or bottom.
    virtual bool bringForward(IPageObject* object) = 0;
    virtual bool sendBackward(IPageObject* object) = 0;

    // Owned by the page; valid until the page is released.
    virtual IAnnotManager* annotManager() = 0;
    // A new text page of this page; the caller releases it.
    virtual ITextPage* textPage() = 0;
    // The page's links in the order the file lists them; none for a page that cannot be read.
    virtual std::vector<PageLink> links() { return {}; }

protected:
    virtual ~IPage() = default;
};

class IPageObject {
public:
    virtual void release() = 0;
    // Unique within its page for the document's life; -1 once the page is gone.
    virtual int id() const = 0;
    virtual int kind() const = 0; // OVD_PageObjectKind, 0 once the object is gone
    // Bounding box in PDF space.
    virtual bool box(PDSDK_FloatBox& box) const = 0;
    // Caller-defined number kept with the object (0 until set).
    virtual int key() const = 0;
    virtual bool setKey(int key) = 0;
    // The image of an image or inline image, released by the caller; null for other kinds.
    virtual IImageObject* image() const = 0;
    // Turns an image about the centre of its box, counter-clockwise in PDF space.
    virtual bool rotate(float degrees) = 0;
    // A detached copy of the object as it is now, which remembers where it is painted; for
    // IPage::insertObject. Owned by the engine (release() does nothing); null when gone.
    virtual IPageObject* clone() const = 0;

protected:
    virtual ~IPageObject() = default;
};

// What a list of annotations shows of one annotation, read in one go; each field is what its
// own getter gives (texts UTF-8, dates as date(), colours as color() and fillColor()).
struct AnnotFields {
    int subtype = 0;
    uint64_t inReplyTo = 0;
    bool hasRect = false; // rect() would answer true
    PDSDK_FloatBox rect{};
    std::string contents, name, auxText, author, subject, created, modified;
    bool hasColor = false;
    uint32_t color = 0;
    bool hasFillColor = false;
    uint32_t fillColor = 0;
    float opacity = 1.f;
    float borderWidth = 1.f;
    int borderStyle = 1;
    bool hasPopupRect = false; // the annotation has a pop-up whose /Rect is not empty
    PDSDK_FloatBox popupRect{};
};

// One annotation, addressed by its object number. Owned by the document: the same annotation
// always gives the same object, valid until its document is closed, also while it is off its
// page; release() does nothing. Coordinates are PDF user space. Setters return false and change
// nothing for a NaN or infinite value; every change marks the appearance stale, and a stale
// appearance is rebuilt before the page is drawn and before the document is saved.
class IAnnot {
public:
    virtual void release() = 0;
    virtual int subtype() const = 0; // OVD_AnnotSubtype
    virtual uint64_t handle() const = 0;
    // /F
    virtual int flags() const = 0;
    virtual bool setFlags(int flags) = 0;

    virtual bool rect(PDSDK_FloatBox& box) const = 0;
    virtual bool setRect(float left, float bottom, float right, float top) = 0;
    // Text markups: /QuadPoints (four points per quad: top-left, top-right, bottom-left,
    // bottom-right); Square, Circle, FreeText, Stamp, Text, Caret: (left, bottom), (right, top)
    // of /Rect; Polygon, PolyLine: /Vertices; Line: /L; Ink: the first stroke.
    virtual int pointCount() const = 0;
    virtual bool points(PDSDK_FloatPoint* out, int count) const = 0;
    // The same forms; a markup's /Rect becomes the union of its points, a polygon's too.
    virtual bool setPoints(const PDSDK_FloatPoint* points, int count, int reserved = 0) = 0;

    // Texts, UTF-8 and UTF-16. Setters take UTF-8 up to `length` bytes, 0 for up to the NUL.
    virtual std::string contents() const = 0;
    virtual std::u16string contentsW() const = 0;
    // A markup other than FreeText drops its rich text (/RC), which other readers prefer.
    virtual bool setContents(const char* utf8, int length = 0) = 0;
    virtual std::string name() const = 0; // /NM
    virtual std::u16string nameW() const = 0;
    virtual bool setName(const char* utf8) = 0;
    virtual std::string author() const = 0; // /T
    virtual std::u16string authorW() const = 0;
    virtual bool setAuthor(const char* utf8) = 0;
    virtual bool setAuthorW(const char16_t* text) = 0;
    virtual std::string subject() const = 0; // /Subj
    virtual std::u16string subjectW() const = 0;
    virtual bool setSubject(const char* utf8) = 0;
    virtual bool setSubjectW(const char16_t* text) = 0;
    // Text the application keeps with the annotation; other readers ignore it.
    virtual std::string auxText() const = 0;
    virtual bool setAuxText(const char* utf8) = 0;
    // which 0 = /CreationDate, 1 = /M; read as "D:YYYYMMDDHHmmSS+HH'mm'" whatever form the file
    // holds, empty when missing or unreadable. The setter refuses a text that is not a PDF date.
    virtual std::string date(int which) const = 0;
    virtual bool setDate(const char* pdfDate, int which) = 0;
    std::string modificationDate() const { return date(1); }

    // Colours are 0x00BBGGRR; the getters answer false when the annotation has none.
    virtual bool color(uint32_t& bgr) const = 0;       // /C
    virtual bool setColor(uint32_t bgr) = 0;
    virtual bool fillColor(uint32_t& bgr) const = 0;   // /IC
    virtual bool setFillColor(uint32_t bgr) = 0;
    virtual bool clearFillColor() = 0;
    virtual float opacity() const = 0;                 // /CA, 1 when missing
    virtual bool setOpacity(float opacity) = 0;        // clamped to 0..1
    virtual float borderWidth() const = 0;
    virtual bool setBorderWidth(float width) = 0;      // /BS /W
    virtual int borderStyle() const = 0;               // 5 dashed, else 1
    virtual bool setBorderStyle(int style) = 0;        // 5 writes /D [3 3]

    // The pop-up annotation of a markup, or null; owned like every annotation.
    virtual IAnnot* popup() = 0;
    // Links both ways (/Popup here, /Parent there); null unlinks.
    virtual bool setPopup(IAnnot* popup) = 0;
    // On a markup: its pop-up's; on a pop-up: its own.
    virtual bool popupRect(PDSDK_FloatBox& box) const = 0;
    virtual bool setPopupRect(float left, float bottom, float right, float top) = 0;
    virtual bool setPopupOpen(bool open) = 0;
    // /IRT: the handle of the annotation this one replies to; 0 for none or one that is no
    // annotation dictionary.
    virtual uint64_t inReplyTo() const = 0;
    // All of AnnotFields at once; false (and `out` untouched) when the annotation cannot be read.
    virtual bool readFields(AnnotFields& out) const = 0;

    // Free text: drawn as a box here; rich text comes with the text-box editor.
    virtual bool setFreeTextMode(bool on, int reserved) = 0;
    virtual bool commitFreeText() = 0;
    virtual bool setDefaultAppearance(const char* fontName, float size, uint32_t textBgr) = 0;
    virtual IParagraph* paragraph() = 0; // null until free-text editing exists
    virtual bool updateFreeTextAppearance() = 0;

    // Stamp: the picture file (PNG, JPEG, ...) fills the rectangle; the opacity applies to it.
    virtual bool setImageFile(const char* utf8Path, int length) = 0;
    // Rebuilds the appearance now and keeps it in the document (/AP /N).
    virtual bool updateAppearance() = 0;

protected:
    virtual ~IAnnot() = default;
};

// The annotations of one page, in the page's /Annots order, pop-ups included.
class IAnnotManager {
public:
    virtual int count() = 0;
    virtual IAnnot* annot(int index) = 0;
    // Every annotation of the page in list order, from one walk of /Annots.
    virtual std::vector<IAnnot*> annots() = 0;
    virtual IAnnot* byHandle(uint64_t handle) = 0;
    // The topmost annotation (not a pop-up) whose rectangle holds the PDF point, or null.
    virtual IAnnot* annotAtPoint(float x, float y) = 0;
    // Icon scaling for annotations drawn at a fixed size; kept for the draw calls.
    virtual void setScale(int mode, float sx, float sy, int rotate) = 0;
    // Draws every visible annotation of the page into a raster device with a page matrix.
    virtual bool drawAnnots(IDevice* device, const IMatrix* matrix) = 0;
    // A new annotation at the end of the page's list (OVD_AnnotSubtype; 16 a pop-up), with a
    // fresh /NM, print flag and dates; null for a subtype that cannot be made.
    virtual IAnnot* create(int subtype) = 0;
    // Takes the annotation and its pop-up off the page; both objects stay for insert.
    virtual bool remove(uint64_t handle) = 0;
    // Puts an annotation that is on no page (removed, or a copy) back at `position` (clamped),
    // its pop-up with it; null for a handle that is attached anywhere or is no annotation.
    virtual IAnnot* insert(int position, uint64_t handle) = 0;

protected:
    virtual ~IAnnotManager() = default;
};
