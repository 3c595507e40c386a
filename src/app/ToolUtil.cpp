/*
 * Gathers stateless helpers for JSON, display texts, checksums, text encryption, process memory,
 * and files and folders. The two CRC functions share one polynomial: crc64 runs data through
 * lookup tables built on first use, while crc64Combine does the same arithmetic with bit matrices
 * and needs no data. aesCbcCrypt checks the key and converts between text, hex and bytes, leaving
 * the cipher itself to runCipher. Failures come back as empty strings, false or 0, so callers must
 * test the result.
 */
#include "app/ToolUtil.h"

#include "app/DeploySettings.h"
#include "app/PrivateFiles.h"
#include "app/update/CryptoLibrary.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <array>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bit-reversed form of the polynomial: bit 0 stands for the highest power, hence the right
// shifts and the tests of the lowest bit. crc64Combine repeats the value, and both must stay equal
// or combined sums stop matching.
constexpr quint64 kCrc64Polynomial = 0xC96C5795D7870F42ULL;
using Crc64Tables = std::array<std::array<quint64, 256>, 8>;

Crc64Tables makeCrc64Tables()
{
    Crc64Tables tables{};
    for (quint64 i = 0; i < 256; ++i) {
        quint64 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kCrc64Polynomial : crc >> 1;
        tables[0][i] = crc;
    }
    // Table k gives the effect of a byte that k zero bytes follow: one more zero byte is one more
    // step through table 0. This lets crc64 look up eight bytes independently and XOR the results.
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xff];
    }
    return tables;
}

const Crc64Tables& crc64Tables()
{
    // Initialisation of a local static is thread-safe, so the first callers may come from several
    // threads at once.
    static const Crc64Tables tables = makeCrc64Tables();
    return tables;
}

// Built in before it became a setting; existing cipher texts depend on this value.
constexpr char kDefaultTextCipherKey[] = "Orv3nd3lPdfT3xtC1ph3rK3y2024!#$A";

void logCipherError(const CryptoLibrary* crypto)
{
    char reason[256] = {};
    crypto->ERR_error_string_n(crypto->ERR_get_error(), reason, sizeof reason);
    qDebug() << "aes cipher error:" << reason;
}

