/*
 * Shows uploads as rows and turns the user's choices into calls on the client, the transfer
 * controller and the record files. loadRecords rebuilds the rows from disk; after that, progress
 * and name reports find their row by local path through findOrAddRow and update it in place. The
 * menu leads to removeRecord or retryRecord, which act by transportStatus: 0 waiting, 1 running, 2
 * finished, 3 failed. m_cancelled links removal and reporting, so that a running upload being
 * stopped does not come back as a row.
 */
#include "cloud/TransportRecordWidget.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "cloud/CloudManager.h"
#include "cloud/LocalFileInfo.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportController.h"
#include "cloud/TransportShowModel.h"
#include "cloud/TransportShowView.h"
#include "widgets/MenuStyle.h"
#include "widgets/MessageDialog.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Without a GaDealer instance the event is dropped and the action itself goes on.
void sendUploadEvent(const QStringList& labels)
{
    if (const auto ga = GaDealer::instance())
        ga->sendEventList(QStringLiteral("CloudFile"), QStringLiteral("UploadFile"), labels);
}

// A row for a local file: what the disk says, the name of the file, nothing hashed.
void fillLocal(CloudFilePropInfo& info, const QString& path)
{
    const LocalFileInfo local(path);
    info.localPath = local.path;
    info.displayName = local.fileName;
    info.suffix = local.suffix;
    info.birthTime = local.birthTime;
    info.modifyTime = local.modifyTime;
    info.accessTime = local.accessTime;
    info.fileSize = local.size;
}

} // namespace

TransportRecordWidget::TransportRecordWidget(CloudManager* client) : BaseModalDialog(nullptr), m_client(client)
{
    setObjectName(QStringLiteral("TransportRecordWidget"));
    setTitle(tr("Transfer Records"));
    // The shadow lies inside the window on both sides, so it is added twice: a margin of 10 would
    // make the window 540 by 440 for a body of 520 by 420.
    setFixedSize(520 + 2 * shadowMargin(), 420 + 2 * shadowMargin());

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("clearBtn"));
    m_clearBtn->setFixedSize(20, 20);
    addTitleBarWidget(m_clearBtn);

    QWidget* body = contentWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(0, 0, 0, 4);
    m_stackedWidget = new QStackedWidget(body);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    bodyLayout->addWidget(m_stackedWidget);

    auto* emptyPage = new QWidget(m_stackedWidget);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setSpacing(8);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    auto* emptyIcon = new QLabel(emptyPage);
    emptyIcon->setObjectName(QStringLiteral("emptyFileLabel"));
    emptyIcon->setFixedSize(80, 80);
    auto* emptyText = new QLabel(tr("No transfer records."), emptyPage);
    emptyText->setObjectName(QStringLiteral("tipsNormalLabel"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    // The order of adding fixes the page numbers updatePage relies on: 0 for the empty page, 1 for
    // the list.
    m_stackedWidget->addWidget(emptyPage);

    m_view = new TransportShowView(m_stackedWidget);
    m_stackedWidget->addWidget(m_view);

    connect(m_view, &TransportShowView::optionItem, this, &TransportRecordWidget::onOptionItem);
    connect(m_clearBtn, &QPushButton::clicked, this, &TransportRecordWidget::onClearClick);
    // Without a client the window can still show the records, but gets no live reports.
    if (m_client) {
        connect(m_client, &CloudManager::updateFileShowName, this, &TransportRecordWidget::onUpdateFileShowName);
        connect(m_client->transportController(), &TransportController::uploadProgress, this,
                &TransportRecordWidget::onUploadProgress);
    }
    updatePage();
}

// To be called after each change in the number of rows; it switches between list and empty page
// and allows clearing only when there are rows.
void TransportRecordWidget::updatePage()
{
    const bool rows = !m_view->rows().isEmpty();
    m_clearBtn->setEnabled(rows);
    m_stackedWidget->setCurrentIndex(rows ? 1 : 0);
}

// Waiting files come first, then the uploads in the transfer index. Cancelled ids are forgotten,
// since the rows now follow the records alone.
void TransportRecordWidget::loadRecords()
{
    TransportShowModel* model = m_view->listModel();
    model->clear();
    m_cancelled.clear();
    const auto records = SerializeConfig::instance();
    // The details of a waiting file are read from disk again, so its row shows the file's present
    // name, size and times.
    for (CloudFilePropInfo info : records->readWaitUploadFiles()) {
        fillLocal(info, info.localPath);
        info.kind = 0;
        info.fileName = info.displayName;
        model->appendItem(info);
    }
    const QMap<QString, QString> index = records->readTransportRecords();
    // The index maps a transfer key to the path of its record and holds downloads too, which are
    // passed over.
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        if (!it.key().contains(QStringLiteral("upload_file")))
            continue;
        CloudFilePropInfo info = records->readUploadConfig(it.value()).fileInfo;
        // An empty id means the record could not be read, so there is nothing to show for the
        // entry.
        if (info.fileId.isEmpty())
            continue;
        info.kind = 0;
        // Progress comes with the next report of a running upload.
        info.progress = 0;
        model->appendItem(info);
    }
    updatePage();
}

// Returns the first row with the same local path. A new row goes in at 0 and moves the others down
// by one, so row numbers obtained earlier no longer hold. It takes only path, disk details and
// name from the report; callers set the id and status.
int TransportRecordWidget::findOrAddRow(const CloudFilePropInfo& info)
{
    const QList<CloudFilePropInfo>& rows = m_view->rows();
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (rows[row].localPath == info.localPath)
            return int(row);
    CloudFilePropInfo added;
    fillLocal(added, info.localPath);
    added.kind = 0;
    // The name falls back from the reported one to the name on disk, then to the whole path, so
    // that the row has a label even if the file is gone.
    added.fileName = info.fileName.isEmpty() ? added.displayName : info.fileName;
    if (added.fileName.isEmpty())
        added.fileName = info.localPath;
    m_view->listModel()->insertItem(0, added);
    updatePage();
    return 0;
}

