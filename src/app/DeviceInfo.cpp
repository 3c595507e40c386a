/*
 * Collects machine facts as strings from Qt's screen list and small system files. The file readers
 * share readSmallFile, which returns empty bytes when a file cannot be opened, so a missing source
 * ends as the null text or, for a display, as a skipped entry. displayIds walks the connector
 * folders and hands each edid file's bytes to edidId, which decodes maker and product.
 */
#include "app/DeviceInfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace {

const QString kNull = QStringLiteral("null");

// Blank text counts as missing; other text loses its surrounding white space, such as a trailing
// newline.
QString orNull(const QString& text)
{
    return text.trimmed().isEmpty() ? kNull : text.trimmed();
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

} // namespace

QStringList DeviceInfo::screenResolutions()
{
    QStringList labels;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        labels.append(QStringLiteral("%1_%2").arg(screen->size().width()).arg(screen->size().height()));
    return labels;
}

QString DeviceInfo::edidId(const QByteArray& edid)
{
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    if (edid.size() < 128 || !edid.startsWith(header))
        return {};
    const auto byte = [&edid](int i) { return static_cast<quint8>(edid.at(i)); };
    // The maker is big-endian and packs three five-bit letters with 1 as A: bytes 10 AC give 4, 5,
    // 12, so DEL.
    const quint16 maker = static_cast<quint16>(byte(8) << 8 | byte(9));
    QString id;
    for (int shift : {10, 5, 0})
        id += QChar(QLatin1Char(static_cast<char>('A' - 1 + ((maker >> shift) & 0x1f))));
    // The product is little-endian, unlike the maker: bytes B9 40 give 40B9.
    const quint16 product = static_cast<quint16>(byte(11) << 8 | byte(10));
    return id + QStringLiteral("%1").arg(product, 4, 16, QLatin1Char('0')).toUpper();
}

QStringList DeviceInfo::displayIds(const QString& drmFolder)
{
    QStringList ids;
    const QStringList connectors = QDir(drmFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& connector : connectors) {
        const QString id = edidId(readSmallFile(drmFolder + QLatin1Char('/') + connector + QStringLiteral("/edid")));
        if (!id.isEmpty() && !id.contains(QStringLiteral("default"), Qt::CaseInsensitive) && !ids.contains(id))
            ids.append(id);
    }
    return ids.isEmpty() ? QStringList{kNull} : ids;
}

QString DeviceInfo::memorySize(const QString& meminfo)
{
    static const QRegularExpression total(QStringLiteral("^MemTotal:\\s+(\\d+)\\s*kB"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = total.match(QString::fromLatin1(readSmallFile(meminfo)));
    if (!match.hasMatch())
        return kNull;
    // The shift divides by 1024 and rounds down: 16384000 kB gives 16000MB.
    return QStringLiteral("%1MB").arg(match.captured(1).toULongLong() >> 10);
}

QString DeviceInfo::boardVendor(const QString& file)
{
    return orNull(QString::fromUtf8(readSmallFile(file)));
}

QString DeviceInfo::cpuName(const QString& cpuinfo)
{
    static const QRegularExpression model(QStringLiteral("^model name\\s*:\\s*(.*)$"),
                                          QRegularExpression::MultilineOption);
    // Only the first match is taken, so many cores still give one name; without a match the
    // capture is empty and reads as null.
    return orNull(model.match(QString::fromUtf8(readSmallFile(cpuinfo))).captured(1));
}
