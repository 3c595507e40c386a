/*
 * Talks to the CUPS scheduler through function pointers bound at run time. Each public call first
 * gets the bound table from cups() and gives up if that is null; it then prints, lists queues, or
 * asks about or cancels a job. Job state comes from an IPP request, followed by a second one about
 * the printer when the job is waiting. Strings are copied into Qt types before the CUPS memory
 * they came from is released.
 */
#include "convert/CupsPrint.h"

#include <cups/cups.h>

#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace {

// libcups and what it brings (TLS, Kerberos, Avahi) is loaded with the first print, not with
// every start of the program.
struct Cups {
    // decltype takes the signature from cups.h without using the function, so these members add no
    // link-time need for libcups.
    decltype(&cupsAddOption) addOption = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsPrintFile2) printFile2 = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&cupsGetDests2) getDests2 = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    decltype(&cupsLastError) lastError = nullptr;
    decltype(&cupsUser) user = nullptr;
    decltype(&cupsDoRequest) doRequest = nullptr;
    decltype(&cupsCancelJob2) cancelJob2 = nullptr;
    decltype(&ippNewRequest) newRequest = nullptr;
    decltype(&ippAddString) addString = nullptr;
    decltype(&ippAddStrings) addStrings = nullptr;
    decltype(&ippFindAttribute) findAttribute = nullptr;
    decltype(&ippGetString) getString = nullptr;
    decltype(&ippGetInteger) getInteger = nullptr;
    decltype(&ippGetCount) getCount = nullptr;
    decltype(&ippDelete) deleteIpp = nullptr;
};

// Loads the library once, whichever thread comes first; call_once makes the others wait for the
// result. A failure is kept as well: if the library or one symbol is missing, later calls get null
// without another try. The handle is not closed, since the bound pointers must stay valid.
const Cups* cups()
{
    static Cups library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        const auto bind = [handle](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            return function != nullptr;
        };
        // The chain stops at the first symbol not found, so a half-filled table is never handed
        // out.
        loaded = bind(library.addOption, "cupsAddOption") && bind(library.freeOptions, "cupsFreeOptions") &&
                 bind(library.printFile2, "cupsPrintFile2") && bind(library.lastErrorString, "cupsLastErrorString") &&
                 bind(library.getDests2, "cupsGetDests2") && bind(library.freeDests, "cupsFreeDests") &&
                 bind(library.lastError, "cupsLastError") && bind(library.user, "cupsUser") &&
                 bind(library.doRequest, "cupsDoRequest") && bind(library.cancelJob2, "cupsCancelJob2") &&
                 bind(library.newRequest, "ippNewRequest") && bind(library.addString, "ippAddString") &&
                 bind(library.addStrings, "ippAddStrings") && bind(library.findAttribute, "ippFindAttribute") &&
                 bind(library.getString, "ippGetString") && bind(library.getInteger, "ippGetInteger") &&
                 bind(library.getCount, "ippGetCount") && bind(library.deleteIpp, "ippDelete");
    });
    return loaded ? &library : nullptr;
}

const char* sidesOf(QPrinter::DuplexMode duplex)
{
    switch (duplex) {
    case QPrinter::DuplexNone:
        return "one-sided";
    case QPrinter::DuplexLongSide:
        return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
        return "two-sided-short-edge";
    default:
        return nullptr; // the queue's own default
    }
}

// Gives the media option's value: the key of a standard size, or the size in whole points, so a
// custom page of 300 x 500 points becomes "Custom.300x500". An invalid size gives an empty array,
// and submit() then leaves the option out.
QByteArray mediaOf(const QPageSize& size)
{
    if (!size.isValid())
        return {};
    if (size.id() != QPageSize::Custom)
        return size.key().toUtf8();
    const QSizeF points = size.size(QPageSize::Point);
    return QByteArray("Custom.") + QByteArray::number(qRound(points.width())) + 'x' +
           QByteArray::number(qRound(points.height()));
}

