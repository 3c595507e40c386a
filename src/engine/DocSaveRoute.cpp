#include "engine/DocSaveRoute.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/PrivateFiles.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/appConfig.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUndoStack>

#include <algorithm>

DocSaveRoute::DocSaveRoute(DocBusinessController& controller) : m_controller(controller)
{
    if (appConfig* preferences = PDFClientConfig::instance()->preferences)
        connect(preferences, &appConfig::ToUpdatePreferParam, this, &DocSaveRoute::onUpdatePreferParam);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &DocSaveRoute::onAutoSave);
    onUpdatePreferParam();
}

DocSaveRoute::~DocSaveRoute() = default;

void DocSaveRoute::setModifiedWithoutUndo(bool modified)
{
    m_modifiedWithoutUndo = modified;
    if (const auto hub = m_controller.signalCenter())
        emit hub->docNoUndoModify(modified);
}

TaskId DocSaveRoute::save(SaveRspAction saveAction)
{
    if (!m_controller.document() || (!m_controller.isModified() && !m_controller.isTemporaryDocument()))
        return 0;
    return submitSave(saveAction, false);
}

TaskId DocSaveRoute::submitSave(SaveRspAction saveAction, bool overwriteChanged)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_controller.document();
    request->saveAction = saveAction;
    request->publish = !m_controller.fileRecords().isCloudBound();
    request->overwriteChanged = overwriteChanged;
    return std::max<TaskId>(0, m_controller.submitTask<DocSaveTask>(request, this, &DocSaveRoute::onSaveTaskFinished));
}

void DocSaveRoute::onSaveTaskFinished(const DocSaveRspParam& param)
{
    GaDealer::instance()->sendEvent(QStringLiteral("Performance"), QStringLiteral("SaveTime"),
                                    QString::number(param.elapsedMs));
    if (param.result == 1)
        reloadAllPages();
    if (param.fileChanged && m_controller.document()) {
        onFileChangedAtSave(param);
        return;
    }
    finishSave(param);
}

// Another program replaced or changed the file since it was opened: the user decides, while the
// window goes on; the document may close before the answer comes.
void DocSaveRoute::onFileChangedAtSave(DocSaveRspParam param)
{
    Framework::instance()->closeProcessing();
    const QString path = m_controller.documentInfo().path();
    const QPointer<DocSaveRoute> self(this);
    DocControllerServices::instance().showWarning(
        tr("Tips"),
        tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document, save "
           "your document as another file, or cancel?")
            .arg(QFileInfo(path).fileName()),
        true, {tr("Overwrite"), tr("Save As")}, [self, param](int answer) {
            if (self)
                self->onFileChangedAnswered(param, answer);
        });
}

void DocSaveRoute::onFileChangedAnswered(DocSaveRspParam param, int answer)
{
    const bool open = m_controller.document() && m_controller.takesAnswers();
    if (open && answer == 0 && submitSave(param.saveAction, true) > 0)
        return;
    if (open && answer == 1 &&
        saveAs(m_controller.documentInfo().path(), QString(), SaveAsFollowUp::ShowInFileManager) > 0)
        return;
    // Nothing was written over the file; whoever waits for this save learns it did not happen.
    param.errorText = tr("The file was changed by another program.");
    emit saveFileFinish(param);
}

QString DocSaveRoute::chooseSaveAsTarget(const QString& original) const
{
    QString proposal = original;
    if (DocControllerServices::instance().isCloudCachePath(proposal))
        proposal = ToolUtil::desktopFilePath(proposal);
    if (QFile::exists(proposal) || proposal == m_controller.documentInfo().path())
        proposal = ToolUtil::appendToBaseName(proposal, QStringLiteral("_copy"));
    return selectSaveFile(nullptr, tr("Save as PDF"), tr("PDF Files (*.pdf)"), proposal);
}

TaskId DocSaveRoute::saveAs(const QString& original, const QString& target, SaveAsFollowUp rspAction)
{
    if (!m_controller.document())
        return 0;
    const QString chosen = target.isEmpty() ? chooseSaveAsTarget(original) : target;
    if (chosen.isEmpty())
        return 0;
    return submitSaveAs(chosen, rspAction, false);
}

TaskId DocSaveRoute::submitSaveAs(const QString& target, SaveAsFollowUp rspAction, bool autoSave)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_controller.document();
    request->targetPath = target;
    request->rspAction = rspAction;
    request->autoSave = autoSave;
    return std::max<TaskId>(0,
                            m_controller.submitTask<DocSaveAsTask>(request, this, &DocSaveRoute::onSaveAsTaskFinished));
}

void DocSaveRoute::onSaveAsTaskFinished(const DocSaveRspParam& param)
{
    if (param.autoSave)
        return;
    if (param.result == 1) {
        GaDealer::instance()->setOpenSource(QStringLiteral("FromSaveAs"));
        if (param.rspAction != SaveAsFollowUp::ReplaceTab && param.rspAction != SaveAsFollowUp::AlsoReplaceTab)
            reloadAllPages();
        else
            // The new file takes the tab's place with the edits: a working copy that an earlier
            // save could not put in place must not overwrite the old file as the tab closes.
            QFile::remove(tempCopyPath(m_controller.documentInfo().path(), WorkingCopyPrefix));
    }
    finishSave(param);
}

