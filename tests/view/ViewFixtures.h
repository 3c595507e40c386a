#pragma once

#include "TestPdf.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/AbstractPageItem.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "view/DocumentView.h"

#include "ravelith/Ravelith.h"
#include "ravelith/RavelithQt.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace viewtest {

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A document of `pages` Letter pages, each with a coloured band and a line of text.
inline QByteArray colouredPages(int pages)
{
    TestPdf pdf;
    for (int i = 0; i < pages; ++i) {
        pdf.addPage();
        pdf.addRect({72, 600, 540, 700}, QColor::fromHsv((i * 53) % 360, 200, 230));
        pdf.addText(72, 720, 24, QStringLiteral("Page %1").arg(i + 1));
    }
    return pdf.build();
}

// Saves `source` again with an owner password, a permission word and an open password; 1 on success.
inline int writeRestricted(const QString& source, const QString& target, int permissions, const char* openPassword = "")
{
    IDocument* doc = OVD_CreateDocument();
    int result = doc->load(reinterpret_cast<const char16_t*>(source.utf16()));
    if (result == 0) {
        IDocumentSave* save = OVD_CreateDocumentSave();
        save->bind(doc, PDFDocument::SaveFlags);
        save->setEncryption(permissions, "owner", openPassword, PDFDocument::Cipher, PDFDocument::KeyLength, 0);
        result = save->save(reinterpret_cast<const char16_t*>(target.utf16()), nullptr, nullptr);
        save->release();
    }
    doc->close();
    OVD_ReleaseDocument(doc);
    return result;
}

// The part `pixels` (at `scale` pixels per page-item unit) of a page drawn by the engine, as the
// render task draws it: white bitmap, display matrix for the whole page, content only.
inline QImage engineRender(IPage* page, const QSizeF& pageSize, const QRect& pixels, double scale)
{
    const int fullW = int(std::lround(pageSize.width() * scale));
    const int fullH = int(std::lround(pageSize.height() * scale));
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    page->displayMatrix(matrix, -pixels.x(), -pixels.y(), fullW, fullH, 0);
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, pixels.width(), pixels.height());
    bitmap->fillRect(0, 0, pixels.width(), pixels.height(), 0xFFFFFFFF);
    IFGERDevice* device = OVD_CreateFGERDevice();
    device->attach(bitmap);
    IRenderContext* context = OVD_CreateRenderContext();
    context->addPage(page, matrix);
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    renderer->startRendering(context, device, OVD_COLOR_NORMAL, 0xFF000000, 0, nullptr);
    const QImage image = ravelith::copyBitmap(bitmap);
    renderer->release();
    context->release();
    device->release();
    bitmap->release();
    matrix->release();
    return image;
}

// A document tab of a given size, shown offscreen, with its document opened and laid out.
struct OpenTab {
    std::unique_ptr<DocTabPage> tab;

    DocumentView* view() const { return tab->documentView().data(); }
    DocBusinessController* controller() const { return tab->controller().data(); }
    SignalCenter* hub() const { return tab->controller()->signalCenter().data(); }
    RenderManager* renderManager() const { return tab->controller()->renderRoute().renderManager().data(); }
};

inline std::unique_ptr<OpenTab> openTab(const QString& path, const QSize& size = QSize(800, 600))
{
    auto open = std::make_unique<OpenTab>();
    open->tab = std::make_unique<DocTabPage>();
    open->tab->resize(size);
    open->tab->show();
    if (!QTest::qWaitForWindowExposed(open->tab.get()))
        return nullptr;
    QSignalSpy shown(open->tab.get(), &DocTabPage::documentShown);
    open->tab->openFile(path);
    if (!shown.wait(10000))
        return nullptr;
    return open;
}

// A copy of `source` (a manual of the machine) at `copy`, opened in a tab; null when the source is
// missing or does not open.
inline std::unique_ptr<OpenTab> openCopy(const QString& source, const QString& copy, const QSize& size)
{
    QFile::remove(copy);
    if (!QFile::exists(source) || !QFile::copy(source, copy))
        return nullptr;
    return openTab(copy, size);
}

// The page's rectangle in the view's viewport, in pixels.
inline QRectF viewportRectOf(const DocumentView* view, int page)
{
    const AbstractPageItem* item = view->pageItem(page);
    return view->mapFromScene(item->mapRectToScene(item->boundingRect())).boundingRect();
}

} // namespace viewtest
