/*
 * Runs one OCR job at a time in a child process and turns its line-based output into progress,
 * skipped pages and a result code. A caller loads the engine, fills in paths and the parameters of
 * an output type, and calls run, which checks the languages, starts the child and sends it the job
 * as JSON on standard input. It then blocks in a polling loop until the child reports an end,
 * dies, falls silent too long or the callback cancels. The error text and the skipped pages stay
 * readable until the next run.
 */
#include "Settings.h"

#include <lintaro/Lintaro.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <memory>
#include <vector>

namespace {

// Implements the setters common to the parameter interfaces once, for whichever interface it is
// given. The interfaces have no getters for these values, so run and jobText cast back to the
// concrete class and read the public fields.
template <class Interface>
class Params : public Interface {
public:
    explicit Params(int type) : m_type(type) {}
    int type() const override { return m_type; }
    void setLanguages(const char* utf8, int length) override
    {
        languages = utf8 && length > 0 ? QString::fromUtf8(utf8, length) : QString();
    }
    void setPages(const int* list, int count) override
    {
        // Each call replaces the earlier selection; a null list or a count of 0 leaves it empty,
        // which stands for all pages.
        pages.clear();
        for (int i = 0; list && i < count; ++i)
            pages << list[i];
    }

    QString languages;
    QList<int> pages;

private:
    int m_type;
};

class PdfParams final : public Params<IPdfExportParams> {
public:
    PdfParams() : Params(0) {}
    void setMode(int value) override { mode = value; }
    void setOption(int value) override { option = value; }
    void setDpi(int value) override { dpi = value; }
    void setSecondOption(int value) override { secondOption = value; }
    int mode = 1;
    int option = 2;
    int dpi = 300;
    int secondOption = 1;
};

class WordParams final : public Params<IWordExportParams> {
public:
    WordParams() : Params(2) {}
    void setSubFormat(int value) override { subFormat = value; }
    int subFormat = 1;
};

class ExcelParams final : public Params<IExcelExportParams> {
public:
    ExcelParams() : Params(3) {}
    void setOption(bool value) override { option = value; }
    void setSubFormat(int value) override { subFormat = value; }
    bool option = false;
    int subFormat = 0;
};

template <class Interface>
class PlainParams final : public Params<Interface> {
public:
    explicit PlainParams(int type) : Params<Interface>(type) {}
};

class OcrEngine final : public IOcrEngine {
public:
    explicit OcrEngine(const QString& componentFolder) : m_componentFolder(componentFolder) {}
    ~OcrEngine() override = default;

    void setInputPath(const char16_t* path, int length) override { m_input = text(path, length); }
    void setOutputPath(const char16_t* path, int length) override { m_output = text(path, length); }
    void setLogPath(const char16_t* path, int length) override { m_logFolder = text(path, length); }
    void setPassword(const char* utf8, int length) override
    {
        m_password = utf8 && length > 0 ? QString::fromUtf8(utf8, length) : QString();
    }
    void setProgressCallback(OcrProgressCallback callback) override { m_callback = callback; }
    IExportParams* exportParams(int type) override;
    int run(int type) override;
    int errorText(char* buffer) override;
    // Returns the full count even when fewer fit: with 3 skipped pages and a capacity of 2 it
    // writes two and returns 3. A first call with null therefore gives the size to allocate.
    int skippedPages(int* pages, int capacity) override
    {
        for (int i = 0; pages && i < capacity && i < static_cast<int>(m_skipped.size()); ++i)
            pages[i] = m_skipped[static_cast<size_t>(i)];
        return static_cast<int>(m_skipped.size());
    }

private:
    static QString text(const char16_t* path, int length)
    {
        return path && length > 0 ? QString::fromUtf16(path, length) : QString();
    }
    // Every way out of run goes through here, so the stored text belongs to the code just
    // returned. An empty message makes errorText return 0.
    int finish(int code, const QString& message)
    {
        m_error = message.toUtf8();
        return code;
    }
    // Calls the progress callback; true when it asks to stop.
    bool report(int percent)
    {
        char cancel = 0;
        if (m_callback)
            m_callback(percent, &cancel);
        return cancel != 0;
    }
    void stop(QProcess& child);
    QByteArray jobText(int type, const QStringList& codes) const;