// The common end of a save and of a user's save as.
void DocSaveRoute::finishSave(const DocSaveRspParam& param)
{
    Framework::instance()->closeProcessing();
    if (param.result == 1) {
        if (PDFDocument* document = m_controller.document())
            document->clearRenderStates();
        setModifiedWithoutUndo(false);
        if (const auto undo = m_controller.undoStack())
            undo->clear();
        emit saveFileFinish(param);
        return;
    }
    qWarning().noquote() << "File save error:" << param.errorText;
    QString text = tr("Cannot save file. It may be read-only or occupied by other programs");
    if (!param.errorText.isEmpty())
        text += QLatin1Char('\n') + param.errorText;
    offerSaveAs(text);
    // Whoever waits for this save (a close, a follow-up) learns that it failed and why.
    emit saveFileFinish(param);
}

// The edits stay in the open document; Save As puts them in a file of the user's choice, which
// then takes the tab's place (the file that could not be written would fail again).
void DocSaveRoute::offerSaveAs(const QString& text)
{
    const QPointer<DocSaveRoute> self(this);
    DocControllerServices::instance().showWarning(tr("Tips"), text, true, {tr("Save As")}, [self](int answer) {
        if (answer == 0 && self && self->m_controller.document())
            self->saveAs(self->m_controller.documentInfo().path(), QString(), SaveAsFollowUp::ReplaceTab);
    });
}

void DocSaveRoute::reloadAllPages()
{
    PDFDocument* document = m_controller.document();
    if (!document)
        return;
    DocumentHost* host = m_controller.pageView() ? m_controller.host() : nullptr;
    QList<int> pages;
    {
        EngineLock locker;
        // Paused renders draw the pages as they were before the save.
        document->clearRenderStates();
        for (int index = document->pageCount() - 1; index >= 0; --index) {
            // The view drops the page's cached images and text page with it; without a view the
            // text page still refers to the old page and goes here.
            if (host) {
                host->reloadPage(index, false);
            } else {
                m_controller.text().removeParsedPage(index);
                document->reloadPage(index);
            }
            pages.append(index);
        }
    }
    // One message for the whole document, so listeners redraw from the saved file's pages.
    if (host && !pages.isEmpty())
        host->pagesReloaded(pages);
}

void DocSaveRoute::onAutoSave()
{
    const QString path = m_controller.documentInfo().path();
    qInfo().noquote() << "On time to try save:" << path;
    const auto undo = m_controller.undoStack();
    if (!m_controller.document() || !undo)
        return;
    if (!undo->isClean() || m_modifiedWithoutUndo) {
        PrivateFiles::makeFolder(tempCopyFolder());
        m_autoSaveCopyWritten = true;
        submitSaveAs(tempCopyPath(path, AutoSaveCopyPrefix), SaveAsFollowUp::None, true);
    }
}

TaskId DocSaveRoute::saveRecoveryCopy()
{
    if (!m_controller.document() || !m_controller.isModified())
        return 0;
    m_keepAutoSaveCopy = true;
    m_autoSaveCopyWritten = true;
    PrivateFiles::makeFolder(tempCopyFolder());
    return submitSaveAs(tempCopyPath(m_controller.documentInfo().path(), AutoSaveCopyPrefix), SaveAsFollowUp::None,
                        true);
}

void DocSaveRoute::onUpdatePreferParam()
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    if (!preferences)
        return;
    const PreferParam param = preferences->preferParam();
    if (param.AutoSave && param.SaveInterval > 0) {
        m_autoSaveTimer.start(param.SaveInterval * 60000);
        return;
    }
    m_autoSaveTimer.stop();
    if (m_controller.document() && m_autoSaveCopyWritten)
        QFile::remove(tempCopyPath(m_controller.documentInfo().path(), AutoSaveCopyPrefix));
}

void DocSaveRoute::putCopiesInPlace(const QString& path, bool ownCopy, bool changedOnDisk)
{
    const QString workingCopy = tempCopyPath(path, WorkingCopyPrefix);
    if (QFile::exists(workingCopy)) {
        if (m_controller.fileRecords().isCloudBound())
            QFile::remove(workingCopy);
        else if (ownCopy)
            replaceWithWorkingCopy(path, workingCopy, changedOnDisk);
        // A copy this run did not write (an earlier crash) waits for the user's recovery choice.
    }
    if (m_autoSaveCopyWritten && !m_keepAutoSaveCopy)
        QFile::remove(tempCopyPath(path, AutoSaveCopyPrefix));
    bool isCopy = false;
    resolveTempCopyPath(path, &isCopy);
    if (isCopy)
        qInfo().noquote() << "remove temp file:" << path << QFile::remove(path);
}

// The close does not wait for the user: a file changed on disk is asked about without a loop, and
// the answer, which may come after the controller is gone, decides alone.
void DocSaveRoute::replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk)
{
    if (!changedOnDisk) {
        putWorkingCopyInPlace(path, workingCopy, QString());
        return;
    }
    DocControllerServices::instance().showWarning(
        tr("Tips"),
        tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document?")
            .arg(QFileInfo(path).fileName()),
        true, {tr("Overwrite")}, [path, workingCopy](int answer) {
            putWorkingCopyInPlace(path, workingCopy,
                                  answer == 0 ? QString() : tr("The file was changed by another program."));
        });
}

void DocSaveRoute::putWorkingCopyInPlace(const QString& path, const QString& workingCopy, QString cause)
{
    if (cause.isEmpty() && FileReplace::replaceWithCopy(path, workingCopy, &cause)) {
        QFile::remove(workingCopy);
        qInfo().noquote() << "use temp file:" << workingCopy << "cover file:" << path;
        return;
    }
    qWarning().noquote() << "Cannot save file:" << path << cause;
    DocControllerServices::instance().showWarning(
        tr("Tips"),
        tr("Cannot save file %1. Your changes are kept in %2.").arg(path, workingCopy) + QLatin1Char('\n') + cause,
        false, {}, {});
}
