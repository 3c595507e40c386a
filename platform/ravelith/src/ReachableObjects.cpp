#include "ReachableObjects.h"

#include "Engine.h"

#include <cstring>

namespace ravelith {
namespace {

// Object numbers still to visit; grown with fz_realloc, freed by the caller.
struct NumberStack {
    int* items = nullptr;
    int size = 0;
    int capacity = 0;
};

void push(fz_context* ctx, NumberStack& stack, int number)
{
    if (stack.size == stack.capacity) {
        const int grown = stack.capacity ? stack.capacity * 2 : 1024;
        stack.items = static_cast<int*>(fz_realloc(ctx, stack.items, size_t(grown) * sizeof(int)));
        stack.capacity = grown;
    }
    stack.items[stack.size++] = number;
}

// Direct values are walked here, references are queued: nesting of direct values is shallow.
// With `refs`, each reference met counts there, up to 2.
void markValue(fz_context* ctx, pdf_obj* value, unsigned char* seen, int length, NumberStack& stack, int depth,
               unsigned char* refs = nullptr)
{
    if (!value || depth > 100)
        return;
    if (pdf_is_indirect(ctx, value)) {
        const int number = pdf_to_num(ctx, value);
        if (refs && number > 0 && number < length && refs[number] < 2)
            ++refs[number];
        if (number > 0 && number < length && !seen[number]) {
            seen[number] = 1;
            push(ctx, stack, number);
        }
        return;
    }
    if (pdf_is_dict(ctx, value)) {
        const int n = pdf_dict_len(ctx, value);
        for (int i = 0; i < n; ++i)
            markValue(ctx, pdf_dict_get_val(ctx, value, i), seen, length, stack, depth + 1, refs);
    } else if (pdf_is_array(ctx, value)) {
        const int n = pdf_array_len(ctx, value);
        for (int i = 0; i < n; ++i)
            markValue(ctx, pdf_array_get(ctx, value, i), seen, length, stack, depth + 1, refs);
    }
}

constexpr const char* kMissingInObjectStream = "was not found in its object stream";

// Where MuPDF's error messages went before loadOrNull took them for one load.
struct ErrorSink {
    fz_error_cb* forward;
    void* user;
};

void quietMissingInObjectStream(void* user, const char* message)
{
    const auto* sink = static_cast<const ErrorSink*>(user);
    if (!std::strstr(message, kMissingInObjectStream) && sink->forward)
        sink->forward(sink->user, message);
}

// The object number `obj` refers to, or 0 when it is direct or out of the table.
int objectNumberIn(fz_context* ctx, pdf_obj* obj, int length)
{
    const int number = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
    return number > 0 && number < length ? number : 0;
}

bool isLoosePage(fz_context* ctx, pdf_obj* obj, int number, const unsigned char* inTree)
{
    return !inTree[number] && pdf_is_dict(ctx, obj) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
}

// One marking pass. Loose pages stay unmarked; with `sharedLoose`, the resource dictionaries they
// share with kept pages are flagged there; names in `dropped` are not followed.
struct Walk {
    unsigned char* seen;
    int length;
    const unsigned char* inTree;
    const unsigned char* keptResources;
    unsigned char* sharedLoose;
    pdf_obj** dropped;
    unsigned char* refs; // references to each object from the objects the file keeps, or null
};

// `pruned` is an array of names `obj` (a resource category dictionary) leaves out, or a dictionary
// from category to such an array for the category dictionaries held directly in `obj`.
void markPruned(fz_context* ctx, pdf_obj* obj, pdf_obj* pruned, Walk& walk, NumberStack& stack)
{
    const bool byCategory = pdf_is_dict(ctx, pruned);
    const int n = pdf_dict_len(ctx, obj);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
        pdf_obj* value = pdf_dict_get_val(ctx, obj, i);
        pdf_obj* names = byCategory ? pdf_dict_get(ctx, pruned, key) : nullptr;
        if (names && pdf_is_dict(ctx, value) && !pdf_is_indirect(ctx, value)) {
            const int m = pdf_dict_len(ctx, value);
            for (int j = 0; j < m; ++j)
                if (!containsName(ctx, names, pdf_dict_get_key(ctx, value, j)))
                    markValue(ctx, pdf_dict_get_val(ctx, value, j), walk.seen, walk.length, stack, 1);
        } else if (byCategory || !containsName(ctx, pruned, key)) {
            markValue(ctx, value, walk.seen, walk.length, stack, 1);
        }
    }
}

void walkFromTrailer(fz_context* ctx, pdf_document* doc, Walk& walk, NumberStack& stack)
{
    markValue(ctx, pdf_trailer(ctx, doc), walk.seen, walk.length, stack, 0);
    while (stack.size > 0) {
        const int number = stack.items[--stack.size];
        pdf_obj* obj = loadOrNull(ctx, doc, number);
        if (isLoosePage(ctx, obj, number, walk.inTree)) {
            walk.seen[number] = 0; // a reference to it reads as null in the saved file
            pdf_obj* resources = pdf_dict_get(ctx, obj, PDF_NAME(Resources));
            const int r = pdf_to_num(ctx, resources);
            if (walk.sharedLoose && pdf_is_indirect(ctx, resources) && r > 0 && r < walk.length &&
                walk.keptResources[r])
                walk.sharedLoose[r] = 1;
        } else if (walk.dropped && walk.dropped[number]) {
            markPruned(ctx, obj, walk.dropped[number], walk, stack);
        } else {
            markValue(ctx, obj, walk.seen, walk.length, stack, 0, walk.refs);
        }
        pdf_drop_obj(ctx, obj);
    }
}

// The resource categories whose entries content names; the names of one category are pruned on
// their own.
constexpr int kCategories = 7;

pdf_obj* categoryName(int c)
{
    static pdf_obj* const names[kCategories] = {PDF_NAME(XObject),    PDF_NAME(Font),    PDF_NAME(ExtGState),
                                                PDF_NAME(ColorSpace), PDF_NAME(Pattern), PDF_NAME(Shading),
                                                PDF_NAME(Properties)};
    return names[c];
}

struct Category {
    pdf_obj* dict = nullptr; // borrowed from the resource dictionary
    int holder = 0;          // its object number, or the resource dictionary's when held directly
    bool shared = false;     // a kept page with other resources holds it too
    unsigned char* keep = nullptr;
};

// Marks in each category's `keep` the entries whose name occurs in the content bytes. A name
// written with # escapes keeps them all: it is not compared.
void markNamesUsed(fz_context* ctx, const unsigned char* data, size_t size, Category* categories)
{
    char token[128];
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '/')
            continue;
        size_t end = i + 1;
        while (end < size && !strchr(" \t\r\n\f/[]()<>{}%", data[end]) && data[end] != 0)
            ++end;
        const size_t start = i + 1;
        const size_t length = end - start;
        i = end - 1;
        if (length == 0 || length >= sizeof token)
            continue;
        memcpy(token, data + start, length);
        token[length] = 0;
        const bool escaped = strchr(token, '#') != nullptr;
        for (int c = 0; c < kCategories; ++c) {
            Category& category = categories[c];
            const int n = category.keep ? pdf_dict_len(ctx, category.dict) : 0;
            for (int j = 0; j < n; ++j)
                if (escaped || strcmp(pdf_to_name(ctx, pdf_dict_get_key(ctx, category.dict, j)), token) == 0)
                    category.keep[j] = 1;
        }
    }
}

