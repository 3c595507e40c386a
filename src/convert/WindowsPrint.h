#pragma once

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
class PrintRequest;
class QPrinter;

// Does every job on the print thread: a print job goes to its printer through a QPrinter of its
// own, page by page, each page rendered by the document's page task; a preview job renders the
// current page into an image for the print dialog. Lives on the print thread.
class WindowsPrint final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowsPrint)

public:
    explicit WindowsPrint(QObject* parent = nullptr);
    ~WindowsPrint() override;

    // Test and benchmark hook: every print job writes a PDF file to the path the function gives
    // (instead of going to its printer), at the given resolution when above 0. Empty: printers.
    struct PdfOutput {
        std::function<QString()> fileName;
        int resolution = 0;
    };
    static void setPdfOutput(const PdfOutput& output);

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

private:
    // Sheet loop of one job; false when it stopped before the end.
    bool printPages(const QSharedPointer<PrintRequest>& job, QPrinter& printer);
    // Has the document's page task render the job's current page and waits for that task only.
    // Null when the document went away or the wait was aborted.
    QSharedPointer<PagePrintRspParam> renderPage(const QSharedPointer<PrintRequest>& job);
    BasePageScale* scaleFor(const QSharedPointer<PrintRequest>& job) const;
    void reportFailure(const QSharedPointer<PrintRequest>& job, const QString& text);

    QMap<int, BasePageScale*> m_scales;
    int m_taskId = -1;
    QPointer<DocBusinessController> m_document;
    std::atomic<bool> m_aborted{false};
};
