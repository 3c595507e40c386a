#include "mainwindow/MainWindowDocuments.h"

#include "app/Framework.h"
#include "mainwindow/MainWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

// One request across the windows: how many still have saves running, and whether one failed.
struct CloseRound {
    std::function<void(bool)> done;
    int waiting = 0;
    bool failed = false;
    bool finished = false;
    // Owns the connections of this round; deleted when the round ends.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    void finish(bool gone)
    {
        if (finished)
            return;
        finished = true;
        context.reset();
        done(gone);
    }
    void windowDone(bool gone)
    {
        failed = failed || !gone;
        if (--waiting == 0)
            finish(!failed);
    }
};

} // namespace

void MainWindowDocuments::closeTabs(Which which, std::function<void(bool)> done)
{
    auto round = std::make_shared<CloseRound>();
    round->done = std::move(done);
    const QList<MainWindow*> windows = Framework::instance()->mainWindows();
    round->waiting = int(windows.size()) + 1;
    for (MainWindow* window : windows) {
        // Each window answers once: its tabs gone, a save failed, or the window itself gone.
        auto answered = std::make_shared<bool>(false);
        auto answer = [round, answered](bool gone) {
            if (std::exchange(*answered, true))
                return;
            round->windowDone(gone);
        };
        QObject::connect(window, &MainWindow::tabsClosed, round->context.get(), [answer] { answer(true); });
        QObject::connect(window, &MainWindow::tabsCloseFailed, round->context.get(), [answer] { answer(false); });
        QObject::connect(window, &QObject::destroyed, round->context.get(), [answer] { answer(true); });
        const bool asked = which == Which::All ? window->closeAllDocumentTabs() : window->closeCloudFileTabs();
        if (!asked) {
            // The user cancelled here: later windows are not asked.
            round->finish(false);
            return;
        }
    }
    round->windowDone(true);
}

bool MainWindowDocuments::hasCloudFileTab() const
{
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        if (window->hasCloudFileTab())
            return true;
    }
    return false;
}
