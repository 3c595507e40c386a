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
    enum class Sync { ToDisk, Rename };
    // Replaces the file with the bytes through a temporary file and a rename, creating missing
    // folders. Returns the number of bytes written, or -1 with the reason in errorText.
    // Sync::ToDisk waits until the bytes are on the disk before the rename. Sync::Rename only
    // renames: still all-or-nothing for the program, without a wait for the disk that, under
    // load, takes tens of milliseconds; for settings rewritten on every change.
    static qint64 writeAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr,
                                  Sync sync = Sync::ToDisk);
    static QString backupPath(const QString& path) { return path + QStringLiteral(".bak"); }

private:
    static qint64 writeAndRename(const QString& path, const QByteArray& bytes, QString* errorText);
    static void keepDamagedCopy(const QString& path, const QByteArray& bytes);
};
