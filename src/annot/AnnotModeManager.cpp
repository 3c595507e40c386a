/*
 * Runs a document's comment mode: it turns the chosen tool into an annotation record, places that
 * record, and serves the menu, float bar, notes and properties dialog of the selected annotation.
 * Choosing a tool builds a default record in m_armed; placing it hands that record to a page item
 * and arms a fresh one, so the tool stays ready. Kinds run through the code as numbers: 1 to 4 are
 * text markups that need selected text, 5 is a text box and 6 a sticker. Later changes to
 * m_selected travel as commands to the document's undo stack, with creating, pasting and deleting
 * first passing the comment permission.
 */
#include "annot/AnnotModeManager.h"

#include "annot/AnnotBars.h"
#include "annot/AnnotCommands.h"
#include "annot/AnnotItems.h"
#include "annot/AnnotNoteWidget.h"
#include "annot/AnnotPropertiesWidget.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "view/DocumentView.h"
#include "view/DocumentViewCaret.h"
#include "view/PageItem.h"
#include "widgets/Compositor.h"
#include "widgets/DialogMgr.h"
#include "widgets/MenuStyle.h"

#include "ravelith/IPage.h"

#include <QAction>
#include <QApplication>
#include <QTextEdit>
#include <QClipboard>
#include <QCursor>
#include <QGraphicsObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QUndoStack>

namespace {

// Indexed directly by annotation kind, so kind 2 gives "Underline" and slot 0 is not used. Kinds 5
// and 6 lie past the end: check for 1 to 4 before indexing.
const char* const kKindWords[] = {"", "Highlight", "Underline", "Strikethrough", "Tilde"};

// Returns a pointer into the caller's own prefs, so the result is valid only as long as that
// object lives, and writing through it changes that copy, not the stored preferences. Null means
// the kind has no defaults, which callers use as their test for an unknown kind.
CommentKindParam* kindParam(PreferParam& prefs, int kind)
{
    switch (kind) {
    case 1:
        return &prefs.Highlight;
    case 2:
        return &prefs.UnderLine;
    case 3:
        return &prefs.strikethrough;
    case 4:
        return &prefs.Tilde;
    case 5:
        return &prefs.TextBox;
    case 6:
        return &prefs.sticker;
    default:
        return nullptr;
    }
}

// Falls back to a default-constructed PreferParam when no configuration exists, so callers need no
// null check of their own.
PreferParam preferences()
{
    appConfig* config = PDFClientConfig::instance()->preferences;
    return config ? config->preferParam() : PreferParam();
}

} // namespace

// The map gives each markup kind a starting colour. createDefaultAnnotData reads it only for a
// kind whose preferences hold no valid colour, and onAnnotColorChange overwrites its entries.
AnnotModeManager::AnnotModeManager(DocBusinessController* controller, QObject* parent)
    : ReadModeManager(controller, parent), m_markupColors(QSharedPointer<QMap<int, QColor>>::create(QMap<int, QColor>{
                                               {1, QColor(240, 150, 40)},
                                               {2, QColor(240, 150, 40)},
                                               {3, QColor(240, 150, 40)},
                                               {4, QColor(240, 150, 40)},
                                           }))
{
    // A deletion can be announced while the annotation's note is still open; onAnnotDeleteFinished
    // then closes that note.
    if (controller && controller->signalCenter())
        connect(controller->signalCenter().data(), &SignalCenter::commentDelete, this,
                &AnnotModeManager::onAnnotDeleteFinished);
    buildMenu();
}

// The menu is created without a parent, so nothing else frees it. deleteLater leaves the deletion
// to the event loop, so a menu or bar that is still handling an event is not destroyed under it.
AnnotModeManager::~AnnotModeManager()
{
    if (m_menu)
        m_menu->deleteLater();
    if (m_floatBar)
        m_floatBar->deleteLater();
}

