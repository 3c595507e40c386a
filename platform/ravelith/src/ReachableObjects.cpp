#include "ReachableObjects.h"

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
void markValue(fz_context* ctx, pdf_obj* value, unsigned char* seen, int length, NumberStack& stack, int depth)
{
    if (!value || depth > 100)
        return;
    if (pdf_is_indirect(ctx, value)) {
        const int number = pdf_to_num(ctx, value);
        if (number > 0 && number < length && !seen[number]) {
            seen[number] = 1;
            push(ctx, stack, number);
        }
        return;
    }
    if (pdf_is_dict(ctx, value)) {
        const int n = pdf_dict_len(ctx, value);
        for (int i = 0; i < n; ++i)
            markValue(ctx, pdf_dict_get_val(ctx, value, i), seen, length, stack, depth + 1);
    } else if (pdf_is_array(ctx, value)) {
        const int n = pdf_array_len(ctx, value);
        for (int i = 0; i < n; ++i)
            markValue(ctx, pdf_array_get(ctx, value, i), seen, length, stack, depth + 1);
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
};

void markPruned(fz_context* ctx, pdf_obj* obj, pdf_obj* names, Walk& walk, NumberStack& stack)
{
    pdf_obj* xobjects = pdf_dict_get(ctx, obj, PDF_NAME(XObject));
    const bool inside = pdf_is_dict(ctx, xobjects) && !pdf_is_indirect(ctx, xobjects);
    const int n = pdf_dict_len(ctx, obj);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
        if (inside && pdf_name_eq(ctx, key, PDF_NAME(XObject))) {
            const int m = pdf_dict_len(ctx, xobjects);
            for (int j = 0; j < m; ++j)
                if (!containsName(ctx, names, pdf_dict_get_key(ctx, xobjects, j)))
                    markValue(ctx, pdf_dict_get_val(ctx, xobjects, j), walk.seen, walk.length, stack, 1);
        } else if (inside || !containsName(ctx, names, key)) {
            markValue(ctx, pdf_dict_get_val(ctx, obj, i), walk.seen, walk.length, stack, 1);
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
            markValue(ctx, obj, walk.seen, walk.length, stack, 0);
        }
        pdf_drop_obj(ctx, obj);
    }
}

// Marks in `keep` the entries of `xobjects` whose name occurs in the content bytes. A name
// written with # escapes keeps them all: it is not compared.
void markNamesUsed(fz_context* ctx, const unsigned char* data, size_t size, pdf_obj* xobjects, unsigned char* keep)
{
    const int n = pdf_dict_len(ctx, xobjects);
    char token[128];
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '/')
            continue;
        size_t end = i + 1;
        while (end < size && !strchr(" \t\r\n\f/[]()<>{}%", data[end]) && data[end] != 0)
            ++end;
        const size_t length = end - i - 1;
        if (length == 0 || length >= sizeof token)
            continue;
        memcpy(token, data + i + 1, length);
        token[length] = 0;
        for (int j = 0; j < n; ++j)
            if (strchr(token, '#') || strcmp(pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjects, j)), token) == 0)
                keep[j] = 1;
        i = end - 1;
    }
}

// The XObjects of resource dictionary `r` that no kept page using it names go into `dropped`;
// true when there are any. A form without resources of its own could name the others: then all
// stay.
bool pruneSharedResources(fz_context* ctx, pdf_document* doc, int r, int pages, pdf_obj** dropped, int length)
{
    pdf_obj* resources = loadOrNull(ctx, doc, r);
    unsigned char* keep = nullptr;
    fz_buffer* buffer = nullptr;
    bool pruned = false;
    fz_var(keep);
    fz_var(buffer);
    fz_var(pruned);
    fz_try(ctx)
    {
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        const int n = pdf_dict_len(ctx, xobjects);
        const int holder = pdf_is_indirect(ctx, xobjects) ? pdf_to_num(ctx, xobjects) : r;
        bool inherits = false;
        for (int j = 0; j < n && !inherits; ++j) {
            pdf_obj* x = pdf_dict_get_val(ctx, xobjects, j);
            inherits = pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form)) &&
                       !pdf_dict_get(ctx, x, PDF_NAME(Resources));
        }
        if (n > 0 && !inherits && holder > 0 && holder < length && !dropped[holder]) {
            keep = static_cast<unsigned char*>(fz_calloc(ctx, size_t(n), 1));
            for (int i = 0; i < pages; ++i) {
                pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
                if (pdf_to_num(ctx, pdf_dict_get(ctx, page, PDF_NAME(Resources))) != r)
                    continue;
                pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
                const int streams = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1;
                for (int k = 0; k < streams; ++k) {
                    pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, k) : contents;
                    if (!pdf_is_stream(ctx, stream))
                        continue;
                    buffer = pdf_load_stream(ctx, stream);
                    unsigned char* data = nullptr;
                    const size_t size = fz_buffer_storage(ctx, buffer, &data);
                    markNamesUsed(ctx, data, size, xobjects, keep);
                    fz_drop_buffer(ctx, buffer);
                    buffer = nullptr;
                }
            }
            pdf_obj* names = pdf_new_array(ctx, doc, 8);
            dropped[holder] = names;
            for (int j = 0; j < n; ++j)
                if (!keep[j])
                    pdf_array_push(ctx, names, pdf_dict_get_key(ctx, xobjects, j));
            pruned = pdf_array_len(ctx, names) > 0;
            if (!pruned) {
                pdf_drop_obj(ctx, names);
                dropped[holder] = nullptr;
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_free(ctx, keep);
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return pruned;
}

} // namespace

unsigned char* markReachableObjects(fz_context* ctx, pdf_document* doc, pdf_obj*** dropped)
{
    const int length = pdf_xref_len(ctx, doc);
    unsigned char* seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    unsigned char* inTree = nullptr;
    unsigned char* keptResources = nullptr;
    unsigned char* sharedLoose = nullptr;
    pdf_obj** names = nullptr;
    NumberStack stack;
    fz_var(inTree);
    fz_var(keptResources);
    fz_var(sharedLoose);
    fz_var(names);
    fz_var(stack.items);
    fz_try(ctx)
    {
        inTree = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        keptResources = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        const int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            const int number = pdf_to_num(ctx, page);
            if (number > 0 && number < length)
                inTree[number] = 1;
            pdf_obj* resources = pdf_dict_get(ctx, page, PDF_NAME(Resources));
            const int r = pdf_to_num(ctx, resources);
            if (pdf_is_indirect(ctx, resources) && r > 0 && r < length)
                keptResources[r] = 1;
        }
        if (dropped)
            sharedLoose = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        Walk walk{seen, length, inTree, keptResources, sharedLoose, nullptr};
        walkFromTrailer(ctx, doc, walk, stack);
        if (dropped) {
            names = static_cast<pdf_obj**>(fz_calloc(ctx, size_t(length) + 1, sizeof(pdf_obj*)));
            bool pruned = false;
            for (int r = 1; r < length; ++r)
                pruned = (sharedLoose[r] && pruneSharedResources(ctx, doc, r, pages, names, length)) || pruned;
            if (pruned) {
                // Again, without what the pruned names reached.
                memset(seen, 0, size_t(length) + 1);
                walk.dropped = names;
                walk.sharedLoose = nullptr;
                walkFromTrailer(ctx, doc, walk, stack);
            }
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, inTree);
        fz_free(ctx, keptResources);
        fz_free(ctx, sharedLoose);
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