    QString m_componentFolder;
    QString m_input;
    QString m_output;
    QString m_logFolder;
    QString m_password;
    OcrProgressCallback m_callback = nullptr;
    // Keyed by engine type. shared_ptr remembers how to destroy the concrete class it was made
    // with, which matters because the destructor of IExportParams is protected. Entries live as
    // long as the engine, so pointers handed out stay valid and settings carry over from one run
    // to the next.
    std::map<int, std::shared_ptr<IExportParams>> m_params;
    QByteArray m_error;
    std::vector<int> m_skipped;
};

IExportParams* OcrEngine::exportParams(int type)
{
    auto found = m_params.find(type);
    if (found != m_params.end())
        return found->second.get();
    std::shared_ptr<IExportParams> made;
    switch (type) {
    case 0: made = std::make_shared<PdfParams>(); break;
    case 2: made = std::make_shared<WordParams>(); break;
    case 3: made = std::make_shared<ExcelParams>(); break;
    case 4: made = std::make_shared<PlainParams<IPptExportParams>>(type); break;
    case 5: made = std::make_shared<PlainParams<IRtfExportParams>>(type); break;
    case 6: made = std::make_shared<PlainParams<ITxtExportParams>>(type); break;
    case 7: made = std::make_shared<PlainParams<IHtmlExportParams>>(type); break;
    case 8: made = std::make_shared<PlainParams<IEpubExportParams>>(type); break;
    default: return nullptr;
    }
    return m_params.emplace(type, std::move(made)).first->second.get();
}

// Builds the one JSON object the child receives. It contains the password in clear text, so the
// result must not be logged or passed as an argument.
QByteArray OcrEngine::jobText(int type, const QStringList& codes) const
{
    QJsonObject job;
    job["input"] = m_input;
    job["output"] = m_output;
    job["password"] = m_password;
    job["languages"] = QJsonArray::fromStringList(codes);
    // Same order as findTraineddata, system folder first; the second entry is an empty string when
    // there is no component folder.
    job["tessdata"] = QJsonArray::fromStringList(
        {lintaro::systemTessdata(), m_componentFolder.isEmpty() ? QString() : m_componentFolder + "/tessdata"});
    job["pageTimeout"] = lintaro::pageTimeout();
    job["kind"] = type == 0 ? QStringLiteral("pdf") : type == 6 ? QStringLiteral("txt") : QStringLiteral("html");
    QJsonArray pages;
    QString languages;
    auto found = m_params.find(type);
    if (found != m_params.end()) {
        auto* params = found->second.get();
        QList<int> list;
        if (auto* pdf = dynamic_cast<PdfParams*>(params)) {
            list = pdf->pages;
            job["mode"] = pdf->mode;
            // A resolution of 0 or below falls back to 300.
            job["dpi"] = pdf->dpi > 0 ? pdf->dpi : 300;
        } else if (auto* txt = dynamic_cast<PlainParams<ITxtExportParams>*>(params)) {
            list = txt->pages;
        } else if (auto* html = dynamic_cast<PlainParams<IHtmlExportParams>*>(params)) {
            list = html->pages;
        }
        for (int page : list)
            pages.append(page);
    }
    // An empty array when no pages were selected.
    job["pages"] = pages;
    return QJsonDocument(job).toJson(QJsonDocument::Compact);
}

// Asks the child to end and kills it if it is still there after 3 seconds, so a stubborn child can
// hold the caller for about 6 seconds. Does nothing when the child has already ended.
void OcrEngine::stop(QProcess& child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(3000)) {
        child.kill();
        child.waitForFinished(3000);
    }
}

