#pragma once

#include "DocCore.h"

#include <ravelith/IEditing.h>

namespace ravelith::content {

// The image of one page object. Holds the image and the document core it came from; the
// write side finds its object again by page and id, so it never outlives what it changes.
class ImageObjectImpl final : public IImageObject {
public:
    // Takes over one reference of `image`; keeps one of `xobject` (may be null: inline image).
    ImageObjectImpl(DocCorePtr core, fz_image* image, int pageObjNum = 0, int objectId = 0, pdf_obj* xobject = nullptr);

    void release() override;
    bool pixelSize(int& width, int& height) const override;
    std::string colorSpace() const override;
    bool decodeArgb32(unsigned char* out, int width, int height) const override;
    bool setRect(float left, float bottom, float right, float top) override;
    bool flipHorizontal() override;
    bool flipVertical() override;
    int saveToFile(const char* utf8Path) const override;

private:
    ~ImageObjectImpl() override = default;
    bool transform(const fz_matrix& about);

    DocCorePtr m_core;
    fz_image* m_image;
    int m_pageObjNum;
    int m_objectId;
    pdf_obj* m_xobject;
};

} // namespace ravelith::content