// Whether an entry of a resource dictionary `r` draws with the resources of the page that uses
// it (it has none of its own, or `r` itself), so content that is not the page's may name any
// resource there.
bool drawsWithPageResources(fz_context* ctx, pdf_obj* entry, int r)
{
    pdf_obj* own = pdf_dict_get(ctx, entry, PDF_NAME(Resources));
    return !own || (pdf_is_indirect(ctx, own) && pdf_to_num(ctx, own) == r);
}

// Marks the names an appearance stream uses from the page's resources `r`: one without resources
// of its own draws with the page's.
void markAppearanceNames(fz_context* ctx, pdf_obj* stream, int r, Category* categories)
{
    pdf_obj* own = pdf_dict_get(ctx, stream, PDF_NAME(Resources));
    if (!pdf_is_stream(ctx, stream) || (own && pdf_to_num(ctx, own) != r))
        return;
    fz_buffer* buffer = pdf_load_stream(ctx, stream);
    fz_try(ctx)
    {
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, buffer, &data);
        markNamesUsed(ctx, data, size, categories);
    }
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
}

// The same for every appearance (normal, rollover, down, in each state) of the page's annotations.
void markAnnotationNames(fz_context* ctx, pdf_obj* page, int r, Category* categories)
{
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* appearances = pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP));
        pdf_obj* const kinds[] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
        for (pdf_obj* kind : kinds) {
            pdf_obj* appearance = pdf_dict_get(ctx, appearances, kind);
            if (pdf_is_stream(ctx, appearance)) {
                markAppearanceNames(ctx, appearance, r, categories);
                continue;
            }
            const int states = pdf_is_dict(ctx, appearance) ? pdf_dict_len(ctx, appearance) : 0;
            for (int j = 0; j < states; ++j)
                markAppearanceNames(ctx, pdf_dict_get_val(ctx, appearance, j), r, categories);
        }
    }
}

