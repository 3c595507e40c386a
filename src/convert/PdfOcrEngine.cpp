/*
 * Turns a filled parameter record into one blocking engine run and reports how it ended through
 * signals. A caller fills the record it gets from ocrParams and calls startOcr, which hands a copy
 * to runJob; that holds m_mutex until the job is over. PDF, text and HTML are written by the
 * engine directly, while the other kinds go through runStagedJob, which recognises into a
 * temporary PDF and has ConvertBusinessController turn it into the target. On both routes the
 * skipped pages and the error text are read through m_engine, so they must be fetched before the
 * engine is unloaded.
 */
#include "PdfOcrEngine.h"

#include "app/PrivateFiles.h"
#include "convert/ConvertBusinessController.h"
#include "convert/OcrCallback.h"

#include <lintaro/Lintaro.h>

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The engine type of each output kind: not the kind's own number.
int engineType(PdfOcrEngine::ExportFile type)
{
    // The two numberings overlap, so a mix-up would pick a wrong format instead of failing: Txt is
    // 4 in ExportFile but 6 here, where 4 means Ppt. A new kind needs a case here, in makeRecord
    // and in copyRecord, and one in viaSearchablePdf if the engine cannot write it.
    switch (type) {
    case PdfOcrEngine::ExportFile::Pdf: return 0;
    case PdfOcrEngine::ExportFile::Word: return 2;
    case PdfOcrEngine::ExportFile::Excel: return 3;
    case PdfOcrEngine::ExportFile::Ppt: return 4;
    case PdfOcrEngine::ExportFile::Txt: return 6;
    case PdfOcrEngine::ExportFile::Rtf: return 5;
    case PdfOcrEngine::ExportFile::Epub: return 8;
    case PdfOcrEngine::ExportFile::Html: return 7;
    }
    // Reached by a number cast to ExportFile that names no kind; validType relies on the negative
    // result.
    return -1;
}

// The class chosen here must match the one copyRecord expects for the same kind, or the copy comes
// back null and startOcr runs nothing.
QSharedPointer<OcrParams> makeRecord(PdfOcrEngine::ExportFile type)
{
    switch (type) {
    case PdfOcrEngine::ExportFile::Pdf: return QSharedPointer<OcrPdfParams>::create();
    case PdfOcrEngine::ExportFile::Word: return QSharedPointer<OcrWordParams>::create();
    case PdfOcrEngine::ExportFile::Excel: return QSharedPointer<OcrExcelParams>::create();
    case PdfOcrEngine::ExportFile::Ppt: return QSharedPointer<OcrPptParams>::create();
    case PdfOcrEngine::ExportFile::Txt: return QSharedPointer<OcrTxtParams>::create();
    case PdfOcrEngine::ExportFile::Rtf: return QSharedPointer<OcrRtfParams>::create();
    case PdfOcrEngine::ExportFile::Epub: return QSharedPointer<OcrEpubParams>::create();
    case PdfOcrEngine::ExportFile::Html: return QSharedPointer<OcrHtmlParams>::create();
    }
    return {};
}

// A private copy of the record in a record of the same class.
template <class Record>
std::unique_ptr<OcrParams> copyAs(const OcrParams& record)
{
    // Copying through the concrete class keeps the fields that a plain OcrParams copy would slice
    // off. A record of another class gives null.
    const auto* typed = dynamic_cast<const Record*>(&record);
    return typed ? std::make_unique<Record>(*typed) : nullptr;
}

std::unique_ptr<OcrParams> copyRecord(PdfOcrEngine::ExportFile type, const OcrParams& record)
{
    switch (type) {
    case PdfOcrEngine::ExportFile::Pdf: return copyAs<OcrPdfParams>(record);
    case PdfOcrEngine::ExportFile::Word: return copyAs<OcrWordParams>(record);
    case PdfOcrEngine::ExportFile::Excel: return copyAs<OcrExcelParams>(record);
    case PdfOcrEngine::ExportFile::Ppt: return copyAs<OcrPptParams>(record);
    case PdfOcrEngine::ExportFile::Txt: return copyAs<OcrTxtParams>(record);
    case PdfOcrEngine::ExportFile::Rtf: return copyAs<OcrRtfParams>(record);
    case PdfOcrEngine::ExportFile::Epub: return copyAs<OcrEpubParams>(record);
    case PdfOcrEngine::ExportFile::Html: return copyAs<OcrHtmlParams>(record);
    }
    return nullptr;
}

