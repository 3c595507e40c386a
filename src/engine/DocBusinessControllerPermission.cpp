// DocBusinessController: permission checks and the permission-password prompt. A request that
// the document's own permissions cannot settle goes through states (the engine's test of the
// empty password, then the prompt and the test of each password entered) and ends in its answer.
#include "engine/DocBusinessController.h"

#include "app/SignalCenter.h"
#include "engine/DocControllerServices.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"

#include <QFileInfo>

// Takes the same operation numbers as operationAllowed. pageWording wins over the number, so the
// requests made by requestAllPermissions show one text whichever operation they have reached.
QString DocBusinessController::permissionPrompt(int operation, bool pageWording)
{
    if (pageWording)
        return QStringLiteral("Please enter a password to edit the file page.");
    switch (operation) {
    case 0:
    case 1:
        return QStringLiteral("Please enter a password to print the file.");
    case 2:
        return QStringLiteral("Please enter a password to manage the files page.");
    case 3:
        return QStringLiteral("Please enter a password to copy the file text content.");
    case 4:
        return QStringLiteral("Please enter a password to edit on the file.");
    case 5:
        return QStringLiteral("Please enter a password to comment on the file.");
    case 6:
        return QStringLiteral("Please enter a password to fill out the file form.");
    case 7:
        return QStringLiteral("Please enter a password to extract the file page.");
    default:
        return QStringLiteral("Please enter a password to edit the file page.");
    }
}

bool DocBusinessController::operationAllowed(int operation, const DocumentInfo& info) const
{
    switch (operation) {
    case 0:
        return info.isPrintPermission();
    case 1:
        return info.isHighQualityPrintPermission();
    case 2:
        return info.isPageManagePermission();
    case 3:
        return info.isCopyTextPermission();
    case 4:
        return info.isEditPermission();
    case 5:
        return info.isCommentPermission();
    case 6:
        return info.isFillFormPermission();
    case 7:
        return info.isExtractPermission();
    default:
        // Not reached through allowedWithoutPassword, which settles numbers outside 0 to 7 before
        // it calls this.
        return true;
    }
}

// Owner access settles every operation at once. So does a number outside 0 to 7: -1 or 8 counts as
// allowed and never leads to a prompt.
bool DocBusinessController::allowedWithoutPassword(int operation) const
{
    const DocumentInfo info = documentInfo();
    return info.ownerAccess() || operation < 0 || operation > 7 || operationAllowed(operation, info);
}

// The direct way, for a caller that already has a password: it tries the password on the calling
// thread and uses neither the request queue nor the prompt.
bool DocBusinessController::checkPermission(int operation, const QString& password)
{
    if (!document())
        return false;
    if (allowedWithoutPassword(operation))
        return true;
    bool granted = false;
    {
        // The lock covers the engine call alone and is released before the signal below, so the
        // slots do not run while this function holds the engine.
        EngineLock locker;
        granted = m_document->grantOwnerAccess(password) != 0;
    }
    if (granted && m_signalCenter)
        emit m_signalCenter->passEditPermission();
    return granted;
}

// Answers at once, inside this call, when there is no document (false) or no password is needed
// (true). Otherwise the answer comes later, so callers must cope with both orders. Once closing
// has begun the request is dropped with no answer.
void DocBusinessController::requestPermission(int operation, bool pageWording, const QObject* context,
                                              PermissionAnswer answer)
{
    if (m_closeState != CloseState::Open)
        return;
    if (!m_document || allowedWithoutPassword(operation)) {
        answer(m_document != nullptr);
        return;
    }
    // hasContext records that an object was given. A null context later on then means that the
    // asker was destroyed, not that there was none.
    m_permissionRequests.append({operation, pageWording, context, context != nullptr, std::move(answer)});
    // With a request already under way this one only waits; finishPermissionRequest starts the
    // next in the queue.
    if (m_permissionStep == PermissionStep::Idle)
        startPermissionRequest();
}

// False means "not now" rather than "refused": the caller must return, and retry runs the whole
// command again if access is granted. print(), for example, passes itself as retry and gets true
// from the second call. A refusal calls nothing.
bool DocBusinessController::permissionGranted(int operation, const QObject* context, std::function<void()> retry)
{
    if (!document())
        return false;
    if (allowedWithoutPassword(operation))
        return true;
    requestPermission(operation, false, context, [retry = std::move(retry)](bool allowed) {
        if (allowed && retry)
            retry();
    });
    return false;
}

void DocBusinessController::requestAllPermissions(const QObject* context, PermissionAnswer answer)
{
    requestPermissionsFrom(0, context, std::move(answer));
}

// Operations `operation` to 7, one after the other, stopping at the first refusal.
void DocBusinessController::requestPermissionsFrom(int operation, const QObject* context, PermissionAnswer answer)
{
    // Past the last operation, so none was refused. With owner access the calls run straight
    // through 0, 1, up to 7 and end here at 8 with true.
    if (operation > 7) {
        answer(true);
        return;
    }
    // The answer may come long after this call, so the context is held by a guarded pointer and
    // not by a raw one that could dangle.
    const QPointer<const QObject> guard(context);
    requestPermission(operation, true, context, [this, operation, guard, answer](bool allowed) {
        if (!allowed)
            answer(false);
        else
            requestPermissionsFrom(operation + 1, guard.data(), answer);
    });
}

