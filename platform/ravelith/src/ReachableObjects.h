#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace ravelith {

// Marks the objects a saved file needs: everything reachable from the trailer, except page
// objects the page tree no longer holds (removed pages the document keeps for undo) and what
// only they reach. Returns a byte per object number (1 = needed), of pdf_xref_len entries, which
// the caller frees with fz_free. Throws on a MuPDF error; call under the document lock.
//
// A resource dictionary that kept pages share with removed ones keeps only the resources (images,
// forms, fonts, graphics states, colour spaces, patterns, shadings, property lists) the kept
// pages' content names, or the appearance streams of their annotations that draw with it. With
// `dropped`, it receives a fz_calloc'ed array of pdf_xref_len entries: at an object's number,
// what that object leaves out in the file, or null. For a category dictionary of its own number,
// an array of its names; for a resource dictionary, a dictionary from category to the names its
// directly held category dictionary leaves out. The caller frees it with dropPrunedNames.
unsigned char* markReachableObjects(fz_context* ctx, pdf_document* doc, pdf_obj*** dropped = nullptr);
void dropPrunedNames(fz_context* ctx, pdf_obj** dropped, int length);

// A byte per object number (pdf_xref_len entries, freed by the caller with fz_free): 1 for the
// page objects the page tree holds. Throws on a MuPDF error.
unsigned char* markPageTree(fz_context* ctx, pdf_document* doc);

// Whether object `number` (`obj`, loaded) is a page the tree (`inTree`, from markPageTree) does
// not hold: a removed page the document keeps for undo, or one the file left loose.
bool isPageOutsideTree(fz_context* ctx, pdf_obj* obj, int number, const unsigned char* inTree);

// Whether `name` is among `names` (an array from markReachableObjects's `dropped`).
bool containsName(fz_context* ctx, pdf_obj* names, pdf_obj* name);

// Object `number`, or null where MuPDF keeps no entry for a null object inside an object stream
// (qpdf writes such objects) and reports it missing. Throws on any other MuPDF error.
pdf_obj* loadOrNull(fz_context* ctx, pdf_document* doc, int number);

// pdf_obj_num_is_stream, without MuPDF's error line for such a null.
bool isStreamObject(fz_context* ctx, pdf_document* doc, int number);

} // namespace ravelith
