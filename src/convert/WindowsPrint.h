#pragma once

#include "engine/TaskParam.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>

class BasePageScale;
class DocBusinessController;
struct PagePrintRspParam;
struct PrintPlace;
class PrintRequest;
class QPrinter;

// Does every job on the print thread. A print job becomes a PDF of its sheets made by the engine
// (the pages' text and drawings stay vectors) that goes to its CUPS queue; only "Print as Image"
// has each page rendered by the document's page task. A preview job renders the current page
// into an image for the print dialog. Lives on the print thread.
class WindowsPrint final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowsPrint)

public:
    explicit WindowsPrint(QObject* parent = nullptr);
    ~WindowsPrint() override;

    // Test and benchmark hook: every print job writes its PDF file to the path the function gives
    // (instead of going to its printer); a picture job at the given resolution when above 0.
    // Empty: printers.
    struct PdfOutput {
        std::function<QString()> fileName;
        int resolution = 0;
    };
    static void setPdfOutput(const PdfOutput& output);
    static PdfOutput currentPdfOutput();

    // A preview image names its job under this key, so a dialog can tell its newest answer.
    static constexpr const char* PreviewJobKey = "orvPreviewJob";
    static QString previewJobTag(const PrintRequest* job) { return QString::number(quintptr(job), 16); }

    // Kept for the print thread's binding; jobs carry their own document.
    void bindDocument(const QPointer<DocBusinessController>& document) { m_document = document; }
    // Print or preview, by the job's flag; returns when the job is done. False when it failed
    // or was cut short.
    bool print(const QSharedPointer<PrintRequest>& job);
    bool previewPage(const QSharedPointer<PrintRequest>& job);
    bool setupPrinter(const QSharedPointer<PrintRequest>& job);

    // Ends the page wait at once (the program is quitting); any thread.
    void abortWait();

signals:
    // Pages of a print job placed so far, of `total`; then the finished file goes to the queue.
    void jobProgress(QSharedPointer<PrintRequest> job, int done, int total);
    void jobSpooling(QSharedPointer<PrintRequest> job);
    // The CUPS scheduler took the job file as the job's cupsJobId.
    void jobSubmitted(QSharedPointer<PrintRequest> job);

private:
    bool printAsPdf(const QSharedPointer<PrintRequest>& job);
    // Runs the job's pages from `start` through the placement and hands each finished sheet's
    // pages to `sheetDone`, which returns false to stop there. False when stopped (by
    // `sheetDone`, Cancel or the program's end) before the last sheet.
    bool placeSheets(const QSharedPointer<PrintRequest>& job, BasePageScale* scale, qsizetype start,
                     const std::function<bool(const QList<PrintPlace>&)>& sheetDone);
    // Places the pages of the preview's sheet into the job; false when the job has no such sheet.
    bool previewSheet(const QSharedPointer<PrintRequest>& job, BasePageScale* scale);
    bool printAsImage(const QSharedPointer<PrintRequest>& job);
    // Hands the finished job file to its queue (or to the test hook's file).
    bool deliver(const QSharedPointer<PrintRequest>& job, const QString& file);
    // Sheet loop of one picture job; false when it stopped before the end.
    bool printPages(const QSharedPointer<PrintRequest>& job, QPrinter& printer);
    // Has the document's page task render the job's current page and waits for that task only.
    // Null when the document went away or the wait was aborted.
    QSharedPointer<PagePrintRspParam> renderPage(const QSharedPointer<PrintRequest>& job);
    BasePageScale* scaleFor(const QSharedPointer<PrintRequest>& job) const;
    void reportFailure(const QSharedPointer<PrintRequest>& job, const QString& text);

    QMap<int, BasePageScale*> m_scales;
    TaskId m_taskId = -1;
    QPointer<DocBusinessController> m_document;
    std::atomic<bool> m_aborted{false};
};
