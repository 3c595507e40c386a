#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

#include <sys/types.h>

// A file name is the operating system's bytes, which need not be UTF-8 text. The program holds
// names as QStrings in which each byte that is no character stands as U+DC80..U+DCFF (the
// engine's convention, ravelith/RavelithPaths.h): Qt's own file classes would turn such a byte
// into U+FFFD, and the name would no longer lead to its file. Every road a document's name takes
// from the system to the disk goes through these; names that are UTF-8 text come out exactly as
// Qt's functions make them.
class FileNames final {
public:
    FileNames() = delete;

    static QByteArray toOs(const QString& name);
    static QString fromOs(const QByteArray& bytes);
    // The local file a file: URL names, from the URL's own bytes (QUrl::toLocalFile reads
    // percent-encoded bytes that are no UTF-8 as U+FFFD); empty for any other URL.
    static QString fromUrl(const QUrl& url);
    // The name as the user reads it (each byte that is no character as U+FFFD).
    static QString shown(const QString& name);
    // The last part of a path, as shown.
    static QString shownFileName(const QString& path);

    // Whether the path names an existing file (a regular one, or a link to one), and its size.
    static bool isFile(const QString& path, qint64* size = nullptr);
    // The path with links and "." / ".." resolved; empty when nothing is there.
    static QString canonical(const QString& path);
    // A descriptor on the file opened with `flags` (open(2)), -1 with errno set on failure.
    static int open(const QString& path, int flags);
};
