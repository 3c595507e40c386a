/*
 * Starts the recovery copies, then polls the controllers' pending task lists until the tasks have
 * ended or the time is up. Nothing blocks meanwhile: a timer on the application object does the
 * waiting, so the event loop must keep running for done to be called. One closure, finish, ends
 * both the immediate and the polled path.
 */
#include "mainwindow/ShutdownSaver.h"

#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/MainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace {

// How often the copies' ends are looked for.
constexpr int kPollMs = 10;

// The shared pointer keeps the controller alive for as long as its task is being watched.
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

void ShutdownSaver::saveModifiedDocuments(int budgetMs, std::function<void(int written)> done)
{
    QList<PendingCopy> copies;
    QList<QPointer<MainWindow>> windows;
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        windows.append(window);
        window->setEnabled(false);
        for (DocTabPage* page : window->tabPages()) {
            const auto controller = page->controller();
            // A page without a controller gets 0 here, and an id that is not positive is neither
            // waited for nor counted.
            const TaskId taskId = controller ? controller->saveRoute().saveRecoveryCopy() : 0;
            if (taskId > 0)
                copies.append({controller, taskId});
        }
    }
    // Captures by value, as it may run after this function has returned. A copy counts once its id
    // has left the pending list: with 3 started and 1 still pending at the deadline, done gets 2.
    // Windows destroyed in the meantime are skipped through their QPointer.
    const auto finish = [copies, windows, done = std::move(done)] {
        int written = 0;
        for (const PendingCopy& copy : copies)
            written += copy.controller->pendingTaskIds().contains(copy.taskId) ? 0 : 1;
        qInfo() << "auto-save copies written before quitting:" << written << "of" << copies.size();
        for (const QPointer<MainWindow>& window : windows) {
            if (window)
                window->setEnabled(true);
        }
        if (done)
            done(written);
    };
    // With nothing left to wait for, done is called before this function returns.
    if (!stillRunning(copies)) {
        finish();
        return;
    }
    // The copies report nothing of their own to the window: their ends are looked for.
    auto* poll = new QTimer(QCoreApplication::instance());
    const QDeadlineTimer deadline(budgetMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, copies, deadline, finish] {
        if (stillRunning(copies) && !deadline.hasExpired())
            return;
        // Stopped first so that an event loop run inside done cannot fire it again; deleted later
        // because this lambda belongs to the timer's own connection.
        poll->stop();
        poll->deleteLater();
        finish();
    });
    poll->start(kPollMs);
}
