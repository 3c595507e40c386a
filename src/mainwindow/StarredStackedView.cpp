/*
 * Keeps the list of starred files in step with the history, the cloud and the star changes made on
 * other pages. Only onUpdateHisList(), the cloud's star list and onStarFinish() bring in rows; the
 * add signals merely update rows already there. Rows are looked up with rowOf() before they are
 * added, because several windows can deliver the same news. Whether a local row may go is decided
 * by the Starred flag in its history record.
 */
#include "mainwindow/StarredStackedView.h"

#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "cloud/CloudManager.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/FileListEmptyPage.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomePage.h"

#include <QPushButton>

StarredStackedView::StarredStackedView(HomePage* homePage, QWidget* parent) : FileListPage(homePage, parent)
{
    setObjectName(QStringLiteral("StarredStackedView"));
    m_view = new StarredListView();
    m_view->setAccessibleName(tr("Starred Files"));
    auto* fill = new QPushButton(tr("Star from Recent"));
    fill->setObjectName(QStringLiteral("fillBtn"));
    fill->setFixedSize(153, 36);
    // The empty page's button leads to the recent files, where there are files to star.
    connect(fill, &QPushButton::clicked, this, [this] { m_homePage->showRecentPage(); });
    // The views go to initUi() before the connections are made, since those use m_view and
    // m_fileView.
    initUi(createFileListEmptyPage(this, tr("No starred files yet"), tr("All files you star will appear here"), 28, fill),
           new BaseFileView(BaseFileView::StarredPage), m_view, m_view->listModel(),
           [this](const QString& text) { m_view->setSearchText(text); });
    initConnections();
}

void StarredStackedView::initConnections()
{
    initCommonConnections();
    connect(m_view, &StarredListView::openFile, m_fileView, &BaseFileView::openFile);
    connect(m_view, &StarredListView::starItem, m_fileView, &BaseFileView::starFile);
    connect(m_view, &StarredListView::topItem, m_fileView, &BaseFileView::inTopFile);
    connect(m_view, &StarredListView::optionItem, m_fileView, &BaseFileView::onOptionItem);
    connect(m_view, &StarredListView::renameItem, this, &StarredStackedView::onRenameItem);
    connect(PDFClientConfig::instance()->history, &HistoryConfig::ToAddItem, this, &StarredStackedView::onAddItem);
    const auto cloud = CloudManager::instance();
    connect(cloud.get(), &CloudManager::toAddCloudItem, this, &StarredStackedView::onAddCloudItem);
    connect(cloud.get(), &CloudManager::getStarListFinish, this, &StarredStackedView::onGetStarListFinish);
    connect(m_homePage, &HomePage::deleteFileUpdate, this, &StarredStackedView::onDeleteFileFinish);
    connect(m_homePage, &HomePage::starUpdate, this, &StarredStackedView::onStarFinish);
}

void StarredStackedView::onUpdateHisList(CloudFilePropInfos rows)
{
    // The shared model is filled once, however many windows deliver the same rows.
    for (const CloudFilePropInfo& row : std::as_const(rows)) {
        // Rows already in the model are left as they are, and unlike on the recent page nothing is
        // cleared first.
        if (row.starred && rowOf(row) < 0)
            m_model->appendItem(row);
    }
    refresh();
}

void StarredStackedView::onGetStarListFinish(CloudFilePropInfos infos)
{
    replaceCloudRows(infos);
}

// Opening a file reports it here whether or not it is starred, so only a row already listed is
// replaced, in its place. A file that is not listed is left to onStarFinish().
void StarredStackedView::onAddItem(PdfConfigPtr data)
{
    if (!data || !data->docInfo)
        return;
    const CloudFilePropInfo row = HomePage::fileInfoFromHistory(data);
    const int old = rowOf(row);
    if (old >= 0)
        m_model->setItem(old, row);
}

void StarredStackedView::onAddCloudItem(CloudFilePropInfo info)
{
    const int old = rowOf(info);
    if (old >= 0)
        m_model->setItem(old, info);
}

void StarredStackedView::onStarFinish(CloudFilePropInfo info)
{
    // A star taken away follows the path of a deletion, including its check of the history record.
    if (!info.starred) {
        onDeleteFileFinish(info);
        return;
    }
    // Every window's page hears the same answer: the row is added once.
    if (rowOf(info) < 0)
        m_model->appendItem(info);
}

// For a local file the delete signal may mean only that it left the recent list. RecentStackedView
// then clears the Recent flag but keeps Starred, so remove becomes false and the row stays. A
// local row therefore goes only once its record has lost the Starred flag. A cloud file, known by
// its file id, has no such check and its row is removed at once.
void StarredStackedView::onDeleteFileFinish(CloudFilePropInfo info)
{
    const int row = rowOf(info);
    if (row >= 0) {
        bool remove = true;
        if (info.fileId.isEmpty()) {
            const PdfConfigPtr record = PDFClientConfig::instance()->history->history(info.localPath);
            remove = !(qMax(0, record->fileFlags) & PdfHistoryConfig::Starred);
        }
        if (remove)
            m_model->removeRows(row, 1);
    }
    refresh();
}

void StarredStackedView::onMissingFile(const CloudFilePropInfo& info)
{
    // The callback goes through starFile, the same route as the view's own star action, where the
    // recent page uses removeRecentRecord.
    askAboutMissingFile(tr("File does not exist. Remove record"), [this, info] { emit m_fileView->starFile(info); });
}
