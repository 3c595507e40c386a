#pragma once

#include "RavelithTypes.h"

#include <string>

class IMatrix;
class IDevice;
class ITextPage;
class IPageObject;
class IAnnotManager;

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
    // Size of the page as displayed (crop box with /Rotate applied), in points.
    virtual float width() const = 0;
    virtual float height() const = 0;
    virtual bool mediaBox(PDSDK_FloatBox& box) const = 0;
    virtual bool cropBox(PDSDK_FloatBox& box) const = 0;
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

    // Page objects for reading; object(i) is released by the caller. Parses the page when needed.
    virtual int objectCount() = 0;
    virtual IPageObject* object(int index) = 0;

    // Owned by the page; valid until the page is released.
    virtual IAnnotManager* annotManager() = 0;
    // A new text page of this page; the caller releases it.
    virtual ITextPage* textPage() = 0;

protected:
    virtual ~IPage() = default;
};

class IPageObject {
public:
    virtual void release() = 0;
    virtual int kind() const = 0; // OVD_PageObjectKind
    // Bounding box in PDF space.
    virtual bool box(PDSDK_FloatBox& box) const = 0;
    // Caller-defined number kept with the object (0 until set).
    virtual int key() const = 0;
    virtual bool setKey(int key) = 0;

protected:
    virtual ~IPageObject() = default;
};

// One annotation. Owned by the document: the same annotation always gives the same object,
// valid until its document is closed; release() does nothing.
class IAnnot {
public:
    virtual void release() = 0;
    virtual int subtype() const = 0; // OVD_AnnotSubtype
    virtual uint64_t handle() const = 0;
    virtual bool rect(PDSDK_FloatBox& box) const = 0;
    virtual std::string contents() const = 0; // UTF-8
    virtual std::string author() const = 0;
    virtual std::string subject() const = 0;
    virtual std::string name() const = 0;
    virtual std::string modificationDate() const = 0; // PDF date text
    // 0x00BBGGRR; false when the annotation has no such colour.
    virtual bool color(uint32_t& bgr) const = 0;
    virtual bool fillColor(uint32_t& bgr) const = 0;
    virtual float opacity() const = 0;
    virtual float borderWidth() const = 0;
    virtual int pointCount() const = 0;
    virtual bool points(PDSDK_FloatPoint* out, int count) const = 0;

protected:
    virtual ~IAnnot() = default;
};

// The annotations of one page, in the page's /Annots order, pop-ups included.
class IAnnotManager {
public:
    virtual int count() = 0;
    virtual IAnnot* annot(int index) = 0;
    virtual IAnnot* byHandle(uint64_t handle) = 0;
    // The topmost annotation (not a pop-up) whose rectangle holds the PDF point, or null.
    virtual IAnnot* annotAtPoint(float x, float y) = 0;
    // Icon scaling for annotations drawn at a fixed size; kept for the draw calls.
    virtual void setScale(int mode, float sx, float sy, int rotate) = 0;
    // Draws every visible annotation of the page into a raster device with a page matrix.
    virtual bool drawAnnots(IDevice* device, const IMatrix* matrix) = 0;
    // Editing; returns null/false until annotation editing exists.
    virtual IAnnot* create(int subtype) = 0;
    virtual bool remove(IAnnot* annot) = 0;

protected:
    virtual ~IAnnotManager() = default;
};