// IPP_TAG_ZERO matches an attribute of whatever type, so text and name values are both found. Just
// the first value is read; a missing attribute gives an empty string.
QString textOf(const Cups& lib, ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = lib.findAttribute(response, name, IPP_TAG_ZERO);
    return attribute ? QString::fromUtf8(lib.getString(attribute, 0, nullptr)).trimmed() : QString();
}

// The reason keywords that say more than the state itself, readable: "job-canceled-by-user" as
// "job canceled by user".
QString reasonKeywords(const Cups& lib, ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = lib.findAttribute(response, name, IPP_TAG_KEYWORD);
    QStringList words;
    for (int i = 0; attribute && i < lib.getCount(attribute); ++i) {
        const QString word = QString::fromUtf8(lib.getString(attribute, i, nullptr));
        // These two words explain nothing to a user. If no others are present the result is empty,
        // which callers take as having no reason.
        if (word != QLatin1String("none") && word != QLatin1String("processing-to-stop-point"))
            words.append(QString(word).replace(QLatin1Char('-'), QLatin1Char(' ')));
    }
    return words.join(QStringLiteral(", "));
}

// Sends one IPP request that names its target by URI and limits the answer to the wanted
// attributes. cupsDoRequest frees the request, while the response belongs to the caller, who must
// ippDelete it. It may be null when nothing came back.
ipp_t* askScheduler(const Cups& lib, ipp_op_t operation, const char* uriName, const QByteArray& uri,
                    const char* const* wanted, int wantedCount)
{
    ipp_t* request = lib.newRequest(operation);
    lib.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.constData());
    lib.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, lib.user());
    lib.addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", wantedCount, nullptr, wanted);
    return lib.doRequest(CUPS_HTTP_DEFAULT, request, "/");
}

// A job waits (pending or held) on its printer: a stopped printer holds it for good.
void checkPrinter(const Cups& lib, ipp_t* job, CupsJobStatus& status)
{
    ipp_attribute_t* printerUri = lib.findAttribute(job, "job-printer-uri", IPP_TAG_URI);
    if (!printerUri)
        return;
    static const char* const wanted[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
    ipp_t* printer = askScheduler(lib, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri",
                                  QByteArray(lib.getString(printerUri, 0, nullptr)), wanted, 3);
    // Without an answer about the printer the job's own status stays as it was. A stopped printer
    // replaces both state and reason, and because Stopped counts as ended, CupsJobWatch reports
    // the job and drops it.
    if (printer &&
        lib.getInteger(lib.findAttribute(printer, "printer-state", IPP_TAG_ENUM), 0) == IPP_PSTATE_STOPPED) {
        status.state = CupsJobStatus::Stopped;
        status.reason = textOf(lib, printer, "printer-state-message");
        if (status.reason.isEmpty())
            status.reason = reasonKeywords(lib, printer, "printer-state-reasons");
    }
    lib.deleteIpp(printer);
}

} // namespace

int CupsPrint::submit(const QString& pdfFile, const CupsJobSettings& settings, QString* error)
{
    // cupsPrintFile2 takes a queue, so "office/draft" is cut to "office".
    const QByteArray queue = settings.printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    // The path is encoded for the file system, unlike the other strings, which CUPS expects as
    // UTF-8.
    const QByteArray file = pdfFile.toLocal8Bit();
    const QByteArray title = settings.title.toUtf8();
    const QByteArray media = mediaOf(settings.pageSize);
    const Cups* lib = cups();
    if (!lib) {
        if (error)
            *error = QStringLiteral("libcups.so.2 cannot be loaded");
        return 0;
    }
    cups_option_t* options = nullptr;
    int count = 0;
    // Copies are already sheets of the file, in collated order.
    count = lib->addOption("copies", "1", count, &options);
    if (const char* sides = sidesOf(settings.duplex))
        count = lib->addOption("sides", sides, count, &options);
    count = lib->addOption("print-color-mode", settings.greyscale ? "monochrome" : "color", count, &options);
    if (!media.isEmpty())
        count = lib->addOption("media", media.constData(), count, &options);
    const int id =
        lib->printFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), title.constData(), count, options);
    lib->freeOptions(count, options);
    if (id <= 0 && error)
        *error = QString::fromUtf8(lib->lastErrorString());
    // CUPS job ids are positive, so 0 is free to mean failure.
    return id > 0 ? id : 0;
}

