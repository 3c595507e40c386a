/*
 * Undoable moving, removing and rotating of document pages. A move or removal clones the affected
 * page contents in its constructor; redo and undo then delete pages from the engine document and
 * put them back by inserting placeholders and copying the clones over them. The engine document
 * changes first, and only once that has succeeded are the PDFDocument wrappers brought into line,
 * between a Before and an After notice. Rotation saves no content: it turns the engine pages in
 * place and is undone by the opposite turn. Engine work runs under an EngineLock, and a refused
 * change marks its command obsolete.
 */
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
    // The organizer stays null for a null document or when the engine gives none, hence the check
    // at each use.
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
    // Set only after initEmpty succeeded, because isValid judges the command by this pointer
    // alone.
    m_placeholders = placeholders;
    for (int page : pages) {
        PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr;
        IPage* enginePage = wrapper ? wrapper->enginePage() : nullptr;
        if (!enginePage)
            continue;
        wrapper->regenerate();
        // Keyed by the page's index at construction; putBack looks the clone up by that index,
        // wherever the page is to go.
        if (IPageHandler* handler = OVD_ClonePageHandler(enginePage->handle()))
            m_handlers.insert(page, handler);
    }
}

PDFDocument* PageStructureCommand::pdfDocument() const
{
    return m_controller ? m_controller->document() : nullptr;
}

// The clones and the placeholder source live as long as the command, since undo and redo may need
// them again and again.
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

// Expects the highest index first, so that a deletion does not shift the pages still to go: with 5
// and 2, deleting 5 leaves 2 where it was. Takes no EngineLock itself; the redo and undo methods
// hold it.
bool PageStructureCommand::takeOut(const QList<int>& descending)
{
    PDFDocument* wrapper = pdfDocument();
    IDocument* document = wrapper ? wrapper->engineDocument() : nullptr;
    if (!document)
        return false;
    const int before = document->pageCount();
    QList<int> out;
    {
        // This scope releases the organizer before the page count is read and before putBack opens
        // one of its own.
        Organizer organizer(document);
        for (int page : descending) {
            if (!organizer.organizer || !organizer.organizer->deletePage(page, 1))
                break;
            out.prepend(page);
        }
    }
    // Success needs both: each deletion accepted, and a page count lower by exactly that number.
    if (out.size() == descending.size() && document->pageCount() == before - int(out.size()))
        return true;
    qWarning("page command: the engine did not take %lld of %lld pages out",
             static_cast<long long>(descending.size() - out.size()), static_cast<long long>(descending.size()));
    for (int page : std::as_const(out))
        putBack(page, {page});
    return false;
}

// Inserts one placeholder per saved page, then copies the clone of saved[k] over the placeholder
// at `at` + k. With `at` 3 and saved {1, 6}, the content of page 1 lands at 3 and that of page 6
// at 4.
bool PageStructureCommand::putBack(int at, const QList<int>& saved)
{
    PDFDocument* wrapper = pdfDocument();
    IDocument* document = wrapper ? wrapper->engineDocument() : nullptr;
    if (!document || !m_placeholders || saved.isEmpty())
        return false;
    const int before = document->pageCount();
    Organizer organizer(document);
    // Every placeholder is a copy of the source's one page.
    const std::vector<int> first(static_cast<size_t>(saved.size()), 0);
    if (!organizer.organizer || !organizer.organizer->insertPages(at, m_placeholders, first.data(), int(first.size())))
        return false;
    // An insert that reports success but leaves an unexpected page count is treated as a failure,
    // and no clone is copied.
    bool ok = document->pageCount() == before + int(saved.size());
    for (int k = 0; ok && k < saved.size(); ++k)
        ok = OVD_CopyPageHandlerAt(document, at + k, m_handlers.value(saved.at(k), nullptr));
    if (ok)
        return true;
    // A placeholder left standing would be a blank page where the user's page was.
    qWarning("page command: a saved page could not be put back");
    for (int k = int(saved.size()) - 1; k >= 0; --k)
        organizer.organizer->deletePage(at + k, 1);
    return false;
}