// Kinds the OCR layer cannot write itself: recognised into a searchable PDF first, which the
// conversion library then turns into the target.
bool viaSearchablePdf(PdfOcrEngine::ExportFile type)
{
    switch (type) {
    case PdfOcrEngine::ExportFile::Word:
    case PdfOcrEngine::ExportFile::Excel:
    case PdfOcrEngine::ExportFile::Ppt:
    case PdfOcrEngine::ExportFile::Rtf:
    case PdfOcrEngine::ExportFile::Epub:
        return true;
    default:
        return false;
    }
}

// Recognition is the first nine tenths of a two-stage job; it never reports 100 on its own.
constexpr int kRecognisedShare = 90;

void stagedProgress(int percent, char* cancelOut)
{
    // Scales the engine's percentage into the first stage's share: 50 becomes 45 and 100 becomes
    // 90, where the conversion in runStagedJob takes over.
    OcrCallback::progressCallback(percent * kRecognisedShare / 100, cancelOut);
}

bool validType(PdfOcrEngine::ExportFile type)
{
    return engineType(type) >= 0;
}

QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

PdfOcrEngine* PdfOcrEngine::instance()
{
    static PdfOcrEngine engine;
    return &engine;
}

PdfOcrEngine::PdfOcrEngine() : m_logFolder(appData() + QStringLiteral("/OcrLog/"))
{
    OcrCallback* callback = OcrCallback::instance();
    // Direct connections clear the cancel flag on the job's thread, inside the emit itself. Code
    // that ends a job must therefore ask isCancelled before it emits, as afterwards the answer is
    // lost.
    connect(this, &PdfOcrEngine::ocrSucess, callback, &OcrCallback::clearCancel, Qt::DirectConnection);
    connect(this, &PdfOcrEngine::ocrError, callback, &OcrCallback::clearCancel, Qt::DirectConnection);
}

QString PdfOcrEngine::componentFolder()
{
    return appData() + QStringLiteral("/ocr");
}

QByteArray PdfOcrEngine::languagesText(const QStringList& languages)
{
    QByteArrayList parts;
    for (const QString& language : languages)
        parts << language.toUtf8();
    return parts.join(',');
}

QSharedPointer<OcrParams> PdfOcrEngine::ocrParams(ExportFile type)
{
    QSharedPointer<OcrParams> record;
    {
        QMutexLocker lock(&m_recordsMutex);
        if (!validType(type)) {
            m_records[type].reset();
            return {};
        }
        QSharedPointer<OcrParams>& slot = m_records[type];
        if (!slot)
            slot = makeRecord(type);
        record = slot;
    }
    // This resets the values in the record, not the shared pointer. Whoever still holds the record
    // from an earlier call sees its values reset too, so a caller fills it after this call and
    // before startOcr.
    record->reset();
    return record;
}

void PdfOcrEngine::startOcr(ExportFile type)
{
    QSharedPointer<OcrParams> record;
    {
        QMutexLocker lock(&m_recordsMutex);
        record = m_records.value(type);
        if (!m_records.contains(type))
            m_records.insert(type, record);
    }
    if (!record)
        return;
    OcrCallback::instance()->clearCancel();
    // The job gets its own copy before it waits for m_mutex in runJob, so a later ocrParams call
    // that resets the shared record does not alter a job already queued.
    std::unique_ptr<OcrParams> copy = copyRecord(type, *record);
    if (!copy)
        return;
    runJob(type, *copy);
}

// Loads the engine and gives it what every kind needs: log folder, paths, progress callback and
// password. Without a progress function, OcrCallback receives the engine's percentages unscaled.
// On false m_engine is null and must not be used.
bool PdfOcrEngine::loadEngine(const OcrParams& params, void (*progress)(int, char*))
{
    PrivateFiles::makeFolder(m_logFolder);
    m_engine = nullptr;
    const QByteArray folder = QDir::toNativeSeparators(componentFolder()).toUtf8();
    m_engine = LoadOcrEngine(0, folder.constData());
    if (!m_engine) {
        qDebug() << "the OCR engine cannot be loaded or the OCR component is missing";
        return false;
    }
    // The text is passed as UTF-16 with its length in code units, whereas the password below goes
    // as UTF-8 with its length in bytes: "é" counts 1 here and 2 there. The strings are kept in
    // named variables so that their buffers outlive each call.
    const auto wide = [](const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); };
    m_engine->setLogPath(wide(m_logFolder), static_cast<int>(m_logFolder.size()));
    const QString input = params.inputPath();
    const QString output = params.outputPath();
    m_engine->setInputPath(wide(input), static_cast<int>(input.size()));
    m_engine->setOutputPath(wide(output), static_cast<int>(output.size()));
    m_engine->setProgressCallback(progress ? progress : &OcrCallback::progressCallback);
    const QByteArray password = params.password().toUtf8();
    m_engine->setPassword(password.constData(), static_cast<int>(password.size()));
    qDebug() << "ocr output path:" << output;
    return true;
}

