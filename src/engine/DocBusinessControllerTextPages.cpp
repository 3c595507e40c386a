#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocControllerServices.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

void DocBusinessController::releaseTextPage(ITextPage* textPage)
{
    if (!textPage)
        return;
    // A selection task may hold a copy of the map: it must see that the map changed, and it
    // runs under the same lock.
    EngineLock locker;
    m_textGeneration->fetch_add(1);
    textPage->release();
}

void DocBusinessController::loadTextPage(int pageIndex)
{
    // The page as the view shows it; without a view (no tab), the document's own.
    const auto view = documentView();
    PDFPage* shown = view ? DocControllerServices::instance().viewPage(*view, pageIndex) : nullptr;
    PDFPage* wrapper = shown ? shown : page(pageIndex);
    IPage* engine = wrapper ? wrapper->enginePage() : nullptr;
    if (!engine)
        return;
    EngineLock locker;
    if (!engine->isParsed())
        engine->parse();
    ITextPage* textPage = engine->textPage();
    if (!textPage)
        return;
    textPage->load();
    // Replacing an entry must not leak the old text page.
    if (ITextPage* old = m_textPages.value(pageIndex); old && old != textPage)
        releaseTextPage(old);
    m_textPages.insert(pageIndex, textPage);
}

// Only text pages already read are stale after a change of the page structure; the rest are
// read when first needed. Reading every listed page held the window for seconds on a long
// document (a rotation of all pages lists them all) and kept a text page per page.
void DocBusinessController::reloadParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        if (m_textPages.contains(index))
            loadTextPage(index);
    }
}

void DocBusinessController::removeParsedPage(int pageIndex)
{
    // The page is being replaced; its text page must never be used again.
    releaseTextPage(m_textPages.take(pageIndex));
}

void DocBusinessController::refreshParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        ITextPage* textPage = m_textPages.take(index);
        if (!textPage)
            continue;
        releaseTextPage(textPage);
        loadTextPage(index);
    }
}

void DocBusinessController::onNeedParsePages(QList<int> pageIndexs)
{
    if (m_currentModeManager && m_currentModeManager == modeManager(ModeType::Edit)) {
        DocControllerServices::instance().reparsePages(*m_currentModeManager, pageIndexs);
        return;
    }
    refreshParsedPages(pageIndexs);
}

void DocBusinessController::releaseTextPages()
{
    const QMap<int, ITextPage*> pages = std::exchange(m_textPages, {});
    for (ITextPage* textPage : pages)
        releaseTextPage(textPage);
}

void DocBusinessController::onAddSelectTask(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash,
                                            SelectionParam param, int nflag)
{
    auto request = QSharedPointer<DocSelectReqParam>::create();
    request->document = m_document;
    request->textPages = m_textPages;
    request->pageHash = pageHash;
    request->itemViewHash = itemViewHash;
    request->selection = param;
    request->nflag = nflag;
    request->generation = m_document ? m_document->pageGeneration() : -1;
    request->textGeneration = m_textGeneration->load();
    request->liveTextGeneration = m_textGeneration;
    m_selectionTaskIds.append(submitTask<DocSelectTask>(request, &DocBusinessController::onSelectTaskFinished));
}

bool DocBusinessController::selectAnswerWanted(const DocSelectRspParam& answer)
{
    if (!m_selectionTaskIds.removeOne(answer.taskId) || answer.pageHash.isEmpty() || !m_document)
        return false;
    // Text pages released since the task ran, or pages replaced: nothing of the answer is safe.
    if (answer.generation != m_document->pageGeneration() || answer.textGeneration != m_textGeneration->load())
        return false;
    const int first = answer.pageHash.cbegin().key();
    return answer.pageHash.cbegin().value() == enginePage(first);
}

void DocBusinessController::takeTextPages(const DocSelectRspParam& answer)
{
    for (int index : answer.loadedTextPages) {
        ITextPage* loaded = answer.textPages.value(index);
        // Loaded here meanwhile too: ours stay, the task's go with its answer.
        if (!loaded || !answer.loadedOwner || (m_textPages.value(index) && m_textPages.value(index) != loaded))
            continue;
        answer.loadedOwner->take(loaded);
        m_textPages.insert(index, loaded);
    }
}

void DocBusinessController::onSelectTaskFinished(const DocSelectRspParam& answer)
{
    // An unwanted answer's text pages go with its last copy.
    if (!selectAnswerWanted(answer))
        return;
    takeTextPages(answer);
    if (m_currentMode == ModeType::Read) {
        emit ToSelectFinishedToRead(answer);
        emit ToShowCharsItemHover(answer);
    } else if (m_currentMode == ModeType::Comment) {
        emit ToSelectFinishedToAnnot(answer);
    }
}

void DocBusinessController::onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect)
{
    IPage* engine = enginePage(pageIndex);
    if (!engine)
        return;
    auto request = QSharedPointer<DocFindAnnotationReqParam>::create();
    request->page = engine;
    request->pageIndex = pageIndex;
    request->pageRect = itemRect;
    request->point = point;
    submitTask<DocFindAnnotationTask>(request, &DocBusinessController::ToFindAnnotationFinished);
}

void DocBusinessController::onParseParagraph(int pageIndex)
{
    auto request = QSharedPointer<ParseParagraphReqParam>::create();
    request->document = m_document;
    request->pageIndex = pageIndex;
    submitTask<ParseParagraphTask>(request, &DocBusinessController::onParseParagraphFinished);
}

void DocBusinessController::onParseParagraphFinished(ParseParagraphRspParam param)
{
    if (const auto edit = modeManager(ModeType::Edit))
        DocControllerServices::instance().paragraphsParsed(*edit, param.pageIndex);
}

void DocBusinessController::slotAnalyseImage(int pageIndex)
{
    auto request = QSharedPointer<AnalyseEditImageRequestParam>::create();
    request->document = m_document;
    request->pageIndex = pageIndex;
    submitTask<AnalyseEditImageTask>(request, &DocBusinessController::slotAnalyseImageFinished);
}

void DocBusinessController::slotAnalyseImageFinished(AnalyseEditImageResponseParam param)
{
    if (const auto edit = modeManager(ModeType::Edit))
        DocControllerServices::instance().imagesAnalysed(*edit, param.pageIndex, param.images);
}
