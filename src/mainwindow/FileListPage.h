#pragma once

#include "app/PdfHistoryConfig.h"
#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"
#include "mainwindow/FileListOrder.h"
#include "mainwindow/ListModelData.h"

#include <QWidget>

#include <functional>

class BaseFileView;
class HomePage;
class QListView;
class QStackedWidget;

// What the recent and starred pages of the start page share: an empty page or the list in a
// stack, and the row actions (open, star, pin, rename, delete) that keep the history store, the
// cloud service and the shared rows in step. The two pages differ in the rows they hold and in how
// finished actions change them. GUI thread only.
class FileListPage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListPage)

public:
    // The empty page (0) or the list (1).
    int currentStackPage() const;
    BaseFileView* fileView() const { return m_fileView; }
    QListView* listView() const { return m_listView; }
    const QList<CloudFilePropInfo>& rows() const { return m_model->rows(); }
    // The rows this page's view shows (a search hides some).
    int shownRowCount() const;

    // The model row of a record: by cloud file id, else the first local row with its path.
    int rowOf(const CloudFilePropInfo& record) const;

    virtual void refresh();
    void removeCloudItems();

public slots:
    void onOpenFile(CloudFilePropInfo cloudFileInfo);
    void onStarFile(CloudFilePropInfo cloudFileInfo);
    void onInTopFile(CloudFilePropInfo cloudFileInfo);
    void onDeleteFile(CloudFilePropInfo cloudFileInfo);
    void doDeleteFile(CloudFilePropInfo cloudFileInfo);
    void onRenameItem(RenameCloudFileStruct modifyStruct);
    void onRenameFinish(RenameCloudFileStruct modifyStruct);
    void onInTopFinish(CloudFilePropInfo cloudFileInfo);
    void onFileViewTypeChange();

protected:
    FileListPage(HomePage* homePage, QWidget* parent);
    // Builds the stack around the list; `view` sits in `fileView`, `model` is the shared model.
    void initUi(QWidget* emptyPage, BaseFileView* fileView, QListView* view, ListModelData<CloudFilePropInfo>* model,
                std::function<void(const QString&)> setSearchText);
    void initCommonConnections();
    // The missing-file box: `text`, and what OK does.
    void askAboutMissingFile(const QString& text, std::function<void()> confirmed);
    // Opening a local row whose file is gone.
    virtual void onMissingFile(const CloudFilePropInfo& info) = 0;
    // Local deletes: usage event before or after the move to the Trash.
    virtual bool eventBeforeTrash() const { return false; }
    // The service's answer replaces every cloud row; local rows stay.
    void replaceCloudRows(const CloudFilePropInfos& infos);
    // Puts the record first, taking out the row it had.
    void moveToTop(const CloudFilePropInfo& info);

    HomePage* m_homePage = nullptr;
    QStackedWidget* m_stack = nullptr;
    BaseFileView* m_fileView = nullptr;
    QListView* m_listView = nullptr;
    ListModelData<CloudFilePropInfo>* m_model = nullptr;
    std::function<void(const QString&)> m_setSearchText;
};
