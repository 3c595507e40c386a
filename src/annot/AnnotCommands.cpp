/*
 * Carries out annotation edits as undoable steps. The base class holds what the edits share: the
 * annotation's record, the page's handle, two dates, and the lookups that find page and annotation
 * afresh for each step. The constructor of a value edit takes the old value from the engine and
 * the new one from the record, so the caller puts the new value into the record first and leaves
 * the engine alone. Redo and undo then write one or the other back to both. A group runs several
 * commands as one step.
 */
#include "annot/AnnotCommands.h"

#include "annot/AnnotModeManager.h"
#include "app/Announcer.h"
#include "app/Framework.h"
#include "app/PdfHelpers.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"
#include "ravelith/Ravelith.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

void logCall(const char* function)
{
    OVD_LogPrint(function, __LINE__, " called");
}

// What a screen reader says as a comment is made, in the comment list's words.
QString addedText(int kind)
{
    // Entries follow the kind numbers from 1: kind 1 reads entry 0, kind 6 entry 5, and other
    // numbers fall to the general text.
    static const char* const added[] = {
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Highlight added"),
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Underline added"),
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Strikethrough added"),
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Tilde added"),
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Textbox added"),
        QT_TRANSLATE_NOOP("AnnotCreateCommand", "Sticker added"),
    };
    return QCoreApplication::translate("AnnotCreateCommand", kind >= 1 && kind <= int(std::size(added))
                                                                 ? added[kind - 1]
                                                                 : QT_TRANSLATE_NOOP("AnnotCreateCommand", "Comment added"));
}

constexpr int kWordCommandId = 0x4157; // merges contents edits of one note

} // namespace

// ---- base: creation and paste -------------------------------------------------------------

AnnotCreateCommand::AnnotCreateCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem,
                                       QUndoCommand* parent, bool executeOnPush, bool create, bool pasteCopy)
    : UndoCommand(executeOnPush, parent), m_record(std::move(record)), m_newDate(QDateTime::currentDateTime())
{
    EngineLock locker;
    if (pageItem) {
        // Kept for the command's life: view rectangles in the record are turned into PDF points
        // against this one, even after the page item is gone.
        m_pageRect = pageItem->boundingRect();
        if (DocumentView* view = pageItem->view())
            m_controller = view->controller().data();
    }
    if (!m_record || !m_controller)
        return;
    m_record->page = m_controller->enginePage(m_record->pageIndex);
    // The handle, not the index or the pointer, identifies the page from here on, since pages can
    // move between undo steps.
    m_pageHandle = m_record->page ? m_record->page->handle() : 0;
    if (create) {
        // Creation and paste act at once, in the constructor, so onRedo has to cope with an
        // annotation that is already on its page. The screen reader message is held back when the
        // record has no handle.
        createInEngine(m_record);
        announce();
        if (const auto view = DocumentView::of(m_controller); view && m_record->handle)
            Announcer::announce(addedText(m_record->kind), view.data());
    } else if (pasteCopy) {
        insertCopyInEngine(m_record);
        announce();
    }
    // Read before a derived command changes anything, so that undo can restore the earlier
    // modification date. With no date in the engine, m_oldDate is left as it was.
    IAnnot* annot = findAnnot();
    if (const std::string date = annot ? annot->date(1) : std::string(); !date.empty())
        m_oldDate = fromPdfDateString(QByteArray::fromStdString(date));
}

AnnotCreateCommand::~AnnotCreateCommand() = default;

// Finds the command's page again and refreshes pointer and index in the shared record. The
// recorded index is tried first, then the pages in turn: with one page inserted ahead of it, a
// page recorded at index 4 is found at 5, and pageIndex becomes 5. False means the page can't be
// found, and callers then leave the annotation as it is.
bool AnnotCreateCommand::resolvePage()
{
    if (!m_record || !m_controller || !m_controller->document() || !m_pageHandle)
        return false;
    IPage* page = m_controller->enginePage(m_record->pageIndex);
    if (!page || page->handle() != m_pageHandle) {
        // The page moved: look for it by its handle.
        page = nullptr;
        const int count = m_controller->document()->pageCount();
        for (int i = 0; i < count && !page; ++i) {
            IPage* candidate = m_controller->enginePage(i);
            if (candidate && candidate->handle() == m_pageHandle) {
                page = candidate;
                m_record->pageIndex = i;
            }
        }
    }
    m_record->page = page;
    return page != nullptr;
}

