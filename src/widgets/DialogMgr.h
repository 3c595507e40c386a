#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

class AbsDialogWidget;
class BaseDialog;
class TextDialogWidget;
class QWidget;

// The one road to ask and inform the user through a BaseDialog frame. All operations are static
// and GUI-thread only. A modal run returns the id of the button that ended it.
class DialogMgr final : public QObject {
    Q_OBJECT
public:
    // Button ids; flags are these OR-ed together. Custom buttons get 0, 1, ... n-1.
    enum Button {
        BtnClose = 0x100,
        BtnOk = 0x200,
        BtnCancel = 0x400,
        BtnApply = 0x800,
        BtnYes = 0x1000,
        BtnNo = 0x2000,
        BtnRename = 0x4000,
        BtnRetry = 0x8000,
    };
    // Usual combinations.
    enum Flags {
        FlagsCloseOk = 0x300,
        FlagsOkCancel = 0x600,
        FlagsCloseOkCancel = 0x700,
        FlagsCloseCancel = 0x500,
        FlagsCloseApply = 0x900,
        FlagsCloseYesNo = 0x3100,
        FlagsCloseCancelRetry = 0x8500,
    };
    // Icon types of the message calls; any other value shows no icon.
    enum IconType { IconSuccess = 0, IconWarning = 1, IconError = 2, IconQuestion = 3, IconNone = -1 };
    static constexpr int NoResult = -2;

    // Test hook: called for every frame that exec() or show() puts up. A result >= 0 (a button
    // id, 0x100 for the title-bar close) is pressed on that frame once the event loop runs; a
    // negative result leaves the dialog to the user. Pass an empty function to remove the hook.
    using Answerer = std::function<int(AbsDialogWidget* content)>;
    static void setAnswerer(Answerer answerer);

    // The window a new frame belongs to (it stays above it and goes with it); none, or an empty
    // function, gives parentless frames.
    using Anchor = std::function<QWidget*()>;
    static void setAnchor(Anchor anchor);
    // The window the anchor names now, or none.
    static QWidget* anchorWindow();

    static DialogMgr* instance();

    // Modal run: the pressed button's id, 0x100 for a close, the code given to close(), or -2
    // without a content.
    static int exec(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom = {});
    // Modeless show; a content already on screen only raises its frame.
    static void show(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom = {});
    // A question that waits without a loop: shown modal, and `answer` gets one id, once: the
    // button pressed (the dialog then closes), or 0x100 when the dialog goes any other way (its
    // title-bar close, its window closing). With a receiver, nothing is answered once it is gone.
    using Answer = std::function<void(int id)>;
    static void ask(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom,
                    QObject* receiver, Answer answer);
    static void askMessage(const QString& title, const QString& text, int iconType, int flags,
                           const QStringList& custom, QObject* receiver, Answer answer);
    // Closes the dialog filed under the id, if any; always returns the given result.
    static int close(const QString& dialogId, int result);
    static void closeWidget(const QSharedPointer<AbsDialogWidget>& content);

    static int execMessage(const QString& title, const QString& text, int iconType, int flags,
                           const QStringList& custom = {});
    static int execMessageWithTip(const QString& title, const QString& text, const QString& tip, int iconType,
                                  int flags, const QStringList& custom = {});
    static void showMessage(const QString& title, const QString& text, int iconType, int flags,
                            const QStringList& custom = {});
    static void showMessageWithTip(const QString& title, const QString& text, const QString& tip, int iconType,
                                   int flags, const QStringList& custom = {});

    static QSharedPointer<TextDialogWidget> createTextDialog(const QString& title, const QString& text,
                                                             const QString& tip, int iconType);
    // Whether a frame of this manager is on screen (a question, a message, a prompt).
    static bool hasShownDialog();
    // The frame showing the dialog id, or none (for tests and screenshots).
    static BaseDialog* frameOf(const QString& dialogId);

private slots:
    void SlotClose();
    void SlotDialogbtn(int id);

private:
    DialogMgr() = default;
    BaseDialog* createFrame(const QSharedPointer<AbsDialogWidget>& content, int flags, const QStringList& custom);
    void scheduleAnswer(BaseDialog* frame);

    QHash<QString, QPointer<BaseDialog>> m_dialogs;
    Answerer m_answerer;
};
