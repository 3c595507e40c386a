#pragma once

#include "mainwindow/FileListPage.h"

class RecentListView;

// The start page's recent files: local files from the open history (at most the "Recent"
// preference) and, signed in, the cloud drive's recent files, with every row action.
class RecentStackedView final : public FileListPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentStackedView)

public:
    RecentStackedView(HomePage* homePage, QWidget* parent = nullptr);

    void refresh() override;
    void clearRecords();
    bool isEmpty() const;
    RecentListView* recentListView() const { return m_view; }

public slots:
    void onUpdateHisList(CloudFilePropInfos rows);
    void onAddItem(PdfConfigPtr data);
    void onAddCloudItem(CloudFilePropInfo info);
    void onGetRecentRecordFinish(CloudFilePropInfos infos);
    void onDeleteFileFinish(CloudFilePropInfo info);
    void onStarFinish(CloudFilePropInfo info);
    void onRemoveRecentRecord(CloudFilePropInfo info);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onMissingFile(const CloudFilePropInfo& info) override;

private:
    void initConnections();

    RecentListView* m_view = nullptr;
};