// Looks the annotation up on every call, as undo and redo take it off the page and put it back. A
// non-null result also means that m_record->page is set, which callers rely on without a further
// check.
IAnnot* AnnotCreateCommand::findAnnot()
{
    if (!resolvePage() || !m_record->handle)
        return nullptr;
    IAnnotManager* annots = m_record->page->annotManager();
    return annots ? annots->byHandle(m_record->handle) : nullptr;
}

PageItem* AnnotCreateCommand::pageItem() const
{
    const auto view = m_controller ? DocumentView::of(m_controller) : QSharedPointer<DocumentView>();
    return view && m_record ? view->pageItemAt(m_record->pageIndex) : nullptr;
}

QRectF AnnotCreateCommand::pageRect() const
{
    const PageItem* item = pageItem();
    return item ? item->boundingRect() : m_pageRect;
}

void AnnotCreateCommand::stampDate(IAnnot* annot, const QDateTime& date)
{
    // A date that never parsed stays out of the file.
    if (!annot || !date.isValid())
        return;
    m_record->modificationDate = date;
    annot->setDate(toPdfDateString(date).constData(), 1);
}

void AnnotCreateCommand::repaint()
{
    const auto view = m_controller ? DocumentView::of(m_controller) : QSharedPointer<DocumentView>();
    if (view && m_record)
        view->notices()->requestRenderRect(m_record->pageIndex, pageRect());
}

// Also sent after a change of colour, opacity, width, text or place, so receivers of commentAdd
// must accept a record they already know.
void AnnotCreateCommand::announce()
{
    if (m_controller && m_controller->signalCenter())
        emit m_controller->signalCenter()->commentAdd(m_record);
}

void AnnotCreateCommand::announceDelete()
{
    if (m_controller && m_controller->signalCenter())
        emit m_controller->signalCenter()->commentDelete(m_record);
}

void AnnotCreateCommand::renewBubble()
{
    if (PageItem* item = pageItem()) {
        item->removeAnnotBubbleItem(m_record->handle);
        item->addAnnotBubbleItem(m_record);
    }
}

// Called once an annotation has left the page, so that no mode keeps it selected or hovered. A
// manager of another type makes the cast null, and that step is skipped.
void AnnotCreateCommand::releaseFromModes()
{
    if (!m_controller)
        return;
    if (auto comment = m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>())
        comment->hideSelectedItem();
    const ModeType mode = m_controller->modes().currentModeType();
    if (mode == ModeType::Read || mode == ModeType::Comment) {
        if (auto read = m_controller->modes().modeManager(mode).dynamicCast<ReadModeManager>())
            read->clearHoveredAnnot();
    }
}

void AnnotCreateCommand::removeItem()
{
    PageItem* item = pageItem();
    if (!item)
        return;
    // Kinds 5 and 6 have an item of their own on the page besides the bubble; for the others only
    // the bubble is removed.
    if (m_record->kind == 5 || m_record->kind == 6)
        item->removeAnnotItem(m_record);
    item->removeAnnotBubbleItem(m_record->handle);
}

void AnnotCreateCommand::createInEngine(const QSharedPointer<ovd::AnnotData>& record)
{
    // Kinds outside 1 to 6 get subtype 0, which stands for none here: nothing is created, but the
    // selections are still dropped and the page repainted.
    const int subtype = record->kind >= 1 && record->kind <= 6 ? ovd::engineSubtypeOfKind(record->kind) : 0;
    IAnnotManager* annots = subtype && record->page ? record->page->annotManager() : nullptr;
    if (IAnnot* annot = annots ? annots->create(subtype) : nullptr) {
        annotDataToEngine(annot, record, m_pageRect);
        qInfo().noquote() << "add annotation ovd::type:" << record->kind << record->name;
    }
    if (m_controller)
        m_controller->text().forgetSelections();
    repaint();
}

