#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"
#include "mainwindow/BaseListDelegate.h"
#include "mainwindow/FileListOrder.h"
#include "mainwindow/ListModelData.h"
#include "mainwindow/ListViewT.h"

// The rows of the cloud lists, one model for every window of the process: a listing or a row
// change made through one start page shows in all of them.
class CloudListModel final : public ListModelData<CloudFilePropInfo> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudListModel)

public:
    explicit CloudListModel(QObject* parent = nullptr);
    // Made on first use, without parent; it lives until the process ends.
    static CloudListModel* shared();
    // Folders first, then files (pinned first), each newer first. Rows already in that order are
    // left as they are, with no layout change.
    void sortCloudList();
};

class CloudListDelegate final : public BaseListDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudListDelegate)

public:
    // Cloud rows show their creation time.
    explicit CloudListDelegate(QObject* parent = nullptr) : BaseListDelegate(true, parent) {}
};

// The files and folders of the cloud page. A search narrows the shared model itself to the rows
// whose name holds the text (case-sensitive) and keeps the folder's full rows aside until the
// search is cleared; the page keeps that copy in step through addToSavedRows and syncSavedRows.
class CloudListView final : public ListViewT<CloudFilePropInfo, CloudListModel, CloudListDelegate> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudListView)

public:
    explicit CloudListView(QWidget* parent = nullptr);

    CloudListModel* cloudModel() const { return m_listModel; }

    void setSearchText(const QString& text);
    // Rows sorted and filtered elsewhere: `all` the folder's rows in the model's order, `shown` those
    // a search keeps (all of them when not `filtering`). Hands back the rows it replaced, for the
    // caller to free off the GUI thread.
    QList<QList<CloudFilePropInfo>> setPreparedRows(QList<CloudFilePropInfo> all, QList<CloudFilePropInfo> shown,
                                                    bool filtering);
    bool isFiltering() const { return m_filtering; }
    const QList<CloudFilePropInfo>& savedRows() const { return m_savedRows; }
    // Takes the record out of the saved rows (by cloud file id, else by local path).
    void removeItem(const CloudFilePropInfo& info);
    // While a search is active: a row made meanwhile (a new folder) joins the saved rows.
    void addToSavedRows(const CloudFilePropInfo& info);
    // While a search is active: the model's rows (a new listing) become the saved rows.
    void syncSavedRows();

signals:
    void renameItem(RenameCloudFileStruct modifyStruct);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void openFile(CloudFilePropInfo cloudFileInfo);
    void topItem(CloudFilePropInfo cloudFileInfo);
    void starItem(CloudFilePropInfo cloudFileInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

private:
    QList<CloudFilePropInfo> m_savedRows;
    bool m_filtering = false;
};
