#pragma once

#include "mainwindow/FileListPage.h"

class StarredListView;

// The start page's starred files: starred local files from the open history and, signed in, the
// cloud drive's starred files.
class StarredStackedView final : public FileListPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StarredStackedView)

public:
    StarredStackedView(HomePage* homePage, QWidget* parent = nullptr);

    StarredListView* starredListView() const { return m_view; }

public slots:
    void onUpdateHisList(CloudFilePropInfos rows);
    void onAddItem(PdfConfigPtr data);
    void onAddCloudItem(CloudFilePropInfo info);
    void onGetStarListFinish(CloudFilePropInfos infos);
    void onDeleteFileFinish(CloudFilePropInfo info);
    void onStarFinish(CloudFilePropInfo info);

protected:
    void onMissingFile(const CloudFilePropInfo& info) override;
    bool eventBeforeTrash() const override { return true; }

private:
    void initConnections();

    StarredListView* m_view = nullptr;
};
