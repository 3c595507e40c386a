#pragma once

// The PDF engine layer. Call OVD_Init before anything else and OVD_UnInit at shut-down, when no
// other thread uses the engine any more. Every other call may come from any thread.

#include "IDocument.h"
#include "IDocumentSave.h"
#include "IEditing.h"
#include "IFontMapper.h"
#include "IMatrix.h"
#include "IPage.h"
#include "IRender.h"
#include "ITextPage.h"
#include "RavelithTypes.h"

#include <cstddef>

// Returns false when the engine cannot start (out of memory). A second call does nothing.
bool OVD_Init();
void OVD_UnInit();
// Folder (UTF-8) in which the engine writes its own log file, "Ravelith-yyyy-MM-dd.log".
void OVD_SetLogPath(const char* folderUtf8);
// Writes "<text>:<line><suffix>" to the engine log.
void OVD_LogPrint(const char* text, int line, const char* suffix);
// The longest time one band of a render, a page's text extraction or the reading of a page's
// content may take before it is stopped and fails (5000 ms unless set; at least 1 ms).
void OVD_SetRunTimeLimit(int milliseconds);
// The most the engine keeps of fonts and images that no open page uses, in bytes as MuPDF counts
// them (a font's parsed tables come on top: the memory held is several times this). Read by
// OVD_Init, so call it before; 0 is MuPDF's own default of 256 MiB.
void OVD_SetResourceCacheSize(size_t bytes);

IDocument* OVD_CreateDocument();
void OVD_ReleaseDocument(IDocument* document);
IDocumentSave* OVD_CreateDocumentSave();
ILayout* OVD_CreateLayout();
IMatrix* OVD_CreateMatrix(float a, float b, float c, float d, float e, float f);
IParaUndoItem* OVD_CreateParaUndoItem(int kind);
IFontMapper* OVD_GetFontMapper();

IRenderContext* OVD_CreateRenderContext();
// format 2: 32-bit ARGB; other formats give null. Pixels start transparent black.
IDIBitmap* OVD_CreateDIBitmap(int format, int width, int height);
IFGERDevice* OVD_CreateFGERDevice();
IWindowsDevice* OVD_CreateWindowsDevice();
IProgressiveRenderer* OVD_CreateProgressiveRenderer();

// A page kept for undo: the page object itself, which stays in its document while it is out of
// the page tree. Valid until destroyed; once its document is closed every call with it fails.
class IPageHandler {
protected:
    virtual ~IPageHandler() = default;
};
// A handler of the page with this IPage::handle (copying its inherited attributes onto it); null
// when no open document holds that page.
IPageHandler* OVD_ClonePageHandler(uint64_t pageHandle);
// Puts the handler's page back into the page tree in place of the placeholder page (an
// IPage::handle of the same document), which is taken out and dropped. Annotation handles, links
// and bookmarks to the page lead to it again. False, changing nothing, when the handler is null
// or stale, the placeholder is not in the tree, or the page is in the tree already.
bool OVD_CopyPageHandler(uint64_t placeholderHandle, IPageHandler* handler);
// The same for the placeholder at `index` of `document`, the handler's document: no page wrapper
// is made for a placeholder that is dropped at once.
bool OVD_CopyPageHandlerAt(IDocument* document, int index, IPageHandler* handler);
void OVD_DestroyPageHandler(IPageHandler* handler);
// A copy of `annot` (from this or another document, on a page or removed) made in `document`
// and attached to no page, for IAnnotManager::insert: own appearance, pop-up and rich text, a
// fresh /NM. Returns its handle, 0 on failure.
uint64_t OVD_CopyAnnotBody(IDocument* document, IAnnot* annot);