bool inheritsResources(fz_context* ctx, pdf_obj* resources, int r)
{
    const struct {
        pdf_obj* category;
        pdf_obj* key;
        pdf_obj* kind;
    } drawers[] = {{PDF_NAME(XObject), PDF_NAME(Subtype), PDF_NAME(Form)},
                   {PDF_NAME(Font), PDF_NAME(Subtype), PDF_NAME(Type3)},
                   {PDF_NAME(Pattern), PDF_NAME(PatternType), nullptr}};
    for (const auto& drawer : drawers) {
        pdf_obj* dict = pdf_dict_get(ctx, resources, drawer.category);
        const int n = pdf_dict_len(ctx, dict);
        for (int j = 0; j < n; ++j) {
            pdf_obj* entry = pdf_dict_get_val(ctx, dict, j);
            pdf_obj* kind = pdf_dict_get(ctx, entry, drawer.key);
            const bool draws = drawer.kind ? pdf_name_eq(ctx, kind, drawer.kind) : pdf_to_int(ctx, kind) == 1;
            if (draws && drawsWithPageResources(ctx, entry, r))
                return true;
        }
    }
    return false;
}

// The resources of dictionary `r` that no kept page using it names go into `dropped`; true when
// there are any. `refs` counts the references to each object. A form, Type 3 glyph or pattern drawing with the page's
// resources could name the others: then all stay.
bool pruneSharedResources(fz_context* ctx, pdf_document* doc, int r, int pages, pdf_obj** dropped, int length,
                          const unsigned char* refs)
{
    pdf_obj* resources = loadOrNull(ctx, doc, r);
    Category categories[kCategories];
    fz_buffer* buffer = nullptr;
    bool pruned = false;
    fz_var(buffer);
    fz_var(pruned);
    fz_var(categories);
    fz_try(ctx)
    {
        if (pdf_is_dict(ctx, resources) && !dropped[r] && !inheritsResources(ctx, resources, r)) {
            bool any = false;
            for (int c = 0; c < kCategories; ++c) {
                Category& category = categories[c];
                category.dict = pdf_dict_get(ctx, resources, categoryName(c));
                category.holder = pdf_is_indirect(ctx, category.dict) ? pdf_to_num(ctx, category.dict) : r;
                const int n = pdf_dict_len(ctx, category.dict);
                // A category dictionary of its own that others name too keeps all it holds.
                if (n > 0 && category.holder > 0 && category.holder < length &&
                    (category.holder == r || (!dropped[category.holder] && refs[category.holder] <= 1))) {
                    category.keep = static_cast<unsigned char*>(fz_calloc(ctx, size_t(n), 1));
                    any = true;
                }
            }
            for (int i = 0; any && i < pages; ++i) {
                pdf_obj* page = lookupPageObj(ctx, doc, i);
                pdf_obj* own = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
                if (pdf_to_num(ctx, own) != r) {
                    for (int c = 0; c < kCategories; ++c) {
                        pdf_obj* other = pdf_dict_get(ctx, own, categoryName(c));
                        if (categories[c].holder != r && pdf_to_num(ctx, other) == categories[c].holder)
                            categories[c].shared = true;
                    }
                    continue;
                }
                pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
                const int streams = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1;
                for (int k = 0; k < streams; ++k) {
                    pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, k) : contents;
                    if (!pdf_is_stream(ctx, stream))
                        continue;
                    buffer = pdf_load_stream(ctx, stream);
                    unsigned char* data = nullptr;
                    const size_t size = fz_buffer_storage(ctx, buffer, &data);
                    markNamesUsed(ctx, data, size, categories);
                    fz_drop_buffer(ctx, buffer);
                    buffer = nullptr;
                }
                markAnnotationNames(ctx, page, r, categories);
            }
            for (int c = 0; c < kCategories; ++c) {
                Category& category = categories[c];
                if (!category.keep || category.shared)
                    continue;
                pdf_obj* names = pdf_new_array(ctx, doc, 8);
                if (category.holder == r) {
                    if (!dropped[r])
                        dropped[r] = pdf_new_dict(ctx, doc, kCategories);
                    pdf_dict_put_drop(ctx, dropped[r], categoryName(c), names);
                } else {
                    dropped[category.holder] = names;
                }
                const int n = pdf_dict_len(ctx, category.dict);
                for (int j = 0; j < n; ++j) {
                    pdf_obj* key = pdf_dict_get_key(ctx, category.dict, j);
                    // Default colour spaces apply without being named.
                    const bool implicit = c == 3 && strncmp(pdf_to_name(ctx, key), "Default", 7) == 0;
                    if (!category.keep[j] && !implicit)
                        pdf_array_push(ctx, names, key);
                }
                if (pdf_array_len(ctx, names) > 0)
                    pruned = true;
                else if (category.holder == r)
                    pdf_dict_del(ctx, dropped[r], categoryName(c));
                else {
                    pdf_drop_obj(ctx, names);
                    dropped[category.holder] = nullptr;
                }
            }
            if (dropped[r] && pdf_dict_len(ctx, dropped[r]) == 0) {
                pdf_drop_obj(ctx, dropped[r]);
                dropped[r] = nullptr;
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        for (Category& category : categories)
            fz_free(ctx, category.keep);
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return pruned;
}

// Marks in `inTree` the page objects the page tree holds, and in `keptResources` (when given) the
// resource dictionaries of their own number those pages draw with. One walk down the tree: a
// lookup per page would descend from the root each time. A node counts as a page the way MuPDF
// reads the tree; a node met twice is not followed again.
void markTreePages(fz_context* ctx, pdf_document* doc, int length, unsigned char* inTree, unsigned char* keptResources)
{
    struct Node {
        pdf_obj* obj;
        pdf_obj* resources; // inherited from the parents
    };
    Node* stack = nullptr;
    int size = 0;
    int capacity = 0;
    unsigned char* visited = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    fz_var(stack);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (pdf_is_dict(ctx, root)) {
            stack = static_cast<Node*>(fz_malloc(ctx, 64 * sizeof(Node)));
            capacity = 64;
            stack[size++] = {root, pdf_dict_get(ctx, root, PDF_NAME(Resources))};
            if (const int number = objectNumberIn(ctx, root, length))
                visited[number] = 1;
        }
        while (size > 0) {
            const Node node = stack[--size];
            pdf_obj* kids = pdf_dict_get(ctx, node.obj, PDF_NAME(Kids));
            const int n = pdf_array_len(ctx, kids);
            for (int i = n - 1; i >= 0; --i) {
                pdf_obj* kid = pdf_array_get(ctx, kids, i);
                const int number = objectNumberIn(ctx, kid, length);
                if (!number || visited[number] || !pdf_is_dict(ctx, kid))
                    continue;
                visited[number] = 1;
                pdf_obj* own = pdf_dict_get(ctx, kid, PDF_NAME(Resources));
                pdf_obj* resources = own ? own : node.resources;
                pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
                const bool inner =
                    type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                         : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
                if (!inner) {
                    inTree[number] = 1;
                    if (const int r = objectNumberIn(ctx, resources, length); r && keptResources)
                        keptResources[r] = 1;
                    continue;
                }
                if (size == capacity) {
                    capacity *= 2;
                    stack = static_cast<Node*>(fz_realloc(ctx, stack, size_t(capacity) * sizeof(Node)));
                }
                stack[size++] = {kid, resources};
            }
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, stack);
        fz_free(ctx, visited);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

unsigned char* markPageTree(fz_context* ctx, pdf_document* doc)
{
    const int length = pdf_xref_len(ctx, doc);
    unsigned char* inTree = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    fz_try(ctx) markTreePages(ctx, doc, length, inTree, nullptr);
    fz_catch(ctx)
    {
        fz_free(ctx, inTree);
        fz_rethrow(ctx);
    }
    return inTree;
}

unsigned char* markReachableObjects(fz_context* ctx, pdf_document* doc, pdf_obj*** dropped)
{
    const int length = pdf_xref_len(ctx, doc);
    unsigned char* seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    unsigned char* inTree = nullptr;
    unsigned char* keptResources = nullptr;
    unsigned char* sharedLoose = nullptr;
    unsigned char* refs = nullptr;
    pdf_obj** names = nullptr;
    NumberStack stack;
    fz_var(inTree);
    fz_var(keptResources);
    fz_var(sharedLoose);
    fz_var(refs);
    fz_var(names);
    fz_var(stack.items);
    fz_try(ctx)
    {
        inTree = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        keptResources = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        const int pages = pdf_count_pages(ctx, doc);
        markTreePages(ctx, doc, length, inTree, keptResources);
        if (dropped) {
            sharedLoose = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
            refs = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        }
        Walk walk{seen, length, inTree, keptResources, sharedLoose, nullptr, refs};
        walkFromTrailer(ctx, doc, walk, stack);
        if (dropped) {
            names = static_cast<pdf_obj**>(fz_calloc(ctx, size_t(length) + 1, sizeof(pdf_obj*)));
            bool pruned = false;
            for (int r = 1; r < length; ++r)
                pruned = (sharedLoose[r] && pruneSharedResources(ctx, doc, r, pages, names, length, refs)) || pruned;
            if (pruned) {
                // Again, without what the pruned names reached.
                memset(seen, 0, size_t(length) + 1);
                walk.dropped = names;
                walk.sharedLoose = nullptr;
                walk.refs = nullptr;
                walkFromTrailer(ctx, doc, walk, stack);
            }
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, inTree);
        fz_free(ctx, keptResources);
        fz_free(ctx, sharedLoose);
        fz_free(ctx, refs);
        fz_free(ctx, stack.items);
    }
    fz_catch(ctx)
    {
        dropPrunedNames(ctx, names, length);
        fz_free(ctx, seen);
        fz_rethrow(ctx);
    }
    if (dropped)
        *dropped = names;
    return seen;
}

bool isPageOutsideTree(fz_context* ctx, pdf_obj* obj, int number, const unsigned char* inTree)
{
    return isLoosePage(ctx, obj, number, inTree);
}

void dropPrunedNames(fz_context* ctx, pdf_obj** dropped, int length)
{
    if (!dropped)
        return;
    for (int i = 0; i <= length; ++i)
        pdf_drop_obj(ctx, dropped[i]);
    fz_free(ctx, dropped);
}

bool containsName(fz_context* ctx, pdf_obj* names, pdf_obj* name)
{
    const int n = pdf_array_len(ctx, names);
    for (int i = 0; i < n; ++i)
        if (pdf_name_eq(ctx, pdf_array_get(ctx, names, i), name))
            return true;
    return false;
}

pdf_obj* loadOrNull(fz_context* ctx, pdf_document* doc, int number)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    // MuPDF reports the error as it throws it; a null written this way is valid, not an error.
    ErrorSink sink{nullptr, nullptr};
    sink.forward = fz_error_callback(ctx, &sink.user);
    fz_set_error_callback(ctx, quietMissingInObjectStream, &sink);
    fz_try(ctx) obj = pdf_load_object(ctx, doc, number);
    fz_always(ctx) fz_set_error_callback(ctx, sink.forward, sink.user);
    fz_catch(ctx)
    {
        if (!std::strstr(fz_caught_message(ctx), kMissingInObjectStream))
            fz_rethrow(ctx);
        obj = nullptr;
    }
    return obj;
}

bool isStreamObject(fz_context* ctx, pdf_document* doc, int number)
{
    ErrorSink sink{nullptr, nullptr};
    sink.forward = fz_error_callback(ctx, &sink.user);
    fz_set_error_callback(ctx, quietMissingInObjectStream, &sink);
    const int stream = pdf_obj_num_is_stream(ctx, doc, number);
    fz_set_error_callback(ctx, sink.forward, sink.user);
    return stream != 0;
}

} // namespace ravelith