// Fills m_actions in display order, separators included. showContextMenu picks Cut and Paste by
// position (Delete 0, Copy 1, Cut 2, Paste 3), so an entry added or moved before them must be
// matched there.
void AnnotModeManager::buildMenu()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("m_annotMenu"));
    m_menu->setStyle(new MenuStyle(m_menu));
    m_menu->setWindowFlags(m_menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Compositor::setTranslucentBackground(m_menu);
    // Using this as the connection's context object drops the handlers when the manager is
    // destroyed, even if the menu outlives it until the event loop runs.
    auto add = [this](const char* text, auto handler) {
        QAction* action = m_menu->addAction(QString::fromLatin1(text));
        connect(action, &QAction::triggered, this, handler);
        m_actions.append(action);
        return action;
    };
    add("Delete", [this] {
        GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("Delete"),
                                        QStringLiteral("FromRightClick"));
        onAnnotDelete();
    });
    add("Copy", [this] { onAnnotCopy(); });
    add("Cut", [this] { onAnnotCut(); });
    add("Paste", [this] { onAnnotPaste(); });
    m_actions.append(m_menu->addSeparator());
    add("Open Pop-up note", [this] { onAnnotOpenPopup(); });
    add("Close Pop-up note", [this] { closeSelectedPopup(); });
    add("Reset Pop-up note Location", [this] { resetPopupLocation(); });
    add("Open all Pop-ups", [this] { onAnnotOpenAllPopup(); });
    add("Close all Pop-ups", [this] { closeAllPopups(); });
    m_actions.append(m_menu->addSeparator());
    add("Properties", [this] { onProperitiesChanged(); });
    add("Set Current Properties as Default", [this] { setDefaultsFromSelected(); });
    // The float bar and the menu both open at the pointer, so the bar gives way when the menu
    // appears.
    connect(m_menu, &QMenu::aboutToShow, this, &AnnotModeManager::hideFloatBar);
}

// ---- mode --------------------------------------------------------------------------------------

void AnnotModeManager::setOperateType(int operateType)
{
    // The operate type doubles as the annotation kind. A type without a kind, such as 0, leaves
    // m_armed empty and so disarms the tool.
    PDFModeBase::setOperateType(operateType);
    createDefaultAnnotData(operateType);
}

void AnnotModeManager::enterMode()
{
    m_active = true;
}

void AnnotModeManager::leaveMode()
{
    if (const auto view = documentView())
        view->viewport()->setCursor(Qt::ArrowCursor);
    m_active = false;
    hideFloatBar();
}

// Notifications need no handling in this mode, so the message is left untouched.
void AnnotModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}

// Builds a record from the stored preferences and leaves it in m_armed, the same object it
// returns. The old armed record is released first, so a caller that wants to place it must take
// its own pointer before calling. An unknown kind returns null and leaves nothing armed.
// Preference values that are unset, meaning an invalid colour or an opacity of 0, keep the
// record's own defaults.
QSharedPointer<ovd::AnnotData> AnnotModeManager::createDefaultAnnotData(int kind)
{
    m_armed.reset();
    PreferParam prefs = preferences();
    const CommentKindParam* param = kindParam(prefs, kind);
    if (!param)
        return {};
    QSharedPointer<ovd::AnnotData> record;
    // kindParam has already turned away everything outside 1 to 6, so this branch sees 1 to 4 and
    // the last one only 6.
    if (kind <= 4) {
        auto chars = QSharedPointer<ovd::AnnotCharsData>::create();
        chars->kind = kind;
        if (param->Color.isValid())
            chars->color = param->Color;
        if (param->Opacity > 0)
            chars->opacity = param->Opacity;
        // A highlight keeps the record's own line width; the other three markups take the stored
        // thickness.
        if (kind != 1)
            chars->lineWidth = param->Thickness;
        record = chars;
    } else if (kind == 5) {
        auto box = QSharedPointer<ovd::TextBoxData>::create();
        if (param->Color.isValid())
            box->color = param->Color;
        if (param->Opacity > 0)
            box->opacity = param->Opacity;
        if (param->Thickness > 0)
            box->borderWidth = param->Thickness;
        record = box;
    } else {
        auto sticker = QSharedPointer<ovd::StickerData>::create();
        if (param->Opacity > 0)
            sticker->drawOpacity = param->Opacity;
        record = sticker;
    }
    // The markup colour chosen on the bars wins over the stored one until it is stored too.
    if (kind <= 4 && m_markupColors && m_markupColors->contains(kind) && !param->Color.isValid())
        record->color = m_markupColors->value(kind);
    record->subject = param->Subject;
    record->author = prefs.Author;
    m_armed = record;
    return record;
}

// Ignores null and records without a handle, so this call cannot clear the selection.
// onAnnotDelete does that by resetting m_selected directly. Notes are looked up by handle, which
// is why a selected record needs one.
void AnnotModeManager::setSelectedAnnotData(const QSharedPointer<ovd::AnnotData>& record)
{
    if (record && record->handle)
        m_selected = record;
}

