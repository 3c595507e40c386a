#include "engine/DocTextPages.h"

#include "engine/DocBusinessController.h"
#include "engine/DocMode.h"
#include "engine/DocSelectTask.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

LoadedTextPages::~LoadedTextPages()
{
    if (m_pages.isEmpty())
        return;
    EngineLock locker;
    for (ITextPage* page : std::as_const(m_pages))
        page->release();
}

DocTextPages::DocTextPages(DocBusinessController& controller) : m_controller(controller) {}

DocTextPages::~DocTextPages() = default;

void DocTextPages::releaseTextPage(ITextPage* textPage)
{
    if (!textPage)
        return;
    // A selection task may hold a copy of the map: it must see that the map changed, and it
    // runs under the same lock.
    EngineLock locker;
    m_textGeneration->fetch_add(1);
    textPage->release();
}

void DocTextPages::loadTextPage(int pageIndex)
{
    // The page as the view shows it; without a view (no tab), the document's own.
    DocumentHost* host = m_controller.host();
    PDFPage* shown = host ? host->shownPage(pageIndex) : nullptr;
    PDFPage* wrapper = shown ? shown : m_controller.page(pageIndex);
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
void DocTextPages::reloadParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        if (m_textPages.contains(index))
            loadTextPage(index);
    }
}

void DocTextPages::removeParsedPage(int pageIndex)
{
    releaseTextPage(m_textPages.take(pageIndex));
}

void DocTextPages::refreshParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        ITextPage* textPage = m_textPages.take(index);
        if (!textPage)
            continue;
        releaseTextPage(textPage);
        loadTextPage(index);
    }
}

void DocTextPages::releaseAll()
{
    const QMap<int, ITextPage*> pages = std::exchange(m_textPages, {});
    for (ITextPage* textPage : pages)
        releaseTextPage(textPage);
}

void DocTextPages::onNeedParsePages(QList<int> pageIndexs)
{
    const auto current = m_controller.modes().currentMode();
    if (current && current == m_controller.modes().modeManager(ModeType::Edit)) {
        current->reparsePages(pageIndexs);
        return;
    }
    refreshParsedPages(pageIndexs);
}

void DocTextPages::selectText(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash, SelectionParam param,
                              int nflag)
{
    PDFDocument* document = m_controller.document();
    auto request = QSharedPointer<DocSelectReqParam>::create();
    request->document = document;
    request->textPages = m_textPages;
    request->pageHash = pageHash;
    request->itemViewHash = itemViewHash;
    request->selection = param;
    request->nflag = nflag;
    request->generation = document ? document->pageGeneration() : -1;
    request->textGeneration = m_textGeneration->load();
    request->liveTextGeneration = m_textGeneration;
    m_selectionTaskIds.append(
        m_controller.submitTask<DocSelectTask>(request, this, &DocTextPages::onSelectTaskFinished));
}

bool DocTextPages::selectAnswerWanted(const DocSelectRspParam& answer)
{
    const PDFDocument* document = m_controller.document();
    if (!m_selectionTaskIds.removeOne(answer.taskId) || answer.pageHash.isEmpty() || !document)
        return false;
    // Text pages released since the task ran, or pages replaced: nothing of the answer is safe.
    if (answer.generation != document->pageGeneration() || answer.textGeneration != m_textGeneration->load())
        return false;
    const int first = answer.pageHash.cbegin().key();
    return answer.pageHash.cbegin().value() == m_controller.enginePage(first);
}

void DocTextPages::takeTextPages(const DocSelectRspParam& answer)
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

void DocTextPages::onSelectTaskFinished(const DocSelectRspParam& answer)
{
    // An unwanted answer's text pages go with its last copy.
    if (!selectAnswerWanted(answer))
        return;
    takeTextPages(answer);
    if (m_controller.modes().currentModeType() == ModeType::Read) {
        emit ToSelectFinishedToRead(answer);
        emit ToShowCharsItemHover(answer);
    } else if (m_controller.modes().currentModeType() == ModeType::Comment) {
        emit ToSelectFinishedToAnnot(answer);
    }
}
