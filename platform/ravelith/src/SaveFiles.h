#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace ravelith {

// A file beside a save target, named "<target>.ovdsave-XXXXXX" so the final rename stays on one
// file system. It carries the target's mode (and owner where permitted), or the mode a new file
// would get. It is locked while open, so a clean-up of leftovers never removes a save in
// progress; the destructor removes it unless it was renamed onto the target.
class SaveTemporary final {
public:
    SaveTemporary() = default;
    ~SaveTemporary();
    SaveTemporary(const SaveTemporary&) = delete;
    SaveTemporary& operator=(const SaveTemporary&) = delete;

    // `existing` is the target's status, or null when there is no target yet.
    bool create(const QByteArray& target, const struct stat* existing);
    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    // Empties the file for a second write; false when it cannot be emptied.
    bool reset();
    // Flushes the file to disk and renames it onto `target`.
    bool commit(const QByteArray& target);

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_committed = false;
    bool m_hasExisting = false;
    struct stat m_existing {};
};

// The file a save to `path` writes: symbolic links are followed to the file they name (which may
// not exist yet). Empty when the links loop.
QByteArray resolveSaveTarget(const QByteArray& path);

// Removes the temporaries an interrupted save of `target` left beside it. Only unlocked regular
// files whose names match the temporary pattern exactly are touched.
void removeTemporariesOf(const QByteArray& target);

// The same for every save temporary in `folder`; returns how many were removed.
int removeTemporariesIn(const QByteArray& folder);

} // namespace ravelith
