#include "PageLabels.h"

#include "Engine.h"

#include <QString>

#include <algorithm>

namespace ravelith {
namespace {

// What MuPDF's calls find, kept in plain data: they may jump out of the search.
struct Found {
    bool any = false;
    int key = 0;
    pdf_obj* value = nullptr;
};

// The tree's indirect nodes met so far; a number tree that big or that deep is broken.
struct Seen {
    static constexpr int kMost = 512;
    int nums[kMost];
    int count = 0;

    // False for a node met before (a loop) or one too many.
    bool add(int num)
    {
        if (count == kMost || std::find(nums, nums + count, num) != nums + count)
            return false;
        nums[count++] = num;
        return true;
    }
};

// The entry with the greatest key not above `index` in the subtree `node`. A kid whose limits
// start above `index` holds none.
void findEntry(fz_context* ctx, pdf_obj* node, int index, int depth, Seen& seen, Found& found)
{
    if (!pdf_is_dict(ctx, node) || depth > 32)
        return;
    pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
    for (int i = 0, n = pdf_array_len(ctx, nums); i + 1 < n; i += 2) {
        pdf_obj* key = pdf_array_get(ctx, nums, i);
        const int k = pdf_to_int(ctx, key);
        if (pdf_is_int(ctx, key) && k <= index && (!found.any || k >= found.key))
            found = {true, k, pdf_array_get(ctx, nums, i + 1)};
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (pdf_is_indirect(ctx, kid) && !seen.add(pdf_to_num(ctx, kid)))
            continue;
        pdf_obj* limits = pdf_dict_get(ctx, kid, PDF_NAME(Limits));
        if (pdf_array_len(ctx, limits) == 2 && pdf_to_int(ctx, pdf_array_get(ctx, limits, 0)) > index)
            continue;
        findEntry(ctx, kid, index, depth + 1, seen, found);
    }
}

// The label's parts as plain data; the prefix is MuPDF's allocation (UTF-8), freed by the caller.
struct RawLabel {
    bool any = false;
    char style = 0;
    long long number = 1;
    char* prefix = nullptr;
};

void readRaw(fz_context* ctx, pdf_document* doc, int index, RawLabel& raw)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* tree = pdf_dict_gets(ctx, root, "PageLabels");
    if (!pdf_is_dict(ctx, tree))
        return;
    Seen seen;
    if (pdf_is_indirect(ctx, tree))
        seen.add(pdf_to_num(ctx, tree));
    Found found;
    findEntry(ctx, tree, index, 0, seen, found);
    if (!found.any || !pdf_is_dict(ctx, found.value))
        return;
    raw.any = true;
    const char* style = pdf_to_name(ctx, pdf_dict_get(ctx, found.value, PDF_NAME(S)));
    raw.style = style[0] && !style[1] ? style[0] : 0;
    pdf_obj* start = pdf_dict_gets(ctx, found.value, "St");
    raw.number = (long long)std::max(pdf_is_int(ctx, start) ? pdf_to_int(ctx, start) : 1, 1) + (index - found.key);
    if (pdf_obj* prefix = pdf_dict_get(ctx, found.value, PDF_NAME(P)); pdf_is_string(ctx, prefix))
        raw.prefix = fz_strdup(ctx, pdf_to_text_string(ctx, prefix));
}

std::u16string roman(int value, bool upper)
{
    static const struct {
        int value;
        const char* digits;
    } kSteps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                  {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::u16string out;
    for (const auto& step : kSteps) {
        for (; value >= step.value; value -= step.value) {
            for (const char* c = step.digits; *c; ++c)
                out.push_back(char16_t(upper ? *c - 'a' + 'A' : *c));
        }
    }
    return out;
}

} // namespace

std::u16string pageLabelNumber(char style, int value)
{
    value = std::max(value, 1);
    const auto decimal = [value] { return QString::number(value).toStdU16String(); };
    switch (style) {
    case 'D':
        return decimal();
    case 'R':
    case 'r':
        // Past fifty thousands in a row, roman digits are no longer read.
        return value / 1000 > 50 ? decimal() : roman(value, style == 'R');
    case 'A':
    case 'a': {
        const int times = (value - 1) / 26 + 1;
        if (times > 50)
            return decimal();
        return std::u16string(size_t(times), char16_t((style == 'A' ? u'A' : u'a') + (value - 1) % 26));
    }
    default:
        return {};
    }
}

std::u16string readPageLabel(fz_context* ctx, pdf_document* doc, int index)
{
    RawLabel raw;
    fz_var(raw);
    fz_try(ctx) readRaw(ctx, doc, index, raw);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading a page label");
        fz_free(ctx, raw.prefix);
        return {};
    }
    std::u16string label;
    if (raw.any) {
        label = QString::fromUtf8(raw.prefix ? raw.prefix : "").toStdU16String();
        label += pageLabelNumber(raw.style, int(std::min<long long>(raw.number, 1LL << 30)));
    }
    fz_free(ctx, raw.prefix);
    return label;
}

} // namespace ravelith
