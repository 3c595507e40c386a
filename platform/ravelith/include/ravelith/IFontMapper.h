#pragma once

#include "RavelithTypes.h"

#include <string>

class IDocument;
class IFont;

// System fonts found through fontconfig. One shared instance from OVD_GetFontMapper.
// Face ids count from 1; an id below 1 means "no face".
class IFontMapper {
public:
    virtual bool scanSystemFonts() = 0;
    virtual int faceCount() const = 0;
    virtual std::string faceName(int index) const = 0; // family name, UTF-8
    // selector -1: any style.
    virtual int findFace(const char* nameUtf8, int selector) const = 0;
    // A font of the face for the document; the caller releases it. faceId < 1 takes a default face.
    virtual IFont* createFont(IDocument* document, int faceId, int size, float reserved, bool vertical) = 0;
    // A font of the document able to show `ch`, owned by the document (release() does nothing):
    // the face `faceId` when it has the character, else the font of the paragraph `target`
    // (an IParagraph*, may be null) at index `value` when its program has the glyph, else a face of
    // that font's family, weight and slant, else any face that has it. Null when none.
    virtual IFont* fontForChar(IDocument* document, void* target, char32_t ch, int value, int faceId) = 0;
    // The same for one UTF-16 unit; a surrogate half finds no font.
    virtual IFont* fontForChar(IDocument* document, void* target, char16_t ch, int value, int faceId) = 0;

protected:
    virtual ~IFontMapper() = default;
};
