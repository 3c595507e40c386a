#pragma once

#include <ravelith/IEditing.h>
#include <ravelith/IFontMapper.h>

#include <mutex>
#include <string>
#include <vector>

namespace ravelith {

// UTF-8 (as MuPDF hands out names) to UTF-16, characters past the BMP as surrogate pairs.
std::u16string utf8ToUtf16(const std::string& utf8);

class FontMapperImpl final : public IFontMapper {
public:
    static FontMapperImpl& instance();

    bool scanSystemFonts() override;
    int faceCount() const override;
    std::string faceName(int index) const override;
    int findFace(const char* nameUtf8, int selector) const override;
    IFont* createFont(IDocument* document, int faceId, int size, float reserved, bool vertical) override;
    IFont* fontForChar(IDocument* document, void* target, char32_t ch, int value, int faceId) override;
    IFont* fontForChar(IDocument* document, void* target, char16_t ch, int value, int faceId) override;

    struct Face {
        std::string family;
        std::string style;
        std::string file;
        int index = 0;
    };

    // The face with this id (from 1); false when there is none.
    bool faceById(int faceId, Face& out) const;

private:
    FontMapperImpl() = default;
    // The face fontconfig picks for a pattern text ("family" or ":charset=..."), or none.
    bool match(const std::string& family, char16_t ch, Face& out) const;

    mutable std::mutex m_mutex;
    std::vector<Face> m_faces;
};

// A face the engine can embed: family name plus the file it lives in.
class FontImpl final : public IFont {
public:
    explicit FontImpl(FontMapperImpl::Face face) : m_face(std::move(face)) {}
    void release() override { delete this; }
    std::string faceName() const override { return m_face.family; }
    std::u16string wideFaceName() const override;
    const FontMapperImpl::Face& face() const { return m_face; }

private:
    ~FontImpl() override = default;
    FontMapperImpl::Face m_face;
};

} // namespace ravelith
