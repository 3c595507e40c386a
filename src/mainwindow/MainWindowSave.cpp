// What the window does once a document of one of its tabs has been saved.
#include "mainwindow/MainWindow.h"

#include "app/Announcer.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "doctab/AiFrame.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "cloud/CloudManager.h"
#include "convert/ConvertInstance.h"
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/nTabWidget.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A service-given file name, only when it is a plain name of one file.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Writes the whole source into the target through a temporary beside it, so the target is never
// missing or half written.
bool replaceWithCopy(const QString& source, const QString& target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty()) {
        if (out.write(block) != block.size())
            return false;
    }
    return in.error() == QFileDevice::NoError && out.commit();
}

} // namespace

void MainWindow::onSaveFinished(DocTabPage* page, const DocSaveRspParam& response)
{
    if (response.result != 1 || response.autoSave)
        return;
    Announcer::announce(tr("\"%1\" saved").arg(QFileInfo(response.path.isEmpty() ? page->controller()->documentInfo().path()
                                                                                  : response.path)
                                                     .fileName()),
                        page);
    if (!response.path.isEmpty()) {
        runSaveAsFollowUp(page, response.rspAction, response.path);
        return;
    }
    const auto controller = page->controller();
    QString path = controller->documentInfo().path();
    CloudFilePropInfo record;
    const QString fileId = controller->fileRecords().cloudFileId();
    if (!fileId.isEmpty() && CloudManager::instance()->findTabBinding(fileId, record)) {
        bool upload = true;
        if (!isCloudCachePath(path)) {
            const QString target = copyToCloudSaveTarget(page, record);
            upload = !target.isEmpty();
            if (upload)
                path = target;
        }
        if (upload)
            CloudManager::instance()->uploadFile(path, record.fileDir, fileId);
    }
    runSaveAction(page, response.saveAction, path);
}

// The saved content goes to the cloud file's save place before the upload. The place comes from
// the service: only a plain file name inside an existing absolute folder is written, never
// through a link.
QString MainWindow::copyToCloudSaveTarget(const DocTabPage* page, const CloudFilePropInfo& record)
{
    const QString folder = QDir(record.saveDir).canonicalPath();
    if (!isPlainFileName(record.saveFileName) || QDir::isRelativePath(record.saveDir) || folder.isEmpty()) {
        qWarning() << "cloud save place refused";
        return {};
    }
    const QString target = folder + QLatin1Char('/') + record.saveFileName;
    const QFileInfo targetInfo(target);
    if (targetInfo.isSymLink() || targetInfo.absolutePath() != folder || targetInfo.isDir()) {
        qWarning() << "cloud save place refused";
        return {};
    }
    // A save puts its working copy in place at once; a copy is left only when that did not happen.
    const QString documentPath = page->controller()->documentInfo().path();
    QString workingCopy = tempCopyPath(documentPath, WorkingCopyPrefix);
    if (!QFileInfo::exists(workingCopy))
        workingCopy = documentPath;
    if (!replaceWithCopy(workingCopy, target)) {
        qWarning() << "cloud save copy failed";
        return {};
    }
    return target;
}

void MainWindow::runSaveAction(DocTabPage* page, SaveRspAction action, const QString& path)
{
    switch (action) {
    case SaveThenConvert:
        ConvertInstance::instance()->showBatchConvertFor(path);
        break;
    case SaveThenAiPanel:
        if (auto* ai = qobject_cast<AiFrame*>(page->rightStackedView()->widgetOfType(2)))
            ai->slotStartAi();
        break;
    case SaveThenCloudUpload:
        CloudManager::instance()->chooseUploadDir({path});
        break;
    case SaveThenOcr:
        startOcr(page);
        break;
    default:
        break;
    }
}

void MainWindow::runSaveAsFollowUp(DocTabPage* page, SaveAsFollowUp followUp, const QString& path)
{
    switch (followUp) {
    case SaveAsFollowUp::ShowInFileManager:
        ToolUtil::revealInExplorer(path);
        break;
    case SaveAsFollowUp::OpenInNewTab:
        OnOpenFileWithTag(path, {});
        break;
    case SaveAsFollowUp::ReplaceTab:
    case SaveAsFollowUp::AlsoReplaceTab: {
        const TabState oldTag = TabState::fromInt(page->property("OpenTag").toInt());
        const QString closedPath = page->controller()->documentInfo().path();
        // The new file is the same document: the reader stays where they were.
        m_carriedView = page->carriedView();
        OnCloseTab(m_tabWidget->pageIdOf(page));
        // A copy's tab saved over its document: the copy's work is in the document now, and the
        // reopen must not offer it again.
        bool isCopy = false;
        if (resolveTempCopyPath(closedPath, &isCopy) == path && isCopy &&
            QFileInfo(closedPath).absoluteDir().canonicalPath() == QDir(tempCopyFolder()).canonicalPath())
            QFile::remove(closedPath);
        openDocument(path, oldTag & ~(TabStates::OpenTags | TabStateBit::ModifiedWithoutUndo), OpenFollowUp::None);
        m_carriedView.reset();
        break;
    }
    default:
        break;
    }
}

void MainWindow::startOcr(DocTabPage* page)
{
    // The ribbon's own OCR road, past its save prompt.
    if (DocPageRibbonTabBar* ribbon = page->ribbonBar())
        ribbon->startOcrCommand();
}
