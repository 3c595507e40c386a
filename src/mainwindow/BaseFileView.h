#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QModelIndex>
#include <QPoint>
#include <QWidget>

class QLabel;
class QListView;
class QMenu;
class QVBoxLayout;

// The frame of a start-page file list: a header row over the list view, narrow pages hiding the
// date and size columns, list or icon mode, and the row menu. The page kind (0 recent files,
// 1 starred files, 2 cloud drive folder) only selects the menu entries. GUI thread only.
class BaseFileView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BaseFileView)

public:
    enum PageKind { RecentPage = 0, StarredPage = 1, CloudPage = 2 };

    explicit BaseFileView(int pageKind, QWidget* parent = nullptr);

    // Puts the list under the header; the view stays owned by this page.
    void setListView(QListView* view);
    QListView* listView() const { return m_listView; }
    void setDateHeaderText(const QString& text);
    void setViewMode(bool icon);
    int pageKind() const { return m_pageKind; }

    // The row menu for a record, with its entries in order; the caller owns it.
    QMenu* createMenu(const CloudFilePropInfo& cloudFileInfo, const QModelIndex& index);

signals:
    void openFile(CloudFilePropInfo cloudFileInfo);
    void starFile(CloudFilePropInfo cloudFileInfo);
    void inTopFile(CloudFilePropInfo cloudFileInfo);
    void removeRecentRecord(CloudFilePropInfo cloudFileInfo);
    void deleteFile(CloudFilePropInfo cloudFileInfo);

public slots:
    // Runs the row menu at the point (in the list's viewport) and carries out the chosen entry.
    void onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* createHeader();
    void hideColumnsFor(int width);
    void setHiddenColumn(int bit, bool hidden);
    void download(const CloudFilePropInfo& info);

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QListView* m_listView = nullptr;
    QLabel* m_dateLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    int m_pageKind = RecentPage;
};
