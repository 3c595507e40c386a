#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <map>
#include <set>

namespace ravelith {

// Pictures that may not be decoded: MuPDF decodes a JPX picture whole as it reads it and any
// other at its full size where it is drawn large, so a file declaring a huge one took the process
// to gigabytes and then failed the whole page, its text too. Such a picture is drawn as a grey
// placeholder and the rest of the page as it is.
//
// A picture over the budget, or with a size no picture can have, gets a placeholder in MuPDF's
// store under its own object, which is where MuPDF looks first when it reads a picture; the
// placeholders are held here so that the store never lets them go. One per document.
class PictureGuard final {
public:
    // Bytes one picture may take decoded (JPX as the decoder holds it: four bytes a sample).
    static constexpr int64_t kBudget = int64_t(512) << 20;

    PictureGuard() = default;
    PictureGuard(const PictureGuard&) = delete;
    PictureGuard& operator=(const PictureGuard&) = delete;
    ~PictureGuard();

    // Looks at the pictures `page` draws (its resources, their forms and patterns, and the
    // appearances of its annotations) once per page object and stands placeholders in for those
    // over the budget. Throws nothing.
    void guard(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj);
    // Lets go of the placeholders; call before the document is dropped.
    void clear(fz_context* ctx);
    // Object numbers of the pictures drawn as placeholders.
    const std::map<int, fz_image*>& placeholders() const { return m_placeholders; }

    // What a picture object takes decoded, in bytes (-1 when its size is no size at all); the
    // stream head of a JPX picture is read for the size its code stream declares. Throws through
    // MuPDF.
    static int64_t decodedBytes(fz_context* ctx, pdf_document* doc, pdf_obj* image);

private:
    void look(fz_context* ctx, pdf_document* doc, pdf_obj* resources, int depth);
    void lookAtPicture(fz_context* ctx, pdf_document* doc, pdf_obj* image);
    void lookAtAppearances(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj);

    std::map<int, fz_image*> m_placeholders; // kept
    std::set<int> m_pagesSeen;
    std::set<int> m_picturesSeen;
    std::set<int> m_formsSeen; // during one guard()
};

} // namespace ravelith
