#pragma once

#include "RavelithTypes.h"

#include <string>

class IPage;
class IFont;
class IMatrix;
class ILayout;
class IParaUndoItem;
class IAnnot;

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
// document closes, also while it is off its page (ILayout::remove); release() does nothing.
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

    // Editing. `rec` may be null (the change is not recorded); a record stores the paragraph
    // before the first change given it and after the last. Every call answers false when it
    // changed nothing. The first edit lays the paragraph out anew in the width of its widest line
    // plus 0.5 pt, so lines that stay the same break where they did. Text passes through input
    // normalisation: C0 and C1 controls are dropped except tab and line feed; CR LF, CR, U+2028
    // and U+2029 become a line feed, a hard line break.
    //
    // Inserts UTF-8 text at `index` (0..N). A null font or a size <= 0 takes the format of the
    // character before (else the one at the index, else the document's default); `style` bits
    // 1 bold, 2 italic; `decoration` bits 1 underline, 2 strike-out; `script` 0 none,
    // 1 superscript, 2 subscript. A character the font cannot show gets a font that can.
    virtual bool insertText(int index, IFont* font, float size, uint32_t argb, const char* utf8, int style,
                            int decoration, int script, IParaUndoItem* rec) = 0;
    // True when the last edit changed nothing because it needed more room beneath the paragraph
    // than the page has: the paragraphs below could not move down far enough without being drawn
    // over other text or leaving the page's bottom margin.
    virtual bool lackedRoom() const { return false; }
    // A hard line break at `index`.
    virtual bool insertReturn(int index, IParaUndoItem* rec) = 0;
    // Removes [a, b); b < 0 means (a, a).
    virtual bool removeText(int a, int b, IParaUndoItem* rec) = 0;
    // Removes the character before `index` (a surrogate pair whole); false at 0.
    virtual bool backspace(int index, IParaUndoItem* rec) = 0;
    // Replaces [a, b) by UTF-16 text (NUL-terminated) in the format of the character at a.
    virtual bool replaceText(int a, int b, const char16_t* text, int* reserved, IParaUndoItem* rec) = 0;
    // Formatting of [a, b) ((-1, -1) the whole paragraph); a collapsed range changes nothing.
    // A face id below 1 is refused; characters the face cannot show keep their font.
    virtual bool setFont(int a, int b, int faceId, IParaUndoItem* rec) = 0;
    virtual bool setFontSize(int a, int b, float size, IParaUndoItem* rec) = 0;
    // 0xAARRGGBB; an alpha below 255 is written through the fill opacity (/ca).
    virtual bool setColor(int a, int b, uint32_t argb, IParaUndoItem* rec) = 0;
    // 0 none, 1 superscript, 2 subscript (size x 0.58, raised 0.33 or lowered 0.14 of the size).
    virtual bool setScript(int a, int b, int script, IParaUndoItem* rec) = 0;
    // For the whole paragraph whatever the range: 1 changed, 0 already so, -1 a bad value.
    virtual int setAlignment(int a, int b, int alignment, IParaUndoItem* rec) = 0;
    // Toggles: when every character of the range has the attribute it is cleared, else set on all.
    // Bold and italic take the family's styled face when there is one, else are drawn synthetic.
    virtual bool setBold(int a, int b, IParaUndoItem* rec) = 0;
    virtual bool setItalic(int a, int b, IParaUndoItem* rec) = 0;
    virtual bool setUnderline(int a, int b, IParaUndoItem* rec) = 0;
    virtual bool setStrikeout(int a, int b, IParaUndoItem* rec) = 0;
    // Where the caret and selection belong after the last edit (or undo/redo); -1 before any.
    virtual int caretAfterEdit() const = 0;
    virtual bool selectionAfterEdit(int& start, int& end) const = 0;
    // Moves the frame; move(-dx, -dy) undoes it exactly.
    virtual bool move(float dx, float dy, IParaUndoItem* rec) = 0;
    // Moves the right (side 1) or left (side 0) edge out by delta and wraps the text again; the top
    // stays. The width never falls below the widest glyph.
    virtual bool resize(int side, float delta, IParaUndoItem* rec) = 0;
    // Transforms the frame: frame x matrix. `reserved` is 0.
    virtual bool transform(const IMatrix* matrix, int reserved) = 0;

protected:
    virtual ~IParagraph() = default;
};

// A record of paragraph edits, from OVD_CreateParaUndoItem(kind); kinds are the caller's (0 is a
// paragraph taken off its page by ILayout::remove). The caller releases it, also after its
// document was closed.
class IParaUndoItem {
public:
    virtual void release() = 0;
    // Puts the paragraph back as it was before (undo) or after (redo) the recorded change and sets
    // its caret and selection. False when nothing is recorded or the layout is not the page's.
    virtual bool undo(ILayout* layout) = 0;
    virtual bool redo(ILayout* layout) = 0;
    // The same for the paragraph of a free-text annotation (IAnnot::paragraph). False when the
    // record is not of that annotation's paragraph.
    virtual bool undoAnnot(IAnnot* annot) = 0;
    virtual bool redoAnnot(IAnnot* annot) = 0;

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
    // A new empty paragraph on top of the page with its top-left corner at `point`; its width
    // follows its text until it is resized. Null when not attached.
    virtual IParagraph* newParagraph(const PDSDK_FloatPoint& point, float width, float height) = 0;
    // Takes the paragraph off the page; the object stays valid for undo (record kind 0).
    virtual bool remove(IParagraph* paragraph, IParaUndoItem* rec) = 0;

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

    // Write side, for the image of a page object (false for a copy that is off its page).
    // Scales the image so that its box becomes the rectangle (PDF space).
    virtual bool setRect(float left, float bottom, float right, float top) = 0;
    // Mirrors the image about the centre of its box.
    virtual bool flipHorizontal() = 0;
    virtual bool flipVertical() = 0;
    // Writes the picture to a file, by its suffix: ".jpg"/".jpeg" the JPEG data as the document
    // holds it when the image is DCT-encoded, else encoded here on white; anything else PNG,
    // with the soft mask as alpha. The file is replaced whole or not at all. 1 on success.
    virtual int saveToFile(const char* utf8Path) const = 0;

protected:
    virtual ~IImageObject() = default;
};
