/*
 * Lets the user walk through cloud folders and choose where an upload goes. Steps into or out of a
 * folder go through loadFolder, which sets m_currentDir and asks the cloud client for a listing;
 * onGetCloudList then fills the view and m_parentDir. Creating, renaming and deleting are only
 * requested here: the rows change when the client's finish signals arrive. OK sends the files and
 * the target path with selectDirFinish, then closes the dialog. The files and the folder are to be
 * set by the caller, as showing the dialog resets just the mark.
 */
#include "mainwindow/DirectorySelectionWidget.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudPaths.h"
#include "mainwindow/CloudRowActions.h"
#include "cloud/SerializeConfig.h"
#include "engine/PDFDocument.h"
#include "mainwindow/DirectoryShowView.h"
#include "widgets/MenuStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The value of `kind` that marks a record as a folder; a record with another value is handled as a
// file.
constexpr int Folder = 1;

void sendEvent(const QString& action, const QString& label)
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), action, label);
}

void fitButton(QPushButton* button, int minimum)
{
    // The text gets 32 pixels of room, but the button is never narrower than the minimum. With a
    // minimum of 88, a text of 100 pixels gives 132 and one of 40 pixels gives 88. The width is
    // fixed once, so a later change of text needs another call.
    button->setFixedSize(qMax(minimum, GuiUtil::textWidth(button->text(), button->font()) + 32), 32);
}

QFrame* line(QWidget* parent, bool vertical)
{
    // Only the thickness is fixed; the layout stretches the line in the other direction.
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("lineFrame"));
    if (vertical)
        frame->setFixedWidth(1);
    else
        frame->setFixedHeight(1);
    return frame;
}

} // namespace

void DirectorySelectionWidget::installAsUploadPicker()
{
    CloudManager::setUploadDirPickerFactory([] {
        // The picker has no parent, and the hooks capture a plain pointer to it, so they may be
        // called only while the dialog exists.
        auto* picker = new DirectorySelectionWidget();
        CloudManager::UploadDirPicker hooks;
        hooks.dialog = picker;
        hooks.setFileList = [picker](const QStringList& files) { picker->setFileList(files); };
        hooks.loadFolder = [picker](const CloudFilePropInfo& folder) { picker->loadFolder(folder); };
        return hooks;
    });
    CloudManager::setPageCounter([](const QString& path) { return PDFDocument::pageCountOfFile(path); });
}

