#include "convert/CupsPrint.h"

#include <cups/cups.h>

#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace {

// libcups and what it brings (TLS, Kerberos, Avahi) is loaded with the first print, not with
// every start of the program.
struct Cups {
    decltype(&cupsAddOption) addOption = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsPrintFile2) printFile2 = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&cupsGetDests2) getDests2 = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
};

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
        loaded = bind(library.addOption, "cupsAddOption") && bind(library.freeOptions, "cupsFreeOptions") &&
                 bind(library.printFile2, "cupsPrintFile2") && bind(library.lastErrorString, "cupsLastErrorString") &&
                 bind(library.getDests2, "cupsGetDests2") && bind(library.freeDests, "cupsFreeDests");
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

} // namespace

int CupsPrint::submit(const QString& pdfFile, const CupsJobSettings& settings, QString* error)
{
    const QByteArray queue = settings.printer.section(QLatin1Char('/'), 0, 0).toUtf8();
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
    return id > 0 ? id : 0;
}

QStringList CupsPrint::queues()
{
    const Cups* lib = cups();
    if (!lib)
        return {};
    cups_dest_t* dests = nullptr;
    const int count = lib->getDests2(CUPS_HTTP_DEFAULT, &dests);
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