void AnnotModeManager::setSelectedAnnotItem(QGraphicsObject* item)
{
    m_selectedItem = item;
}

bool AnnotModeManager::isSelectedItemVisible() const
{
    return m_selectedItem && m_selectedItem->isVisible();
}

void AnnotModeManager::hideSelectedItem()
{
    if (m_selectedItem)
        m_selectedItem->hide();
}

// ---- bars and menu -----------------------------------------------------------------------------

void AnnotModeManager::showAnnotFloatBar()
{
    const auto view = documentView();
    // Created on first use and then kept; each call only moves it to the pointer and gives it the
    // current selection before showing it.
    if (!m_floatBar && m_controller)
        m_floatBar = new AnnotFloatBar(m_controller, this, view.data());
    if (!m_floatBar)
        return;
    m_floatBar->move(QCursor::pos());
    m_floatBar->setAnnotData(m_selected);
    m_floatBar->show();
}

void AnnotModeManager::hideFloatBar()
{
    if (m_floatBar && m_floatBar->isVisible())
        m_floatBar->hide();
}

bool AnnotModeManager::isFloatBarVisible() const
{
    return m_floatBar && m_floatBar->isVisible();
}

bool AnnotModeManager::isContextMenuVisible() const
{
    return m_menu && m_menu->isVisible();
}

// Text boxes (kind 5) get no menu from here. For the markups Cut and Paste are hidden, while Copy
// stays because it copies the marked text.
void AnnotModeManager::showContextMenu(int kind)
{
    if (!m_menu || kind == 5)
        return;
    // The same menu is reused for every kind, so entries hidden for a markup last time must be
    // shown again before the next choice is made.
    for (QAction* action : std::as_const(m_actions))
        action->setVisible(true);
    if (kind >= 1 && kind <= 4) {
        m_actions.at(2)->setVisible(false); // Cut
        m_actions.at(3)->setVisible(false); // Paste
    }
    m_menu->popup(QCursor::pos());
}

// ---- pointer -----------------------------------------------------------------------------------

bool AnnotModeManager::pageMousePressEvent(PageItem* page, QMouseEvent* event)
{
    trackPointer(event->position());
    return ReadModeManager::pageMousePressEvent(page, event);
}

bool AnnotModeManager::pageMouseMoveEvent(PageItem* page, QMouseEvent* event)
{
    return ReadModeManager::pageMouseMoveEvent(page, event);
}

// Ends a press and, if a tool is armed, places its record. createHoveredAnnotItem goes first, and
// when it takes the release nothing else is placed. A return of false means no current page was
// set.
bool AnnotModeManager::pageMouseReleaseEvent(PageItem* page, QMouseEvent* event)
{
    finishPress(event);
    resetPressState();
    const bool skip = page && page->skipAnnotSelect();
    if (createHoveredAnnotItem(skip, armedAnnotType())) {
        if (page)
            page->setSkipAnnotSelect(false);
        return true;
    }
    if (m_currentPage == -1)
        return false;
    const int kind = armedAnnotType();
    if (m_armed && kind != 0) {
        const auto view = documentView();
        // A markup belongs to the page that holds the selection, which need not be the page where
        // the button was released. Boxes and stickers go to the page under the pointer, or to the
        // current page if none was passed.
        PageItem* target = kind <= 4 || !page ? pageItemAt(m_currentPage) : page;
        if (target && view) {
            QSharedPointer<ovd::AnnotData> record = m_armed;
            record->pageIndex = target->pageIndex();
            record->page = m_controller->enginePage(record->pageIndex);
            // Goes from viewport to scene to page-item coordinates, the system of the record's
            // rectangle. moveTopLeft shifts the rectangle and keeps its default size.
            const QPointF at = target->mapFromScene(view->mapToScene(event->position().toPoint()));
            record->rect.moveTopLeft(at);
            // Arms a new record before this one is placed, so the next click does not alter the
            // annotation just made. The preferences hold no picture, so a sticker's image file is
            // carried over by hand.
            createDefaultAnnotData(kind);
            if (kind == 6 && m_armed)
                m_armed.staticCast<ovd::StickerData>()->imageFile = record.staticCast<ovd::StickerData>()->imageFile;
            // Markups need text under them: a click without a selection places nothing.
            if (kind > 4 || !m_selection.isEmpty())
                target->createAnnotItem(record);
        }
    }
    if (page)
        page->setSkipAnnotSelect(false);
    return true;
}