DirectorySelectionWidget::DirectorySelectionWidget(QWidget* parent) : BaseModalDialog(parent)
{
    setObjectName(QStringLiteral("DirectorySelectionWidget"));
    setTitle(tr("Upload to"));
    // The shadow margin counts on both sides: with a margin of 10 the dialog is 740 by 500.
    setFixedSize(720 + 2 * shadowMargin(), 480 + 2 * shadowMargin());
    QWidget* body = contentWidget();

    auto* left = new QWidget(body);
    left->setObjectName(QStringLiteral("leftPanel"));
    left->setFixedWidth(184);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(16, 16, 16, 16);
    m_cloudBtn = new QToolButton(left);
    m_cloudBtn->setObjectName(QStringLiteral("cloudBtn"));
    m_cloudBtn->setFixedHeight(36);
    m_cloudBtn->setText(tr("Cloud Files"));
    m_cloudBtn->setIcon(GuiUtil::icon(QStringLiteral(":/homePage/img/homePage/cloud.png")));
    m_cloudBtn->setIconSize(QSize(24, 24));
    m_cloudBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_cloudBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    leftLayout->addWidget(m_cloudBtn);
    leftLayout->addStretch();

    auto* pathBar = new QHBoxLayout();
    pathBar->setContentsMargins(4, 8, 4, 8);
    pathBar->setSpacing(8);
    m_previousDirBtn = new QPushButton(body);
    m_previousDirBtn->setObjectName(QStringLiteral("previousDirBtn"));
    m_previousDirBtn->setFixedSize(24, 24);
    // There is nowhere to go back to until a listing has named a parent folder.
    m_previousDirBtn->setEnabled(false);
    m_pathLabel = new QLabel(body);
    m_pathLabel->setObjectName(QStringLiteral("cloudPathLabel"));
    m_pathLabel->setFixedHeight(24);
    pathBar->addWidget(m_previousDirBtn);
    pathBar->addWidget(m_pathLabel, 1);

    m_view = new DirectoryShowView(body);
    auto* folderArea = new QVBoxLayout();
    folderArea->setContentsMargins(8, 0, 8, 0);
    folderArea->setSpacing(0);
    folderArea->addLayout(pathBar);
    folderArea->addWidget(m_view);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(24, 16, 24, 16);
    buttonRow->setSpacing(0);
    m_newFolderBtn = new QPushButton(tr("Create New Folder"), body);
    m_newFolderBtn->setObjectName(QStringLiteral("frameBtn"));
    fitButton(m_newFolderBtn, 150);
    m_cancelBtn = new QPushButton(tr("Cancel"), body);
    m_cancelBtn->setObjectName(QStringLiteral("borderBtn"));
    fitButton(m_cancelBtn, 88);
    m_confirmBtn = new QPushButton(tr("OK"), body);
    m_confirmBtn->setObjectName(QStringLiteral("fillBtn"));
    fitButton(m_confirmBtn, 88);
    buttonRow->addWidget(m_newFolderBtn);
    buttonRow->addStretch();
    buttonRow->addWidget(m_cancelBtn);
    buttonRow->addSpacing(12);
    buttonRow->addWidget(m_confirmBtn);

    auto* right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addLayout(folderArea, 1);
    right->addWidget(line(body, false));
    right->addLayout(buttonRow);

    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left);
    layout->addWidget(line(body, true));
    layout->addLayout(right, 1);

    CloudManager* cloud = CloudManager::instance().get();
    connect(cloud, &CloudManager::getCloudList, this, &DirectorySelectionWidget::onGetCloudList);
    connect(cloud, &CloudManager::createDirectoryFinish, this, &DirectorySelectionWidget::onCreateDirectoryFinish);
    connect(cloud, &CloudManager::renameFinish, this, &DirectorySelectionWidget::onRenameFinish);
    // Both delete signals end in the same slot, because a file row and a folder row are removed in
    // the same way.
    connect(cloud, &CloudManager::deleteFileFinish, this, &DirectorySelectionWidget::onDeleteFolderFinish);
    connect(cloud, &CloudManager::deleteFolderFinish, this, &DirectorySelectionWidget::onDeleteFolderFinish);
    connect(m_previousDirBtn, &QPushButton::clicked, this, &DirectorySelectionWidget::onPreviousDir);
    connect(m_view, &DirectoryShowView::renameItem, this, &DirectorySelectionWidget::onRenameItem);
    connect(m_view, &DirectoryShowView::intoSubDir, this, &DirectorySelectionWidget::onIntoSubDir);
    connect(m_view, &DirectoryShowView::optionItem, this, &DirectorySelectionWidget::onOptionItem);
    connect(m_newFolderBtn, &QPushButton::clicked, this, &DirectorySelectionWidget::onNewFolder);
    // Cancel closes without selectDirFinish, so no target is reported.
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { emit closeDialog(Cancelled); });
    connect(m_confirmBtn, &QPushButton::clicked, this, &DirectorySelectionWidget::onConfirmClick);
}

DirectorySelectionWidget::~DirectorySelectionWidget() = default;

void DirectorySelectionWidget::setFileList(const QStringList& files)
{
    // Replaces the earlier list. With an empty list, OK closes the dialog without sending a
    // target.
    m_fileList = files;
}

QString DirectorySelectionWidget::currentPath() const
{
    return CloudRowActions::listedPath(m_currentDir);
}

void DirectorySelectionWidget::loadFolder(const CloudFilePropInfo& record)
{
    // Stored first, because currentPath() is worked out from m_currentDir. The `false` in the
    // request comes back as inView, by which onGetCloudList knows its own listings.
    m_currentDir = record;
    const QString path = currentPath();
    CloudManager::instance()->getDirectoryFile(path, record.fileId, false);
    m_pathLabel->setText(cloudDisplayPath(path, tr("My Cloud")));
}

void DirectorySelectionWidget::onGetCloudList(CloudFilePropInfo lastDirInfo, CloudFilePropInfos cloudFileInfos,
                                              bool inView)
{
    // The cloud page's listings are not ours.
    if (inView)
        return;
    // Kept for onPreviousDir, which loads this record. An empty id disables the back button.
    m_parentDir = lastDirInfo;
    m_previousDirBtn->setEnabled(!lastDirInfo.fileId.isEmpty());
    m_view->setRows(cloudFileInfos);
}

void DirectorySelectionWidget::onCreateDirectoryFinish(bool success, CloudFilePropInfo dirInfo)
{
    // Done before the success test: onNewFolder disabled the button, and after a failure it would
    // otherwise stay disabled.
    m_newFolderBtn->setEnabled(true);
    if (!success)
        return;
    m_view->appendItem(dirInfo);
    m_view->scrollToBottom();
    // The new folder was appended, so it is the last row; its name editor opens at once for the
    // user to replace the generated name.
    m_view->edit(m_view->model()->index(m_view->model()->rowCount() - 1, 0));
}

// Finds the row by id, since the name is what has changed. The row is rebuilt from its listed
// copy, so its mark and other fields survive; an id that is not listed changes nothing.
void DirectorySelectionWidget::onRenameFinish(RenameCloudFileStruct modifyStruct)
{
    const QList<CloudFilePropInfo>& rows = m_view->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).fileId == modifyStruct.fileInfo.fileId) {
            CloudFilePropInfo renamed = rows.at(i);
            renamed.fileName = modifyStruct.newName;
            m_view->setItem(i, renamed);
            return;
        }
    }
}

