#include "view/PageCommands.h"

#include "app/Framework.h"
#include "app/NotifyMsg.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"

#include "ravelith/Ravelith.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace {

QList<int> sorted(QList<int> pages, bool descending)
{
    std::sort(pages.begin(), pages.end());
    if (descending)
        std::reverse(pages.begin(), pages.end());
    return pages;
}

// Keeps an organizer for one change and releases it at the end.
struct Organizer {
    explicit Organizer(IDocument* document) : organizer(document ? document->pageOrganizer() : nullptr) {}
    ~Organizer()
    {
        if (organizer)
            organizer->release();
    }
    Q_DISABLE_COPY_MOVE(Organizer)
    IPageOrganizer* organizer;
};

} // namespace

PageStructureCommand::PageStructureCommand(DocBusinessController* controller, const QList<int>& pages,
                                           QUndoCommand* parent)
    : UndoCommand(true, parent), m_controller(controller)
{
    EngineLock lock;
    // The placeholder source first: without it no page could be put back, so nothing is saved.
    IDocument* placeholders = OVD_CreateDocument();
    if (!placeholders)
        return;
    if (!placeholders->initEmpty(1.f, 1.f, 1)) {
        placeholders->close();
        OVD_ReleaseDocument(placeholders);
        return;
    }
    m_placeholders = placeholders;
    for (int page : pages) {
        PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr;
        IPage* enginePage = wrapper ? wrapper->enginePage() : nullptr;
        if (!enginePage)
            continue;
        wrapper->regenerate();
        if (IPageHandler* handler = OVD_ClonePageHandler(enginePage->handle()))
            m_handlers.insert(page, handler);
    }
}

PDFDocument* PageStructureCommand::pdfDocument() const
{
    return m_controller ? m_controller->document() : nullptr;
}

PageStructureCommand::~PageStructureCommand()
{
    EngineLock lock;
    for (IPageHandler* handler : std::as_const(m_handlers))
        OVD_DestroyPageHandler(handler);
    if (m_placeholders) {
        m_placeholders->close();
        OVD_ReleaseDocument(m_placeholders);
    }
}

bool PageStructureCommand::reinsert(int at, const QList<int>& saved)
{
    PDFDocument* wrapper = pdfDocument();
    if (!wrapper)
        return false;
    IDocument* document = wrapper->engineDocument();
    Organizer organizer(document);
    if (!organizer.organizer || !m_placeholders || saved.isEmpty())
        return false;
    // Every placeholder is a copy of the source's one page.
    const std::vector<int> first(static_cast<size_t>(saved.size()), 0);
    if (!organizer.organizer->insertPages(at, m_placeholders, first.data(), int(first.size())))
        return false;
    for (int k = 0; k < saved.size(); ++k) {
        OVD_CopyPageHandlerAt(document, at + k, m_handlers.value(saved.at(k), nullptr));
        wrapper->insertPage(at + k, document->page(at + k));
    }
    return true;
}

void PageStructureCommand::reinsertAtOwnIndexes(const QList<int>& pages)
{
    for (qsizetype start = 0; start < pages.size();) {
        qsizetype end = start + 1;
        while (end < pages.size() && pages.at(end) == pages.at(end - 1) + 1)
            ++end;
        reinsert(pages.at(start), pages.mid(start, end - start));
        start = end;
    }
}

void PageStructureCommand::notify(const QList<int>& pages, quint32 type, int status, const QList<int>& targets)
{
    if (!m_controller)
        return;
    if (const QSharedPointer<DocumentView> view = m_controller->documentView())
        view->notices()->sendNotify(pages, type, true, status, targets);
}

PageMoveCommand::PageMoveCommand(DocBusinessController* controller, int target, const QList<int>& pages,
                                 QUndoCommand* parent)
    : PageStructureCommand(controller, pages, parent), m_target(target), m_pages(pages)
{
    for (int k = 0; k < pages.size(); ++k)
        m_positions.append(target + k);
}

void PageMoveCommand::onRedo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> descending = sorted(m_pages, true);
    notify(descending, ovd::PagesMoved, ovd::NotifyMsg::Before, m_positions);
    {
        Organizer organizer(document->engineDocument());
        for (int page : descending) {
            if (organizer.organizer)
                organizer.organizer->deletePage(page, 1);
            document->removePage(page, false);
        }
    }
    reinsert(m_target, sorted(m_pages, false));
    document->updatePageIndexes();
    notify(descending, ovd::PagesMoved, ovd::NotifyMsg::After, m_positions);
}

void PageMoveCommand::onUndo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> ascending = sorted(m_pages, false);
    notify(m_positions, ovd::PagesMoved, ovd::NotifyMsg::Before, ascending);
    {
        Organizer organizer(document->engineDocument());
        for (auto it = m_positions.crbegin(); it != m_positions.crend(); ++it) {
            if (organizer.organizer)
                organizer.organizer->deletePage(*it, 1);
            document->removePage(*it, false);
        }
    }
    reinsertAtOwnIndexes(ascending);
    document->updatePageIndexes();
    notify(m_positions, ovd::PagesMoved, ovd::NotifyMsg::After, ascending);
}

PageRemoveCommand::PageRemoveCommand(DocBusinessController* controller, const QList<int>& pages, QUndoCommand* parent)
    : PageStructureCommand(controller, pages, parent), m_pages(pages)
{
}

void PageRemoveCommand::onRedo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> descending = sorted(m_pages, true);
    notify(descending, ovd::PagesRemoved, ovd::NotifyMsg::Before);
    {
        Organizer organizer(document->engineDocument());
        for (int page : descending) {
            if (organizer.organizer)
                organizer.organizer->deletePage(page, 1);
            document->removePage(page, true);
        }
    }
    document->updatePageIndexes();
    notify(descending, ovd::PagesRemoved, ovd::NotifyMsg::After);
}

void PageRemoveCommand::onUndo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> ascending = sorted(m_pages, false);
    notify(ascending, ovd::PagesInserted, ovd::NotifyMsg::Before);
    reinsertAtOwnIndexes(ascending);
    document->updatePageIndexes();
    notify(ascending, ovd::PagesInserted, ovd::NotifyMsg::After);
}

PageRotateCommand::PageRotateCommand(DocBusinessController* controller, const QList<int>& pages, int direction,
                                     QUndoCommand* parent)
    : UndoCommand(true, parent), m_controller(controller), m_pages(pages), m_direction(direction)
{
    EngineLock lock;
    for (int page : pages) {
        if (PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr)
            wrapper->regenerate();
    }
}

PDFDocument* PageRotateCommand::pdfDocument() const
{
    return m_controller ? m_controller->document() : nullptr;
}

void PageRotateCommand::onRedo()
{
    turn(m_direction == 2);
}

void PageRotateCommand::onUndo()
{
    turn(m_direction != 2);
}

void PageRotateCommand::turn(bool clockwise)
{
    EngineLock lock;
    const QList<int> ascending = sorted(m_pages, false);
    const double dpi = RenderUtil::winDpiScale();
    for (int page : ascending) {
        PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr;
        IPage* enginePage = wrapper ? wrapper->enginePage() : nullptr;
        if (!enginePage)
            continue;
        const int rotation = enginePage->rotation();
        enginePage->setRotation(clockwise ? (rotation + 1) % 4 : (rotation + 3) % 4);
        wrapper->setViewSize(enginePage->width() * dpi, enginePage->height() * dpi);
    }
    if (m_controller) {
        if (const QSharedPointer<DocumentView> view = m_controller->documentView())
            view->notices()->sendNotify(ascending, ovd::PagesRotated, true, ovd::NotifyMsg::After);
    }
}
