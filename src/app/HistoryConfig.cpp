/*
 * Keeps a JSON history of opened documents, one map of keys per document path, and tells listeners
 * about changes through signals. Opening goes through addHistory, which makes room, announces the
 * record and passes it to saveHistory; that writes the key groups chosen by the write mask, then
 * reads the record back and emits it. Readers build a new record from the stored keys on each
 * call. Removal deletes the cover picture before the entry, because the picture's path is stored
 * in that entry.
 */
#include "HistoryConfig.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString History = QStringLiteral("History");

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Earlier open time first; a missing time counts as the earliest.
bool openedBefore(const QDateTime& a, const QDateTime& b)
{
    // An invalid time sorts before a valid one, and two invalid times are equal, so the order
    // stays strict.
    if (!a.isValid())
        return b.isValid();
    return b.isValid() && a < b;
}

} // namespace

HistoryConfig::HistoryConfig(QObject* parent) : AbstractConfig(parent)
{
    setFilePath(configFilePath(QStringLiteral("historyFiles.json")));
}

bool HistoryConfig::isValidRecord(const PdfConfigPtr& record)
{
    // Callers dereference docInfo right after this check, so both pointers must be set.
    return record && record->docInfo;
}

bool HistoryConfig::isTemporaryPath(const QString& path)
{
    const QString base = appDataFolder();
    return path.contains(base + QStringLiteral("/ocrTemp/")) || path.contains(base + QStringLiteral("/temp/"));
}

QVariant HistoryConfig::stored(const QString& path, const char* key) const
{
    // A path is one element of the key list, so its slashes and dots do not split it into levels.
    return value({History, path, QString::fromLatin1(key)});
}

bool HistoryConfig::contains(const QString& path) const
{
    const bool exists = value({History}).toMap().contains(path);
    qInfo() << "Config is exist:" << exists << path;
    return exists;
}

// The key names must match those written by putRecordKeys letter for letter, including the small
// first letter of "fileFlags"; a mismatch would read as 0 or empty without any error.
PdfConfigPtr HistoryConfig::history(const QString& path) const
{
    PdfConfigPtr record(new PdfHistoryConfig);
    record->docInfo->setPath(path);
    record->docInfo->setLockState(stored(path, "Password").toString());
    record->pageIndex = stored(path, "PageIndex").toInt();
    record->scale = stored(path, "Scale").toDouble();
    record->viewType = stored(path, "ViewType").toInt();
    record->fitViewType = stored(path, "FitViewType").toInt();
    record->viewRect = textToRect(stored(path, "ViewRect").toString());
    record->fileFlags = stored(path, "fileFlags").toInt();
    record->naviView = stored(path, "NaviView").toInt();
    record->coverImagePath = stored(path, "ImagePath").toString();
    record->openTime = stored(path, "OpenDt").toDateTime();
    return record;
}

PdfConfigPtr HistoryConfig::updateHistory(const QString& path, int writeMask)
{
    PdfConfigPtr record = history(path);
    record->docInfo->setInfo(DocumentInfo::CreationDate, stored(path, "CreateDt").toString());
    record->docInfo->setInfo(DocumentInfo::ModDate, stored(path, "ModifDt").toString());
    // The mask tells the receivers of the signal which groups were just saved; it is not itself
    // stored.
    record->writeMask = writeMask;
    emit ToUpdateOpenHis(record);
    return record;
}

QList<PdfConfigPtr> HistoryConfig::historyList() const
{
    QList<PdfConfigPtr> list;
    const QVariantMap all = value({History}).toMap();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        list.append(history(it.key()));
    return list;
}

// Drops at most one record per call: with 200 stored, 199 remain and the new one makes 200 again.
// Records without a valid open time go first; on equal times the first in path order goes, since
// openedBefore is strict.
void HistoryConfig::trimForNewRecord()
{
    const QVariantMap all = value({History}).toMap();
    if (all.size() < MaxRecords)
        return;
    QString oldest;
    QDateTime oldestTime;
    bool first = true;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QDateTime time = it.value().toMap().value(QStringLiteral("OpenDt")).toDateTime();
        if (first || openedBefore(time, oldestTime)) {
            oldest = it.key();
            oldestTime = time;
            first = false;
        }
    }
    // Going through removeHistory also deletes the cover and emits ToDeleteData, so views can drop
    // the row.
    removeHistory(history(oldest));
}

void HistoryConfig::addHistory(const PdfConfigPtr& record)
{
    if (!isValidRecord(record))
        return;
    const QString path = record->docInfo->path();
    // Working copies and OCR results never enter the history.
    if (isTemporaryPath(path))
        return;
    // Reopening a known path overwrites its entry and adds none, so nothing has to make way for
    // it.
    if (!value({History}).toMap().contains(path))
        trimForNewRecord();
    // Emitted before the save, so a directly connected slot that reads the store does not find the
    // new values yet.
    emit ToAddItem(record);
    saveHistory(record);
}

