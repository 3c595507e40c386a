#include "mainwindow/ShutdownSaver.h"

#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/MainWindow.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {

struct PendingCopy {
    QSharedPointer<DocBusinessController> controller;
    TaskId taskId = 0;
};

bool stillRunning(const QList<PendingCopy>& copies)
{
    for (const PendingCopy& copy : copies) {
        if (copy.controller->pendingTaskIds().contains(copy.taskId))
            return true;
    }
    return false;
}

} // namespace

int ShutdownSaver::saveModifiedDocuments(int budgetMs)
{
    QList<PendingCopy> copies;
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        for (DocTabPage* page : window->tabPages()) {
            const auto controller = page->controller();
            const TaskId taskId = controller ? controller->saveRoute().saveRecoveryCopy() : 0;
            if (taskId > 0)
                copies.append({controller, taskId});
        }
    }
    const QDeadlineTimer deadline(budgetMs);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!stillRunning(copies) || deadline.hasExpired())
            loop.quit();
    });
    poll.start(10);
    if (stillRunning(copies))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    int written = 0;
    for (const PendingCopy& copy : copies)
        written += copy.controller->pendingTaskIds().contains(copy.taskId) ? 0 : 1;
    qInfo() << "auto-save copies written before quitting:" << written << "of" << copies.size();
    return written;
}
