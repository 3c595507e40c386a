#pragma once

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "widgets/DialogMgr.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

// The framework started on the test mode's folders, as every window test starts it.
inline bool startFramework()
{
    QStandardPaths::setTestModeEnabled(true);
    return OVD_Init();
}

// No default-application question after an open: its query could outlive the test.
inline void skipDefaultAppQuestion()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    PreferParam param = prefs->preferParam();
    param.DefaultCheck.CheckEnable = false;
    param.DefaultCheck.CheckDay = 0;
    param.DefaultCheck.LastDate = QDateTime::currentDateTime();
    prefs->setPreferParam(param);
}

// A title change pushed on the page's undo stack, as the properties dialog makes it.
inline void editTitle(DocTabPage* page, const QString& title)
{
    const auto controller = page->controller();
    const DocumentInfo before = controller->documentInfo();
    DocumentInfo after = before;
    after.setInfo(DocumentInfo::Title, title);
    controller->undoStack()->push(new SetPropertiesCommand(before, after, controller));
}

// `file` opened in `window` with `tag`; its page once the document is loaded and no task is
// pending, null when either takes longer than `timeoutMs`.
inline DocTabPage* openLoadedPage(MainWindow& window, const QString& file, int tag, int timeoutMs)
{
    window.OnOpenFileWithTag(file, TabState::fromInt(tag));
    const int pageId = window.tabWidget()->findTabByTip(file, Qt::CaseSensitive);
    DocTabPage* page = window.docTabPage(pageId);
    if (!page || !QTest::qWaitFor([page] { return page->controller()->document() != nullptr; }, timeoutMs))
        return nullptr;
    if (!QTest::qWaitFor([page] { return page->controller()->pendingTaskIds().isEmpty(); }, timeoutMs))
        return nullptr;
    return page;
}

// Every window deleted, a question on the way answered No; no answerer is left behind.
inline void deleteAllWindows()
{
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnNo); });
    for (MainWindow* window : Framework::instance()->mainWindows())
        delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DialogMgr::setAnswerer({});
}
