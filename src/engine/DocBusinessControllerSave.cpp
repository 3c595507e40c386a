/*
 * Saves the document to its own file, to a file the user picks, or to an auto-save copy. Each way
 * fills a request, submits a task and carries on when the result comes back. Saves the user asked
 * for normally end in onSaveFileFinished, which resets the modified state on success and emits
 * saveFileFinish in either case; auto-save results stop before that. The functions that start a
 * save return a task id, or 0 when nothing was started. The last two functions put a working copy
 * in place of the original and need no live controller.
 */
#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocControllerServices.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

int DocBusinessController::onSaveFile(SaveRspAction saveAction)
{
    // An unmodified document is still saved if it is a temporary one. A return of 0 means that no
    // saveFileFinish will follow.
    if (!m_document || (!isModified() && !isTemporaryDocument()))
        return 0;
    return submitSave(saveAction, false);
}

int DocBusinessController::submitSave(SaveRspAction saveAction, bool overwriteChanged)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->saveAction = saveAction;
    request->publish = !m_cloudBound;
    request->overwriteChanged = overwriteChanged;
    // A failed submission may give a negative id; it is raised to 0 so that callers need only test
    // for more than 0.
    return std::max(0, submitTask<DocSaveTask>(request, &DocBusinessController::onSaveTaskFinished));
}

void DocBusinessController::onSaveTaskFinished(const DocSaveRspParam& param)
{
    GaDealer::instance()->sendEvent(QStringLiteral("Performance"), QStringLiteral("SaveTime"),
                                    QString::number(param.elapsedMs));
    // The pages are reloaded before saveFileFinish goes out, so its listeners already find the
    // pages of the saved file.
    if (param.result == 1)
        reloadAllPages();
    // The question needs a document that can be saved again. Without one the result takes the
    // ordinary end below.
    if (param.fileChanged && m_document) {
        onFileChangedAtSave(param);
        return;
    }
    onSaveFileFinished(param);
}

// Another program replaced or changed the file since it was opened: the user decides.
void DocBusinessController::onFileChangedAtSave(DocSaveRspParam param)
{
    Framework::instance()->closeProcessing();
    const QString path = documentInfo().path();
    // The answer is the index of the button: 0 for Overwrite, 1 for Save As. Any other value
    // counts as cancel.
    const int answer = DocControllerServices::instance().askWarning(
        tr("Tips"),
        tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document, save "
           "your document as another file, or cancel?")
            .arg(QFileInfo(path).fileName()),
        true, {tr("Overwrite"), tr("Save As")});
    // The save is submitted again with overwriteChanged set. Once a task has started, its own
    // result reports the end, so nothing is emitted here; if none starts, control falls through to
    // the failure below.
    if (answer == 0 && submitSave(param.saveAction, true) > 0)
        return;
    // Cancelling the file dialog gives 0 and so also ends as a save that did not happen.
    if (answer == 1 && onSaveAsFile(path, QString(), 1) > 0)
        return;
    // Nothing was written over the file; whoever waits for this save learns it did not happen.
    param.errorText = tr("The file was changed by another program.");
    // Emitted directly and not through onSaveFileFinished, which would show a second warning after
    // the user has just decided.
    emit saveFileFinish(param);
}

QString DocBusinessController::chooseSaveAsTarget(const QString& originalFilePath) const
{
    QString proposal = originalFilePath;
    // A path in the cloud cache is swapped for a desktop one first, so that the check for an
    // existing file below looks at the folder really proposed.
    if (DocControllerServices::instance().isCloudCachePath(proposal))
        proposal = ToolUtil::desktopFilePath(proposal);
    // The document's own path gets the suffix even if its file has vanished from disk, so the
    // proposal never names the open document.
    if (QFile::exists(proposal) || proposal == documentInfo().path())
        proposal = ToolUtil::appendToBaseName(proposal, QStringLiteral("_copy"));
    return selectSaveFile(nullptr, tr("Save as PDF"), tr("PDF Files (*.pdf)"), proposal);
}

// An empty saveAsFilePath opens the file dialog, with originalFilePath as the basis of the
// proposal. A path that was given is used as it is, without a question.
int DocBusinessController::onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction)
{
    if (!m_document)
        return 0;
    QString target = saveAsFilePath;
    if (target.isEmpty())
        target = chooseSaveAsTarget(originalFilePath);
    if (target.isEmpty())
        return 0;
    return submitSaveAs(target, rspAction, false);
}

int DocBusinessController::submitSaveAs(const QString& target, int rspAction, bool autoSave)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->targetPath = target;
    request->rspAction = rspAction;
    request->autoSave = autoSave;
    return std::max(0, submitTask<DocSaveAsTask>(request, &DocBusinessController::onSaveAsTaskFinished));
}

void DocBusinessController::onSaveAsTaskFinished(const DocSaveRspParam& param)
{
    // An auto-save copy is not the user's save: the document stays modified, the undo stack is
    // kept, and neither success nor failure is reported.
    if (param.autoSave)
        return;
    if (param.result == 1) {
        auto ga = GaDealer::instance();
        QStringList context = ga->openContext();
        // Index 0 is written below, so the list must not be shorter than that. It is filled up to
        // five entries; an empty list becomes five blanks.
        while (context.size() < 5)
            context.append(QString());
        context[0] = QStringLiteral("FromSaveAs");
        ga->setOpenContext(context);
        // For the actions 3 and 4 the pages are left as they are, but the result still goes
        // through onSaveFileFinished.
        if (param.rspAction != 3 && param.rspAction != 4)
            reloadAllPages();
    }
    onSaveFileFinished(param);
}

