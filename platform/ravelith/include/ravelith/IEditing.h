#pragma once

#include "RavelithTypes.h"

#include <string>

class IPage;
class IFont;

// Content editing: the paragraphs of a page as the engine reads them from its content.
//
// Conventions of every call here: page space is PDF user space (points, y up; /UserUnit is
// ignored). Nothing throws; failures answer false, -1, 0 or an empty text. Every call takes the
// document's lock and the calling thread's engine context, so any thread may ask (the task
// worker parses and moves carets, the GUI thread asks blocks for their geometry).
//
// Character indices count UTF-16 units. A paragraph of N units has N + 1 caret positions,
// 0..N; a character outside the BMP is a surrogate pair and no index falls between its halves.
// Property queries at N answer for the character before it.

// One text paragraph of a page. Owned by the document's content model: valid until the
// document closes; release() does nothing.
class IParagraph {
public:
    virtual void release() = 0;
    // Stable within its page for the document's life.
    virtual int id() const = 0;
    // True once the paragraph is no longer part of its page (its document closed).
    virtual bool isDetached() const = 0;
    // The frame, turned with the paragraph.
    virtual bool bounds(PDSDK_FloatQuad& quad) const = 0;
    // N + 1, the number of caret positions.
    virtual int charCount() const = 0;
    // UTF-16 text of [a, b); (-1, -1) is the whole paragraph. Line breaks inside the paragraph
    // read as one space.
    virtual std::u16string text(int a, int b) const = 0;
    // The caret nearest to the point on the line under it; -1 when the point lies outside the
    // frame grown by max(2 pt, a quarter line).
    virtual int charIndexAt(float x, float y) const = 0;
    // The caret `step` away: -1 / 1 one character, -2 / 2 one line up / down keeping x. Clamped to
    // 0..N; -1 for an index out of range.
    virtual int moveCaret(int index, int step) const = 0;
    // The caret at the end of the line holding `index`; -1 for an index out of range.
    virtual int lineEndAt(int index) const = 0;
    // The caret at `index` as a line from its bottom to its top point.
    virtual bool caretLine(int index, PDSDK_FloatPoint& top, PDSDK_FloatPoint& bottom) const = 0;
    // Selection of [a, b) as one quad per line piece: the count, then each piece of the range
    // last counted on this paragraph.
    virtual int selectionRectCount(int a, int b) = 0;
    virtual bool selectionRect(int index, PDSDK_FloatQuad& quad) const = 0;

    // The document font at the index, borrowed (valid as the paragraph); null when none.
    virtual IFont* fontAt(int index) const = 0;
    // Size in page points (the text size scaled by the text and page matrices).
    virtual float fontSizeAt(int index) const = 0;
    // 0xAARRGGBB of the fill (the stroke for stroked-only text).
    virtual uint32_t colorAt(int index) const = 0;
    // Character spacing (Tc, unscaled text space) and horizontal scale (Tz, percent).
    virtual bool extraAt(int index, float& charSpacing, float& hScale) const = 0;
    virtual bool isBoldAt(int index) const = 0;
    virtual bool isItalicAt(int index) const = 0;
    virtual bool isUnderlineAt(int index) const = 0;
    virtual bool isStrikeoutAt(int index) const = 0;
    virtual bool isSuperscriptAt(int index) const = 0;
    virtual bool isSubscriptAt(int index) const = 0;
    // 0 left, 1 centre, 2 right, 3 justified; -1 for an index out of range.
    virtual int alignmentAt(int index) const = 0;

protected:
    virtual ~IParagraph() = default;
};

class IParaUndoItem {
public:
    virtual void release() = 0;

protected:
    virtual ~IParaUndoItem() = default;
};

// A handle on the paragraphs of one page, from OVD_CreateLayout; release() drops the handle
// only, the paragraphs stay with the document.
class ILayout {
public:
    virtual void release() = 0;
    // Builds the page's content model on first need, or finds it. False when the page is gone or
    // its content cannot be read.
    virtual bool attach(IPage* page) = 0;
    virtual int paragraphCount() = 0;
    // Borrowed; null out of range.
    virtual IParagraph* paragraph(int index) = 0;
    // The topmost paragraph whose frame grown by 1 pt holds the point; null when none.
    virtual IParagraph* paragraphAt(const PDSDK_FloatPoint& point) = 0;

protected:
    virtual ~ILayout() = default;
};

// A font: a system face the engine can place in a document, or a font of the document itself.
class IFont {
public:
    // Frees a font the caller owns; does nothing for a borrowed one.
    virtual void release() = 0;
    virtual std::string faceName() const = 0; // UTF-8
    // UTF-16, without a subset tag ("ABCDEF+Calibri" gives "Calibri").
    virtual std::u16string wideFaceName() const = 0;

protected:
    virtual ~IFont() = default;
};

// The image of an image or inline-image page object, for reading. From IPageObject::image();
// the caller releases it.
class IImageObject {
public:
    virtual void release() = 0;
    // Size in pixels; false when the image is gone.
    virtual bool pixelSize(int& width, int& height) const = 0;
    // Colour space name as MuPDF gives it ("DeviceRGB", "DeviceGray", "ICCBased(...)", ...).
    virtual std::string colorSpace() const = 0;
    // Decodes into 32-bit ARGB (0xAARRGGBB, not premultiplied) rows of width * 4 bytes; `out`
    // holds at least width * height * 4 bytes. False when the image cannot be decoded.
    virtual bool decodeArgb32(unsigned char* out, int width, int height) const = 0;

protected:
    virtual ~IImageObject() = default;
};
