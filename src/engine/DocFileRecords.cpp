/*
 * Keeps the history record or the cloud file id of one controller's document. An opening is only
 * noted in m_historyPath at first; a timer or saveReadingPosition, whichever is earlier, turns it
 * into a record through writeOpening. A path in the cloud cache gets its id instead and no opening
 * record. Uploads bind or unbind the file later by comparing local paths.
 */
#include "engine/DocFileRecords.h"

#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/ViewState.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTimer>

DocFileRecords::DocFileRecords(DocBusinessController& controller) : m_controller(controller) {}

DocFileRecords::~DocFileRecords() = default;

void DocFileRecords::recordOpening(const QString& path)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.contains(appData + QStringLiteral("/ocrTemp/")))
        return;
    const DocControllerServices& services = DocControllerServices::instance();
    if (services.isCloudCachePath(path)) {
        m_cloudFileId = services.cloudFileIdFromPath(path);
        services.cloudFileOpened(m_cloudFileId);
        return;
    }
    // The history file is rewritten on every change: that waits until the first page is on
    // screen, or until the document closes, whichever comes first.
    m_historyPath = path;
    // With `this` as context the timer is dropped if the object is destroyed first.
    QTimer::singleShot(kHistoryDelayMs, this, [this] { writeOpening(); });
}

void DocFileRecords::writeOpening()
{
    // Taking the path out makes the write happen once: when saveReadingPosition has already called
    // this, the timer finds an empty path and returns.
    const QString path = std::exchange(m_historyPath, QString());
    HistoryConfig* history = PDFClientConfig::instance()->history;
    if (path.isEmpty() || !history || !m_controller.document())
        return;
    const bool known = history->contains(path);
    PdfConfigPtr record = known ? history->updateHistory(path, PdfHistoryConfig::OpenTimeMask) : PdfConfigPtr::create();
    *record->docInfo = m_controller.documentInfo();
    record->coverImagePath = HistoryConfig::coverImagePath(RenderUtil::hashFilePath(path));
    record->openTime = QDateTime::currentDateTime();
    // A known record keeps its earlier mask bits and flags and gains the new ones; a new record
    // starts with just these.
    record->writeMask = known ? (record->writeMask | PdfHistoryConfig::OpenedMask) : PdfHistoryConfig::OpenedMask;
    record->fileFlags = known ? (record->fileFlags | PdfHistoryConfig::Recent) : PdfHistoryConfig::Recent;
    // A lock state set when the document was opened, such as "LOCKED", is kept; only a missing one
    // is filled in.
    if (record->docInfo->lockState().isNull())
        record->docInfo->setLockState(QStringLiteral("UNLOCKED"));
    history->addHistory(record);
}

void DocFileRecords::saveReadingPosition(const ViewState& state)
{
    HistoryConfig* history = PDFClientConfig::instance()->history;
    if (!m_controller.document() || !history)
        return;
    // The opening's own record may still wait for its timer; the view keys go on top of it.
    writeOpening();
    const PdfConfigPtr record = history->history(m_controller.documentInfo().path());
    record->viewType = state.viewType;
    record->fitViewType = state.fitType;
    record->pageIndex = state.currentPage;
    record->scale = state.scale;
    // From the page: the pages above may measure otherwise when the file is next opened.
    record->viewRect = state.areaOnPage();
    // Assigned, not added to, so this save names the view bits alone; the opening's bits went out
    // with writeOpening.
    record->writeMask = PdfHistoryConfig::ViewMask | PdfHistoryConfig::NaviViewMask;
    history->saveHistory(record);
}

void DocFileRecords::bindTabFile(const CloudFilePropInfo& cloudFileInfo)
{
    // An id already held, from the cache path or an earlier upload, wins, and the bound flag then
    // stays as it was.
    if (!m_cloudFileId.isEmpty())
        return;
    if (m_controller.document() && cloudFileInfo.localPath == m_controller.documentInfo().path()) {
        m_cloudBound = true;
        m_cloudFileId = cloudFileInfo.fileId;
    }
}

void DocFileRecords::unbindTabFile(const CloudFilePropInfo& cloudFileInfo)
{
    if (m_controller.document() && cloudFileInfo.localPath == m_controller.documentInfo().path()) {
        m_cloudBound = false;
        // bindTabFile refuses while an id is held, so clearing it lets a later upload bind the
        // file again.
        m_cloudFileId.clear();
    }
}
