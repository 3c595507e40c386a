/*
 * Runs conversions through an IPdfConverter, tests passwords and scanned files with the PDF
 * engine, and looks up open documents by path. An ordinary run is prepare() followed by
 * doConvert(), or createPdf(), which does both; during it the callback emits the progress and
 * hands a pending cancel to the converter. convertRecognised() stays apart, with its own converter
 * and progress function. The mutex guards the shared converter and the document list, while the
 * cancel flag and the running controller are global to the process and so serve one ordinary run
 * at a time.
 */
#include "convert/ConvertBusinessController.h"

#include "convert/Converters.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"

#include "app/DocumentInfo.h"
#include "app/Framework.h"
#include "engine/EngineLock.h"

#include <quorvex/Quorvex.h>
#include <ravelith/IDocument.h>

#include <QCoreApplication>
#include <QDebug>
#include <QStandardPaths>

namespace {

std::atomic<bool> g_createCease{false};
// The controller whose run is going on: the callback has no other way to find it.
std::atomic<ConvertBusinessController*> g_running{nullptr};

QString& pluginDirOverride()
{
    static QString dir;
    return dir;
}

// The length is counted in UTF-16 units, not bytes.
void setWide(void (IPdfConverter::*setter)(const char16_t*, int), IPdfConverter* converter, const QString& text)
{
    (converter->*setter)(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
}

// Engine open results to conversion answers.
int mapOpenResult(int result)
{
    // Engine success, 0, becomes 1, so a caller must compare with 1 and not test for zero;
    // unlisted results become 0.
    switch (result) {
    case 0: return 1;
    case 1: case 2: return 5;
    case 3: return 3;
    case 4: case 5: return 4;
    default: return 0;
    }
}

} // namespace

ConvertBusinessController::ConvertBusinessController(QObject* parent) : QObject(parent)
{
    // Queued connections can carry the status only once its type is registered.
    qRegisterMetaType<Convert::Status>("Convert::Status");
}

ConvertBusinessController::~ConvertBusinessController()
{
    ConvertBusinessController* self = this;
    // Cleared only if it still points here; another controller that has started a run since keeps
    // its place.
    g_running.compare_exchange_strong(self, nullptr);
}

void ConvertBusinessController::setPluginDir(const QString& dir) { pluginDirOverride() = dir; }

void ConvertBusinessController::requestCancel() { g_createCease = true; }

std::shared_ptr<IPdfConverter> ConvertBusinessController::makeConverter()
{
    std::shared_ptr<IPdfConverter> converter(CreatePdfConverter(1), ReleasePdfConverter);
    const QString logDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ConvLog/");
    setWide(&IPdfConverter::setLogDir, converter.get(), logDir);
    const QString pluginDir =
        pluginDirOverride().isEmpty() ? QCoreApplication::applicationDirPath() : pluginDirOverride();
    qDebug() << "ConvertBusinessController::init" << pluginDir;
    setWide(&IPdfConverter::setPluginDir, converter.get(), pluginDir);
    return converter;
}

void ConvertBusinessController::init()
{
    // Built before the lock is taken, so other threads wait only for the swap.
    std::shared_ptr<IPdfConverter> converter = makeConverter();
    QMutexLocker lock(&m_mutex);
    // A job still running on the old object keeps it alive through its own reference.
    m_converter = std::move(converter);
}

std::shared_ptr<IPdfConverter> ConvertBusinessController::currentConverter()
{
    {
        // The lock ends with this block because init() takes the same mutex. The pointer is read
        // again afterwards, so the caller gets whichever converter is stored by then.
        QMutexLocker lock(&m_mutex);
        if (m_converter)
            return m_converter;
    }
    init();
    QMutexLocker lock(&m_mutex);
    return m_converter;
}

// The caller gets no share in the object: init() or restart() may replace it, so the pointer
// should not be kept.
IPdfConverter* ConvertBusinessController::converter() { return currentConverter().get(); }

bool ConvertBusinessController::prepare(AbstractConvert* converter)
{
    return converter && prepare(converter->param());
}

bool ConvertBusinessController::prepare(const ConvertParam& param)
{
    // A cancel meant for a run that has already ended must not stop this one.
    g_createCease = false;
    const std::shared_ptr<IPdfConverter> c = currentConverter();
    c->setInputFormat(param.inputFormat);
    setWide(&IPdfConverter::setInputPath, c.get(), param.inputPath);
    setWide(&IPdfConverter::setOutputPath, c.get(), param.outputPath);
    const QByteArray password = param.password.toUtf8();
    c->setPassword(password.constData(), int(password.size()));
    c->setCallback(&ConvertBusinessController::convertToCallback);
    return true;
}

int ConvertBusinessController::doConvert(int libraryTarget)
{
    qDebug() << "ConvertBusinessController::doConvert" << libraryTarget;
    // This reference keeps the converter alive until run() returns, even if restart() swaps in a
    // new one meanwhile.
    const std::shared_ptr<IPdfConverter> c = currentConverter();
    g_running = this;
    return c->run(libraryTarget);
}

int ConvertBusinessController::createPdf(const ConvertParam& param)
{
    if (!prepare(param))
        return 1;
    const std::shared_ptr<IPdfConverter> c = currentConverter();
    // The converter is shared between runs, so options set for an earlier one are put back first.
    if (ConvertOptions* options = c->options(0))
        options->reset();
    g_running = this;
    return c->run(0);
}

void ConvertBusinessController::convertToCallback(int state, double progress, bool* cancel)
{
    qDebug() << "ConvertToCallback" << state << progress << (cancel && *cancel);
    // Read and cleared in one step, so one request stops one run: the next callback answers true,
    // the one after it false again.
    const bool cease = g_createCease.exchange(false);
    if (cancel)
        *cancel = cease;
    if (ConvertBusinessController* controller = g_running.load())
        emit controller->signalProcessUpdate(Convert::Status{state, progress});
}

namespace {

// The progress function of the running recognised-PDF conversion on this thread.
thread_local const std::function<bool(double)>* t_recognisedProgress = nullptr;

void recognisedCallback(int state, double progress, bool* cancel)
{
    bool goOn = true;
    // Progress is passed on in state 1 only; in other states, or without a function, the
    // conversion goes on.
    if (state == 1 && t_recognisedProgress && *t_recognisedProgress)
        goOn = (*t_recognisedProgress)(progress);
    if (cancel)
        *cancel = !goOn;
}

} // namespace

int ConvertBusinessController::convertRecognised(int exportKind, const QString& pdf, const QString& password,
                                                 const QString& output, int firstPage, int lastPage,
                                                 const std::function<bool(double)>& progress)
{
    int target = -1;
    int wordFormat = 1;
    // Kinds 1 and 5 share target 1 and differ in the word format, 1 or 3. A kind not listed here
    // returns 1 before a converter is made.
    switch (exportKind) {
    case 1:
        target = 1;
        break;
    case 2:
        target = 2;
        break;
    case 3:
        target = 3;
        break;
    case 5:
        target = 1;
        wordFormat = 3;
        break;
    case 6:
        target = 6;
        break;
    default:
        return 1;
    }
    // A converter of its own leaves the shared one's paths, password and callback alone; restart()
    // and requestCancel() therefore do not reach this run, which stops when progress returns
    // false.
    const std::shared_ptr<IPdfConverter> c = makeConverter();
    c->setInputFormat(0);
    setWide(&IPdfConverter::setInputPath, c.get(), pdf);
    setWide(&IPdfConverter::setOutputPath, c.get(), output);
    // The recognised copy may keep the input's encryption.
    const QByteArray secret = password.toUtf8();
    c->setPassword(secret.constData(), int(secret.size()));
    c->setCallback(&recognisedCallback);
    ConvertOptions* options = c->options(target);
    if (!options)
        return 1;
    // The reset has to come before the setters below, or it would undo them.
    options->reset();
    if (target == 1)
        static_cast<WordOptions*>(options)->setWordFormat(wordFormat);
    options->setPageRange(firstPage, lastPage);
    options->setInvisibleText(true);
    // The pointer refers to the caller's function, so it is set just for the run and cleared after
    // it. Being per thread, it is found only by callbacks made on this thread.
    t_recognisedProgress = &progress;
    const int result = c->run(target);
    t_recognisedProgress = nullptr;
    return result;
}

void ConvertBusinessController::restart()
{
    std::shared_ptr<IPdfConverter> old;
    {
        QMutexLocker lock(&m_mutex);
        // Only the pointer is copied under the lock; abort() waits for the child to end, and other
        // threads can use the mutex meanwhile.
        old = m_converter;
    }
    if (old)
        old->abort(); // our own child only, by its process group; returns once it has ended
    init();
}

int ConvertBusinessController::checkPassword(DocumentInfo& info)
{
    // Declared before the document, so the lock is still held when the document is destroyed.
    EngineLock engineLock;
    PDFDocument document;
    const int mapped = mapOpenResult(document.open(info.path(), info.openPassword()));
    if (mapped != 1) {
        document.close();
        return mapped;
    }
    // Filled in before the permission check, so the count is also set when the answer is 2.
    info.setPageCount(document.pageCount());
    // Copying may be forbidden to a reader; only the owner password lifts that.
    const bool owner = document.engineDocument() && document.engineDocument()->isOwnerAccess();
    // A password that opens the file is not enough: without owner access or the right to copy text
    // the answer is 2, not 1.
    if (!owner && !document.isCopyTextPermission()) {
        qDebug() << "ConvertBusinessController::checkPassword isCopyAccessTextPermission"
                 << "pDoc.docInfo().isCopyTextPermission()" << false;
        document.close();
        return 2;
    }
    document.close();
    return 1;
}

bool ConvertBusinessController::isScannedFile(const DocumentInfo& info)
{
    EngineLock engineLock;
    PDFDocument document;
    bool scanned = false;
    // A file that cannot be opened counts as not scanned.
    if (document.open(info.path(), info.openPassword()) == 0)
        scanned = document.isScannedDocument();
    document.close();
    return scanned;
}

void ConvertBusinessController::addOpenDocument(const QSharedPointer<DocBusinessController>& controller)
{
    if (!controller)
        return;
    const QString path = controller->documentInfo().path();
    QMutexLocker lock(&m_mutex);
    if (!path.isEmpty())
        m_documents.insert(path, controller);
}

void ConvertBusinessController::removeOpenDocument(const QSharedPointer<DocBusinessController>& controller)
{
    if (!controller)
        return;
    QMutexLocker lock(&m_mutex);
    // Searched by controller and not by path, so an entry is found even if the document's path has
    // changed since it was added. Entries whose controller is gone are dropped on the way.
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        if (it.value() == controller || !it.value())
            it = m_documents.erase(it);
        else
            ++it;
    }
}

QSharedPointer<DocBusinessController> ConvertBusinessController::findOpenDocument(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    // The list holds weak references: an unknown path and a document already destroyed both give
    // null.
    return m_documents.value(path).toStrongRef();
}

QStringList ConvertBusinessController::openDocumentPaths() const
{
    QMutexLocker lock(&m_mutex);
    QStringList paths;
    // Entries whose controller no longer exists are passed over, as they stay listed until the
    // next removal.
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it)
        if (it.value())
            paths.append(it.key());
    paths.sort();
    return paths;
}