// Release over an item instead of bare page. Only markups (1 to 4) with selected text are placed
// here; false is returned for boxes and stickers. As in pageMouseReleaseEvent, the armed record is
// taken and replaced before it is handed to the page.
bool AnnotModeManager::itemMouseReleaseEvent(QGraphicsItem* item, bool, PageItem*, QMouseEvent* event)
{
    if (createHoveredAnnotItem(false, armedAnnotType()))
        return true;
    Q_UNUSED(item)
    const int kind = armedAnnotType();
    if (m_currentPage == -1 || !m_armed || kind == 0 || kind > 4 || m_selection.isEmpty())
        return false;
    PageItem* target = pageItemAt(m_currentPage);
    if (!target)
        return false;
    QSharedPointer<ovd::AnnotData> record = m_armed;
    record->pageIndex = target->pageIndex();
    record->page = m_controller->enginePage(record->pageIndex);
    createDefaultAnnotData(kind);
    target->createAnnotItem(record);
    Q_UNUSED(event)
    return true;
}

// ---- from the reading mode and the bars --------------------------------------------------------

void AnnotModeManager::setNewAnnotFromRead(int kind, bool isSetMode)
{
    if (!m_controller)
        return;
    m_controller->modes().checkModePermission(ModeType::Comment, this, [this, kind, isSetMode](bool allowed) {
        if (allowed)
            newAnnotFromRead(kind, isSetMode);
        else if (m_controller)
            m_controller->modes().resetMode();
    });
}

void AnnotModeManager::newAnnotFromRead(int kind, bool isSetMode)
{
    auto read = m_controller->modes().modeManager(ModeType::Read).dynamicCast<ReadModeManager>();
    // With text selected in the reading mode, the markup is made from that selection at once,
    // which is why the reading manager is passed to createAnnotItem. The comment mode is then
    // entered only if isSetMode is true. Without a selection there is nothing to mark, so the mode
    // is switched with the tool in either case.
    if (read && !read->selectedCharRects().isEmpty()) {
        createDefaultAnnotData(kind);
        const int page = read->currentPageIndex();
        if (m_armed) {
            QSharedPointer<ovd::AnnotData> record = m_armed;
            record->pageIndex = page;
            record->page = m_controller->enginePage(page);
            createDefaultAnnotData(kind);
            if (PageItem* item = pageItemAt(page))
                item->createAnnotItem(record, read.data());
        }
        if (isSetMode)
            m_controller->modes().switchMode(ModeType::Comment, kind);
        return;
    }
    m_controller->modes().switchMode(ModeType::Comment, kind);
}

void AnnotModeManager::armSticker(QString imageFile)
{
    if (!m_controller)
        return;
    m_controller->modes().checkModePermission(ModeType::Comment, this, [this, imageFile](bool allowed) {
        if (allowed)
            armStickerNow(imageFile);
        else if (m_controller)
            m_controller->modes().resetMode();
    });
}

void AnnotModeManager::armStickerNow(const QString& imageFile)
{
    // Switch first, then set the picture: setOperateType replaces m_armed, so a path set earlier
    // would be lost with the old record. The cast gives null if no sticker is armed, and the path
    // is then dropped.
    m_controller->modes().switchMode(ModeType::Comment, 6);
    if (auto sticker = m_armed.dynamicCast<ovd::StickerData>())
        sticker->imageFile = imageFile;
}

void AnnotModeManager::onAnnotColorChange(int type, QColor color)
{
    if (m_markupColors)
        m_markupColors->insert(type, color);
}

// ---- keyboard and clipboard --------------------------------------------------------------------

