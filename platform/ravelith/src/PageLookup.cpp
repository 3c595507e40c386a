#include "Engine.h"

#include <algorithm>

namespace ravelith {
namespace {

constexpr int kMaxTreeDepth = 256;

// A node is a branch the way MuPDF's page lookup reads the tree.
bool isBranch(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, node, PDF_NAME(Kids)) && !pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
}

} // namespace

pdf_obj* lookupPageObj(fz_context* ctx, pdf_document* doc, int index, int* depth)
{
    int visited[kMaxTreeDepth + 1];
    int level = 0;
    int skip = index;
    pdf_obj* node = index >= 0 ? pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages") : nullptr;
    while (node && level <= kMaxTreeDepth) {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const int n = pdf_array_len(ctx, kids);
        const int num = pdf_to_num(ctx, node);
        // A node without a number (a direct object) cannot be told again, as in MuPDF's walk.
        if (n == 0 || (num > 0 && std::find(visited, visited + level, num) != visited + level))
            break;
        visited[level++] = num;
        pdf_obj* next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (isBranch(ctx, kid)) {
                const int count = pdf_dict_get_int(ctx, kid, PDF_NAME(Count));
                if (skip < count)
                    next = kid;
                else
                    skip -= count;
            } else if (skip == 0) {
                if (depth)
                    *depth = level;
                return kid;
            } else {
                --skip;
            }
        }
        node = next;
    }
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find page %d in page tree", index + 1);
}

} // namespace ravelith
