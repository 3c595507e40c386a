/*
 * Settles permission requests for one document, first from the document's own information and
 * otherwise through password tests and a prompt. Requests queue in m_requests and the head alone
 * is worked on: startRequest tests the empty password, onPasswordTested finishes or opens the
 * prompt, onPromptAnswered sends the entry to the same test, and finishRequest removes the head
 * and calls its answer. m_step tells which reply is expected and m_taskId which test, so late ones
 * are passed over.
 */
#include "engine/DocPermissionGate.h"

#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/PasswordPrompt.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"

#include <QFileInfo>

#include <iterator>

namespace {

// Operations 0 to 7: the permission test of each and the prompt's wording for it.
struct Operation {
    bool (DocumentInfo::*allowed)() const;
    const char* prompt;
};
// Indexed by the value of PermissionOperation, so the rows must keep the order of the enum.
constexpr Operation kOperations[] = {
    {&DocumentInfo::isPrintPermission, "Please enter a password to print the file."},
    {&DocumentInfo::isHighQualityPrintPermission, "Please enter a password to print the file."},
    {&DocumentInfo::isPageManagePermission, "Please enter a password to manage the files page."},
    {&DocumentInfo::isCopyTextPermission, "Please enter a password to copy the file text content."},
    {&DocumentInfo::isEditPermission, "Please enter a password to edit on the file."},
    {&DocumentInfo::isCommentPermission, "Please enter a password to comment on the file."},
    {&DocumentInfo::isFillFormPermission, "Please enter a password to fill out the file form."},
    {&DocumentInfo::isExtractPermission, "Please enter a password to extract the file page."},
};
constexpr int kOperationCount = int(std::size(kOperations));

bool isOperation(PermissionOperation operation)
{
    return int(operation) >= 0 && int(operation) < kOperationCount;
}

} // namespace

DocPermissionGate::DocPermissionGate(DocBusinessController& controller) : m_controller(controller) {}

DocPermissionGate::~DocPermissionGate() = default;

QString DocPermissionGate::permissionPrompt(PermissionOperation operation, bool pageWording)
{
    if (pageWording || !isOperation(operation))
        return QStringLiteral("Please enter a password to edit the file page.");
    return QString::fromLatin1(kOperations[int(operation)].prompt);
}

bool DocPermissionGate::allowedWithoutPassword(PermissionOperation operation) const
{
    const DocumentInfo info = m_controller.documentInfo();
    // An operation outside the table counts as allowed, and that test comes before the lookup to
    // keep the index in range: value 8 returns true without reading kOperations[8].
    return info.ownerAccess() || !isOperation(operation) || (info.*kOperations[int(operation)].allowed)();
}

bool DocPermissionGate::checkPermission(PermissionOperation operation, const QString& password)
{
    PDFDocument* document = m_controller.document();
    if (!document)
        return false;
    if (allowedWithoutPassword(operation))
        return true;
    bool granted = false;
    {
        // The lock ends with this block, so slots called directly by the signal below run after it
        // is released.
        EngineLock locker;
        granted = document->grantOwnerAccess(password) != 0;
    }
    if (const auto hub = m_controller.signalCenter(); granted && hub)
        emit hub->passEditPermission();
    return granted;
}

void DocPermissionGate::requestPermission(PermissionOperation operation, bool pageWording, const QObject* context,
                                          Answer answer)
{
    if (!m_controller.takesAnswers())
        return;
    const bool open = m_controller.document() != nullptr;
    if (!open || allowedWithoutPassword(operation)) {
        answer(open);
        return;
    }
    // Whether a context was given is stored apart, because a QPointer turns null when its object
    // is destroyed: null with hasContext set means the asker is gone, null without it means there
    // was none.
    m_requests.append({operation, pageWording, context, context != nullptr, std::move(answer)});
    if (m_step == Step::Idle)
        startRequest();
}

bool DocPermissionGate::permissionGranted(PermissionOperation operation, const QObject* context,
                                          std::function<void()> retry)
{
    if (!m_controller.document())
        return false;
    if (allowedWithoutPassword(operation))
        return true;
    // The command gives up on the false returned below, and a granted request starts it anew
    // through `retry`; a refusal ends without a call.
    requestPermission(operation, false, context, [retry = std::move(retry)](bool allowed) {
        if (allowed && retry)
            retry();
    });
    return false;
}

void DocPermissionGate::requestAllPermissions(const QObject* context, Answer answer)
{
    requestFrom(PermissionOperation::Print, context, std::move(answer));
}

