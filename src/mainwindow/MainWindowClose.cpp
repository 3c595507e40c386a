// Closing tabs and the window by the tabs' state bits.
#include "mainwindow/MainWindow.h"

#include "app/Framework.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "cloud/CloudManager.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/nTabWidget.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kCloseTickMs = 100;
constexpr int kCloseTicks = 20;

QString documentPath(const DocTabPage* page)
{
    const QString path = page->controller()->documentInfo().path();
    return path.isEmpty() ? page->filePath() : path;
}

// The file an auto-save copy was made from, when the registry names a usable one: a bare hash or
// a relative name would make the save land somewhere unexpected.
QString autoSaveSource(const QString& copyPath)
{
    // A kept working copy opened in its own tab goes back over its document the same way.
    const bool autoSave = QFileInfo(copyPath).fileName().startsWith(AutoSaveCopyPrefix);
    const QString source = lookupTempCopySource(copyPath, autoSave ? AutoSaveCopyPrefix : WorkingCopyPrefix);
    const QFileInfo info(source);
    if (source.isEmpty() || info.isRelative() || !info.absoluteDir().exists())
        return {};
    return source;
}

// Only the program's own auto-save copies are ever deleted.
bool isAutoSaveCopy(const QString& path)
{
    const QFileInfo info(path);
    return info.fileName().startsWith(AutoSaveCopyPrefix) &&
           QDir(info.absolutePath()).canonicalPath() == QDir(tempCopyFolder()).canonicalPath();
}

} // namespace

bool MainWindow::holdsPage(const DocTabPage* page) const
{
    const int pageId = m_tabWidget->pageIdOf(page);
    return pageId >= 0 && m_tabWidget->page(pageId) == page;
}

void MainWindow::askToCloseTab(int pageId, CloseThen then)
{
    const auto tell = [then](bool goOn) {
        if (then)
            then(goOn);
    };
    DocTabPage* page = docTabPage(pageId);
    if (!page || !(m_tabWidget->tabState(pageId) & TabStates::NeedsPrompt)) {
        OnCloseTab(pageId);
        tell(true);
        return;
    }
    const QString name = QFileInfo(resolveTempCopyPath(m_tabWidget->tabTip(pageId))).fileName();
    // A question, not a success: the question mark, and Cancel beside Yes and No (the title bar's
    // close was the only way back).
    const auto question = DialogMgr::createTextDialog(
        tr("Orvendel PDF"), tr("Do you want to save changes to \"%1\" before closing?").arg(name), QString(),
        DialogMgr::IconQuestion);
    if (!question) {
        tell(false);
        return;
    }
    const QPointer<DocTabPage> guard(page);
    // A tab that goes while it is asked about takes its question with it.
    const QWeakPointer<AbsDialogWidget> asked = question.toWeakRef();
    connect(page, &QObject::destroyed, question.data(), [asked] { DialogMgr::closeWidget(asked.toStrongRef()); });
    DialogMgr::ask(question, int(DialogMgr::FlagsCloseYesNo) | int(DialogMgr::BtnCancel), {}, this,
                   [this, guard, tell](int answer) {
                       // Gone meanwhile (closed by another road, or moved to another window): nothing
                       // of it is left here to save or to keep.
                       if (!guard || !holdsPage(guard)) {
                           tell(true);
                           return;
                       }
                       const int id = m_tabWidget->pageIdOf(guard);
                       if (answer == DialogMgr::BtnYes)
                           saveAndCloseTab(id);
                       else if (answer == DialogMgr::BtnNo)
                           OnCloseTab(id);
                       tell(answer == DialogMgr::BtnYes || answer == DialogMgr::BtnNo);
                   });
}

void MainWindow::askToCloseTabs(QList<QPointer<DocTabPage>> pages, CloseThen then)
{
    while (!pages.isEmpty() && (!pages.first() || !holdsPage(pages.first())))
        pages.removeFirst();
    if (pages.isEmpty()) {
        if (then)
            then(true);
        return;
    }
    const int pageId = m_tabWidget->pageIdOf(pages.takeFirst());
    askToCloseTab(pageId, [this, guard = QPointer<MainWindow>(this), pages, then](bool goOn) {
        if (!goOn || !guard) {
            if (then)
                then(goOn);
            return;
        }
        askToCloseTabs(pages, then);
    });
}