// Turns the source's handle in the record into the handle of a fresh copy. Only kinds 5 and 6 can
// be pasted; for another kind, or a record without a handle, the page is just repainted and the
// record stays as it was.
void AnnotCreateCommand::insertCopyInEngine(const QSharedPointer<ovd::AnnotData>& record)
{
    IAnnotManager* annots = record->page ? record->page->annotManager() : nullptr;
    if (!annots || (record->kind != 5 && record->kind != 6) || !record->handle) {
        repaint();
        return;
    }
    // The record's own document comes first, the controller's is the fallback. The pointer is
    // cleared at the end, so it serves one paste only.
    IDocument* document = record->document;
    if (!document && m_controller && m_controller->document())
        document = m_controller->document()->engineDocument();
    // Always a copy with a name of its own: inserting the source itself would put one object on
    // the page twice over the undo history.
    uint64_t body = 0;
    if (IAnnot* source = annots->byHandle(record->handle)) {
        body = OVD_CopyAnnotBody(document, source);
    } else if (IAnnot* restored = annots->insert(annots->count(), record->handle)) {
        // The source is off the page (deleted since it was copied): copy it while it is back.
        body = OVD_CopyAnnotBody(document, restored);
        annots->remove(record->handle);
    }
    IAnnot* copy = body ? annots->insert(annots->count(), body) : nullptr;
    if (copy) {
        const auto pdf = viewRectToPdf(record->page, record->rect, m_pageRect);
        const PDSDK_FloatPoint points[2] = {{pdf[0], pdf[1]}, {pdf[2], pdf[3]}};
        copy->setPoints(points, 2, 0);
        if (record->kind == 5)
            copy->setRect(pdf[0], pdf[1], pdf[2], pdf[3]);
        // From here the record speaks for the copy, so undo removes the copy and not the source.
        record->handle = copy->handle();
        record->name = QString::fromStdString(copy->name());
        record->modificationDate = m_newDate;
        copy->setDate(toPdfDateString(m_newDate).constData(), 1);
    } else {
        // A failed paste must not keep the source's handle, or undo would remove the source; at 0,
        // redo and undo return early.
        record->handle = 0;
    }
    record->document = nullptr;
    repaint();
}

void AnnotCreateCommand::onRedo()
{
    EngineLock locker;
    qInfo() << "AnnotCreateCommand::onRedo" << (m_record ? m_record->kind : 0);
    if (!resolvePage() || !m_record->handle)
        return;
    // The test by handle keeps a redo from inserting an annotation twice, as when the constructor
    // has just created it. After an undo the same object goes back under its old handle, so later
    // commands on the stack still find it.
    IAnnotManager* annots = m_record->page->annotManager();
    if (annots && !annots->byHandle(m_record->handle))
        annots->insert(annots->count(), m_record->handle);
    repaint();
    announce();
    if (PageItem* item = pageItem())
        item->addAnnotBubbleItem(m_record);
}

void AnnotCreateCommand::onUndo()
{
    EngineLock locker;
    qInfo() << "AnnotCreateCommand::onUndo" << (m_record ? m_record->kind : 0);
    if (!resolvePage() || !m_record->handle)
        return;
    // Only takes it off the page; the record keeps the handle, which redo needs to put it back.
    if (IAnnotManager* annots = m_record->page->annotManager())
        annots->remove(m_record->handle);
    removeItem();
    releaseFromModes();
    if (m_controller)
        m_controller->text().forgetSelections();
    repaint();
    announceDelete();
}

// ---- delete -----------------------------------------------------------------------------------

AnnotDeleteCommand::AnnotDeleteCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem,
                                       QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true)
{
}