// Only id, status and progress are copied into the row; the name and disk details it already has
// stay.
void TransportRecordWidget::onUploadProgress(OssUploadParam param)
{
    if (!param.fileInfo.fileId.isEmpty() && m_cancelled.contains(param.fileInfo.fileId))
        return;
    const int row = findOrAddRow(param.fileInfo);
    CloudFilePropInfo info = m_view->rows().at(row);
    info.fileId = param.fileInfo.fileId;
    info.transportStatus = param.fileInfo.transportStatus;
    info.progress = param.fileInfo.progress;
    m_view->setItem(row, info);
}

void TransportRecordWidget::onUpdateFileShowName(CloudFilePropInfo cloudFileInfo)
{
    // A new check accepted for the file: its reports count again.
    m_cancelled.remove(cloudFileInfo.fileId);
    const int row = findOrAddRow(cloudFileInfo);
    CloudFilePropInfo info = m_view->rows().at(row);
    info.fileName = cloudFileInfo.fileName;
    m_view->setItem(row, info);
}

// The actions capture a copy of the record, so they do not depend on the row staying where it was
// while the menu is open.
QMenu* TransportRecordWidget::createMenu(const CloudFilePropInfo& info)
{
    auto* menu = new QMenu(this);
    auto* style = new MenuStyle();
    // QWidget::setStyle takes no ownership, so the menu is made the parent and the style is
    // deleted with it.
    style->setParent(menu);
    menu->setStyle(style);
    menu->setObjectName(QStringLiteral("homePageMenu"));
    menu->setMinimumWidth(120);
    QAction* remove =
        menu->addAction(GuiUtil::icon(QStringLiteral(":/homePage/img/homePage/rightPress_remove.svg")), tr("Remove"));
    connect(remove, &QAction::triggered, this, [this, info] { removeRecord(info); });
    if (info.transportStatus == 3) {
        QAction* retry = menu->addAction(GuiUtil::icon(QStringLiteral(":/homePage/img/homePage/rightPress_rename.svg")),
                                         tr("Retry"));
        connect(retry, &QAction::triggered, this, [this, info] { retryRecord(info); });
    }
    return menu;
}

void TransportRecordWidget::onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex)
{
    QMenu* menu = createMenu(cloudFileInfo);
    // exec returns after the menu closes and the chosen action has run, so the menu can then be
    // released.
    menu->exec(m_view->mapToGlobal(point));
    menu->deleteLater();
}

// Goes by the row's present status, not the one in info: an upload may have gone from waiting to
// running while the menu was open. The row is copied before it is removed, and info is not read
// after that.
void TransportRecordWidget::removeRecord(const CloudFilePropInfo& info)
{
    const int row = findOrAddRow(info);
    const CloudFilePropInfo removed = m_view->rows().at(row);
    m_view->listModel()->removeItem(row);
    updatePage();
    const auto records = SerializeConfig::instance();
    switch (removed.transportStatus) {
    // A waiting upload may be in the client's queue, in the queue file or already in the index, so
    // each is cleared.
    case 0:
        sendUploadEvent({QStringLiteral("Failed"), QStringLiteral("Cancel")});
        if (m_client)
            m_client->removeQueuedUpload(removed.localPath);
        records->removeWaitUploadFile(removed.localPath);
        records->removeTransportRecord(removed.fileId, true);
        break;
    case 1:
        sendUploadEvent({QStringLiteral("Failed"), QStringLiteral("Cancel")});
        // Marked before stopUpload, because the abort may report progress while that call is still
        // running.
        if (!removed.fileId.isEmpty())
            m_cancelled.insert(removed.fileId);
        if (m_client)
            m_client->transportController()->stopUpload(removed.fileId, true);
        records->removeTransportRecord(removed.fileId, true);
        break;
    case 3:
        records->removeTransportRecord(removed.fileId, true);
        records->removeWaitUploadFile(removed.localPath);
        break;
    // A finished upload needs no more than the row's removal: the controller took away its record
    // and index entry on success.
    default:
        break;
    }
}

// The row is set to waiting at once, before the first report arrives. With a file id the upload
// goes through its record; without one it starts from the local file.
void TransportRecordWidget::retryRecord(const CloudFilePropInfo& info)
{
    sendUploadEvent({QStringLiteral("Retry")});
    const int row = findOrAddRow(info);
    CloudFilePropInfo waiting = m_view->rows().at(row);
    waiting.transportStatus = 0;
    m_view->setItem(row, waiting);
    if (!m_client)
        return;
    if (!info.fileId.isEmpty())
        m_client->resumeUpload(CloudPredefine::uploadConfigPath(info.fileId), true);
    else
        m_client->uploadFile(info.localPath, info.fileDir, QString());
}

void TransportRecordWidget::onClearClick()
{
    MessageDialog box;
    box.setContent(tr("Are you sure you want to clear all history?"), MessageDialog::Warn);
    // Queued, so the rows are removed from the event loop and not inside the box's own signal.
    connect(&box, &MessageDialog::confirmClicked, this, &TransportRecordWidget::removeAll, Qt::QueuedConnection);
    box.exec();
}

void TransportRecordWidget::removeAll()
{
    // From the last row to the first, since a removal shifts the rows after it: three rows go as
    // 2, 1, 0, while counting up would skip some.
    for (int row = int(m_view->rows().size()) - 1; row >= 0; --row)
        removeRecord(m_view->rows().at(row));
}