void DocBusinessController::startPermissionRequest()
{
    if (m_permissionStep != PermissionStep::Idle || m_closeState != CloseState::Open)
        return;
    // Looks for the first request that still needs a password. Access may have changed while
    // requests waited: if two were queued and the password for the first gave owner access, the
    // second is answered here without a prompt.
    while (!m_permissionRequests.isEmpty()) {
        const PermissionRequest& next = m_permissionRequests.constFirst();
        if (next.hasContext && !next.context) {
            m_permissionRequests.removeFirst(); // its asker is gone
            continue;
        }
        if (!allowedWithoutPassword(next.operation))
            break;
        // One request is finished per call; finishPermissionRequest queues another start for those
        // behind it.
        finishPermissionRequest(true);
        return;
    }
    if (m_permissionRequests.isEmpty())
        return;
    // The engine tests the empty password first: a file may restrict without a permission password.
    m_permissionStep = PermissionStep::TestingEmpty;
    testPermissionPassword(QString());
}

void DocBusinessController::testPermissionPassword(const QString& password)
{
    auto request = QSharedPointer<GetPermissionReqParam>::create();
    request->document = m_document;
    request->password = password;
    m_permissionTaskId = submitTask<GetPermissionTask>(request, &DocBusinessController::onPermissionTested);
    // No task was started, so no result will ever arrive. Without this the step would stay at a
    // test and block every later request.
    if (m_permissionTaskId <= 0)
        finishPermissionRequest(false);
}

void DocBusinessController::onPermissionTested(const GetPermissionRspParam& answer)
{
    // A result counts only if it belongs to the latest test. Dropping the requests sets the id to
    // 0, so a test still running then is ignored when it ends.
    if (answer.taskId != m_permissionTaskId || m_permissionRequests.isEmpty())
        return;
    m_permissionTaskId = 0;
    // The document's own state decides here, not a field of the answer.
    if (documentInfo().ownerAccess()) {
        if (m_signalCenter)
            emit m_signalCenter->passEditPermission();
        finishPermissionRequest(true);
        return;
    }
    const DocControllerServices& services = DocControllerServices::instance();
    // No prompt yet means that the empty password has just failed, so the first prompt opens. An
    // open prompt means that an entered password failed.
    if (m_permissionDialog) {
        // A wrong password: the same prompt says so and waits for the next try.
        services.showPasswordError(*m_permissionDialog);
    } else {
        const PermissionRequest& head = m_permissionRequests.constFirst();
        // The prompt may report a button after the controller is gone; the guarded pointer turns
        // that call into nothing.
        const QPointer<DocBusinessController> self(this);
        m_permissionDialog =
            services.showPermissionPrompt(QFileInfo(documentInfo().path()).fileName(),
                                          permissionPrompt(head.operation, head.pageWording), [self](int button) {
                                              if (self)
                                                  self->onPermissionPromptAnswered(button);
                                          });
    }
    m_permissionStep = PermissionStep::Prompting;
}

void DocBusinessController::onPermissionPromptAnswered(int button)
{
    // A button counts only while the prompt waits for input. A second OK during a running test
    // therefore does not submit another one.
    if (m_permissionStep != PermissionStep::Prompting)
        return;
    if (button != DocControllerServices::PromptOk) {
        finishPermissionRequest(false);
        return;
    }
    const QString password =
        m_permissionDialog ? DocControllerServices::instance().permissionPassword(*m_permissionDialog) : QString();
    m_permissionStep = PermissionStep::TestingEntered;
    testPermissionPassword(password);
}

// The single end for a started request, granted or refused. It resets the step, closes the prompt
// and takes the request off the queue before the answer runs, so an answer that asks again finds a
// consistent state.
void DocBusinessController::finishPermissionRequest(bool allowed)
{
    // Idle first: the prompt's own close reports a button too.
    m_permissionStep = PermissionStep::Idle;
    closePermissionPrompt();
    if (m_permissionRequests.isEmpty())
        return;
    const PermissionRequest done = m_permissionRequests.takeFirst();
    // The next request starts before this answer runs, which may ask again.
    if (!m_permissionRequests.isEmpty())
        QMetaObject::invokeMethod(this, &DocBusinessController::startPermissionRequest, Qt::QueuedConnection);
    // An asker destroyed in the meantime gets no answer, since its callback may use the dead
    // object.
    if (!done.hasContext || done.context)
        done.answer(allowed);
}

void DocBusinessController::closePermissionPrompt()
{
    // The member is emptied before the prompt is closed, so a call that comes back here during the
    // close finds nothing left to close.
    if (const auto prompt = std::exchange(m_permissionDialog, {}))
        DocControllerServices::instance().closePermissionPrompt(prompt);
}

// The document is closing: nobody hears an answer any more.
void DocBusinessController::dropPermissionRequests()
{
    m_permissionRequests.clear();
    m_permissionStep = PermissionStep::Idle;
    m_permissionTaskId = 0;
    closePermissionPrompt();
}