// Splits the list into runs of neighbouring indexes with one putBack each: {2, 3, 7} becomes two
// pages inserted at 2, then one at 7. Ascending order is what makes the indexes right, since all
// lower pages are back by the time 7 is inserted.
bool PageStructureCommand::putBackAtOwnIndexes(const QList<int>& pages)
{
    QList<int> back;
    for (qsizetype start = 0; start < pages.size();) {
        qsizetype end = start + 1;
        while (end < pages.size() && pages.at(end) == pages.at(end - 1) + 1)
            ++end;
        if (!putBack(pages.at(start), pages.mid(start, end - start))) {
            Organizer organizer(pdfDocument() ? pdfDocument()->engineDocument() : nullptr);
            // `back` is ascending, so walking it backwards deletes the highest index first and the
            // remaining ones stay valid.
            for (auto it = back.crbegin(); organizer.organizer && it != back.crend(); ++it)
                organizer.organizer->deletePage(*it, 1);
            return false;
        }
        back += pages.mid(start, end - start);
        start = end;
    }
    return true;
}

// The engine document must already hold these pages at their final indexes, as each wrapper is
// made from the engine page found there.
void PageStructureCommand::wrapPutBack(int at, int count)
{
    PDFDocument* wrapper = pdfDocument();
    for (int k = 0; wrapper && k < count; ++k)
        wrapper->insertPage(at + k, wrapper->engineDocument()->page(at + k));
}

// `pages` has to be ascending: a wrapper inserted at 7 before the one at 2 would be pushed on to
// 8.
void PageStructureCommand::wrapPutBackAtOwnIndexes(const QList<int>& pages)
{
    for (int page : pages)
        wrapPutBack(page, 1);
}

void PageStructureCommand::notify(const QList<int>& pages, quint32 type, int status, const QList<int>& targets)
{
    if (!m_controller)
        return;
    if (const QSharedPointer<DocumentView> view = DocumentView::of(m_controller))
        view->notices()->sendNotify(pages, type, true, status, targets);
}

void PageStructureCommand::failed(const QString& text)
{
    Framework::instance()->showTip(text);
    // QUndoStack deletes an obsolete command after its redo or undo instead of keeping it.
    setObsolete(true);
}

PageMoveCommand::PageMoveCommand(DocBusinessController* controller, int target, const QList<int>& pages,
                                 QUndoCommand* parent)
    : PageStructureCommand(controller, pages, parent), m_target(target), m_pages(pages)
{
    // The target is an index in the document with the moved pages already out. Moving {1, 2} to
    // target 4 in a document of six pages puts them at 4 and 5, the positions the undo takes them
    // from.
    for (int k = 0; k < pages.size(); ++k)
        m_positions.append(target + k);
}

// The engine's pages change first, each step undone when the next is refused; the listeners and
// the page wrappers follow only a change that was made.
void PageMoveCommand::onRedo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> descending = sorted(m_pages, true);
    const QList<int> ascending = sorted(m_pages, false);
    if (!takeOut(descending)) {
        failed(tr("The page could not be moved.", nullptr, int(m_pages.size())));
        return;
    }
    if (!putBack(m_target, ascending)) {
        // The pages are out by now but were refused at the target, so they return to their old
        // places before the failure is reported.
        putBackAtOwnIndexes(ascending);
        failed(tr("The page could not be moved.", nullptr, int(m_pages.size())));
        return;
    }
    // At this point the engine document has the new order while the wrappers still have the old
    // one.
    notify(descending, ovd::PagesMoved, ovd::NotifyMsg::Before, m_positions);
    for (int page : descending)
        document->removePage(page, false);
    wrapPutBack(m_target, int(ascending.size()));
    document->updatePageIndexes();
    notify(descending, ovd::PagesMoved, ovd::NotifyMsg::After, m_positions);
}