// Deleting is the base class's undo run forward. The handle stays in the record so that undo can
// insert the same annotation again.
void AnnotDeleteCommand::onRedo()
{
    EngineLock locker;
    logCall("AnnotDeleteCommand::onRedo");
    if (!resolvePage() || !m_record->handle)
        return;
    if (IAnnotManager* annots = m_record->page->annotManager())
        annots->remove(m_record->handle);
    removeItem();
    qInfo().noquote() << "delete annotation ovd::type:" << m_record->kind << m_record->name;
    if (m_controller)
        m_controller->text().forgetSelections();
    repaint();
    announceDelete();
    releaseFromModes();
}

void AnnotDeleteCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotDeleteCommand::onUndo");
    if (!resolvePage() || !m_record->handle)
        return;
    IAnnotManager* annots = m_record->page->annotManager();
    IAnnot* annot = annots ? annots->insert(annots->count(), m_record->handle) : nullptr;
    if (!annot)
        return;
    repaint();
    announce();
    if (PageItem* item = pageItem()) {
        // The bubble gets a record read back from the engine with the page's present rectangle,
        // since the zoom may have changed while the annotation was off the page.
        const auto fresh =
            annotDataFromEngine(annot->handle(), m_record->page, item->boundingRect(), m_record->pageIndex);
        item->addAnnotBubbleItem(fresh);
    }
}

// ---- colour ------------------------------------------------------------------------------------

AnnotColorCommand::AnnotColorCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, bool stroke,
                                     QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true), m_stroke(stroke)
{
    EngineLock locker;
    IAnnot* annot = findAnnot();
    if (!annot) {
        m_oldColor = QColor(255, 0, 0);
        m_newColor = QColor(255, 255, 255);
        return;
    }
    uint32_t value = 0;
    if (stroke) {
        annot->color(value);
        m_oldColor = ovd::fromEngineColor(value);
        m_newColor = m_record->color;
        return;
    }
    // An annotation may have no fill at all. That is kept as a flag of its own, because white is
    // also a real fill colour; the white stored beside the flag is never applied.
    if (annot->fillColor(value)) {
        m_oldColor = ovd::fromEngineColor(value);
    } else {
        m_oldFillAbsent = true;
        m_oldColor = QColor(255, 255, 255);
    }
    // An invalid colour and one with alpha 0 both mean no fill; apply marks a cleared fill in the
    // record by setting its alpha to 0.
    if (m_record->fillColor.isValid() && m_record->fillColor.alpha() != 0) {
        m_newColor = m_record->fillColor;
    } else {
        m_newFillAbsent = true;
        m_newColor = QColor(255, 255, 255);
    }
}

void AnnotColorCommand::apply(const QColor& colour, bool fillAbsent, const QDateTime& date)
{
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    // A stroke change rebuilds the bubble from the record, a fill change doesn't. With fillAbsent
    // set, the fill branch ignores colour.
    if (m_stroke) {
        annot->setColor(ovd::toEngineColor(colour));
        m_record->color = colour;
        renewBubble();
    } else if (fillAbsent) {
        annot->clearFillColor();
        m_record->fillColor.setAlpha(0);
    } else {
        annot->setFillColor(ovd::toEngineColor(colour));
        m_record->fillColor = colour;
    }
    stampDate(annot, date);
    annot->updateAppearance();
    repaint();
    announce();
}

void AnnotColorCommand::onRedo()
{
    EngineLock locker;
    logCall("AnnotColorCommand::onRedo");
    apply(m_newColor, m_newFillAbsent, m_newDate);
}

void AnnotColorCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotColorCommand::onUndo");
    apply(m_oldColor, m_oldFillAbsent, m_oldDate);
}

// ---- opacity -----------------------------------------------------------------------------------

AnnotOpacityCommand::AnnotOpacityCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem,
                                         QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true)
{
    EngineLock locker;
    if (!m_record)
        return;
    const double opacity = m_record->opacity;
    // Accepts two scales: a value above 1 is taken as 0 to 255 and divided, so 128 becomes about
    // 0.502, while 0.5 stays and 1 means opaque. apply writes the 0 to 1 form back to the record,
    // so a later command reads it unchanged.
    m_newOpacity = float(opacity > 1.0 ? opacity / 255.0 : opacity);
    if (IAnnot* annot = findAnnot())
        m_oldOpacity = annot->opacity();
}