void PdfOcrEngine::setExportParams(ExportFile type, const OcrParams& params)
{
    IExportParams* exported = m_engine->exportParams(engineType(type));
    if (!exported || exported->type() != engineType(type))
        return;
    setCommonParams(exported, params);
    if (type == ExportFile::Pdf) {
        auto* pdf = dynamic_cast<IPdfExportParams*>(exported);
        const auto* record = dynamic_cast<const OcrPdfParams*>(&params);
        if (!pdf || !record)
            return;
        // A value outside the accepted range is left out, not clamped: a mode of 5 means setMode
        // is not called and the engine keeps the mode it has.
        if (record->option() >= 0 && record->option() <= 2)
            pdf->setOption(record->option());
        if (record->mode() >= 0 && record->mode() <= 4)
            pdf->setMode(record->mode());
        if (record->secondOption() >= 0 && record->secondOption() <= 3)
            pdf->setSecondOption(record->secondOption());
        pdf->setDpi(record->dpi());
    } else if (type == ExportFile::Word) {
        auto* word = dynamic_cast<IWordExportParams*>(exported);
        const auto* record = dynamic_cast<const OcrWordParams*>(&params);
        if (word && record && (record->subFormat() == 0 || record->subFormat() == 1))
            word->setSubFormat(record->subFormat());
    } else if (type == ExportFile::Excel) {
        auto* excel = dynamic_cast<IExcelExportParams*>(exported);
        const auto* record = dynamic_cast<const OcrExcelParams*>(&params);
        if (!excel || !record)
            return;
        excel->setOption(record->option());
        if (record->subFormat() == 0 || record->subFormat() == 1)
            excel->setSubFormat(record->subFormat());
    }
}

void PdfOcrEngine::setCommonParams(IExportParams* exported, const OcrParams& params)
{
    const QByteArray languages = languagesText(params.languages());
    qDebug() << "ocr languages:" << languages;
    exported->setLanguages(languages.constData(), static_cast<int>(languages.size()));
    const QList<int> pages = params.pages();
    // An empty page list sets no pages at all, leaving the choice to the engine.
    if (!pages.isEmpty()) {
        std::vector<int> list(pages.begin(), pages.end());
        exported->setPages(list.data(), static_cast<int>(list.size()));
    }
}

QString PdfOcrEngine::lastError()
{
    // The first call, without a buffer, only asks for the size; the second fills the buffer. The
    // text is then cut at its first zero byte, so a size of 6 for "abort" plus terminator yields 5
    // characters.
    const int size = m_engine->errorText(nullptr);
    if (size <= 0)
        return {};
    QByteArray buffer(size, '\0');
    m_engine->errorText(buffer.data());
    buffer.truncate(static_cast<int>(qstrnlen(buffer.constData(), static_cast<size_t>(size))));
    qDebug() << "ocr raw error:" << buffer;
    return QString::fromUtf8(buffer);
}

QList<int> PdfOcrEngine::skippedPages() const
{
    QMutexLocker lock(&m_skippedMutex);
    return m_skipped;
}

void PdfOcrEngine::takeSkippedPages()
{
    QList<int> pages;
    const int count = m_engine ? m_engine->skippedPages(nullptr, 0) : 0;
    if (count > 0) {
        pages.resize(count);
        m_engine->skippedPages(pages.data(), count);
    }
    // The engine has already been asked by now, so the lock covers just the assignment and a
    // reader in skippedPages hardly waits.
    QMutexLocker lock(&m_skippedMutex);
    m_skipped = pages;
}

