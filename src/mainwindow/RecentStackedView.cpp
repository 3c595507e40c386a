/*
 * Keeps the list of recent files in step with the open history, the cloud and the other start page
 * lists. Rows come in as a whole from onUpdateHisList() and the cloud answer, or one at a time
 * from the add signals; handlers that remove rows end in refresh(), which also updates the home
 * page's clear button. Removing a local file changes the history at once and is announced through
 * HomePage::deleteFileUpdate, while a cloud file's removal is only requested and its row goes when
 * the answer arrives. A file-wide flag, shared by the pages of all windows, spaces out the cloud
 * requests made on window activation.
 */
#include "mainwindow/RecentStackedView.h"

#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/FileListEmptyPage.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomePage.h"
#include "net/UserRightsCenter.h"
#include "widgets/DialogMgr.h"

#include <QEvent>
#include <QTimer>

namespace {

// Set for 5 s after a window activation asked for the cloud recent list.
bool g_activationRequestBlocked = false;

} // namespace

RecentStackedView::RecentStackedView(HomePage* homePage, QWidget* parent) : FileListPage(homePage, parent)
{
    setObjectName(QStringLiteral("RecentStackedView"));
    m_view = new RecentListView();
    m_view->setAccessibleName(tr("Recent Files"));
    auto* fileView = new BaseFileView(BaseFileView::RecentPage);
    // The views are handed to initUi() before initConnections() runs, because the connections need
    // both m_view and m_fileView.
    initUi(createFileListEmptyPage(this, tr("There aren't any recent files"),
                                   tr("You can open the document by dragging it into the software"), 44),
           fileView, m_view, m_view->listModel(), [this](const QString& text) { m_view->setSearchText(text); });
    initConnections();
    // The page filters its own events, which is how WindowActivate reaches eventFilter() below.
    installEventFilter(this);
}

void RecentStackedView::initConnections()
{
    initCommonConnections();
    connect(m_view, &RecentListView::openFile, m_fileView, &BaseFileView::openFile);
    connect(m_view, &RecentListView::starItem, m_fileView, &BaseFileView::starFile);
    connect(m_view, &RecentListView::topItem, m_fileView, &BaseFileView::inTopFile);
    connect(m_view, &RecentListView::optionItem, m_fileView, &BaseFileView::onOptionItem);
    connect(m_view, &RecentListView::renameItem, this, &RecentStackedView::onRenameItem);
    // This signal also carries the removal that onMissingFile() emits, so both ways of dropping a
    // record end in the same slot.
    connect(m_fileView, &BaseFileView::removeRecentRecord, this, &RecentStackedView::onRemoveRecentRecord);
    connect(PDFClientConfig::instance()->history, &HistoryConfig::ToAddItem, this, &RecentStackedView::onAddItem);
    const auto cloud = CloudManager::instance();
    connect(cloud.get(), &CloudManager::toAddCloudItem, this, &RecentStackedView::onAddCloudItem);
    connect(cloud.get(), &CloudManager::getRecentListFinish, this, &RecentStackedView::onGetRecentRecordFinish);
    connect(cloud.get(), &CloudManager::removeRecentRecordFinish, this, &RecentStackedView::onDeleteFileFinish);
    connect(m_homePage, &HomePage::deleteFileUpdate, this, &RecentStackedView::onDeleteFileFinish);
    connect(m_homePage, &HomePage::starUpdate, this, &RecentStackedView::onStarFinish);
}

void RecentStackedView::refresh()
{
    FileListPage::refresh();
    m_homePage->updateClearButton();
}

bool RecentStackedView::isEmpty() const
{
    return rows().isEmpty();
}

// Rebuilds the list from rows in the order given. Rows not marked inRecent are skipped and do not
// count towards the limit: with a preference of 3, the third row appended brings left to 0 and
// ends the loop.
void RecentStackedView::onUpdateHisList(CloudFilePropInfos rows)
{
    m_model->clear();
    int left = PDFClientConfig::instance()->preferences->preferParam().Recent;
    for (const CloudFilePropInfo& row : std::as_const(rows)) {
        if (!row.inRecent)
            continue;
        m_model->appendItem(row);
        if (--left <= 0)
            break;
    }
    refresh();
}

void RecentStackedView::onGetRecentRecordFinish(CloudFilePropInfos infos)
{
    // Every window's page hears the answer; the rows it adds are the same each time.
    replaceCloudRows(infos);
}

void RecentStackedView::onAddItem(PdfConfigPtr data)
{
    // A record without docInfo is ignored before fileInfoFromHistory() is asked to turn it into a
    // row.
    if (!data || !data->docInfo)
        return;
    moveToTop(HomePage::fileInfoFromHistory(data));
}