void AnnotOpacityCommand::apply(float opacity, const QDateTime& date)
{
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    annot->setOpacity(opacity);
    annot->updateAppearance();
    stampDate(annot, date);
    m_record->opacity = opacity;
    // Stickers keep a second opacity, which has to follow or the two would differ.
    if (auto sticker = m_record.dynamicCast<ovd::StickerData>())
        sticker->drawOpacity = opacity;
    repaint();
    announce();
}

void AnnotOpacityCommand::onRedo()
{
    EngineLock locker;
    logCall("AnnotOpacityCommand::onRedo");
    apply(m_newOpacity, m_newDate);
}

void AnnotOpacityCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotOpacityCommand::onUndo");
    apply(m_oldOpacity, m_oldDate);
}

// ---- width -------------------------------------------------------------------------------------

AnnotWidthCommand::AnnotWidthCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true)
{
    EngineLock locker;
    if (!m_record)
        return;
    if (IAnnot* annot = findAnnot())
        m_oldWidth = int(annot->borderWidth());
    m_newWidth = int(ovd::annotWidth(*m_record));
}

void AnnotWidthCommand::apply(int width, const QDateTime& date)
{
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    annot->setBorderWidth(float(width));
    annot->updateAppearance();
    // The record is written on undo as well as redo; otherwise it would still show the undone
    // width.
    ovd::setAnnotWidth(*m_record, width);
    stampDate(annot, date);
    repaint();
    announce();
}

void AnnotWidthCommand::onRedo()
{
    EngineLock locker;
    logCall("AnnotWidthCommand::onRedo");
    apply(m_newWidth, m_newDate);
}

void AnnotWidthCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotWidthCommand::onUndo");
    apply(m_oldWidth, m_oldDate);
}

// ---- texts -------------------------------------------------------------------------------------

AnnotWordCommand::AnnotWordCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, quint8 flags,
                                   QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true), m_flags(flags)
{
    EngineLock locker;
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    // One command edits one text. The bits are tested in the order contents, author, subject, so
    // the first that is set wins, and apply tests them the same way.
    if (m_flags & 0x20) {
        m_oldText = QString::fromStdString(annot->contents());
        m_newText = m_record->contents;
    } else if (m_flags & 0x40) {
        const std::u16string author = annot->authorW();
        m_oldText = QString::fromUtf16(author.data(), qsizetype(author.size()));
        m_newText = m_record->author;
    } else if (m_flags & 0x80) {
        const std::u16string subject = annot->subjectW();
        m_oldText = QString::fromUtf16(subject.data(), qsizetype(subject.size()));
        m_newText = m_record->subject;
    }
}

int AnnotWordCommand::id() const
{
    // QUndoStack tries to merge neighbouring commands with the same id, but not those with -1, so
    // author and subject edits stay separate steps.
    return (m_flags & 0x20) ? kWordCommandId : -1;
}

// Folds the later edit into this one and keeps this one's old text and date: "a" to "ab" followed
// by "ab" to "abc" becomes one step, and its undo returns to "a". The records are compared by
// pointer, so edits made through two separate records of one note stay apart. This command's own
// flag needs no test, as QUndoStack calls this only when the ids match.
bool AnnotWordCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const AnnotWordCommand*>(other);
    if (!next || !(next->m_flags & 0x20) || next->m_record != m_record || next->m_pageHandle != m_pageHandle)
        return false;
    m_newText = next->m_newText;
    m_newDate = next->m_newDate;
    return true;
}

void AnnotWordCommand::apply(const QString& text, const QDateTime& date)
{
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    if (m_flags & 0x20) {
        annot->setContents(text.toUtf8().constData(), 0);
        m_record->contents = text;
        if (PageItem* item = pageItem()) {
            // The bubble is removed first in either case and comes back only for a text that isn't
            // empty, so clearing a note takes its bubble away.
            item->removeAnnotBubbleItem(m_record->handle);
            if (!text.isEmpty())
                item->addAnnotBubbleItem(m_record);
        }
    } else if (m_flags & 0x40) {
        annot->setAuthor(text.toUtf8().constData());
        m_record->author = text;
    } else if (m_flags & 0x80) {
        annot->setSubject(text.toUtf8().constData());
        m_record->subject = text;
    }
    stampDate(annot, date);
    announce();
}

