// The cloud corner action: its sync states with the turning icon while a sync runs, and the two
// commands that hand the document to the cloud drive (File menu "Save to Cloud" and a click on
// the action).
#include "DocPageRibbonTabBar.h"

#include "app/GuiUtil.h"
#include "app/SaveRspAction.h"
#include "app/SignalCenter.h"
#include "cloud/CloudManager.h"
#include "engine/DocBusinessController.h"
#include "widgets/MessageDialog.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPixmap>

namespace {

const char kState[] = "state";
const QString kSyncing = QStringLiteral("syncing");
// Frames 0..24 at 15 degrees make one turn a second at 40 ms a frame.
constexpr int kAnimationFrames = 25;
constexpr int kDegreesPerFrame = 15;

QString cloudIconPath(const QString& state)
{
    return QStringLiteral(":/img/Cloud/%1.svg").arg(state);
}

// The syncing picture drawn once per screen scale, not from its SVG every 40 ms frame.
QPixmap syncingPixmap(qreal devicePixelRatio)
{
    static QHash<qreal, QPixmap> drawn;
    auto it = drawn.find(devicePixelRatio);
    if (it == drawn.end())
        it = drawn.insert(devicePixelRatio,
                          GuiUtil::icon(cloudIconPath(kSyncing)).pixmap(QSize(20, 20), devicePixelRatio));
    return *it;
}

} // namespace

void DocPageRibbonTabBar::setCloudSyncState(const QString& state)
{
    m_cloudAction->setProperty(kState, state);
    // The icon shown already stays: every open reports a state, and reading the icon file again
    // would come before the first page's render is asked for.
    const QString icon = cloudIconPath(state);
    if (icon != m_cloudIconFile) {
        m_cloudAction->setIcon(QFile::exists(icon) ? QIcon(icon) : QIcon());
        m_cloudIconFile = icon;
    }
    QString text;
    if (state == QLatin1String("sync-to-cloud"))
        text = tr("Sync to the cloud");
    else if (state == kSyncing)
        text = tr("Synchronizing");
    else if (state == QLatin1String("wait-sync"))
        text = tr("Modified but not synchronized");
    else if (state == QLatin1String("sync-complete"))
        text = tr("Sync completed");
    m_cloudAction->setText(text);
    if (state == kSyncing) {
        // A sync reported again while one runs keeps the turn going where it is.
        if (!m_syncAnimationTimer.isActive()) {
            m_syncAnimationTimer.start();
            m_animationFrame = 0;
        }
    } else if (m_syncAnimationTimer.isActive()) {
        m_syncAnimationTimer.stop();
    }
}

void DocPageRibbonTabBar::onSyncAnimationTimeout()
{
    if (m_animationFrame >= kAnimationFrames)
        m_animationFrame = 0;
    m_cloudAction->setIcon(QIcon(GuiUtil::rotatedPixmap(syncingPixmap(devicePixelRatioF()), m_animationFrame * kDegreesPerFrame)));
    m_cloudIconFile.clear();
    ++m_animationFrame;
}

void DocPageRibbonTabBar::onSaveToCloud()
{
    sendEvent(QStringLiteral("File"), QStringLiteral("SaveToCloud"));
    CloudFilePropInfo info;
    info.localPath = documentPath();
    uploadToCloud(info);
}

void DocPageRibbonTabBar::onCloudActionTriggered()
{
    const QString state = m_cloudAction->property(kState).toString();
    CloudFilePropInfo info;
    if (state == QLatin1String("sync-fail")) {
        if (!CloudManager::instance()->findTabBinding(m_controller->fileRecords().cloudFileId(), info))
            info = CloudFilePropInfo();
    } else if (state != QLatin1String("sync-to-cloud")) {
        return;
    }
    info.localPath = documentPath();
    uploadToCloud(info);
}

void DocPageRibbonTabBar::uploadToCloud(CloudFilePropInfo info)
{
    const QString path = documentPath();
    if (m_controller->isModified()) {
        MessageDialog dialog;
        dialog.setConfirmText(tr("Save"));
        dialog.setCancelText(tr("Not Save"));
        dialog.setContent(tr("Would you like to sync the modified content to the cloud?"), 1);
        const SaveRspAction action = info.fileId.isEmpty() ? SaveThenCloudUpload : SaveOnly;
        const QSharedPointer<SignalCenter> hub = m_controller->signalCenter();
        // Queued: the answers run once the dialog has closed.
        connect(
            &dialog, &MessageDialog::confirmClicked, this, [hub, action] { emit hub->saveFile(action); },
            Qt::QueuedConnection);
        connect(
            &dialog, &MessageDialog::cancelClicked, this, [path] { CloudManager::instance()->chooseUploadDir({path}); },
            Qt::QueuedConnection);
        dialog.exec();
        return;
    }
    if (!info.fileId.isEmpty()) {
        setCloudSyncState(kSyncing);
        CloudManager::instance()->uploadFile(path, info.fileDir, m_controller->fileRecords().cloudFileId());
        return;
    }
    CloudManager::instance()->chooseUploadDir({path});
}