void RecentStackedView::onAddCloudItem(CloudFilePropInfo info)
{
    moveToTop(info);
}

void RecentStackedView::onDeleteFileFinish(CloudFilePropInfo info)
{
    // Serves both the cloud's removal answer and the home page's delete signal. The row may not be
    // in this list, so a negative index removes nothing, but the page is refreshed all the same.
    const int row = rowOf(info);
    if (row >= 0)
        m_model->removeRows(row, 1);
    refresh();
}

void RecentStackedView::onStarFinish(CloudFilePropInfo info)
{
    // The row is replaced where it stands; a change of star neither moves nor adds a recent file.
    const int row = rowOf(info);
    if (row >= 0)
        m_model->setItem(row, info);
}

// A file id marks a cloud file: its row stays until removeRecentRecordFinish reaches
// onDeleteFileFinish(). A local file is dealt with in the history first and announced afterwards,
// so that listeners reading the history see the new state.
void RecentStackedView::onRemoveRecentRecord(CloudFilePropInfo info)
{
    if (!info.fileId.isEmpty()) {
        GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("CloudFileOption"),
                                        QStringLiteral("RemoveList"));
        CloudManager::instance()->removeRecentRecord(info);
        return;
    }
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("LocalFileOption"),
                                    QStringLiteral("RemoveList"));
    HistoryConfig* history = PDFClientConfig::instance()->history;
    PdfConfigPtr record = history->history(info.localPath);
    // The starred list relies on the same history record, so a starred file only loses its Recent
    // flag, and the record is removed only when no star holds it. qMax() makes a negative value
    // count as no flags; -1, with all bits set, would otherwise pass as starred.
    if (qMax(0, record->fileFlags) & PdfHistoryConfig::Starred) {
        record->fileFlags &= ~PdfHistoryConfig::Recent;
        record->writeMask = PdfHistoryConfig::FileFlagsMask;
        history->saveHistory(record);
    } else {
        history->removeHistory(record);
    }
    emit m_homePage->deleteFileUpdate(info);
}

void RecentStackedView::onMissingFile(const CloudFilePropInfo& info)
{
    askAboutMissingFile(tr("The file does not exist. Remove the record."),
                        [this, info] { emit m_fileView->removeRecentRecord(info); });
}

void RecentStackedView::clearRecords()
{
    if (rows().isEmpty())
        return;
    const int answer = DialogMgr::execMessage(
        tr("Warning"), tr("Are you sure you want to clear these file records? This action cannot be undone."), 1,
        DialogMgr::BtnOk | DialogMgr::BtnCancel);
    if (answer != DialogMgr::BtnOk)
        return;
    const auto ga = GaDealer::instance();
    // Going from the last row to the first keeps the indexes still to be visited valid after each
    // removal. The row is copied out beforehand because its file id is needed once it has left the
    // model.
    for (int i = int(rows().size()) - 1; i >= 0; --i) {
        const CloudFilePropInfo row = rows().at(i);
        m_model->removeRows(i, 1);
        if (!row.fileId.isEmpty()) {
            ga->sendEvent(QStringLiteral("HomePage"), QStringLiteral("CloudFileOption"), QStringLiteral("RemoveList"));
            CloudManager::instance()->removeRecentRecord(row);
        }
    }
    // Local records are taken from the history rather than from the rows, since the list stops at
    // the preference limit and the history may hold more. Starred records are kept without their
    // Recent flag, as in onRemoveRecentRecord().
    HistoryConfig* history = PDFClientConfig::instance()->history;
    for (const PdfConfigPtr& record : history->historyList()) {
        ga->sendEvent(QStringLiteral("HomePage"), QStringLiteral("LocalFileOption"), QStringLiteral("RemoveList"));
        if (qMax(0, record->fileFlags) & PdfHistoryConfig::Starred) {
            record->fileFlags &= ~PdfHistoryConfig::Recent;
            record->writeMask = PdfHistoryConfig::FileFlagsMask;
            history->saveHistory(record);
        } else {
            history->removeHistory(record);
        }
    }
    refresh();
}

bool RecentStackedView::eventFilter(QObject* watched, QEvent* event)
{
    // Activations at 0 s, 2 s and 6 s lead to requests at 0 s and 6 s only. The block is set
    // before the login check, so an activation while signed out starts the 5 s too. The timer's
    // lambda captures nothing and does not depend on this page still existing. The event is then
    // passed on to the base class in every case.
    if (watched == this && event->type() == QEvent::WindowActivate && !g_activationRequestBlocked) {
        g_activationRequestBlocked = true;
        QTimer::singleShot(5000, [] { g_activationRequestBlocked = false; });
        if (UserRightsCenter::instance()->isLogin())
            CloudManager::instance()->getRecentList();
    }
    return FileListPage::eventFilter(watched, event);
}
