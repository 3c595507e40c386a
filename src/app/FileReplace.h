#pragma once

#include <QString>

#include <functional>

// What a file on disk is: enough to tell that another program replaced or changed it.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;

    // The file a path names now, following links; `exists` false when there is none.
    static FileIdentity of(const QString& path);
    bool operator==(const FileIdentity& other) const = default;
};

// Replacing a user's file with a complete copy of another file.
class FileReplace final {
public:
    FileReplace() = delete;

    // Replaces `target` (the final target when it is a symbolic link) with a copy of `source`:
    // written to a temporary file beside it, flushed to disk and renamed over it, with the old
    // file's mode and, where permitted, owner. On failure the target is untouched, the temporary
    // is gone and `cause` says why in words for the user. Any thread.
    static bool replaceWithCopy(const QString& target, const QString& source, QString* cause = nullptr,
                                FileIdentity* written = nullptr);
    // The user's words for an errno value of a failed write.
    static QString causeText(int error);

    // Test hook: the stage at which the next replacements fail with the given errno (0 = none).
    enum class Stage { CreateTemporary, Write, Rename };
    static void injectFault(Stage stage, int error);
    // Test hook: called with the source of each replacement before it is copied (null = none).
    static void observeSources(std::function<void(const QString& source)> observer);
};
