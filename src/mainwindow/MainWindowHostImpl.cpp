#include "mainwindow/MainWindowHostImpl.h"

#include "mainwindow/DefaultProgramDialog.h"
#include "mainwindow/MainWindow.h"
#include "widgets/DialogMgr.h"

#include <QSharedPointer>

MainWindow* MainWindowHostImpl::createWindow()
{
    auto* window = new MainWindow();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void MainWindowHostImpl::openFile(MainWindow* window, const QString& path)
{
    window->openFile(path);
}

void MainWindowHostImpl::closeProcessing(MainWindow* window)
{
    window->closeProcessing();
}

int MainWindowHostImpl::askDefaultApp(bool* dontShowAgain)
{
    auto dialog = QSharedPointer<DefaultProgramDialog>::create();
    const int answer = DialogMgr::exec(dialog, DialogMgr::FlagsCloseYesNo);
    if (dontShowAgain)
        *dontShowAgain = dialog->isDontShowAgainChecked();
    return answer;
}
