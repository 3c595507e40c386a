#pragma once

#include "doctab/DocControllerWiring.h"
#include "engine/DocBusinessController.h"
#include "engine/TaskManager.h"
#include "widgets/DialogMgr.h"

#include <QSignalSpy>
#include <QTest>

namespace fixtures {

// A controller with `path` opened through the queue; null when the open failed.
inline QSharedPointer<DocBusinessController> openController(const QString& path, const QString& password = {})
{
    installDocControllerServices();
    auto controller = QSharedPointer<DocBusinessController>::create();
    QSignalSpy spy(controller.data(), &DocBusinessController::openFileFinish);
    controller->onOpenFile(path, password);
    if (!spy.wait(10000) || !controller->document())
        return {};
    // The queue lets go of the open task just after its answer arrives.
    if (!QTest::qWaitFor([&controller] { return controller->pendingTaskIds().isEmpty(); }, 10000))
        return {};
    return controller;
}

// Saves to the working copy; true when the save finished with success.
inline bool save(const QSharedPointer<DocBusinessController>& controller)
{
    QSignalSpy spy(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
    const TaskId taskId = controller->saveRoute().save(SaveOnly);
    if (taskId <= 0 || !spy.wait(10000))
        return false;
    const auto response = spy.first().first().value<DocSaveRspParam>();
    return response.taskId == taskId && response.result == 1;
}

// Asks for a permission as a command does; the answer once it came: 1 allowed, 0 refused, -1 none
// within 10 s.
inline int askPermission(DocBusinessController& controller, PermissionOperation operation, bool all = false)
{
    int answer = -1;
    const auto take = [&answer](bool allowed) { answer = allowed ? 1 : 0; };
    if (all)
        controller.permissions().requestAllPermissions(nullptr, take);
    else
        controller.requestPermission(operation, false, nullptr, take);
    return QTest::qWaitFor([&answer] { return answer >= 0; }, 10000) ? answer : -1;
}

inline bool queueIdle(const QSharedPointer<DocBusinessController>& controller)
{
    return QTest::qWaitFor([&controller] { return controller->pendingTaskIds().isEmpty(); }, 10000);
}

// Answers every dialog a test did not expect with Cancel and counts them: a dialog nobody
// answers would wait for a user forever.
class UnexpectedDialogs {
public:
    void arm()
    {
        m_count = 0;
        resume();
    }
    // Counts again after a test answered its own dialogs, keeping the count so far.
    void resume()
    {
        DialogMgr::setAnswerer([this](AbsDialogWidget*) {
            ++m_count;
            return int(DialogMgr::BtnCancel);
        });
    }
    // How many came since arm().
    int disarm()
    {
        DialogMgr::setAnswerer({});
        return m_count;
    }

private:
    int m_count = 0;
};

} // namespace fixtures
