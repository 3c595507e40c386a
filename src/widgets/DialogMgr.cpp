/*
 * Wraps a content widget in a frame, shows it and carries the user's choice back. exec() waits in
 * the content's own event loop, ask() hands one id to a callback, and show() puts the frame up
 * without waiting. Frame signals arrive in SlotClose() and SlotDialogbtn(), which end a running
 * loop or else pass the id on to the frame. Frames are filed by dialog id in one shared table of
 * guarded pointers, where the entry of a destroyed frame stays and reads as null.
 */
#include "widgets/DialogMgr.h"

#include "app/DialogAnchor.h"
#include "app/KeyboardReturn.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogPlacement.h"
#include "widgets/TextDialogWidget.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <memory>

DialogMgr* DialogMgr::instance()
{
    // Built once, on first use, even if two threads ask together. An object can be moved only from
    // the thread it lives in, so the move happens here, in the creating thread.
    static DialogMgr* manager = [] {
        auto* created = new DialogMgr();
        // Its slots and queued answers show and close windows: they must run on the GUI thread,
        // also when a worker asked for the manager first.
        if (QCoreApplication* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return manager;
}

// Takes effect for frames put up from now on; a press that scheduleAnswer() has already queued is
// still delivered.
void DialogMgr::setAnswerer(Answerer answerer)
{
    instance()->m_answerer = std::move(answerer);
}

void DialogMgr::setAnchor(Anchor anchor)
{
    DialogAnchor::set(std::move(anchor));
}

QWidget* DialogMgr::anchorWindow()
{
    return DialogAnchor::window();
}

bool DialogMgr::hasShownDialog()
{
    // Destroyed frames remain in the table as null pointers, so the pointer is tested before the
    // visibility.
    for (const QPointer<BaseDialog>& frame : std::as_const(instance()->m_dialogs))
        if (frame && frame->isVisible())
            return true;
    return false;
}

BaseDialog* DialogMgr::frameOf(const QString& dialogId)
{
    return instance()->m_dialogs.value(dialogId);
}

// Builds, files and places the frame but leaves it hidden, so that exec() and ask() can still set
// its modality before showing it.
BaseDialog* DialogMgr::createFrame(const QSharedPointer<AbsDialogWidget>& content, int flags,
                                   const QStringList& custom)
{
    // A parentless frame can end up behind the window it blocks, which then ignores every click.
    auto* frame = new BaseDialog(DialogAnchor::window());
    frame->setContent(content);
    // A frame that goes with its window must not leave the caller's loop waiting; a frame closed
    // earlier that goes only now leaves alone the run of a later frame showing the same content.
    connect(frame, &QObject::destroyed, this, [this, frame, weak = content.toWeakRef()] {
        const auto alive = weak.toStrongRef();
        if (!alive || !alive->eventLoop().isRunning())
            return;
        const QPointer<BaseDialog> current = m_dialogs.value(alive->dialogId());
        if (!current || current.data() == frame)
            alive->eventLoop().exit(BtnClose);
    });
    frame->setBottomWidget(content->bottomWidget());
    // A negative height means the content has no wish, and the frame keeps its own.
    const int barHeight = content->bottomBarHeight();
    if (barHeight >= 0)
        frame->setBottomBarHeight(barHeight);
    connect(frame, &BaseDialog::SigDialogClose, this, &DialogMgr::SlotClose);
    connect(frame, &BaseDialog::SigDialogBtn, this, &DialogMgr::SlotDialogbtn);
    // Replaces an earlier entry with the same id, so close() and frameOf() then reach the newest
    // frame.
    m_dialogs.insert(content->dialogId(), frame);
    frame->setButtons(flags, custom);
    // Comes after the content and buttons are in, because the placement settles the frame's size
    // before centring it.
    DialogPlacement::place(frame);
    return frame;
}

// Asks the hook at once but queues the press, since exec() calls this before its loop has started.
void DialogMgr::scheduleAnswer(BaseDialog* frame)
{
    if (!m_answerer)
        return;
    // For example, -1 leaves the dialog to the user, 0 presses the first custom button, and 0x100
    // is sent below as a close signal instead of a button.
    const int id = m_answerer(frame->content().data());
    if (id < 0)
        return;
    QPointer<BaseDialog> guard(frame);
    // Queued, so the answer lands once the dialog's loop (or the caller's) is running.
    QTimer::singleShot(0, this, [guard, id] {
        if (!guard)
            return;
        if (id == BtnClose)
            emit guard->SigDialogClose();
        else
            emit guard->SigDialogBtn(id);
    });
}

// Blocks its caller while other events go on being handled. Pressing Ok makes SlotDialogbtn() exit
// the loop with 0x200, and that is the value returned here.
int DialogMgr::exec(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom)
{
    if (!content) {
        qWarning("DialogExec Error, pWidget is NULL!");
        return NoResult;
    }
    // Has to be a named local: it then lives until the loop below has returned, whereas a
    // temporary would be destroyed on this line.
    const KeyboardReturn keyboard;
    DialogMgr* self = instance();
    BaseDialog* frame = self->createFrame(content, flags, custom);
    // Set before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    frame->setWindowModality(Qt::ApplicationModal);
    frame->show();
    self->scheduleAnswer(frame);
    return content->eventLoop().exec();
}

void DialogMgr::show(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom)
{
    if (!content) {
        qWarning("DialogShow Error, pWidget is NULL!");
        return;
    }
    DialogMgr* self = instance();
    // For a content already on screen, the flags and custom buttons passed in are ignored.
    if (content->isVisible()) {
        if (BaseDialog* frame = self->m_dialogs.value(content->dialogId())) {
            frame->activateWindow();
            frame->raise();
        }
        return;
    }
    BaseDialog* frame = self->createFrame(content, flags, custom);
    frame->show();
    self->scheduleAnswer(frame);
}

// Returns at once. The button press, the end of the content and the end of the frame are all wired
// to one shared record, and the first of them to report settles the answer. A null content is
// logged and the callback is not called.
void DialogMgr::ask(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom,
                    QObject* receiver, Answer answer)
{
    if (!content) {
        qWarning("DialogAsk Error, pWidget is NULL!");
        return;
    }
    struct Pending {
        Answer answer;
        QPointer<QObject> receiver;
        // Tells a receiver that has died from one that was not given: the guarded pointer is null
        // in both cases, but the answer is withheld only in the first.
        bool guarded = false;
        bool answered = false;
        QMetaObject::Connection pressed;
    };
    auto pending = std::make_shared<Pending>();
    pending->answer = std::move(answer);
    pending->receiver = receiver;
    pending->guarded = receiver != nullptr;
    // Lets one answer through. After a press of Yes it passes on 0x1000; when the frame is
    // destroyed later, the queued 0x100 finds the flag set and stops here. The flag is set before
    // the callback runs, so a callback that closes the dialog cannot trigger a second answer.
    const auto give = [pending](int id) {
        if (std::exchange(pending->answered, true))
            return;
        QObject::disconnect(pending->pressed);
        // What the answer holds goes with it.
        const Answer answer = std::exchange(pending->answer, nullptr);
        if (answer && (!pending->guarded || pending->receiver))
            answer(id);
    };
    AbsDialogWidget* widget = content.data();
    // With the widget as context, neither this handler nor the timer below runs once the content
    // is gone. The id is copied into the timer's function, which therefore does not touch the
    // widget.
    pending->pressed = connect(widget, &AbsDialogWidget::SigButtonClicked, widget, [give, widget](int id) {
        give(id);
        // Closed once its own signal is over.
        QTimer::singleShot(0, widget, [dialogId = widget->dialogId()] { DialogMgr::close(dialogId, BtnClose); });
    });
    DialogMgr* self = instance();
    // A dialog going with its window goes while that window is being destroyed: the answer waits
    // until the destruction is over (a receiver among the dead then hears nothing).
    const auto gone = [self, give] { QMetaObject::invokeMethod(self, [give] { give(BtnClose); }, Qt::QueuedConnection); };
    connect(widget, &QObject::destroyed, self, gone);
    if (content->isVisible()) {
        // Raises the existing frame, which keeps its buttons and modality; the new callback simply
        // joins it.
        show(content, flags, custom);
    } else {
        BaseDialog* frame = self->createFrame(content, flags, custom);
        // The windows wait for the answer as for a modal run, with no loop of their own.
        frame->setWindowModality(Qt::ApplicationModal);
        frame->show();
        self->scheduleAnswer(frame);
    }
    // Closed by its title bar or with its window, the frame goes without a button.
    if (BaseDialog* frame = self->m_dialogs.value(content->dialogId()))
        connect(frame, &QObject::destroyed, self, gone);
}

void DialogMgr::askMessage(const QString& title, const QString& text, int iconType, int flags,
                           const QStringList& custom, QObject* receiver, Answer answer)
{
    ask(createTextDialog(title, text, QString(), iconType), flags, custom, receiver, std::move(answer));
}

// Works for both kinds of dialog: a running loop is ended with the result, while a dialog without
// one gets its close signal. An unknown id changes nothing.
int DialogMgr::close(const QString& dialogId, int result)
{
    DialogMgr* self = instance();
    // The entry is removed first, so a handler that calls close() again for this id finds nothing
    // and returns.
    QPointer<BaseDialog> frame = self->m_dialogs.take(dialogId);
    if (!frame)
        return result;
    const QSharedPointer<AbsDialogWidget> content = frame->takeContent();
    // A loop counts as not running once exit() has been called. After a press of Ok the slot has
    // already exited with 0x200, so the 0x100 it passes to close() takes the other branch and does
    // not overwrite the result.
    if (content && content->eventLoop().isRunning())
        content->eventLoop().exit(result);
    else
        emit frame->SigDialogClose();
    // Handlers of the signal above may have destroyed the frame, hence the second test.
    if (frame) {
        frame->hide();
        frame->close();
        // Deletion is deferred because this often runs inside a signal of the same frame, which
        // must survive until the emit has returned.
        frame->deleteLater();
    }
    return result;
}

void DialogMgr::closeWidget(const QSharedPointer<AbsDialogWidget>& content)
{
    if (content)
        close(content->dialogId(), BtnClose);
}

void DialogMgr::SlotClose()
{
    // The frame is known only through sender(), so calling this slot directly does nothing.
    auto* frame = qobject_cast<BaseDialog*>(sender());
    if (!frame)
        return;
    const QSharedPointer<AbsDialogWidget> content = frame->content();
    if (content && content->eventLoop().isRunning()) {
        // The loop must be exited before close() is called, so that close() sees it as ended.
        content->eventLoop().exit(BtnClose);
        close(content->dialogId(), BtnClose);
        return;
    }
    frame->forwardButton(BtnClose);
}

// Same path as SlotClose(), but the loop ends with the button's own id. Without a running loop the
// frame stays open here, and closing it is left to whoever handles the button, as ask() does.
void DialogMgr::SlotDialogbtn(int id)
{
    auto* frame = qobject_cast<BaseDialog*>(sender());
    if (!frame)
        return;
    const QSharedPointer<AbsDialogWidget> content = frame->content();
    if (content && content->eventLoop().isRunning()) {
        content->eventLoop().exit(id);
        close(content->dialogId(), BtnClose);
        return;
    }
    frame->forwardButton(id);
}

QSharedPointer<TextDialogWidget> DialogMgr::createTextDialog(const QString& title, const QString& text,
                                                             const QString& tip, int iconType)
{
    QSharedPointer<TextDialogWidget> box(new TextDialogWidget());
    box->setWindowTitle(title);
    box->setTip(tip);
    box->setText(text);
    box->setIconType(iconType);
    return box;
}

int DialogMgr::execMessage(const QString& title, const QString& text, int iconType, int flags,
                           const QStringList& custom)
{
    return execMessageWithTip(title, text, QString(), iconType, flags, custom);
}

int DialogMgr::execMessageWithTip(const QString& title, const QString& text, const QString& tip, int iconType,
                                  int flags, const QStringList& custom)
{
    // This local reference keeps the content, and the event loop inside it, alive until exec() has
    // read the result, even after the frame has let go of it.
    const auto box = createTextDialog(title, text, tip, iconType);
    if (!box)
        return NoResult;
    return exec(box, flags, custom);
}

void DialogMgr::showMessage(const QString& title, const QString& text, int iconType, int flags,
                            const QStringList& custom)
{
    showMessageWithTip(title, text, QString(), iconType, flags, custom);
}

void DialogMgr::showMessageWithTip(const QString& title, const QString& text, const QString& tip, int iconType,
                                   int flags, const QStringList& custom)
{
    const auto box = createTextDialog(title, text, tip, iconType);
    if (box)
        show(box, flags, custom);
}
