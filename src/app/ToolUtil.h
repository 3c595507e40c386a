#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Helpers with nothing to do with widgets. Every function is static, keeps no state and may be
// called from any thread.
class ToolUtil final : public QObject {
    Q_OBJECT

public:
    // True only for valid JSON whose top level is an object; the object goes to `object`.
    static bool parseJsonObject(const QByteArray& data, QJsonObject& object);

    // "Just now", "Today", "Yesterday", "This week", "Last week" or "yyyy/MM/dd".
    static QString relativeTimeText(const QDateTime& time);
    static QString relativeTimeText(const QDateTime& time, const QDateTime& now);

    // "1.50 MB" and the like; counts below one KB show as whole bytes ("512 B").
    static QString fileSizeText(quint64 bytes, int decimals);
    // "a(9)" -> "a(10)", "report" -> "report(1)".
    static QString uniqueFileName(const QString& name);

    // CRC-64/XZ; pass 0 first, then each previous result to continue over further pieces.
    static quint64 crc64(quint64 previous, const void* data, qint64 length, bool = true);
    // The CRC-64 of A followed by B from crc64(A), crc64(B) and B's length, without the bytes.
    static quint64 crc64Combine(quint64 crcA, quint64 crcB, qint64 lengthB);
    static QString md5Hex(const QByteArray& data);
    // Empty when the file is missing or unreadable.
    static QString fileMd5Hex(const QString& path);

    // AES-256-CBC with PKCS#7 padding; key = first 32 UTF-8 bytes of `key`, IV = first 16.
    // Encrypting returns lower-case hex; decrypting takes hex. Empty on any failure.
    static QString aesCbcCrypt(const QString& text, const QString& key, bool encrypt);
    // The key text of the program's own cipher, from the deployment settings.
    static QString textCipherKey();

    // Resident set size of this process in bytes, 0 when unknown.
    static quint64 processMemoryUsage();

    static void makePath(const QString& folder);
    // Deletes the folder's visible entries and then the folder; links are removed, never followed.
    static void removeDirectory(const QString& folder);
    // Shows the file selected in the file manager, or opens the folder.
    static void revealInExplorer(const QString& path);
    // "dir/a.pdf" + "_copy" -> "dir/a_copy.pdf"; the folder part never changes.
    static QString appendToBaseName(const QString& filePath, const QString& suffix);
    static QString desktopFilePath(const QString& filePath);
};