QStringList CupsPrint::queues()
{
    const Cups* lib = cups();
    if (!lib)
        return {};
    cups_dest_t* dests = nullptr;
    const int count = lib->getDests2(CUPS_HTTP_DEFAULT, &dests);
    // The names are copied into QStrings, so the list outlives freeDests() below.
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromUtf8(dests[i].name);
        if (dests[i].instance)
            name += QLatin1Char('/') + QString::fromUtf8(dests[i].instance);
        if (dests[i].is_default)
            names.prepend(name);
        else
            names.append(name);
    }
    lib->freeDests(count, dests);
    return names;
}

CupsJobStatus CupsPrint::jobStatus(int jobId, QString* error)
{
    CupsJobStatus status;
    const Cups* lib = cups();
    if (!lib) {
        if (error)
            *error = QStringLiteral("libcups.so.2 cannot be loaded");
        return status;
    }
    static const char* const wanted[] = {"job-state",       "job-state-reasons",         "job-state-message",
                                         "job-printer-uri", "job-printer-state-message", "job-media-sheets-completed"};
    ipp_t* job = askScheduler(*lib, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri",
                              QByteArray("ipp://localhost/jobs/") + QByteArray::number(jobId), wanted, 6);
    // Read before checkPrinter() can send its own request, which would overwrite the thread's last
    // error.
    const ipp_status_t answer = lib->lastError();
    // The IPP success codes run up to this one. "Not found" is still an answer and marks the job
    // as gone at once; other errors leave `answered` false, so a watcher goes on asking for a
    // while.
    if (!job || answer > IPP_STATUS_OK_EVENTS_COMPLETE) {
        lib->deleteIpp(job);
        if (answer == IPP_STATUS_ERROR_NOT_FOUND) {
            status.answered = true;
            return status;
        }
        if (error)
            *error = QString::fromUtf8(lib->lastErrorString());
        return status;
    }
    status.answered = true;
    status.found = true;
    // A missing attribute reads as 0, which is Unknown for the state and no sheets for the count.
    status.state = lib->getInteger(lib->findAttribute(job, "job-state", IPP_TAG_ENUM), 0);
    status.sheets = lib->getInteger(lib->findAttribute(job, "job-media-sheets-completed", IPP_TAG_INTEGER), 0);
    // The printer's message is what the filters and the backend said ("Filter failed"); the job's
    // own message and its reason keywords come next.
    status.reason = textOf(*lib, job, "job-printer-state-message");
    if (status.reason.isEmpty())
        status.reason = textOf(*lib, job, "job-state-message");
    if (status.reason.isEmpty())
        status.reason = reasonKeywords(*lib, job, "job-state-reasons");
    // Only a waiting job costs the second request; in the other states the job's own state and
    // reason stand.
    if (status.state == CupsJobStatus::Pending || status.state == CupsJobStatus::Held)
        checkPrinter(*lib, job, status);
    lib->deleteIpp(job);
    return status;
}

bool CupsPrint::cancelJob(const QString& printer, int jobId, QString* error)
{
    const Cups* lib = cups();
    if (!lib) {
        if (error)
            *error = QStringLiteral("libcups.so.2 cannot be loaded");
        return false;
    }
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    // An empty queue name is passed as null, leaving the job id alone to find the job. The final 0
    // is the purge flag: cancel without asking for the job's data to be purged.
    if (lib->cancelJob2(CUPS_HTTP_DEFAULT, queue.isEmpty() ? nullptr : queue.constData(), jobId, 0) <=
        IPP_STATUS_OK_EVENTS_COMPLETE)
        return true;
    if (error)
        *error = QString::fromUtf8(lib->lastErrorString());
    return false;
}
