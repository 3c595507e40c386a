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

// Asks the windows one after another, each once the one before it has had its answers: a
// cancelled question ends the round there and the later windows are not asked.
void askInTurn(const std::shared_ptr<CloseRound>& round, DocumentWindows::Which which,
               QList<QPointer<MainWindow>> windows)
{
    // A window gone before its turn has nothing left to close.
    while (!windows.isEmpty() && !windows.first()) {
        windows.removeFirst();
        round->windowDone(true);
    }
    if (windows.isEmpty()) {
        round->windowDone(true);
        return;
    }
    MainWindow* window = windows.takeFirst();
    // Each window answers once: its tabs gone, a save failed, or the window itself gone.
    auto answered = std::make_shared<bool>(false);
    auto answer = [round, answered](bool gone) {
        if (std::exchange(*answered, true))
            return;
        round->windowDone(gone);
    };
    QObject::connect(window, &MainWindow::tabsClosed, round->context.get(), [answer] { answer(true); });
    QObject::connect(window, &MainWindow::tabsCloseFailed, round->context.get(), [answer] { answer(false); });
    // The next window's turn comes once, after this one's questions, or when this window goes
    // while it asks (its questions then go with it).
    auto turnTaken = std::make_shared<bool>(false);
    const auto next = [round, which, windows, turnTaken](bool asked) {
        if (std::exchange(*turnTaken, true) || round->finished)
            return;
        if (!asked) {
            // The user cancelled here.
            round->finish(false);
            return;
        }
        askInTurn(round, which, windows);
    };
    QObject::connect(window, &QObject::destroyed, round->context.get(), [answer, next] {
        answer(true);
        next(true);
    });
    if (which == DocumentWindows::Which::All)
        window->closeAllDocumentTabs(next);
    else
        window->closeCloudFileTabs(next);
}

} // namespace

void MainWindowDocuments::closeTabs(Which which, std::function<void(bool)> done)
{
    auto round = std::make_shared<CloseRound>();
    round->done = std::move(done);
    const QList<MainWindow*> windows = Framework::instance()->mainWindows();
    round->waiting = int(windows.size()) + 1;
    QList<QPointer<MainWindow>> guarded;
    for (MainWindow* window : windows)
        guarded.append(window);
    askInTurn(round, which, guarded);
}

bool MainWindowDocuments::hasCloudFileTab() const
{
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        if (window->hasCloudFileTab())
            return true;
    }
    return false;
}
