#pragma once

#include "app/PermissionOperation.h"
#include "engine/TaskParam.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class DocBusinessController;
class PasswordPrompt;
struct GetPermissionRspParam;

// The permission checks of one document and its permission-password prompt. A request that the
// document's own permissions cannot settle goes through states (the engine's test of the empty
// password, then the prompt and the test of each password entered) and ends in its answer. One
// prompt at a time; nothing waits in an event loop. GUI thread.
class DocPermissionGate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocPermissionGate)

public:
    // The answer to a permission request; runs once, on the GUI thread.
    using Answer = std::function<void(bool allowed)>;

    explicit DocPermissionGate(DocBusinessController& controller);
    ~DocPermissionGate() override;

    // Allowed or not, from the document's permissions, its owner access, or the engine's test of
    // `password` (on this thread, under the engine mutex). Shows nothing; false without a document.
    bool checkPermission(PermissionOperation operation, const QString& password);
    // checkPermission with an empty password and, while refused, the permission-password prompt.
    // `answer` runs at once when the document settles it, else after the engine's test or the
    // user's answer; never once `context` (when given) is gone or the document is closing.
    // Requests wait for one another.
    void requestPermission(PermissionOperation operation, bool pageWording, const QObject* context, Answer answer);
    // The form of a command: true when `operation` is allowed now; otherwise false, and the
    // request goes on: once the user gives the right password, `retry` runs (the command again).
    bool permissionGranted(PermissionOperation operation, const QObject* context, std::function<void()> retry = {});
    // Operations Print to ExtractPages in order, with the page wording, up to the first refusal.
    void requestAllPermissions(const QObject* context, Answer answer);
    // The document is closing: the prompt goes and nobody hears an answer any more.
    void dropRequests();
    static QString permissionPrompt(PermissionOperation operation, bool pageWording);

private:
    struct Request {
        PermissionOperation operation = PermissionOperation::Print;
        bool pageWording = false;
        QPointer<const QObject> context;
        bool hasContext = false;
        Answer answer;
    };
    // The first request is being answered: the empty password tested, the prompt open, an entry tested.
    enum class Step { Idle, TestingEmpty, Prompting, TestingEntered };

    bool allowedWithoutPassword(PermissionOperation operation) const;
    void requestFrom(PermissionOperation operation, const QObject* context, Answer answer);
    void startRequest();
    void testPassword(const QString& password);
    void onPasswordTested(const GetPermissionRspParam& answer);
    void onPromptAnswered(int button);
    void finishRequest(bool allowed);
    void closePrompt();

    DocBusinessController& m_controller;
    QList<Request> m_requests;
    Step m_step = Step::Idle;
    TaskId m_taskId = 0;
    std::unique_ptr<PasswordPrompt> m_prompt;
};