void DirectorySelectionWidget::onIntoSubDir(CloudFilePropInfo dirInfo)
{
    sendEvent(QStringLiteral("FolderOption"), QStringLiteral("OpenFolder"));
    // The mark belongs to the rows being left. If it stayed, pressing OK before the new listing
    // arrives would upload to the folder marked earlier.
    m_view->clearMark();
    loadFolder(CloudRowActions::enteredFolder(dirInfo));
}

// Picks the client call by the record's kind. The row keeps its old name until onRenameFinish, so
// a refused rename leaves nothing to undo.
void DirectorySelectionWidget::onRenameItem(RenameCloudFileStruct modifyStruct)
{
    if (modifyStruct.fileInfo.kind == Folder) {
        sendEvent(QStringLiteral("FolderOption"), QStringLiteral("RenameFolder"));
        CloudManager::instance()->renameFolder(modifyStruct);
    } else {
        sendEvent(QStringLiteral("CloudFileOption"), QStringLiteral("Rename"));
        CloudManager::instance()->renameFile(modifyStruct);
    }
}

void DirectorySelectionWidget::onPreviousDir()
{
    m_view->clearMark();
    loadFolder(m_parentDir);
}

void DirectorySelectionWidget::onNewFolder()
{
    // Stays disabled until onCreateDirectoryFinish. A second click before then would choose a name
    // from the same rows, which do not yet hold the first new folder.
    m_newFolderBtn->setEnabled(false);
    const QString name = CloudRowActions::freeFolderName(m_view->rows(), false);
    CloudManager::instance()->createDirectory(currentPath(), name, m_currentDir.fileId);
}

void DirectorySelectionWidget::onConfirmClick()
{
    const CloudFilePropInfo selection = m_view->markedItem();
    if (!m_fileList.isEmpty()) {
        // With nothing marked the record is a default one, its fileDir is empty and the current
        // folder is the target. A marked file gives the folder it lies in: for a file in "/A/" the
        // target is "/A/".
        QString target = selection.fileDir.isEmpty() ? currentPath() : selection.fileDir;
        // A marked folder takes the upload without being entered.
        if (m_view->markedRow() >= 0 && selection.kind == Folder)
            target += selection.fileName + QLatin1Char('/');
        emit selectDirFinish(m_fileList, target);
    }
    emit closeDialog(Confirmed);
}

QMenu* DirectorySelectionWidget::createMenu(const CloudFilePropInfo& info, const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    menu->setStyle(new MenuStyle(menu));
    menu->setObjectName(QStringLiteral("homePageMenu"));
    menu->setMinimumWidth(120);
    const QString icons = QStringLiteral(":/homePage/img/homePage/");
    if (info.kind == Folder) {
        menu->addAction(GuiUtil::icon(icons + "rightPress_open.svg"), tr("Open"), this,
                        [this, info] { onIntoSubDir(info); });
    }
    // Rows can come and go while the menu is open. A persistent index follows its row and turns
    // invalid when the row is removed, where a plain one could open the editor on a neighbour.
    const QPersistentModelIndex row(index);
    menu->addAction(GuiUtil::icon(icons + "rightPress_rename.svg"), tr("Rename"), this, [this, row] {
        if (row.isValid())
            m_view->edit(row);
    });
    menu->addAction(GuiUtil::icon(icons + "rightPress_delete.svg"), tr("Delete"), this,
                    [this, info] { onDeleteFile(info); });
    return menu;
}

void DirectorySelectionWidget::onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index)
{
    // Deleted as soon as exec returns; as a child of the dialog, each menu would otherwise stay
    // until the dialog is destroyed. The point comes in viewport coordinates, hence the mapping.
    std::unique_ptr<QMenu> menu(createMenu(cloudFileInfo, index));
    menu->exec(m_view->viewport()->mapToGlobal(point));
}

void DirectorySelectionWidget::onDeleteFile(CloudFilePropInfo cloudFileInfo)
{
    // The row is not touched here; it goes when the client reports the deletion to
    // onDeleteFolderFinish.
    CloudRowActions::confirmDelete(cloudFileInfo, this, true);
}

void DirectorySelectionWidget::onDeleteFileFinish(CloudFilePropInfo cloudFileInfo)
{
    onDeleteFolderFinish(cloudFileInfo);
}

void DirectorySelectionWidget::onDeleteFolderFinish(CloudFilePropInfo cloudFileInfo)
{
    // A record that matches none of the rows leaves the view as it is.
    m_view->removeRecord(cloudFileInfo);
}

void DirectorySelectionWidget::showEvent(QShowEvent* event)
{
    BaseModalDialog::showEvent(event);
    // The dialog is shown again and again, and a mark left from the last time would become the
    // target of the next upload.
    m_view->clearMark();
}
