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
    // A font able to show `ch`, preferring `faceId`; the caller releases it.
    virtual IFont* fontForChar(IDocument* document, void* target, char16_t ch, int value, int faceId) = 0;

protected:
    virtual ~IFontMapper() = default;
};
