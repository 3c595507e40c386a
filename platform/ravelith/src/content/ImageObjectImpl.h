#pragma once

#include "DocCore.h"

#include <ravelith/IEditing.h>

namespace ravelith::content {

// The image of one page object, for reading. Holds the image and the document core it came from.
class ImageObjectImpl final : public IImageObject {
public:
    // Takes over one reference of `image`.
    ImageObjectImpl(DocCorePtr core, fz_image* image) : m_core(std::move(core)), m_image(image) {}

    void release() override;
    bool pixelSize(int& width, int& height) const override;
    std::string colorSpace() const override;
    bool decodeArgb32(unsigned char* out, int width, int height) const override;

private:
    ~ImageObjectImpl() override = default;

    DocCorePtr m_core;
    fz_image* m_image;
};

} // namespace ravelith::content
