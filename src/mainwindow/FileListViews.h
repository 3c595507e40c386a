#pragma once

#include "engine/CloudFilePropInfo.h"
#include "mainwindow/BaseListDelegate.h"
#include "mainwindow/FileListOrder.h"
#include "mainwindow/ListModelData.h"
#include "mainwindow/ListViewT.h"

// The rows of the recent lists, one model for every window of the process. Its owner keeps the
// number of history rows within the "Recent" preference; cloud rows are not counted.
class RecentListModel final : public ListModelData<CloudFilePropInfo> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentListModel)

public:
    explicit RecentListModel(QObject* parent = nullptr);
    // Made on first use, without parent; it lives until the process ends.
    static RecentListModel* shared();
    // Keeps the first `limit` local rows (at least one) and every cloud row, in order.
    void applyRecentLimit(int limit);
};

// The rows of the starred lists, one model for every window of the process.
class StarredListModel final : public ListModelData<CloudFilePropInfo> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarredListModel)

public:
    explicit StarredListModel(QObject* parent = nullptr);
    static StarredListModel* shared();
};

class RecentListDelegate final : public BaseListDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentListDelegate)

public:
    explicit RecentListDelegate(QObject* parent = nullptr) : BaseListDelegate(false, parent) {}
};

class StarredListDelegate final : public BaseListDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarredListDelegate)

public:
    explicit StarredListDelegate(QObject* parent = nullptr) : BaseListDelegate(false, parent) {}
};

// The recent files of a start page, over the shared recent model.
class RecentListView final : public ListViewT<CloudFilePropInfo, RecentListModel, RecentListDelegate> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentListView)

public:
    explicit RecentListView(QWidget* parent = nullptr);
    // Cuts the shared rows to the "General"/"Recent" preference now.
    void applyRecentLimit();

signals:
    void renameItem(RenameCloudFileStruct modifyStruct);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void openFile(CloudFilePropInfo cloudFileInfo);
    void topItem(CloudFilePropInfo cloudFileInfo);
    void starItem(CloudFilePropInfo cloudFileInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);
};

// The starred files of a start page, over the shared starred model.
class StarredListView final : public ListViewT<CloudFilePropInfo, StarredListModel, StarredListDelegate> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarredListView)

public:
    explicit StarredListView(QWidget* parent = nullptr);

signals:
    void renameItem(RenameCloudFileStruct modifyStruct);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void openFile(CloudFilePropInfo cloudFileInfo);
    void topItem(CloudFilePropInfo cloudFileInfo);
    void starItem(CloudFilePropInfo cloudFileInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);
};