void AnnotWordCommand::onRedo()
{
    EngineLock locker;
    logCall("AnnotWordCommand::onRedo");
    apply(m_newText, m_newDate);
}

void AnnotWordCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotWordCommand::onUndo");
    apply(m_oldText, m_oldDate);
}

// ---- move and resize ---------------------------------------------------------------------------

AnnotResizeCommand::AnnotResizeCommand(QSharedPointer<ovd::AnnotData> record, PageItem* pageItem, bool popup,
                                       QUndoCommand* parent)
    : AnnotCreateCommand(std::move(record), pageItem, parent, true), m_popup(popup)
{
    EngineLock locker;
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    IPage* page = m_record->page;
    PDSDK_FloatBox box;
    if (m_popup) {
        // A missing note window is made and attached here, so that apply has one to place. The
        // record gets a popup as well, since its position and size are read below as the new
        // geometry.
        IAnnot* note = annot->popup();
        if (!note && (note = page->annotManager()->create(16)))
            annot->setPopup(note);
        if (note && note->rect(box)) {
            const QRectF old = pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, m_pageRect);
            m_oldTopLeft = old.topLeft();
            m_oldSize = old.size();
        }
        if (!m_record->popup)
            m_record->popup = QSharedPointer<AnnotPopup>::create();
        m_newTopLeft = m_record->popup->position;
        m_newSize = m_record->popup->size;
        return;
    }
    // Old points are kept in the engine's PDF coordinates, which lets undo restore them without a
    // conversion.
    const int count = annot->pointCount();
    QList<PDSDK_FloatPoint> points(count);
    if (count > 0 && annot->points(points.data(), count)) {
        for (const PDSDK_FloatPoint& point : points)
            m_oldPoints.append({point.x, point.y});
    }
    if (annot->rect(box)) {
        const QRectF old = pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, m_pageRect);
        m_oldTopLeft = old.topLeft();
        m_oldSize = old.size();
    }
    // Just these kinds take a new place from the record's view rectangle, as two opposite corners.
    // For the others m_newPoints stays empty and redo moves nothing.
    if (m_record->kind >= 5 && m_record->kind <= 8) {
        const auto pdf = viewRectToPdf(page, m_record->rect, m_pageRect);
        m_newPoints = {{pdf[0], pdf[1]}, {pdf[2], pdf[3]}};
        m_newTopLeft = m_record->rect.topLeft();
        m_newSize = m_record->rect.size();
    }
}

void AnnotResizeCommand::apply(const QList<std::pair<float, float>>& points, const QPointF& topLeft,
                               const QSizeF& size, const QDateTime& date)
{
    IAnnot* annot = findAnnot();
    if (!annot)
        return;
    // A popup move uses topLeft and size and ignores points and date: the annotation itself stays
    // where it is and isn't restamped. Otherwise only points and date count.
    if (m_popup) {
        if (IAnnot* note = annot->popup()) {
            const auto pdf = viewRectToPdf(m_record->page, QRectF(topLeft, size), m_pageRect);
            note->setPopupRect(pdf[0], pdf[1], pdf[2], pdf[3]);
        }
        if (!m_record->popup)
            m_record->popup = QSharedPointer<AnnotPopup>::create();
        m_record->popup->size = size;
        m_record->popup->position = topLeft;
        if (m_controller && m_controller->signalCenter())
            emit m_controller->signalCenter()->ScrollBarValueChanged();
        return;
    }
    if (points.isEmpty())
        return;
    stampDate(annot, date);
    QList<PDSDK_FloatPoint> engine;
    for (const auto& [x, y] : points)
        engine.append({x, y});
    PDSDK_FloatBox before;
    // The first rectangle has to be read before setPoints, as the note window follows the shift of
    // the left and top edges. If left goes from 100 to 120 and top from 700 to 690, dx is 20 and
    // dy is -10; a resize that moves just the right or bottom edge gives 0 and 0 and leaves the
    // window alone.
    const bool hadRect = annot->rect(before);
    annot->setPoints(engine.constData(), int(engine.size()), 0);
    PDSDK_FloatBox after;
    if (hadRect && annot->rect(after))
        movePopupWith(annot, after.left - before.left, after.top - before.top);
    if (m_record->kind >= 5 && m_record->kind <= 8) {
        // Geometry in the record follows the current zoom of its page.
        PDSDK_FloatBox box;
        // Read back after setPoints, so the record holds what the engine made of the points. The
        // conversion uses the live page rectangle, not the one from construction.
        if (annot->rect(box))
            m_record->rect = pdfRectToView(m_record->page, {box.left, box.bottom, box.right, box.top}, pageRect());
        renewBubble();
    }
    repaint();
    announce();
}