int OcrEngine::run(int type)
{
    // Cleared before the first check, so that even a rejected run leaves no pages or text from the
    // run before.
    m_error.clear();
    m_skipped.clear();
    if (type != 0 && type != 6 && type != 7)
        return finish(LintaroNotAvailable, QStringLiteral("This output is not available with OCR."));
    // Creates the entry with its defaults if the caller never asked for it; the lookups below and
    // jobText can then count on a non-null object.
    exportParams(type);

    // The language names of the record, mapped through the fixed table.
    QString names;
    if (auto* params = dynamic_cast<Params<IPdfExportParams>*>(m_params[type].get()))
        names = params->languages;
    else if (auto* txt = dynamic_cast<Params<ITxtExportParams>*>(m_params[type].get()))
        names = txt->languages;
    else if (auto* html = dynamic_cast<Params<IHtmlExportParams>*>(m_params[type].get()))
        names = html->languages;
    if (names.isEmpty())
        names = QStringLiteral("English");
    QStringList codes;
    // "English, French" becomes the codes eng and fra: blanks around a name are trimmed and empty
    // parts dropped. An unknown or uninstalled language ends the run here, before any process is
    // started.
    for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = name.trimmed().toUtf8();
        const char* code = lintaro::tesseractCode(utf8.constData());
        if (!code)
            return finish(LintaroFailed, QStringLiteral("Unknown OCR language: ") + name);
        if (lintaro::findTraineddata(m_componentFolder, QString::fromLatin1(code)).isEmpty())
            return finish(LintaroFailed, QStringLiteral("The OCR language is not installed: ") + name);
        codes << QString::fromLatin1(code);
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Limits OpenMP, which Tesseract can use for its own threading, to one thread in the child.
    // Only the child's copy of the environment changes.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Log output is appended, so earlier runs stay in the file. Without a usable folder it is
    // discarded rather than collected in memory by QProcess, since nothing here reads standard
    // error.
    if (!m_logFolder.isEmpty() && QDir().mkpath(m_logFolder))
        child.setStandardErrorFile(m_logFolder + QStringLiteral("/orvendel-ocr.log"), QIODevice::Append);
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    child.start(lintaro::workerProgram(), QStringList());
    if (!child.waitForStarted(10000))
        return finish(LintaroNoWorker, QStringLiteral("The OCR program cannot be started."));
    // The password travels on standard input only: never in arguments, environment or logs.
    child.write(jobText(type, codes));
    // The job has no terminator of its own; closing the channel gives the child the end of input
    // once the data is written.
    child.closeWriteChannel();

    const int pageTimeout = lintaro::pageTimeout();
    QElapsedTimer sinceLine;
    sinceLine.start();
    QElapsedTimer sinceReport;
    sinceReport.start();
    int percent = 0;
    QByteArray pending;
    while (true) {
        // Sampled before reading: if the child ends just after this line, the next pass still
        // collects its last output before the exit counts as unexpected.
        const bool finished = child.state() == QProcess::NotRunning;
        if (!finished)
            child.waitForReadyRead(100);
        pending += child.readAllStandardOutput();
        int end;
        // Output can arrive cut anywhere, so only complete lines are handled and the rest waits in
        // pending. Each complete line, whatever it says, restarts the silence timer.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            sinceLine.restart();
            if (line.startsWith("P ")) {
                percent = line.mid(2).toInt();
                sinceReport.restart();
                if (report(percent)) {
                    stop(child);
                    return finish(LintaroCancelled, QStringLiteral("The operation was canceled."));
                }
            } else if (line.startsWith("S ")) {
                bool ok = false;
                const int page = line.mid(2).toInt(&ok);
                if (ok && page >= 0)
                    m_skipped.push_back(page);
            } else if (line.startsWith("E ")) {
                // The child's final line, "E code message". For "E 12 bad file" the second space
                // is at index 4, which gives the code 12 and the message "bad file"; "E 0" has no
                // second space and means success.
                const int space = line.indexOf(' ', 2);
                const int code = (space < 0 ? line.mid(2) : line.mid(2, space - 2)).toInt();
                const QString message = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
                // Gives the child up to 3 seconds to exit by itself before stop ends it.
                child.waitForFinished(3000);
                stop(child);
                return finish(code, code == 0 ? QString() : message);
            }
        }
        // Reached only when no "E" line came, so even an exit with status 0 counts as a failure.
        if (finished && child.bytesAvailable() == 0)
            return finish(LintaroNoWorker, QStringLiteral("The OCR program stopped unexpectedly."));
        // A long page still gets the chance to be cancelled.
        if (percent < 100 && sinceReport.elapsed() >= 500) {
            sinceReport.restart();
            if (report(percent)) {
                stop(child);
                return finish(LintaroCancelled, QStringLiteral("The operation was canceled."));
            }
        }
        // The child gets the same limit in its job; the extra 5000 ms make this side the later one
        // to give up. With the default, it takes 125000 ms without a complete line.
        if (sinceLine.elapsed() > pageTimeout + 5000) {
            stop(child);
            return finish(LintaroTimeOut, QStringLiteral("A page took too long to recognise."));
        }
    }
}

int OcrEngine::errorText(char* buffer)
{
    if (m_error.isEmpty())
        return 0;
    if (buffer)
        memcpy(buffer, m_error.constData(), static_cast<size_t>(m_error.size()) + 1);
    return static_cast<int>(m_error.size()) + 1;
}

// Guards only the pointer below, not a running job: UnLoadOcrEngine must not be called while run
// is still working, as it deletes the engine.
QMutex engineMutex;
OcrEngine* loaded = nullptr;

} // namespace

IOcrEngine* LoadOcrEngine(int, const char* componentFolder)
{
    QMutexLocker lock(&engineMutex);
    if (loaded)
        return nullptr;
    const QFileInfo worker(lintaro::workerProgram());
    if (!worker.isFile() || !worker.isExecutable())
        return nullptr;
    const QString folder = QString::fromUtf8(componentFolder ? componentFolder : "");
    // English is required whatever the job's languages are; run falls back to it when no language
    // was set.
    if (lintaro::findTraineddata(folder, QStringLiteral("eng")).isEmpty())
        return nullptr;
    loaded = new OcrEngine(folder);
    return loaded;
}

void UnLoadOcrEngine()
{
    QMutexLocker lock(&engineMutex);
    // Also destroys the parameter objects, so pointers from exportParams end here. Without a
    // loaded engine the call has no effect.
    delete loaded;
    loaded = nullptr;
}
