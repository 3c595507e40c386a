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

} // namespace

unsigned char* markReachableObjects(fz_context* ctx, pdf_document* doc)
{
    const int length = pdf_xref_len(ctx, doc);
    unsigned char* seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    unsigned char* inTree = nullptr;
    NumberStack stack;
    fz_var(inTree);
    fz_var(stack.items);
    fz_try(ctx)
    {
        inTree = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
        const int pages = pdf_count_pages(ctx, doc);
        for (int i = 0; i < pages; ++i) {
            const int number = pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i));
            if (number > 0 && number < length)
                inTree[number] = 1;
        }
        markValue(ctx, pdf_trailer(ctx, doc), seen, length, stack, 0);
        while (stack.size > 0) {
            const int number = stack.items[--stack.size];
            pdf_obj* obj = loadOrNull(ctx, doc, number);
            if (isLoosePage(ctx, obj, number, inTree))
                seen[number] = 0; // a reference to it reads as null in the saved file
            else
                markValue(ctx, obj, seen, length, stack, 0);
            pdf_drop_obj(ctx, obj);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, inTree);
        fz_free(ctx, stack.items);
    }
    fz_catch(ctx)
    {
        fz_free(ctx, seen);
        fz_rethrow(ctx);
    }
    return seen;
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