bool AnnotModeManager::placeArmedByKeys()
{
    const int kind = armedAnnotType();
    const auto view = documentView();
    if ((kind != 5 && kind != 6) || !view || !m_controller)
        return false;
    int page = view->currentPage();
    QPointF at;
    int anchor = 0, caret = 0, selectedPage = -1;
    if (const QLineF line = view->caret()->caretLine(); !line.isNull() && view->pageItemAt(view->caret()->page())) {
        page = view->caret()->page();
        at = view->pageItemAt(page)->mapFromScene(line.p1());
    } else if (selectedRange(selectedPage, anchor, caret) && !m_selection.value(selectedPage).isEmpty()) {
        page = selectedPage;
        at = m_selection.value(selectedPage).first().topLeft();
    } else if (PageItem* item = view->pageItemAt(page)) {
        // Intersects the view with the page, so the point lies on the page even when it is partly
        // scrolled out. For a page of 600 x 800 with the view covering y 300 to 1000 over its full
        // width, the overlap is y 300 to 800 and the point is (300, 550).
        at = (item->mapFromScene(view->visibleSceneRect()).boundingRect() & item->boundingRect()).center();
    }
    PageItem* target = view->pageItemAt(page);
    if (!target)
        return false;
    QSharedPointer<ovd::AnnotData> record = m_armed;
    record->pageIndex = page;
    record->page = m_controller->enginePage(page);
    record->rect.moveTopLeft(at);
    // As with a click, the tool is armed again before the record is placed, and a sticker's
    // picture is passed on to the new armed record.
    createDefaultAnnotData(kind);
    if (kind == 6 && m_armed)
        m_armed.staticCast<ovd::StickerData>()->imageFile = record.staticCast<ovd::StickerData>()->imageFile;
    target->createAnnotItem(record);
    // Its words are typed in its note, which has the keys.
    if (kind == 6 && m_selected && m_selected->handle) {
        target->openNotePopup(m_selected);
        if (AnnotNoteWidget* note = target->noteWidgets().value(m_selected->handle)) {
            note->window()->activateWindow();
            note->textEdit()->setFocus(Qt::OtherFocusReason);
        }
    }
    return true;
}

void AnnotModeManager::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier; masking it lets that key count as a plain
    // Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
        placeArmedByKeys()) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // With an annotation selected and no text selected, Copy keeps a clone for pasting.
        // Otherwise the key goes to the reading mode, so selected text wins over a selected
        // annotation.
        if (m_selected && m_selection.isEmpty())
            m_clipboard = m_selected->clone();
        else
            ReadModeManager::keyPressEvent(event);
    } else if (event->matches(QKeySequence::Cut)) {
        onAnnotCopy();
        onAnnotDelete();
    } else if (event->matches(QKeySequence::Paste)) {
        if (m_clipboard)
            onAnnotPaste();
    }
}

// Callers pass themselves as the retry, so whatever they do before this check would be done again
// when the retry runs. Without a controller the answer is no.
bool AnnotModeManager::commentAllowed(std::function<void()> retry)
{
    return m_controller &&
           m_controller->permissions().permissionGranted(PermissionOperation::Comment, this, std::move(retry));
}

// Boxes and stickers are cloned into m_clipboard, so later edits of the original do not reach the
// copy. Markups instead put their text on the system clipboard and need the text-copy permission,
// not the comment one; m_clipboard then keeps what it had, and an empty text leaves the system
// clipboard alone.
void AnnotModeManager::onAnnotCopy()
{
    if (!m_selected || !m_controller)
        return;
    const int kind = m_selected->kind;
    if (kind == 5 || kind == 6) {
        if (commentAllowed([this] { onAnnotCopy(); }))
            m_clipboard = m_selected->clone();
    } else if (kind >= 1 && kind <= 4) {
        if (!m_controller->permissions().permissionGranted(PermissionOperation::CopyText, this,
                                                           [this] { onAnnotCopy(); }))
            return;
        auto chars = m_selected.staticCast<ovd::AnnotCharsData>();
        m_controller->text().loadTextPage(chars->pageIndex);
        const QString text = selectedText(chars->pageIndex, chars->charRects);
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    }
}

void AnnotModeManager::onAnnotCut()
{
    onAnnotCopy();
    onAnnotDelete();
}

void AnnotModeManager::onAnnotDelete()
{
    if (!m_selected)
        return;
    // deleteAnnot's retry captures its own pointer to the record, so it still has it after
    // m_selected is reset here.
    deleteAnnot(m_selected);
    m_selected.reset();
}

void AnnotModeManager::onAnnotPaste()
{
    if (!m_clipboard)
        return;
    // Shifts the kept record itself, so repeated pastes step away from each other: the first lands
    // at (15, 15) from the original, the second at (30, 30). pasteAnnot clones it, so pasted
    // annotations do not move with it.
    m_clipboard->rect.translate(15, 15);
    pasteAnnot(m_clipboard);
}

