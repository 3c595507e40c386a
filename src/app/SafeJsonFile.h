#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reading and writing of the JSON files the program owns. Writes are atomic (a crash leaves
// either the old or the new file), and a file that does not parse is kept as "<file>.bak"
// before anything can overwrite it.
class SafeJsonFile final {
public:
    SafeJsonFile() = delete;

    // Parses a JSON object. Text that is not a JSON object gives an empty object; when the
    // text is not blank it is first copied to "<path>.bak" (replacing an older copy).
    static QJsonObject parseObject(const QString& path, const QByteArray& bytes);
    // Replaces the file with the bytes through a temporary file and a rename, creating missing
    // folders. Returns the number of bytes written, or -1 with the reason in errorText.
    static qint64 writeAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
    static QString backupPath(const QString& path) { return path + QStringLiteral(".bak"); }

private:
    static void keepDamagedCopy(const QString& path, const QByteArray& bytes);
};