void DocBusinessController::onSaveFileFinished(DocSaveRspParam param)
{
    Framework::instance()->closeProcessing();
    // The state is reset before the signal, so listeners see an unmodified document. Clearing the
    // undo stack means that no step from before the save can be undone afterwards. A failed save
    // leaves all of this untouched.
    if (param.result == 1) {
        clearRenderStates();
        setModified(false);
        if (m_undoStack)
            m_undoStack->clear();
        emit saveFileFinish(param);
        return;
    }
    qWarning().noquote() << "File save error:" << param.errorText;
    QString text = tr("Cannot save file. It may be read-only or occupied by other programs");
    if (!param.errorText.isEmpty())
        text += QLatin1Char('\n') + param.errorText;
    DocControllerServices::instance().askWarning(tr("Tips"), text, false, {});
    // Whoever waits for this save (a close, a follow-up) learns that it failed and why.
    emit saveFileFinish(param);
}

void DocBusinessController::reloadAllPages()
{
    if (!m_document)
        return;
    const auto view = documentView();
    QList<int> pages;
    {
        // Held across the whole loop, so that no task holding the engine lock runs between two
        // pages and meets a mix of old and new ones. It is released before the view is notified.
        EngineLock locker;
        // Paused renders draw the pages as they were before the save.
        clearRenderStates();
        for (int index = m_document->pageCount() - 1; index >= 0; --index) {
            // The view drops the page's cached images and text page with it; without a view the
            // text page still refers to the old page and goes here.
            if (view) {
                DocControllerServices::instance().reloadViewPage(*view, index, false);
            } else {
                // The text page is taken out of the map and released before the reload, because it
                // refers to the page about to be replaced.
                releaseTextPage(m_textPages.take(index));
                m_document->reloadPage(index);
            }
            pages.append(index);
        }
    }
    // One message for the whole document, so listeners redraw from the saved file's pages.
    if (view && !pages.isEmpty())
        DocControllerServices::instance().notifyPagesReloaded(*view, pages);
}

void DocBusinessController::onAutoSave()
{
    const QString path = documentInfo().path();
    qInfo().noquote() << "On time to try save:" << path;
    if (!m_document || !m_undoStack)
        return;
    // Both are needed: a clean undo stack says nothing about changes made without an undo entry.
    if (!m_undoStack->isClean() || m_modifiedWithoutUndo) {
        QDir().mkpath(tempCopyFolder());
        // Remembered so that onUpdatePreferParam knows there may be a copy to delete when
        // auto-save is switched off.
        m_autoSaveCopyWritten = true;
        submitSaveAs(tempCopyPath(path, AutoSaveCopyPrefix), 0, true);
    }
}

// Writes with the same path arguments as onAutoSave, but on demand and without regard to the
// timer. A result of 0 means nothing to rescue or no task started.
int DocBusinessController::saveRecoveryCopy()
{
    if (!m_document || !isModified())
        return 0;
    m_keepAutoSaveCopy = true;
    m_autoSaveCopyWritten = true;
    QDir().mkpath(tempCopyFolder());
    return submitSaveAs(tempCopyPath(documentInfo().path(), AutoSaveCopyPrefix), 0, true);
}

void DocBusinessController::onUpdatePreferParam()
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    if (!preferences)
        return;
    const PreferParam param = preferences->preferParam();
    if (param.AutoSave && param.SaveInterval > 0) {
        // The interval is in minutes and the timer counts milliseconds: 10 becomes 600000.
        m_autoSaveTimer.start(param.SaveInterval * 60000);
        return;
    }
    // Reached when auto-save is off or the interval is not positive. The copy written so far is
    // deleted along with stopping the timer.
    m_autoSaveTimer.stop();
    if (m_document && m_autoSaveCopyWritten)
        QFile::remove(tempCopyPath(documentInfo().path(), AutoSaveCopyPrefix));
}

// The close does not wait for the user: a file changed on disk is asked about without a loop, and
// the answer, which may come after the controller is gone, decides alone.
void DocBusinessController::replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk)
{
    if (!changedOnDisk) {
        putWorkingCopyInPlace(path, workingCopy, QString());
        return;
    }
    // The callback captures the two paths and not the controller, so it can still run after the
    // controller is destroyed. A refusal is passed on as a non-empty cause.
    DocControllerServices::instance().showWarning(
        tr("Tips"),
        tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document?")
            .arg(QFileInfo(path).fileName()),
        true, {tr("Overwrite")}, [path, workingCopy](int answer) {
            putWorkingCopyInPlace(path, workingCopy,
                                  answer == 0 ? QString() : tr("The file was changed by another program."));
        });
}

void DocBusinessController::putWorkingCopyInPlace(const QString& path, const QString& workingCopy, QString cause)
{
    // An empty cause means go ahead. A non-empty one skips the replacement and goes straight to
    // the message. If the replacement itself fails, it fills in the cause shown below.
    if (cause.isEmpty() && FileReplace::replaceWithCopy(path, workingCopy, &cause)) {
        // The working copy is deleted only after the replacement succeeded; in every other case it
        // still holds the user's changes, and the message names its path.
        QFile::remove(workingCopy);
        qInfo().noquote() << "use temp file:" << workingCopy << "cover file:" << path;
        return;
    }
    qWarning().noquote() << "Cannot save file:" << path << cause;
    // Both paths go into one arg call, so a path that itself contains "%2" is not taken for a
    // placeholder.
    DocControllerServices::instance().showWarning(
        tr("Tips"),
        tr("Cannot save file %1. Your changes are kept in %2.").arg(path, workingCopy) + QLatin1Char('\n') + cause,
        false, {}, {});
}
