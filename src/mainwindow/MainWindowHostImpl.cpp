/*
 * Carries the framework's requests to the main windows and puts the default-application question
 * to the user. Window calls are passed straight on, while the question returns at once and
 * delivers its answer later through a callback, at most once. A separate check reports whether a
 * dialog is up or a tab is still loading.
 */
#include "mainwindow/MainWindowHostImpl.h"

#include "app/Framework.h"
#include "mainwindow/DefaultProgramDialog.h"
#include "mainwindow/MainWindow.h"
#include "widgets/DialogMgr.h"

#include <QApplication>
#include <QSharedPointer>

#include <memory>
#include <utility>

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

void MainWindowHostImpl::askDefaultApp(std::function<void(int answer, bool dontShowAgain)> answered)
{
    auto dialog = QSharedPointer<DefaultProgramDialog>::create();
    // One answer: a button (the dialog closes itself on any), or the dialog gone another way.
    auto given = std::make_shared<bool>(false);
    // The connections hold a plain pointer: a shared one kept inside the dialog's own connection
    // would keep the dialog alive, and destroyed would never come.
    DefaultProgramDialog* content = dialog.data();
    const auto give = [given, answered](int answer, bool dontShowAgain) {
        if (!std::exchange(*given, true))
            answered(answer, dontShowAgain);
    };
    QObject::connect(content, &AbsDialogWidget::SigButtonClicked, content,
                     [give, content](int id) { give(id, content->isDontShowAgainChecked()); });
    // By now the checkbox can no longer be read, so false is passed. After a button's answer this
    // does nothing.
    QObject::connect(content, &QObject::destroyed, [give] { give(DialogMgr::BtnClose, false); });
    DialogMgr::show(dialog, DialogMgr::FlagsCloseYesNo);
}

bool MainWindowHostImpl::isAskingOrOpening() const
{
    if (QApplication::activeModalWidget() || DialogMgr::hasShownDialog())
        return true;
    for (MainWindow* window : Framework::instance()->mainWindows())
        if (window->hasTabStillOpening())
            return true;
    return false;
}
