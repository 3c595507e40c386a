#include "ImageBudget.h"

#include "Engine.h"

#include <algorithm>

namespace ravelith {
namespace {

// Resources at depths 0 to 12 are walked. This is what ends the recursion for forms without an
// object number, which m_formsSeen cannot recognise.
constexpr int kMaxFormDepth = 12;
constexpr size_t kHeadBytes = 4096;

// Components of a picture's colour space as MuPDF decodes it (an index becomes its base colours).
int components(fz_context* ctx, pdf_obj* image)
{
    if (pdf_dict_get_bool(ctx, image, PDF_NAME(ImageMask)))
        return 1;
    pdf_obj* cs = pdf_dict_get(ctx, image, PDF_NAME(ColorSpace));
    if (pdf_is_array(ctx, cs)) {
        pdf_obj* family = pdf_array_get(ctx, cs, 0);
        if (pdf_name_eq(ctx, family, PDF_NAME(ICCBased)))
            return std::max(1, int(pdf_dict_get_int(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(N))));
        // Four is the largest count of the usual base spaces, so an indexed picture is estimated
        // high rather than low.
        if (pdf_name_eq(ctx, family, PDF_NAME(Indexed)) || pdf_name_eq(ctx, family, PDF_NAME(I)))
            return 4;
        if (pdf_name_eq(ctx, family, PDF_NAME(CalGray)))
            return 1;
        if (pdf_name_eq(ctx, family, PDF_NAME(DeviceN)))
            return std::max(1, pdf_array_len(ctx, pdf_array_get(ctx, cs, 1)));
        return 4;
    }
    if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceGray)) || pdf_name_eq(ctx, cs, PDF_NAME(G)))
        return 1;
    if (pdf_name_eq(ctx, cs, PDF_NAME(DeviceRGB)) || pdf_name_eq(ctx, cs, PDF_NAME(RGB)))
        return 3;
    return 4;
}

bool isJpx(fz_context* ctx, pdf_obj* image)
{
    // Filters apply in order, so in an array the last one is the picture's own codec and those
    // before it are only wrapping.
    pdf_obj* filter = pdf_dict_get(ctx, image, PDF_NAME(Filter));
    if (pdf_is_array(ctx, filter))
        filter = pdf_array_get(ctx, filter, pdf_array_len(ctx, filter) - 1);
    return pdf_name_eq(ctx, filter, PDF_NAME(JPXDecode));
}

uint32_t big32(const unsigned char* p)
{
    // Each byte is widened before the shift, since a first byte of 0x80 or more would overflow a
    // signed int. The bytes 00 00 04 00 give 1024.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The size a JPX code stream declares in its SIZ segment (which a JP2 file wraps in boxes):
// width, height and components; false when the head holds none.
bool jpxSize(const unsigned char* head, size_t length, int64_t& width, int64_t& height, int& comps)
{
    // The 42 bytes are the two markers (4) and the segment up to the component count (38). Adding
    // to i instead of subtracting from length keeps a head shorter than 42 bytes from wrapping
    // round.
    for (size_t i = 0; i + 42 <= length; ++i) {
        if (head[i] != 0xFF || head[i + 1] != 0x4F || head[i + 2] != 0xFF || head[i + 3] != 0x51)
            continue;
        const unsigned char* siz = head + i + 4; // Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, ...
        const int64_t x = big32(siz + 4);
        const int64_t y = big32(siz + 8);
        const int64_t x0 = big32(siz + 12);
        const int64_t y0 = big32(siz + 16);
        // The picture is the grid less its offset: Xsiz 1000 with XOsiz 200 is 800 wide. In 64
        // bits an offset beyond the grid comes out negative, which decodedBytes() turns into -1.
        width = x - x0;
        height = y - y0;
        comps = (siz[36] << 8) | siz[37];
        return true;
    }
    return false;
}

// A light grey square with a darker frame and cross: where a picture is that is not drawn.
fz_image* newPlaceholder(fz_context* ctx)
{
    constexpr int kSide = 32;
    fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_gray(ctx), kSide, kSide, nullptr, 0);
    fz_image* image = nullptr;
    fz_try(ctx)
    {
        unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
        const int stride = fz_pixmap_stride(ctx, pixmap);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const bool edge = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
                const bool cross = x == y || x == kSide - 1 - y;
                samples[y * stride + x] = edge || cross ? 0x99 : 0xE4;
            }
        }
        image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
    }
    // The image holds its own reference to the pixmap, so this one is released whether or not the
    // image was made.
    fz_always(ctx) fz_drop_pixmap(ctx, pixmap);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

} // namespace

PictureGuard::~PictureGuard()
{
    // Dropped by clear() while the engine runs; a guard left with placeholders at exit keeps them.
}

void PictureGuard::clear(fz_context* ctx)
{
    for (auto& [num, image] : m_placeholders)
        fz_drop_image(ctx, image);
    m_placeholders.clear();
    m_pagesSeen.clear();
    m_picturesSeen.clear();
}