// The key bytes also serve as IV, and OpenSSL reads 32 and 16 bytes through the bare pointer
// without knowing the array's size. The key must therefore hold at least 32 bytes, which
// aesCbcCrypt checks beforehand.
QByteArray runCipher(const QByteArray& input, const QByteArray& key, bool encrypt)
{
    const CryptoLibrary* crypto = CryptoLibrary::get();
    if (!crypto)
        return {};
    CryptoCipherContext context(crypto->EVP_CIPHER_CTX_new());
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (!context || crypto->EVP_CipherInit_ex(context.get(), crypto->EVP_aes_256_cbc(), nullptr, keyBytes, keyBytes,
                                              encrypt) != 1) {
        logCipherError(crypto);
        return {};
    }
    // Padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become 32. One spare
    // block is thus enough, and the resize below cuts off what was not written.
    QByteArray output(input.size() + EVP_MAX_BLOCK_LENGTH, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // The final call writes the last block behind what the update wrote. When decrypting it also
    // checks the padding, so a wrong key or a damaged text mostly fails here.
    if (crypto->EVP_CipherUpdate(context.get(), out, &written,
                                 reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1 ||
        crypto->EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        logCipherError(crypto);
        return {};
    }
    output.resize(written + finalWritten);
    return output;
}

} // namespace

// On failure `object` keeps its earlier contents.
bool ToolUtil::parseJsonObject(const QByteArray& data, QJsonObject& object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

QString ToolUtil::relativeTimeText(const QDateTime& time)
{
    return relativeTimeText(time, QDateTime::currentDateTime());
}

QString ToolUtil::relativeTimeText(const QDateTime& time, const QDateTime& now)
{
    // Tested before the date, so 23:50 seen at 00:10 is "Just now" and not "Yesterday". A time in
    // the future gives a negative distance and also ends here.
    if (time.secsTo(now) <= 1799)
        return QStringLiteral("Just now");
    const QDate today = now.date();
    if (time.date() == today)
        return QStringLiteral("Today");
    const qint64 days = time.date().daysTo(today);
    if (days <= 1)
        return QStringLiteral("Yesterday");
    // Weeks are counted in days back from today, not by the calendar: 2 to 6 days are "This week",
    // 7 to 13 "Last week".
    if (days <= 6)
        return QStringLiteral("This week");
    if (days <= 13)
        return QStringLiteral("Last week");
    return time.toString(QStringLiteral("yyyy/MM/dd"));
}

QString ToolUtil::fileSizeText(quint64 bytes, int decimals)
{
    const double size = double(bytes);
    static const std::pair<double, const char*> units[] = {
        {1024.0 * 1024.0 * 1024.0, " GB"}, {1024.0 * 1024.0, " MB"}, {1024.0, " KB"}};
    // Largest unit first, so the first one that fits wins. The unit is chosen before rounding:
    // with two decimals 1536 gives "1.50 KB", but 1048575 gives "1024.00 KB".
    for (const auto& [unit, name] : units) {
        if (size / unit >= 1.0)
            return QString::number(size / unit, 'f', decimals) + QLatin1String(name);
    }
    return QString::number(bytes) + QStringLiteral(" B");
}

QString ToolUtil::uniqueFileName(const QString& name)
{
    // The greedy first group leaves only the last bracket as the counter: "a(1)(2)" becomes
    // "a(1)(3)". The bracket must end the name, so pass it without its extension; "a(9).pdf" would
    // become "a(9).pdf(1)".
    static const QRegularExpression counter(QStringLiteral("^(.*)\\((\\d+)\\)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = counter.match(name);
    if (match.hasMatch()) {
        bool ok = false;
        const qulonglong value = match.captured(2).toULongLong(&ok);
        // A number too large to count up is treated as part of the name, which then gets a "(1)"
        // of its own.
        if (ok && value < std::numeric_limits<qulonglong>::max())
            return QStringLiteral("%1(%2)").arg(match.captured(1), QString::number(value + 1));
    }
    return name + QStringLiteral("(1)");
}

quint64 ToolUtil::crc64(quint64 previous, const void* data, qint64 length, bool)
{
    const Crc64Tables& t = crc64Tables();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Undoes the inversion at the end of the previous call, which is what lets pieces be chained.
    // With no bytes to read the result is `previous` again.
    quint64 crc = ~previous;
    // Single bytes up to an 8-byte boundary, then whole words, then the rest: 19 bytes from an
    // address ending in 5 are 3 single bytes and two words.
    while (length > 0 && (reinterpret_cast<quintptr>(bytes) & 7) != 0) {
        crc = t[0][(crc ^ *bytes++) & 0xff] ^ (crc >> 8);
        --length;
    }
    for (; length >= 8; length -= 8, bytes += 8) {
        quint64 word = 0;
        std::memcpy(&word, bytes, 8);
        // The little-endian reading puts the first byte lowest on any machine. Seven bytes of the
        // word follow it, so it goes through table 7, and the last byte through table 0.
        crc ^= qFromLittleEndian(word);
        crc = t[7][crc & 0xff] ^ t[6][(crc >> 8) & 0xff] ^ t[5][(crc >> 16) & 0xff] ^ t[4][(crc >> 24) & 0xff] ^
              t[3][(crc >> 32) & 0xff] ^ t[2][(crc >> 40) & 0xff] ^ t[1][(crc >> 48) & 0xff] ^ t[0][crc >> 56];
    }
    while (length-- > 0)
        crc = t[0][(crc ^ *bytes++) & 0xff] ^ (crc >> 8);
    return ~crc;
}

namespace {

// Multiplies a 64-column bit matrix by a vector: each set bit n picks column n, and XOR is the
// addition. It stops when no bits are left, so it reads no further than column 63.
quint64 gf2Times(const quint64* matrix, quint64 vector)
{
    quint64 sum = 0;
    for (; vector != 0; vector >>= 1, ++matrix) {
        if (vector & 1)
            sum ^= *matrix;
    }
    return sum;
}

// The two arrays must be different ones, as `matrix` is still read while `square` is filled.
void gf2Square(quint64* square, const quint64* matrix)
{
    for (int n = 0; n < 64; ++n)
        square[n] = gf2Times(matrix, matrix[n]);
}

} // namespace

quint64 ToolUtil::crc64Combine(quint64 crcA, quint64 crcB, qint64 lengthB)
{
    if (lengthB <= 0)
        return crcA;
    // Runs crcA through lengthB zero bytes by squaring the one-zero-bit operator (zlib's method).
    quint64 odd[64];
    quint64 even[64];
    // The step for one zero bit: bit 0 falls out and brings in the polynomial, and every other bit
    // n moves to n - 1.
    odd[0] = 0xC96C5795D7870F42ULL;
    quint64 row = 1;
    for (int n = 1; n < 64; ++n, row <<= 1)
        odd[n] = row;
    // Two squarings turn one bit into two and then four; the first one in the loop makes it eight,
    // a whole byte. From there each bit of lengthB stands for its own power of two in bytes. For 5
    // the 1-byte step is applied, the 2-byte step skipped and the 4-byte step applied.
    gf2Square(even, odd);
    gf2Square(odd, even);
    do {
        gf2Square(even, odd);
        if (lengthB & 1)
            crcA = gf2Times(even, crcA);
        lengthB >>= 1;
        if (lengthB == 0)
            break;
        gf2Square(odd, even);
        if (lengthB & 1)
            crcA = gf2Times(odd, crcA);
        lengthB >>= 1;
    } while (lengthB != 0);
    return crcA ^ crcB;
}

QString ToolUtil::md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString ToolUtil::fileMd5Hex(const QString& path)
{
    // Streamed: a document of hundreds of megabytes is never held in memory whole.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read error halfway gives an empty result, not the hash of a part. An empty file still has
    // a hash.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString ToolUtil::aesCbcCrypt(const QString& text, const QString& key, bool encrypt)
{
    // The cut counts bytes, not characters: 20 letters of two bytes each are long enough, 20 ASCII
    // letters are not.
    const QByteArray keyBytes = key.toUtf8().left(32);
    if (keyBytes.size() < 32)
        return {};
    if (encrypt) {
        const QByteArray cipher = runCipher(text.toUtf8(), keyBytes, true);
        return cipher.isEmpty() ? QString() : QString::fromLatin1(cipher.toHex());
    }
    // fromHex skips characters that are not hex digits, so spaces or line breaks in the text do no
    // harm.
    const QByteArray input = QByteArray::fromHex(text.toLatin1());
    if (input.isEmpty())
        return {};
    // An encrypted empty text also decrypts to an empty string, so the result alone does not tell
    // it from a failure.
    return QString::fromUtf8(runCipher(input, keyBytes, false));
}

QString ToolUtil::textCipherKey()
{
    return DeploySettings::text(QStringLiteral("Cipher/TextKey"), QString::fromLatin1(kDefaultTextCipherKey));
}

quint64 ToolUtil::processMemoryUsage()
{
    // Asked up to four times for every page drawn: one read of a file kept open (the kernel writes
    // it afresh for each read from its start) instead of an open, stat, read and close each time.
    static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (statm < 0 || pageSize <= 0)
        return 0;
    char text[128];
    // pread leaves the shared file position alone, so threads can use the one descriptor together.
    // One byte of the buffer is kept for the terminator.
    const ssize_t length = ::pread(statm, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    text[length] = 0;
    // "size resident shared ...", in pages.
    char* end = nullptr;
    // The first number is read only to move past it. For "5000 1200 300" and pages of 4096 bytes
    // the result is 1200 * 4096 = 4915200.
    std::strtoull(text, &end, 10);
    const char* resident = end;
    const unsigned long long pages = std::strtoull(resident, &end, 10);
    if (end == resident)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

void ToolUtil::makePath(const QString& folder)
{
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.isEmpty())
        PrivateFiles::makeFolder(path);
}

void ToolUtil::removeDirectory(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // On Unix, QDir::System adds broken links and special files, which would otherwise stay and
    // keep the folder from being removed.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Drives | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // A link to a folder is removed as a link; following it would empty a folder elsewhere.
        if (entry.isDir() && !entry.isSymLink())
            removeDirectory(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // rmdir takes only an empty folder, so one that still holds something, such as hidden entries,
    // remains.
    QDir().rmdir(dir.absolutePath());
}

void ToolUtil::revealInExplorer(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.path()));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Without a running file manager service the containing folder is opened instead, with nothing
    // selected.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        // The reply is not waited for, so a slow file manager cannot hold up the caller.
        bus.asyncCall(call);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

QString ToolUtil::appendToBaseName(const QString& filePath, const QString& suffix)
{
    const QFileInfo info(filePath);
    // Only the last extension is split off: "a.tar.gz" with "_copy" gives "a.tar_copy.gz".
    QString name = info.completeBaseName() + suffix;
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? name : filePath.left(slash + 1) + name;
}

QString ToolUtil::desktopFilePath(const QString& filePath)
{
    // Many desktops here have no desktop folder: the home folder stands in for it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    // Nothing checks whether the name is already taken there; that is left to the caller.
    return folder + QLatin1Char('/') + QFileInfo(filePath).fileName();
}