// Mirrors onRedo: the pages leave their block at the target and return to their own, possibly
// scattered, indexes. When that is refused, the block is put back at the target.
void PageMoveCommand::onUndo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> ascending = sorted(m_pages, false);
    if (!takeOut(sorted(m_positions, true))) {
        failed(tr("The page could not be moved back.", nullptr, int(m_pages.size())));
        return;
    }
    if (!putBackAtOwnIndexes(ascending)) {
        putBack(m_target, ascending);
        failed(tr("The page could not be moved back.", nullptr, int(m_pages.size())));
        return;
    }
    notify(m_positions, ovd::PagesMoved, ovd::NotifyMsg::Before, ascending);
    for (auto it = m_positions.crbegin(); it != m_positions.crend(); ++it)
        document->removePage(*it, false);
    wrapPutBackAtOwnIndexes(ascending);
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
    if (!takeOut(descending)) {
        failed(tr("The page could not be removed.", nullptr, int(m_pages.size())));
        return;
    }
    notify(descending, ovd::PagesRemoved, ovd::NotifyMsg::Before);
    for (int page : descending)
        document->removePage(page, true);
    document->updatePageIndexes();
    notify(descending, ovd::PagesRemoved, ovd::NotifyMsg::After);
}

// Listeners get this as PagesInserted with the original indexes, in ascending order, not as a
// reversed removal.
void PageRemoveCommand::onUndo()
{
    EngineLock lock;
    PDFDocument* document = pdfDocument();
    if (!document)
        return;
    const QList<int> ascending = sorted(m_pages, false);
    if (!putBackAtOwnIndexes(ascending)) {
        failed(tr("The page could not be put back.", nullptr, int(m_pages.size())));
        return;
    }
    notify(ascending, ovd::PagesInserted, ovd::NotifyMsg::Before);
    wrapPutBackAtOwnIndexes(ascending);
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

// Direction 2 turns clockwise and any other value anticlockwise; onUndo negates the same test.
void PageRotateCommand::onRedo()
{
    if (!turn(m_direction == 2)) {
        Framework::instance()->showTip(tr("The page could not be rotated.", nullptr, int(m_pages.size())));
        setObsolete(true);
    }
}

void PageRotateCommand::onUndo()
{
    if (!turn(m_direction != 2)) {
        Framework::instance()->showTip(tr("The page could not be rotated back.", nullptr, int(m_pages.size())));
        setObsolete(true);
    }
}

bool PageRotateCommand::turn(bool clockwise)
{
    EngineLock lock;
    const QList<int> ascending = sorted(m_pages, false);
    const double dpi = RenderUtil::winDpiScale();
    QList<QPair<IPage*, int>> turned; // and the turn each had
    bool ok = true;
    for (int page : ascending) {
        PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr;
        IPage* enginePage = wrapper ? wrapper->enginePage() : nullptr;
        // A page without an engine page is passed over and does not make the turn fail.
        if (!enginePage)
            continue;
        const int rotation = enginePage->rotation();
        // The rotation counts quarter turns from 0 to 3, and adding 3 modulo 4 is one step back:
        // anticlockwise 0 becomes 3, clockwise 3 becomes 0.
        const int wanted = clockwise ? (rotation + 1) % 4 : (rotation + 3) % 4;
        // The value is read back as well, so a setter that reports success without effect counts
        // as a refusal.
        if (!enginePage->setRotation(wanted) || enginePage->rotation() != wanted) {
            ok = false;
            break;
        }
        turned.append({enginePage, rotation});
    }
    // A page that would not turn: those turned before it turn back, so the pages stay one set.
    if (!ok) {
        for (const auto& [enginePage, rotation] : std::as_const(turned))
            enginePage->setRotation(rotation);
    }
    // Runs after success and failure alike, so the view size follows the engine page as it now
    // stands; a quarter turn can swap width and height. It comes before the notice, so listeners
    // find the new sizes.
    for (int page : ascending) {
        PDFPage* wrapper = pdfDocument() ? pdfDocument()->page(page) : nullptr;
        if (IPage* enginePage = wrapper ? wrapper->enginePage() : nullptr)
            wrapper->setViewSize(enginePage->width() * dpi, enginePage->height() * dpi);
    }
    if (ok && m_controller) {
        if (const QSharedPointer<DocumentView> view = DocumentView::of(m_controller))
            view->notices()->sendNotify(ascending, ovd::PagesRotated, true, ovd::NotifyMsg::After);
    }
    return ok;
}
