/*
 * Copies chosen pages of an open document into new PDF files on the worker. run() finds the source
 * by its token, sorts the page indexes and either writes them together into the temp copy folder
 * or one by one into a folder named after the source. Each file goes through uniqueTarget for its
 * name and writePages for its content. callback() then adds the request's own settings to the
 * result and emits it.
 */
#include "engine/DocExtractTask.h"

#include "app/PdfHelpers.h"
#include "app/PrivateFiles.h"
#include "app/TempCopyRegistry.h"
#include "engine/DocumentRegistry.h"
#include "engine/PDFDocument.h"
#include "ravelith/Ravelith.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// "<base> page <pages>" with the source's suffix, in `folder`. A name already taken gets " (2)", " (3)" ... so an
// existing (possibly open) file is never overwritten.
QString uniqueTarget(const QString& folder, const QString& baseName, const QString& suffix)
{
    QString path = QDir(folder).filePath(baseName + QLatin1Char('.') + suffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 (%2).%3").arg(baseName).arg(n).arg(suffix));
    return path;
}

// The pages taken as the name says them ("1-3,10"); a list too long for a file name ends with
// its last page after an ellipsis ("1,3,5,…,99").
QString namedPages(const QList<int>& pages)
{
    constexpr qsizetype kLongest = 60;
    const QString all = pageRangesText(pages);
    if (all.size() <= kLongest)
        return all;
    // Page indexes count from 0 and names from 1. The last entry is the highest page because run()
    // sorts the list first.
    const QString last = QString::number(pages.last() + 1);
    // Cuts at a comma so that no range is split. With last page 99 the search goes back from index
    // 56 (60 - 2 - 2), leaving room for the ellipsis and the number; without a comma the head is
    // empty.
    const qsizetype cut = all.lastIndexOf(QLatin1Char(','), kLongest - last.size() - 2);
    return all.left(std::max<qsizetype>(cut, 0)) + QStringLiteral(",\u2026,") + last;
}

// Builds an empty engine document, imports the pages into it and saves it under `path`. True only
// when saveTo answers 1; a failed import leaves the result at 0 and nothing is saved.
bool writePages(PDFDocument* source, const QList<int>& pages, const QString& path)
{
    PDFDocument target;
    IDocument* engine = target.engineDocument();
    if (!engine || !engine->initEmpty())
        return false;
    IPageOrganizer* organizer = source->engineDocument()->pageOrganizer();
    const bool imported = organizer && organizer->importPages(pages.constData(), int(pages.size()), engine);
    // The organizer is released whether or not the import worked.
    if (organizer)
        organizer->release();
    int result = 0;
    // The import fills only the engine document, so its pages are added to the wrapper's list
    // before the save.
    if (imported) {
        for (int i = 0; i < engine->pageCount(); ++i)
            target.insertPage(i, engine->page(i));
        result = target.saveTo(path, PDFDocument::SaveFlags, PDFDocument::Cipher, PDFDocument::KeyLength);
    }
    target.close();
    return result == 1;
}

} // namespace

DocExtractTask::DocExtractTask(QSharedPointer<DocExtractReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

DocExtractTask::~DocExtractTask() = default;

bool DocExtractTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocExtractRspParam>::create();
    response = rsp;
    auto request = m_request.staticCast<DocExtractReqParam>();
    // The document is closed (and its token emptied) under the engine lock this task runs in.
    PDFDocument* document = DocumentRegistry::document(request->document);
    // A source already closed or an empty list still counts as a finished task; the empty
    // outputPath tells the receiver that no file was made.
    if (!document || request->pageIndexes.isEmpty())
        return true;
    const QFileInfo source(document->documentInfo().path());
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QStringLiteral("pdf") : source.suffix();
    QList<int> pages = request->pageIndexes;
    std::sort(pages.begin(), pages.end());

    if (!request->separateFiles) {
        const QString name = QStringLiteral("%1 page %2").arg(base, namedPages(pages));
        PrivateFiles::makeFolder(tempCopyFolder());
        const QString path = uniqueTarget(tempCopyFolder(), name, suffix);
        if (writePages(document, pages, path))
            rsp->outputPath = path;
        return true;
    }
    const QString folder = request->folder + QLatin1Char('/') + base;
    PrivateFiles::makeFolder(folder);
    // A page that fails does not stop the others, and outputPath ends as the last file written.
    // Indexes {4, 0} of "report.pdf" give "report page 1.pdf", then "report page 5.pdf", and the
    // latter is reported.
    for (int page : std::as_const(pages)) {
        const QString path = uniqueTarget(folder, QStringLiteral("%1 page %2").arg(base).arg(page + 1), suffix);
        if (writePages(document, {page}, path))
            rsp->outputPath = path;
    }
    return true;
}

void DocExtractTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto request = m_request.staticCast<DocExtractReqParam>();
    DocExtractRspParam copy = *response.staticCast<DocExtractRspParam>();
    copy.pageIndexes = request->pageIndexes;
    copy.separateFiles = request->separateFiles;
    copy.deleteAfter = request->deleteAfter;
    copy.folder = request->folder;
    emit finishTask(copy);
}
