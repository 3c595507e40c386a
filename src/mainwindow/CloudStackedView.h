#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"

#include <QWidget>

class BaseFileView;
class CloudListView;
class HomePage;
class QLabel;
class QStackedWidget;
struct PreparedListing;

// The start page's cloud drive page: a sign-in invitation, an empty-folder notice or the list of
// one cloud folder. It walks the folders one at a time and turns the row actions into cloud
// client calls; rows change only when the client reports a result. GUI thread only.
class CloudStackedView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudStackedView)

public:
    enum Face { SignInFace = 0, EmptyFace = 1, ListFace = 2, LoadFailedFace = 3 };

    explicit CloudStackedView(HomePage* homePage, QWidget* parent = nullptr);
    ~CloudStackedView() override;

    // Filters with the start page's search text, sorts, and shows the list or the empty face.
    void applySearch();
    // The same on the pool, for the search text as it is typed: a large folder would stall every
    // key. A later search, listing or row change drops it.
    void searchLater();
    void setCurrentPage(int face);
    int currentPage() const;
    // Sign-out: the cloud rows go.
    void removeCloudItems();
    // A new folder in the current folder, named so that no folder row has its name.
    void createNewFolder();
    // Lists the folder of the record (a default record for the root).
    void loadFolder(const CloudFilePropInfo& folder);

    const CloudFilePropInfo& currentFolder() const { return m_currentDir; }
    const CloudFilePropInfo& parentFolder() const { return m_parentDir; }
    CloudListView* listView() const { return m_listView; }
    BaseFileView* fileView() const { return m_fileView; }

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onLoginStateChange(bool login);
    void onFileViewTypeChange();
    void onPreviousCloudDir();
    void onRefreshCloudDir();
    void onCreateDirectoryFinish(bool success, CloudFilePropInfo dirInfo);
    void onRenameItem(RenameCloudFileStruct modifyStruct);
    void onIntoSubDir(CloudFilePropInfo dirInfo);
    void onOpenFile(CloudFilePropInfo cloudFileInfo);
    void onStarFile(CloudFilePropInfo cloudFileInfo);
    void onDeleteFile(CloudFilePropInfo cloudFileInfo);
    void onRenameFinish(RenameCloudFileStruct modifyStruct);
    void onStarFinish(CloudFilePropInfo cloudFileInfo);
    void onDeleteFileFinish(CloudFilePropInfo cloudFileInfo);
    void onDeleteFolderFinish(CloudFilePropInfo cloudFileInfo);
    void onGetCloudList(CloudFilePropInfo lastDirInfo, CloudFilePropInfos cloudFileInfos, bool inView);
    void onGetCloudListFailed(const QString& reason, bool inView);
    void onAddCloudItem(CloudFilePropInfo cloudFileInfo);

private:
    QWidget* createFace(int face);
    void initConnections();
    // Sorts and filters a listing on the pool, then shows it; a later listing or sign-out drops it.
    void showListing(CloudFilePropInfos rows);
    void showPrepared(const PreparedListing& prepared);
    void showListOrEmptyFace();
    // The model row of the cloud file id, -1 when none.
    int rowOfId(const QString& fileId) const;

    HomePage* m_homePage = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_loadFailedText = nullptr;
    BaseFileView* m_fileView = nullptr;
    CloudListView* m_listView = nullptr;
    bool m_shown = false;
    quint64 m_listingSerial = 0;
    quint64 m_searchSerial = 0;
    CloudFilePropInfo m_currentDir;
    CloudFilePropInfo m_parentDir;
};