QList<QPointer<DocTabPage>> MainWindow::documentPages(const std::function<bool(DocTabPage*)>& which) const
{
    QList<QPointer<DocTabPage>> pages;
    for (int pageId : m_tabWidget->pageIds()) {
        if (DocTabPage* page = docTabPage(pageId); page && which(page))
            pages.append(page);
    }
    return pages;
}

void MainWindow::OnTryCloseTab(int tabIndex)
{
    askToCloseTab(tabIndex);
}

void MainWindow::saveAndCloseTab(int pageId)
{
    DocTabPage* page = docTabPage(pageId);
    if (!page)
        return;
    const TabState bits = m_tabWidget->tabState(pageId);
    const QString path = documentPath(page);
    const auto controller = page->controller();
    const auto closeWhenSaved = [](MainWindow* window, int id, const DocSaveRspParam& response) {
        if (response.result == 1)
            window->OnCloseTab(id);
        else
            window->noteCloseFailure();
    };
    TaskId taskId = 0;
    if (bits & (TabStateBit::OcrResult | TabStateBit::ExtractedPages)) {
        taskId = controller->saveRoute().saveAs(ToolUtil::desktopFilePath(path), QString(), SaveAsFollowUp::None);
        whenSaved(page, taskId, closeWhenSaved);
    } else if (bits.testFlag(TabStateBit::AutoSaveCopy)) {
        const QString source = autoSaveSource(path);
        taskId = source.isEmpty() ? controller->saveRoute().saveAs(ToolUtil::desktopFilePath(resolveTempCopyPath(path)),
                                                                   QString(), SaveAsFollowUp::None)
                                  : controller->saveRoute().saveAs(QString(), source, SaveAsFollowUp::None);
        whenSaved(page, taskId, [closeWhenSaved, path](MainWindow* window, int id, const DocSaveRspParam& response) {
            closeWhenSaved(window, id, response);
            if (response.result == 1)
                window->removeAutoSaveCopyLater(path);
        });
    } else if (bits & (TabStateBit::Modified | TabStateBit::ModifiedWithoutUndo)) {
        taskId = controller->saveRoute().save(SaveOnly);
        // Nothing was left to save: the tab simply goes.
        if (taskId == 0 && !controller->isModified()) {
            OnCloseTab(pageId);
            return;
        }
        whenSaved(page, taskId, closeWhenSaved);
    }
    // A cancelled dialog or a save that could not start leaves the tab open.
    if (taskId == 0)
        noteCloseFailure();
}

void MainWindow::removeAutoSaveCopyLater(const QString& copyPath)
{
    if (!isAutoSaveCopy(copyPath))
        return;
    QTimer::singleShot(500, this, [copyPath] { QFile::remove(copyPath); });
}

// One wait per save request, matched by its task id and gone after its answer: a later save of
// the same document (Ctrl+S after a cancelled close) does not close the tab. The window and page
// id are looked up when the answer comes, since the tab may have moved meanwhile.
void MainWindow::whenSaved(DocTabPage* page, TaskId taskId, SaveDone done)
{
    if (taskId <= 0)
        return;
    const QPointer<DocTabPage> guard(page);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish, page,
                          [guard, taskId, connection, done](const DocSaveRspParam& response) {
                              if (response.taskId != taskId)
                                  return;
                              QObject::disconnect(*connection);
                              if (!guard)
                                  return;
                              auto* owner = qobject_cast<MainWindow*>(guard->window());
                              if (!owner)
                                  return;
                              done(owner, owner->m_tabWidget->pageIdOf(guard), response);
                          });
}