void PdfOcrEngine::runJob(ExportFile type, const OcrParams& params)
{
    // Held through the outcome signals as well. The mutex is not recursive, so a slot connected
    // directly to them must not call startOcr on the same thread; skippedPages is fine there, as
    // it uses another mutex.
    QMutexLocker lock(&m_mutex);
    takeSkippedPages(); // no engine yet: forgets the last job's
    if (viaSearchablePdf(type)) {
        runStagedJob(type, params);
        return;
    }
    if (!loadEngine(params)) {
        UnLoadOcrEngine();
        m_engine = nullptr;
        // Every requester waits for one of the outcome signals; a missing engine is one too.
        emit ocrError(type, params.outputPath(), QStringLiteral("OCR component missing"), -1);
        return;
    }
    setExportParams(type, params);
    emit ocrStart(type);
    const int result = m_engine->run(engineType(type));
    // Done before the outcome is emitted, so that a slot asking for skippedPages gets this job's
    // list.
    takeSkippedPages();
    QString text = lastError();
    qDebug() << "ocr error:" << text;
    if (result != 0) {
        if (OcrCallback::instance()->isCancelled())
            text = QStringLiteral("The operation was canceled.");
        emit ocrError(type, params.outputPath(), text, result);
    } else {
        emit ocrSucess(type, params.outputPath());
    }
    UnLoadOcrEngine();
    m_engine = nullptr;
}

// Expects m_mutex to be held by runJob. The signals carry the caller's output path, not that of
// the intermediate PDF.
void PdfOcrEngine::runStagedJob(ExportFile type, const OcrParams& params)
{
    // Deletes itself with its contents on return, so the intermediate PDF lasts just long enough
    // for the conversion.
    QTemporaryDir folder;
    // Keeps only the common OcrParams part, which is all that loadEngine reads.
    OcrParams stage(params);
    stage.setOutputPath(folder.filePath(QStringLiteral("recognised.pdf")));
    if (!folder.isValid() || !loadEngine(stage, &stagedProgress)) {
        UnLoadOcrEngine();
        m_engine = nullptr;
        emit ocrError(
            type, params.outputPath(),
            folder.isValid() ? QStringLiteral("OCR component missing") : QStringLiteral("No temporary folder"), -1);
        return;
    }
    // 0 is the engine type of Pdf, used here and in run below whatever the target is. The record
    // belongs to the target's class, so only its common values apply and the PDF settings are
    // fixed here.
    if (auto* pdf = dynamic_cast<IPdfExportParams*>(m_engine->exportParams(0))) {
        setCommonParams(pdf, params);
        // Text objects in the pages' own content, in a real font: the converters write them as
        // ordinary text.
        pdf->setOption(2);
        pdf->setMode(3);
        pdf->setSecondOption(0);
        pdf->setDpi(300);
    }
    emit ocrStart(type);
    int result = m_engine->run(0);
    takeSkippedPages();
    QString text = lastError();
    UnLoadOcrEngine();
    m_engine = nullptr;
    if (result == 0) {
        const QList<int> pages = params.pages();
        // Pages are 0-based in the record and 1-based for the converter, which gets just the
        // lowest and highest: 4, 2, 3 become first 3 and last 5. No pages gives -1 for both.
        const int first = pages.isEmpty() ? -1 : *std::min_element(pages.begin(), pages.end()) + 1;
        const int last = pages.isEmpty() ? -1 : *std::max_element(pages.begin(), pages.end()) + 1;
        const auto progress = [](double fraction) {
            char cancel = 0;
            // Maps the conversion onto 90 to 99: a fraction of 0.5 gives 90 + int(4.5) = 94, and
            // 1.0 gives 99. The cap below holds if the fraction exceeds 1, so 100 is not reported
            // before the job has ended.
            const int percent = kRecognisedShare + int(fraction * (99 - kRecognisedShare));
            OcrCallback::progressCallback(qMin(percent, 99), &cancel);
            return cancel == 0;
        };
        // Takes the ExportFile number itself, not the one from engineType.
        result = ConvertBusinessController::convertRecognised(int(type), stage.outputPath(), params.password(),
                                                              params.outputPath(), first, last, progress);
        if (result != 0)
            text = QStringLiteral("The recognised text cannot be written to the output file.");
    }
    qDebug() << "ocr error:" << text;
    if (result != 0) {
        // Checked last, so that a cancelled job reports the cancellation instead of the engine's
        // or the conversion's message.
        if (OcrCallback::instance()->isCancelled())
            text = QStringLiteral("The operation was canceled.");
        emit ocrError(type, params.outputPath(), text, result);
    } else {
        emit ocrSucess(type, params.outputPath());
    }
}