// Operations from `operation` to ExtractPages, one after the other, stopping at the first refusal.
void DocPermissionGate::requestFrom(PermissionOperation operation, const QObject* context, Answer answer)
{
    // Each allowed answer moves on to the next value; after 7 comes 8, which means that nothing
    // was refused, and the whole series is answered with true.
    if (int(operation) >= kOperationCount) {
        answer(true);
        return;
    }
    const QPointer<const QObject> guard(context);
    requestPermission(operation, true, context, [this, operation, guard, answer](bool allowed) {
        if (!allowed)
            answer(false);
        else
            requestFrom(PermissionOperation(int(operation) + 1), guard.data(), answer);
    });
}

void DocPermissionGate::startRequest()
{
    if (m_step != Step::Idle || !m_controller.takesAnswers())
        return;
    while (!m_requests.isEmpty()) {
        const Request& next = m_requests.constFirst();
        if (next.hasContext && !next.context) {
            m_requests.removeFirst(); // its asker is gone
            continue;
        }
        // An earlier request may have gained owner access while this one waited, so it can be
        // settled without a test. finishRequest takes it off and queues the next start itself,
        // hence the return.
        if (!allowedWithoutPassword(next.operation))
            break;
        finishRequest(true);
        return;
    }
    if (m_requests.isEmpty())
        return;
    // The engine tests the empty password first: a file may restrict without a permission password.
    m_step = Step::TestingEmpty;
    testPassword(QString());
}

void DocPermissionGate::testPassword(const QString& password)
{
    auto request = QSharedPointer<GetPermissionReqParam>::create();
    request->document = m_controller.document();
    request->password = password;
    m_taskId = m_controller.submitTask<GetPermissionTask>(request, this, &DocPermissionGate::onPasswordTested);
    // An id of zero or less is taken as no task queued: the request is refused now, or it would
    // stay at the head and hold up those behind it.
    if (m_taskId <= 0)
        finishRequest(false);
}

void DocPermissionGate::onPasswordTested(const GetPermissionRspParam& answer)
{
    // dropRequests sets m_taskId to 0, so the reply to a test that was still running then no
    // longer matches.
    if (answer.taskId != m_taskId || m_requests.isEmpty())
        return;
    m_taskId = 0;
    const DocumentInfo info = m_controller.documentInfo();
    // The verdict is the document's owner access after the test, not a field of the answer.
    if (info.ownerAccess()) {
        if (const auto hub = m_controller.signalCenter())
            emit hub->passEditPermission();
        finishRequest(true);
        return;
    }
    const DocControllerServices& services = DocControllerServices::instance();
    // No prompt yet means that the empty password was the one tested, so the user has not been
    // asked so far.
    if (m_prompt) {
        // A wrong password: the same prompt says so and waits for the next try.
        m_prompt->showPasswordError();
    } else {
        const Request& head = m_requests.constFirst();
        const QPointer<DocPermissionGate> self(this);
        m_prompt = services.showPermissionPrompt(
            QFileInfo(info.path()).fileName(), permissionPrompt(head.operation, head.pageWording), [self](int button) {
                if (self)
                    self->onPromptAnswered(button);
            });
    }
    m_step = Step::Prompting;
}

void DocPermissionGate::onPromptAnswered(int button)
{
    // A button counts only while the prompt waits for one; otherwise a press during a test would
    // submit a second password or end the request early.
    if (m_step != Step::Prompting)
        return;
    if (button != DocControllerServices::PromptOk) {
        finishRequest(false);
        return;
    }
    const QString password = m_prompt ? m_prompt->password() : QString();
    m_step = Step::TestingEntered;
    testPassword(password);
}

void DocPermissionGate::finishRequest(bool allowed)
{
    // Idle first: the prompt's own close reports a button too.
    m_step = Step::Idle;
    closePrompt();
    if (m_requests.isEmpty())
        return;
    const Request done = m_requests.takeFirst();
    // The next request starts before this answer runs, which may ask again.
    if (!m_requests.isEmpty())
        QMetaObject::invokeMethod(this, &DocPermissionGate::startRequest, Qt::QueuedConnection);
    // The start queued above runs on a later turn of the event loop, so this answer comes first.
    // If it asks again, that request joins the end and the head starts at once; the queued start
    // then finds a step other than Idle and returns.
    if (!done.hasContext || done.context)
        done.answer(allowed);
}

void DocPermissionGate::closePrompt()
{
    // m_prompt is emptied before close(), so anything the close calls back finds no prompt here;
    // the local pointer destroys it afterwards.
    if (const auto prompt = std::exchange(m_prompt, {}))
        prompt->close();
}

void DocPermissionGate::dropRequests()
{
    // The requests go without their answers being called, and the step is Idle before the prompt
    // closes, so the button reported by that close is ignored.
    m_requests.clear();
    m_step = Step::Idle;
    m_taskId = 0;
    closePrompt();
}