void MainWindow::saveTab(int saveAction, int pageId)
{
    DocTabPage* page = docTabPage(pageId);
    if (!page)
        return;
    const TabState bits = m_tabWidget->tabState(pageId);
    const QString path = documentPath(page);
    const auto controller = page->controller();
    if (bits & (TabStateBit::OcrResult | TabStateBit::ExtractedPages)) {
        controller->saveRoute().saveAs(ToolUtil::desktopFilePath(path), QString(), SaveAsFollowUp::ReplaceTab);
    } else if (bits.testFlag(TabStateBit::AutoSaveCopy)) {
        const QString source = autoSaveSource(path);
        const TaskId taskId = source.isEmpty()
                                  ? controller->saveRoute().saveAs(ToolUtil::desktopFilePath(resolveTempCopyPath(path)),
                                                                   QString(), SaveAsFollowUp::ReplaceTab)
                                  : controller->saveRoute().saveAs(QString(), source, SaveAsFollowUp::ReplaceTab);
        whenSaved(page, taskId, [path](MainWindow* window, int, const DocSaveRspParam& response) {
            if (response.result == 1)
                window->removeAutoSaveCopyLater(path);
        });
    } else if (bits & (TabStateBit::Modified | TabStateBit::ModifiedWithoutUndo)) {
        controller->saveRoute().save(static_cast<SaveRspAction>(saveAction));
    }
}

void MainWindow::OnCloseTab(int tabIndex)
{
    QWidget* taken = m_tabWidget->takePage(tabIndex);
    if (auto* page = qobject_cast<DocTabPage*>(taken)) {
        CloudFilePropInfo record;
        const QString fileId = page->controller()->fileRecords().cloudFileId();
        if (!fileId.isEmpty() && CloudManager::instance()->findTabBinding(fileId, record)) {
            record.viewState = page->documentView()->currentViewState();
            CloudManager::instance()->reportReadingPosition(record);
        }
    }
    if (taken) {
        // Out of this window entirely: its teardown may wait for the engine in an event loop,
        // during which the window must not take it down with it.
        if (taken->parent())
            taken->setParent(nullptr);
        m_takenPages.append(taken);
        taken->close();
        taken->deleteLater();
    }
    if (m_tabWidget->count() == 0)
        showHomePage();
    checkCloseRequest();
}

void MainWindow::OnCloseBtnClicked()
{
    const int count = m_tabWidget->count();
    if (count == 0) {
        closeWindowLater();
        return;
    }
    if (count == 1) {
        askToCloseTab(m_tabWidget->currentPageId(), [this](bool goOn) {
            if (goOn)
                closeWindowLater();
        });
        return;
    }
    DialogMgr::askMessage(tr("Orvendel PDF"), tr("Do you want to close all tabs or the current tab?"),
                          DialogMgr::IconWarning, DialogMgr::BtnClose, {tr("Close all tabs"), tr("Close current tab")},
                          this, [this](int answer) {
                              if (answer == 1)
                                  askToCloseTab(m_tabWidget->currentPageId());
                              else if (answer == 0)
                                  closeAllTabsAndWindow();
                              else
                                  qInfo() << "Cancel Close MainWindow Operation.";
                          });
}

// Ctrl+Q, the desktop's quit key: every window closes as its close button closes it, each of its
// documents asked about first. A cancelled question ends the quit there; the windows already
// closed stay closed.
void MainWindow::setupQuitAction()
{
    auto* quit = new QAction(tr("Quit"), this);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    if (!keys.contains(ctrlQ))
        keys.append(ctrlQ);
    quit->setShortcuts(keys);
    addAction(quit);
    connect(quit, &QAction::triggered, this, [this] {
        QList<QPointer<MainWindow>> windows;
        for (MainWindow* window : Framework::instance()->mainWindows())
            windows.append(window);
        // The window the key was pressed in goes first.
        windows.removeAll(QPointer<MainWindow>(this));
        windows.prepend(this);
        quitInTurn(windows);
    });
}

