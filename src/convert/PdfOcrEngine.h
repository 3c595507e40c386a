// The process-wide OCR wrapper: one parameter record per output kind, one job at a time, the
// engine loaded for each job and unloaded after it. Outcomes arrive as signals.
#pragma once

#include "convert/OcrParams.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

class IExportParams;
class IOcrEngine;

class PdfOcrEngine final : public QObject {
    Q_OBJECT
public:
    enum class ExportFile { Pdf = 0, Word = 1, Excel = 2, Ppt = 3, Txt = 4, Rtf = 5, Epub = 6, Html = 7 };
    Q_ENUM(ExportFile)

    static PdfOcrEngine* instance();

    // The record of that kind, reset; the same object on every call. Null for an unknown kind.
    QSharedPointer<OcrParams> ocrParams(ExportFile type);
    // Runs the job of that kind on the calling thread (a pool thread, never the GUI thread) and
    // returns when it has ended; the outcome arrives as ocrSucess or ocrError.
    void startOcr(ExportFile type);

    // The pages (0-based) the last finished job left as they were because they had text of their
    // own. Any thread.
    QList<int> skippedPages() const;

    // The folder of downloaded language packs, "<AppData>/ocr".
    static QString componentFolder();
    // The language names joined by "," for the engine.
    static QByteArray languagesText(const QStringList& languages);

signals:
    void ocrStart(PdfOcrEngine::ExportFile type);
    void ocrSucess(PdfOcrEngine::ExportFile type, QString outFileName);
    void ocrError(PdfOcrEngine::ExportFile type, QString outFileName, QString errorInfo, int errorCode);

private:
    PdfOcrEngine();
    bool loadEngine(const OcrParams& params, void (*progress)(int, char*) = nullptr);
    void runJob(ExportFile type, const OcrParams& params);
    void runStagedJob(ExportFile type, const OcrParams& params);
    void setCommonParams(IExportParams* exported, const OcrParams& params);
    void setExportParams(ExportFile type, const OcrParams& params);
    QString lastError();
    void takeSkippedPages();

    QString m_logFolder;
    IOcrEngine* m_engine = nullptr;
    QMutex m_mutex;
    mutable QMutex m_skippedMutex; // not m_mutex: that one is held for a whole job
    QList<int> m_skipped;
    QMutex m_recordsMutex;
    QMap<ExportFile, QSharedPointer<OcrParams>> m_records;
};