void AnnotModeManager::onAnnotDeleteFinished(QSharedPointer<ovd::AnnotData> annotData)
{
    if (!annotData)
        return;
    PageItem* item = pageItemOf(annotData);
    if (AnnotNoteWidget* note = item ? item->noteWidgets().value(annotData->handle) : nullptr)
        note->closeNote();
}

// ---- undo pushes -------------------------------------------------------------------------------

PageItem* AnnotModeManager::pageItemOf(const QSharedPointer<ovd::AnnotData>& record) const
{
    return record ? pageItemAt(record->pageIndex) : nullptr;
}

// Takes ownership of the command. QUndoStack::push runs its redo at once, so the change happens
// here and not later; without a stack the command is deleted and never run.
void AnnotModeManager::pushCommand(QUndoCommand* command)
{
    if (m_controller && m_controller->undoStack())
        m_controller->undoStack()->push(command);
    else
        delete command;
}

void AnnotModeManager::pushCreateCommand(const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record || !commentAllowed([this, record] { pushCreateCommand(record); }))
        return;
    pushCommand(new AnnotCreateCommand(record, pageItemOf(record), nullptr, false, true, false));
}

void AnnotModeManager::pasteAnnot(const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record || !commentAllowed([this, record] { pasteAnnot(record); }))
        return;
    // Works on a clone, so the clipboard record stays free for further pastes, and ties that clone
    // to the engine document open in this controller.
    const QSharedPointer<ovd::AnnotData> copy = record->clone();
    if (m_controller->document())
        copy->document = m_controller->document()->engineDocument();
    pushCommand(new AnnotCreateCommand(copy, pageItemOf(copy), nullptr, false, false, true));
}

void AnnotModeManager::deleteAnnot(const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record || !commentAllowed([this, record] { deleteAnnot(record); }))
        return;
    pushCommand(new AnnotDeleteCommand(record, pageItemOf(record)));
}

void AnnotModeManager::pushColorCommand(const QSharedPointer<ovd::AnnotData>& record, int which)
{
    if (record)
        pushCommand(new AnnotColorCommand(record, pageItemOf(record), which != 0));
}

void AnnotModeManager::pushResizeCommand(const QSharedPointer<ovd::AnnotData>& record, int popup)
{
    if (record)
        pushCommand(new AnnotResizeCommand(record, pageItemOf(record), popup != 0));
}

// Only the low byte names the field: 0x140 becomes 0x40, while 0x100 becomes 0 and pushes nothing.
void AnnotModeManager::pushAnnotWordCommand(const QSharedPointer<ovd::AnnotData>& record, int fieldFlag)
{
    if (!record || (fieldFlag & 0xFF) == 0)
        return;
    pushCommand(new AnnotWordCommand(record, pageItemOf(record), quint8(fieldFlag & 0xFF)));
}

// Bundles the changes into one group so that a single undo takes back everything from one visit to
// the dialog. Each bit adds its own command: 0x45 gives a colour, an opacity and a word command,
// in that order. The engine lock is held until the push returns, so the group's redo runs under
// it.
void AnnotModeManager::pushPropertiesCommand(const QSharedPointer<ovd::AnnotData>& record, int changeFlags)
{
    if (!record)
        return;
    PageItem* item = pageItemOf(record);
    EngineLock locker;
    auto* group = new AnnotGroupCommand;
    if (changeFlags & 0x1)
        group->addCommand(new AnnotColorCommand(record, item, true));
    if (changeFlags & 0x2)
        group->addCommand(new AnnotColorCommand(record, item, false));
    if (changeFlags & 0x4)
        group->addCommand(new AnnotOpacityCommand(record, item));
    if (changeFlags & 0x8)
        group->addCommand(new AnnotWidthCommand(record, item));
    if (changeFlags & 0x40)
        group->addCommand(new AnnotWordCommand(record, item, 0x40));
    if (changeFlags & 0x80)
        group->addCommand(new AnnotWordCommand(record, item, 0x80));
    pushCommand(group);
}

// ---- pop-up notes ------------------------------------------------------------------------------

void AnnotModeManager::onAnnotOpenPopup()
{
    GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("PopUpComment"),
                                    QStringLiteral("FromRightClick"));
    if (PageItem* item = pageItemOf(m_selected))
        item->openNotePopup(m_selected);
}