int64_t PictureGuard::decodedBytes(fz_context* ctx, pdf_document* doc, pdf_obj* image)
{
    int64_t width = pdf_to_int64(ctx, pdf_dict_get(ctx, image, PDF_NAME(Width)));
    int64_t height = pdf_to_int64(ctx, pdf_dict_get(ctx, image, PDF_NAME(Height)));
    int comps = components(ctx, image);
    // Depths below 8 bits count as a whole byte a sample, and 16 bits count as two.
    int64_t sampleBytes = std::max<int64_t>(1, pdf_dict_get_int(ctx, image, PDF_NAME(BitsPerComponent)) / 8);
    if (isJpx(ctx, image)) {
        // The decoder holds every sample in four bytes, whatever the dictionary says.
        sampleBytes = 4;
        unsigned char head[kHeadBytes];
        size_t length = 0;
        fz_stream* stm = pdf_open_stream_number(ctx, doc, pdf_to_num(ctx, image));
        fz_try(ctx) length = fz_read(ctx, stm, head, sizeof head);
        fz_always(ctx) fz_drop_stream(ctx, stm);
        fz_catch(ctx) fz_rethrow(ctx);
        int64_t w = 0;
        int64_t h = 0;
        int c = 0;
        // The code stream's size replaces the dictionary's, as it is what the decoder allocates
        // for. Without a SIZ segment in the head the dictionary's figures stand.
        if (jpxSize(head, length, w, h, c)) {
            width = w;
            height = h;
            comps = std::max(c, 1);
        }
    }
    if (width <= 0 || height <= 0)
        return -1;
    // Sizes past any budget: the product is not needed, and must not overflow.
    if (width > kBudget || height > kBudget)
        return kBudget + 1;
    const int64_t pixels = width * height;
    if (pixels > kBudget)
        return kBudget + 1;
    // For example, 10000 x 10000 in DeviceRGB at 8 bits is 300,000,000 bytes and fits the budget
    // of 536,870,912; as JPX with three components it is 1,200,000,000 and does not.
    return pixels * comps * sampleBytes;
}

void PictureGuard::lookAtPicture(fz_context* ctx, pdf_document* doc, pdf_obj* image)
{
    const int num = pdf_to_num(ctx, image);
    if (num <= 0 || !pdf_is_indirect(ctx, image))
        return; // MuPDF keeps no numberless picture in its store
    if (auto it = m_placeholders.find(num); it != m_placeholders.end()) {
        // Stored again when the store was emptied meanwhile; one already there stays.
        if (fz_image* there = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, image)))
            fz_drop_image(ctx, there);
        else
            pdf_store_item(ctx, image, it->second, 1024);
        return;
    }
    if (!m_picturesSeen.insert(num).second)
        return;
    int64_t bytes = decodedBytes(ctx, doc, image);
    pdf_obj* mask = pdf_dict_get(ctx, image, PDF_NAME(SMask));
    // A soft mask is decoded along with its picture, so both share one budget, and a mask without
    // a valid size condemns the pair.
    if (bytes >= 0 && pdf_is_stream(ctx, mask)) {
        const int64_t maskBytes = decodedBytes(ctx, doc, mask);
        bytes = maskBytes < 0 ? -1 : bytes + maskBytes;
    }
    if (bytes >= 0 && bytes <= kBudget)
        return;
    fz_image* placeholder = newPlaceholder(ctx);
    // The map takes over the reference from creation, while the store adds its own and may drop it
    // at any time.
    m_placeholders.emplace(num, placeholder);
    pdf_store_item(ctx, image, placeholder, 1024);
    logLine("WARNING", "picture object %d %s; a placeholder is drawn in its place", num,
            bytes < 0 ? "has no size" : "is larger than a picture may be decoded");
}

void PictureGuard::look(fz_context* ctx, pdf_document* doc, pdf_obj* resources, int depth)
{
    if (!pdf_is_dict(ctx, resources) || depth > kMaxFormDepth)
        return;
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        pdf_obj* subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
            lookAtPicture(ctx, doc, xobject);
        } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form))) {
            const int num = pdf_to_num(ctx, xobject);
            // A form reached again, even through itself, is skipped by its number.
            if (num <= 0 || m_formsSeen.insert(num).second)
                look(ctx, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), depth + 1);
        }
    }
    pdf_obj* patterns = pdf_dict_get(ctx, resources, PDF_NAME(Pattern));
    for (int i = 0, n = pdf_dict_len(ctx, patterns); i < n; ++i) {
        pdf_obj* pattern = pdf_dict_get_val(ctx, patterns, i);
        const int num = pdf_to_num(ctx, pattern);
        // A pattern without Resources, such as a shading, ends at the dictionary test in look().
        if (num <= 0 || m_formsSeen.insert(num).second)
            look(ctx, doc, pdf_dict_get(ctx, pattern, PDF_NAME(Resources)), depth + 1);
    }
}

void PictureGuard::lookAtAppearances(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj)
{
    pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
    for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
        pdf_obj* normal = pdf_dict_getp(ctx, pdf_array_get(ctx, annots, i), "AP/N");
        // The normal appearance is either one stream or a dictionary of states. The stream is
        // tested first because MuPDF also treats a stream as a dictionary, and its entries would
        // pass for states.
        if (pdf_is_stream(ctx, normal)) {
            look(ctx, doc, pdf_dict_get(ctx, normal, PDF_NAME(Resources)), 1);
            continue;
        }
        for (int k = 0, states = pdf_dict_len(ctx, normal); k < states; ++k)
            look(ctx, doc, pdf_dict_get(ctx, pdf_dict_get_val(ctx, normal, k), PDF_NAME(Resources)), 1);
    }
}

void PictureGuard::guard(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj)
{
    const int num = pdf_to_num(ctx, pageObj);
    if (!ctx || !doc || num <= 0)
        return;
    const bool seen = !m_pagesSeen.insert(num).second;
    if (seen && m_placeholders.empty())
        return;
    // Starts empty so that a repeat walk enters the forms again and reaches the pictures inside
    // them.
    m_formsSeen.clear();
    fz_try(ctx)
    {
        look(ctx, doc, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Resources)), 0);
        lookAtAppearances(ctx, doc, pageObj);
    }
    fz_catch(ctx) logCaught(ctx, "looking at a page's pictures");
    m_formsSeen.clear();
}

} // namespace ravelith
