#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"
#include "widgets/BaseModalDialog.h"

#include <QStringList>

class DirectoryShowView;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The "Upload to" dialog: browses the cloud drive one folder at a time (listings asked for with
// the in-view flag false, so the cloud page's listings pass it by), lets the user mark a folder,
// make, rename and delete entries through the cloud client, and on OK hands the files and the
// chosen folder path on with selectDirFinish. Built once and reused; GUI thread only.
class DirectorySelectionWidget final : public BaseModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectorySelectionWidget)

public:
    explicit DirectorySelectionWidget(QWidget* parent = nullptr);
    ~DirectorySelectionWidget() override;

    // Makes the cloud client build its "Upload to" picker from this class (and count pages
    // through the engine); idempotent.
    static void installAsUploadPicker();

    void setFileList(const QStringList& files);
    // Shows the folder of the record (a default record for the root).
    void loadFolder(const CloudFilePropInfo& record);

    DirectoryShowView* view() const { return m_view; }
    QPushButton* previousDirButton() const { return m_previousDirBtn; }
    QPushButton* newFolderButton() const { return m_newFolderBtn; }
    QPushButton* confirmButton() const { return m_confirmBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }
    QLabel* pathLabel() const { return m_pathLabel; }
    const CloudFilePropInfo& currentFolder() const { return m_currentDir; }
    // The row menu of a record; the caller runs and deletes it.
    QMenu* createMenu(const CloudFilePropInfo& info, const QModelIndex& index);

signals:
    void selectDirFinish(QStringList fileList, QString cloudDir);

public slots:
    void onGetCloudList(CloudFilePropInfo lastDirInfo, CloudFilePropInfos cloudFileInfos, bool inView);
    void onCreateDirectoryFinish(bool success, CloudFilePropInfo dirInfo);
    void onRenameFinish(RenameCloudFileStruct modifyStruct);
    void onIntoSubDir(CloudFilePropInfo dirInfo);
    void onRenameItem(RenameCloudFileStruct modifyStruct);
    void onPreviousDir();
    void onNewFolder();
    void onConfirmClick();
    void onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);
    void onDeleteFile(CloudFilePropInfo cloudFileInfo);
    void onDeleteFileFinish(CloudFilePropInfo cloudFileInfo);
    void onDeleteFolderFinish(CloudFilePropInfo cloudFileInfo);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString currentPath() const;

    QToolButton* m_cloudBtn = nullptr;
    QPushButton* m_previousDirBtn = nullptr;
    DirectoryShowView* m_view = nullptr;
    QStringList m_fileList;
    QLabel* m_pathLabel = nullptr;
    CloudFilePropInfo m_currentDir;
    CloudFilePropInfo m_parentDir;
    QPushButton* m_newFolderBtn = nullptr;
    QPushButton* m_confirmBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