// The note window of a moved annotation moves with it, held on the page.
void AnnotResizeCommand::movePopupWith(IAnnot* annot, float dx, float dy)
{
    IAnnot* note = annot->popup();
    PDSDK_FloatBox box;
    if (!note || (dx == 0 && dy == 0) || !note->rect(box))
        return;
    // The shift is in PDF units, so it is added before the change to view coordinates, in which
    // the limits of the page are applied.
    QRectF moved = pdfRectToView(m_record->page, {box.left + dx, box.bottom + dy, box.right + dx, box.top + dy},
                                 m_pageRect);
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // doesn't allow. On a page from 0 to 600, a window 200 wide at 450 is held at 400; for one 700
    // wide the limit would be -100, and max makes it 0, so it sits at the left edge.
    moved.moveLeft(std::clamp(moved.left(), m_pageRect.left(), std::max(m_pageRect.left(), m_pageRect.right() - moved.width())));
    moved.moveTop(std::clamp(moved.top(), m_pageRect.top(), std::max(m_pageRect.top(), m_pageRect.bottom() - moved.height())));
    const auto pdf = viewRectToPdf(m_record->page, moved, m_pageRect);
    note->setPopupRect(pdf[0], pdf[1], pdf[2], pdf[3]);
    if (m_record->popup)
        m_record->popup->position = moved.topLeft();
}

void AnnotResizeCommand::onRedo()
{
    EngineLock locker;
    qDebug() << "AnnotResizeCommand" << (m_record ? m_record->kind : 0);
    apply(m_newPoints, m_newTopLeft, m_newSize, m_newDate);
}

void AnnotResizeCommand::onUndo()
{
    EngineLock locker;
    logCall("AnnotResizeCommand::onUndo");
    apply(m_oldPoints, m_oldTopLeft, m_oldSize, m_oldDate);
}

// ---- group -------------------------------------------------------------------------------------

AnnotGroupCommand::AnnotGroupCommand(QUndoCommand* parent) : UndoCommand(true, parent) {}

// The group owns its children. They must not also have it as their QUndoCommand parent, or be
// pushed on a stack by themselves, since then they would be deleted twice.
AnnotGroupCommand::~AnnotGroupCommand()
{
    qDeleteAll(m_children);
}

// Ownership passes to the group, and null is ignored. Adding doesn't run the child; that happens
// in the group's onRedo.
void AnnotGroupCommand::addCommand(UndoCommand* child)
{
    if (child)
        m_children.append(child);
}

void AnnotGroupCommand::onRedo()
{
    // Held across all children, so that no other holder of the lock gets in halfway through a
    // group. The annotation commands take it again in their own onRedo and onUndo, so it must
    // allow nesting within one thread.
    EngineLock locker;
    qInfo() << "AnnotGroupCommand::onRedo";
    for (UndoCommand* child : std::as_const(m_children))
        child->redo();
}

void AnnotGroupCommand::onUndo()
{
    EngineLock locker;
    qInfo() << "AnnotGroupCommand::onUndo";
    for (UndoCommand* child : std::as_const(m_children))
        child->undo();
}
