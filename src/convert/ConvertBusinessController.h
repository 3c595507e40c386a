#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <atomic>
#include <functional>
#include <memory>

class AbstractConvert;
class DocBusinessController;
class DocumentInfo;
class IPdfConverter;
struct ConvertParam;

namespace Convert {
// Progress of one conversion: state 0 done, 1 progress, 2 failed; `progress` the fraction done.
struct Status {
    int state = 1;
    double progress = 0.0;
};
} // namespace Convert
Q_DECLARE_METATYPE(Convert::Status)

// The conversion library's front: hands runs to the library (one worker child per run, on a
// pool thread), answers what a file needs before it can be converted, and keeps the registry of
// documents open in tabs.
class ConvertBusinessController final : public QObject {
    Q_OBJECT
public:
    explicit ConvertBusinessController(QObject* parent = nullptr);
    ~ConvertBusinessController() override;
    Q_DISABLE_COPY_MOVE(ConvertBusinessController)

    // The folder of the conversion worker; the program's own folder unless set (tests).
    static void setPluginDir(const QString& dir);
    // Asks the running Create PDF job to stop at its next progress report.
    static void requestCancel();

    void init();
    bool prepare(AbstractConvert* converter);
    bool prepare(const ConvertParam& param);
    int doConvert(int libraryTarget);
    int createPdf(const ConvertParam& param);
    // The library's converter object, lent to the converters for their options.
    IPdfConverter* converter();
    // Ends the running worker child, if any, waits for it, and starts over with a fresh
    // converter object. Never touches another process.
    void restart();

    // Writes a PDF that OCR has made searchable into the output of an OCR export kind (1 Word,
    // 2 spreadsheet, 3 presentation, 5 RTF, 6 EPUB; the output's suffix picks DOC or XLS) on the
    // calling thread, with a converter object of its own so that the batch's progress signal
    // never sees it. `progress` gets the fraction done and answers false to stop. 0 or the
    // library's code.
    static int convertRecognised(int exportKind, const QString& pdf, const QString& password, const QString& output,
                                 int firstPage, int lastPage, const std::function<bool(double)>& progress);

    // 0 unknown result, 1 convertible, 2 copying not permitted, 3 password needed, 4 other
    // security, 5 damaged or unreadable; fills the record's page count. Any thread.
    int checkPassword(DocumentInfo& info);
    bool isScannedFile(const DocumentInfo& info);

    void addOpenDocument(const QSharedPointer<DocBusinessController>& controller);
    void removeOpenDocument(const QSharedPointer<DocBusinessController>& controller);
    QSharedPointer<DocBusinessController> findOpenDocument(const QString& path) const;
    // The files of the documents open now, sorted.
    QStringList openDocumentPaths() const;

signals:
    void signalProcessUpdate(Convert::Status status);

private:
    static void convertToCallback(int state, double progress, bool* cancel);
    static std::shared_ptr<IPdfConverter> makeConverter();
    std::shared_ptr<IPdfConverter> currentConverter();

    mutable QMutex m_mutex; // the registry and `m_converter`
    QHash<QString, QWeakPointer<DocBusinessController>> m_documents;
    std::shared_ptr<IPdfConverter> m_converter;
};
