#pragma once

#include "app/AbstractConfig.h"
#include "app/PdfHistoryConfig.h"

#include <QList>

// The per-document history store "historyFiles.json": "History" / <document path> / <key>.
// Records without document info, or with an empty path, are ignored.
class HistoryConfig final : public AbstractConfig {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryConfig)

public:
    static constexpr int MaxRecords = 200;

    explicit HistoryConfig(QObject* parent = nullptr);

    bool contains(const QString& path) const;
    // A new record from the stored keys (missing keys read as 0 or empty), write mask 32.
    PdfConfigPtr history(const QString& path) const;
    // Like history(), plus the stored dates as texts in the entries 6 and 7; emits ToUpdateOpenHis.
    PdfConfigPtr updateHistory(const QString& path, int writeMask);
    // Every record, in path order.
    QList<PdfConfigPtr> historyList() const;
    // Records an opened document (never a working copy or OCR result), dropping the oldest
    // record first when a new path would exceed MaxRecords.
    void addHistory(const PdfConfigPtr& record);
    // Writes the groups of the record's write mask; a record with file flags 0 is removed.
    void saveHistory(const PdfConfigPtr& record);
    void removeHistory(const PdfConfigPtr& record);
    // Moves the old record's values to the new record's path.
    void renameHistory(const PdfConfigPtr& newRecord, const PdfConfigPtr& oldRecord);

    // Application-data folder + "/cover/" + name + ".jpg".
    static QString coverImagePath(const QString& name);
    // "[left,top,width,height]" in whole numbers, and back (a text without "," is a null rectangle).
    static QString rectToText(const QRectF& rect);
    static QRectF textToRect(const QString& text);

signals:
    void ToAddItem(PdfConfigPtr pData);
    void ToUpdateOpenHis(PdfConfigPtr pData);
    void ToDeleteData(PdfConfigPtr pData);

private:
    // The cover picture of a document leaving the history.
    void removeCover(const QString& path);
    static bool isValidRecord(const PdfConfigPtr& record);
    static bool isTemporaryPath(const QString& path);
    QVariant stored(const QString& path, const char* key) const;
    void trimForNewRecord();
    void putRecordKeys(const PdfHistoryConfig& record);
};