void MainWindow::quitInTurn(QList<QPointer<MainWindow>> windows)
{
    while (!windows.isEmpty() && !windows.first())
        windows.removeFirst();
    if (windows.isEmpty())
        return;
    MainWindow* window = windows.takeFirst();
    window->closeAllTabsAndWindow([windows](bool goOn) {
        if (goOn)
            quitInTurn(windows);
    });
}

void MainWindow::closeAllTabsAndWindow(CloseThen then)
{
    askToCloseTabs(documentPages([](DocTabPage*) { return true; }), [this, then](bool goOn) {
        if (goOn)
            closeWindowLater();
        if (then)
            then(goOn);
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    WindowPlacement::remember(this);
    if (m_tabWidget->count() == 0) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    OnCloseBtnClicked();
}

void MainWindow::closeWindowLater()
{
    auto* timer = new QTimer(this);
    timer->setInterval(kCloseTickMs);
    auto countdown = std::make_shared<int>(kCloseTicks);
    connect(timer, &QTimer::timeout, this, [this, timer, countdown] {
        m_takenPages.removeAll(nullptr);
        if (m_tabWidget->count() == 0 && m_takenPages.isEmpty()) {
            timer->stop();
            timer->deleteLater();
            close();
            return;
        }
        if (*countdown == 0) {
            // A tab still waits for its save, or its save failed or was cancelled.
            timer->stop();
            timer->deleteLater();
            return;
        }
        --*countdown;
    });
    timer->start();
}

void MainWindow::closeAllDocumentTabs(CloseThen asked)
{
    closeTabsWhere(CloseRequest::AllTabs, [](DocTabPage*) { return true; }, std::move(asked));
}

void MainWindow::closeCloudFileTabs(CloseThen asked)
{
    closeTabsWhere(CloseRequest::CloudTabs, [this](DocTabPage* page) { return isCloudTab(page); }, std::move(asked));
}

bool MainWindow::hasCloudFileTab() const
{
    for (int pageId : m_tabWidget->pageIds()) {
        if (const DocTabPage* page = docTabPage(pageId); page && isCloudTab(page))
            return true;
    }
    return false;
}

bool MainWindow::hasTabStillOpening() const
{
    for (int pageId : m_tabWidget->pageIds()) {
        if (const DocTabPage* page = docTabPage(pageId); page && !page->controller()->document())
            return true;
    }
    return false;
}

bool MainWindow::isCloudTab(const DocTabPage* page) const
{
    return !page->controller()->fileRecords().cloudFileId().isEmpty();
}

void MainWindow::closeTabsWhere(CloseRequest kind, const std::function<bool(DocTabPage*)>& which, CloseThen asked)
{
    m_closeRequest = kind;
    m_closeRequestFailed = false;
    askToCloseTabs(documentPages(which), [this, asked](bool goOn) {
        if (!goOn)
            m_closeRequest = CloseRequest::None;
        else
            checkCloseRequest();
        if (asked)
            asked(goOn);
    });
}

void MainWindow::noteCloseFailure()
{
    if (m_closeRequest == CloseRequest::None)
        return;
    m_closeRequestFailed = true;
    checkCloseRequest();
}

// Answers a close request on the next turn of the event loop, so callers hear it after the
// request call has returned.
void MainWindow::checkCloseRequest()
{
    if (m_closeRequest == CloseRequest::None || m_closeCheckQueued)
        return;
    m_closeCheckQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_closeCheckQueued = false;
        if (m_closeRequest == CloseRequest::None)
            return;
        if (m_closeRequestFailed) {
            m_closeRequest = CloseRequest::None;
            emit tabsCloseFailed();
            return;
        }
        bool left = false;
        for (int pageId : m_tabWidget->pageIds()) {
            if (const DocTabPage* page = docTabPage(pageId))
                left = left || m_closeRequest == CloseRequest::AllTabs || isCloudTab(page);
        }
        if (!left) {
            m_closeRequest = CloseRequest::None;
            emit tabsClosed();
        }
    });
}

void MainWindow::closeAllTabs()
{
    for (int pageId : m_tabWidget->pageIds()) {
        QWidget* page = m_tabWidget->takePage(pageId);
        delete page;
    }
}