void AnnotModeManager::closeSelectedPopup()
{
    PageItem* item = pageItemOf(m_selected);
    if (AnnotNoteWidget* note = item ? item->noteWidgets().value(m_selected->handle) : nullptr)
        note->closeNote();
}

void AnnotModeManager::resetPopupLocation()
{
    if (!m_selected)
        return;
    // The record already holds (0, 0) when the resize command is built and run. An open note is
    // moved separately afterwards, since a closed one has no widget to move.
    if (m_selected->popup)
        m_selected->popup->position = QPointF(0, 0);
    pushResizeCommand(m_selected, 1);
    PageItem* item = pageItemOf(m_selected);
    if (AnnotNoteWidget* note = item ? item->noteWidgets().value(m_selected->handle) : nullptr)
        note->resetPosition();
}

// Opens a note for each annotation with a record on the page of the selected one, so without a
// selection it does nothing.
void AnnotModeManager::onAnnotOpenAllPopup()
{
    PageItem* item = pageItemOf(m_selected);
    if (!item || !m_controller)
        return;
    QList<QSharedPointer<ovd::AnnotData>> records;
    {
        // The inner scope ends the lock before any note is opened: the engine is read in one go
        // into records, and the widgets are then built from those without holding it.
        EngineLock locker;
        IPage* page = m_controller->enginePage(item->pageIndex());
        IAnnotManager* annots = page ? page->annotManager() : nullptr;
        if (!annots)
            return;
        for (IAnnot* annot : annots->annots()) {
            // Pop-ups, links and widgets have no record: they are skipped, not dereferenced.
            const auto record = annotDataFromEngine(annot->handle(), page, item->boundingRect(), item->pageIndex());
            if (record)
                records.append(record);
        }
    }
    for (const auto& record : std::as_const(records))
        item->openNotePopup(record);
}

void AnnotModeManager::closeAllPopups()
{
    PageItem* item = pageItemOf(m_selected);
    if (!item)
        return;
    for (AnnotNoteWidget* note : item->noteWidgets())
        note->closeNote();
}

// ---- properties --------------------------------------------------------------------------------

void AnnotModeManager::onProperitiesChanged()
{
    if (!m_selected || !commentAllowed([this] { onProperitiesChanged(); }))
        return;
    // The dialog is built once and reused, so setAnnotData must load the current selection each
    // time it opens.
    if (!m_properties)
        m_properties = QSharedPointer<AnnotPropertiesWidget>::create();
    // The dialog edits a copy: only Apply reaches the shared record.
    m_properties->setAnnotData(m_selected);
    const int answer = DialogMgr::exec(m_properties, 0x900);
    if (answer == 0x800) {
        m_properties->saveDefaults();
        const int flags = m_properties->changeFlags();
        const auto edited = m_properties->annotData();
        const int kind = m_selected->kind;
        if ((flags & 0x1) && kind >= 1 && kind <= 4)
            GaDealer::instance()->sendEventList(QStringLiteral("Comment"), QString::fromLatin1(kKindWords[kind]),
                                                {QStringLiteral("Fromproperties"), edited->color.name()});
        // The edited values go into the shared record before the commands for the changed flags
        // are built from it.
        m_properties->applyTo(m_selected);
        pushPropertiesCommand(m_selected, flags);
    }
    // Runs for every answer, so flags from a cancelled visit do not leak into the next one.
    m_properties->clearChangeFlags();
}

// The opposite way to createDefaultAnnotData: the selected annotation's look becomes the default
// for its kind. A sticker leaves the stored colour as it was, and thickness is stored only for
// kinds 2 to 5.
void AnnotModeManager::setDefaultsFromSelected()
{
    if (!m_selected)
        return;
    appConfig* config = PDFClientConfig::instance()->preferences;
    if (!config)
        return;
    PreferParam prefs = config->preferParam();
    if (CommentKindParam* param = kindParam(prefs, m_selected->kind)) {
        param->Subject = m_selected->subject;
        param->Opacity = m_selected->opacity;
        if (m_selected->kind != 6)
            param->Color = m_selected->color;
        if (m_selected->kind >= 2 && m_selected->kind <= 5)
            param->Thickness = ovd::annotWidth(*m_selected);
    }
    // The author is shared by all kinds, so it sits outside the per-kind block. The edits so far
    // touch a local copy; setPreferParam is what stores them.
    prefs.Author = m_selected->author;
    config->setPreferParam(prefs);
}