// Changes the values in memory and leaves writing the file to the caller. Groups outside the mask
// keep what was stored earlier, so a caller can save the view alone without touching the password
// or cover.
void HistoryConfig::putRecordKeys(const PdfHistoryConfig& r)
{
    const QString path = r.docInfo->path();
    auto put = [this, &path](const char* key, const QVariant& v) { putValue({History, path, key}, v); };
    if (r.writeMask & PdfHistoryConfig::DocInfoMask) {
        put("CreateDt", r.docInfo->info(DocumentInfo::CreationDate));
        put("ModifDt", r.docInfo->info(DocumentInfo::ModDate));
        put("Password", r.docInfo->lockState());
    }
    // Written whatever the mask is, because trimForNewRecord orders records by it. A record
    // without a time counts as opened now.
    put("OpenDt", r.openTime.isNull() ? QDateTime::currentDateTime() : r.openTime);
    if (r.writeMask & PdfHistoryConfig::CoverMask) {
        // The name depends on the path alone, so the same document gets the same one each time: 32
        // hex digits plus ".png". It replaces a null path only; an empty but non-null text is
        // stored as it stands.
        const QString fallback =
            QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png";
        put("ImagePath", r.coverImagePath.isNull() ? fallback : r.coverImagePath);
    }
    if (r.writeMask & PdfHistoryConfig::ViewMask) {
        put("PageIndex", r.pageIndex);
        put("Scale", r.scale);
        put("FitViewType", r.fitViewType);
        put("ViewType", r.viewType);
        put("ViewRect", rectToText(r.viewRect));
    }
    if (r.writeMask & PdfHistoryConfig::FileFlagsMask)
        put("fileFlags", r.fileFlags);
    if (r.writeMask & PdfHistoryConfig::NaviViewMask)
        put("NaviView", r.naviView);
}

void HistoryConfig::saveHistory(const PdfConfigPtr& record)
{
    if (!isValidRecord(record) || record->docInfo->path().isEmpty())
        return;
    const QString path = record->docInfo->path();
    // All keys of the record reach the file in one write.
    putRecordKeys(*record);
    // A document that is in no list any more leaves the history.
    if (record->fileFlags == 0) {
        // Must come before takeValue, since removeCover looks up ImagePath in the entry. The flags
        // tested are the record's own, whatever the mask, so even a caller saving only the view
        // must fill them in.
        removeCover(path);
        takeValue({History, path});
    }
    saveContent();
    // Listeners get a fresh record read from the store, not the caller's object.
    updateHistory(path, record->writeMask);
}

void HistoryConfig::removeHistory(const PdfConfigPtr& record)
{
    if (!isValidRecord(record))
        return;
    removeCover(record->docInfo->path());
    remove({History, record->docInfo->path()});
    emit ToDeleteData(record);
}

void HistoryConfig::removeCover(const QString& path)
{
    // Only a picture in our own cover folder: the stored path is read from a file.
    const QString picture = QFileInfo(stored(path, "ImagePath").toString()).absoluteFilePath();
    // Both sides are made absolute before they are compared. The picture must lie directly in the
    // folder: one in a subfolder of "cover" is left alone.
    const QString folder = QFileInfo(appDataFolder() + QStringLiteral("/cover")).absoluteFilePath();
    if (!picture.isEmpty() && QFileInfo(picture).absolutePath() == folder)
        QFile::remove(picture);
}

void HistoryConfig::renameHistory(const PdfConfigPtr& newRecord, const PdfConfigPtr& oldRecord)
{
    if (!isValidRecord(newRecord) || !isValidRecord(oldRecord))
        return;
    DocumentInfo& to = *newRecord->docInfo;
    const DocumentInfo& from = *oldRecord->docInfo;
    to.setLockState(from.lockState());
    to.setPageCount(from.pageCount());
    to.setInfo(DocumentInfo::CreationDate, from.info(DocumentInfo::CreationDate));
    to.setInfo(DocumentInfo::ModDate, from.info(DocumentInfo::ModDate));
    newRecord->coverImagePath = oldRecord->coverImagePath;
    newRecord->pageIndex = oldRecord->pageIndex;
    newRecord->scale = oldRecord->scale;
    newRecord->viewType = oldRecord->viewType;
    newRecord->fitViewType = oldRecord->fitViewType;
    newRecord->viewRect = oldRecord->viewRect;
    // Keeping the old time keeps the document's place in the trimming order; a null time would be
    // saved as now.
    newRecord->openTime = oldRecord->openTime;
    newRecord->fileFlags = oldRecord->fileFlags;
    // The old entry is about to go, so a partial mask would lose the groups it leaves out.
    newRecord->writeMask = PdfHistoryConfig::AllKeysMask;
    // Plain remove and not removeHistory: the cover file is still used by the new record, and no
    // ToDeleteData is sent. The old values were copied above, so removing first also works when
    // both paths are equal.
    remove({History, from.path()});
    saveHistory(newRecord);
}

QString HistoryConfig::coverImagePath(const QString& name)
{
    return appDataFolder() + QStringLiteral("/cover/") + name + QStringLiteral(".jpg");
}

QString HistoryConfig::rectToText(const QRectF& rect)
{
    // Rounds to whole numbers, so a fraction does not survive saving: left 0.4, top 9.6, width 100
    // and height 50 become "[0,10,100,50]".
    const QRect r = rect.toRect();
    return QStringLiteral("[%1,%2,%3,%4]").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

QRectF HistoryConfig::textToRect(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    if (!plain.contains(QLatin1Char(',')))
        return {};
    const QStringList parts = plain.split(QLatin1Char(','));
    // Fewer than four parts read the missing ones as 0.
    auto part = [&parts](int i) { return i < parts.size() ? parts.at(i).trimmed().toInt() : 0; };
    // "[10,20,300,400]" gives left 10, top 20, width 300, height 400, and "[5,6]" gives a
    // rectangle at 5,6 with no size. A part that is not a whole number, such as "1.5", reads as 0.
    return {double(part(0)), double(part(1)), double(part(2)), double(part(3))};
}
