#include "convert/CupsPrint.h"

#include <cups/cups.h>

namespace {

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
    cups_option_t* options = nullptr;
    int count = 0;
    // Copies are already sheets of the file, in collated order.
    count = cupsAddOption("copies", "1", count, &options);
    if (const char* sides = sidesOf(settings.duplex))
        count = cupsAddOption("sides", sides, count, &options);
    count = cupsAddOption("print-color-mode", settings.greyscale ? "monochrome" : "color", count, &options);
    if (!media.isEmpty())
        count = cupsAddOption("media", media.constData(), count, &options);
    const int id =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), title.constData(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0 && error)
        *error = QString::fromUtf8(cupsLastErrorString());
    return id > 0 ? id : 0;
}

QStringList CupsPrint::queues()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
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
    cupsFreeDests(count, dests);
    return names;
}
