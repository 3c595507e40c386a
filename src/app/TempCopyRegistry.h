#pragma once

#include <QString>

class QThreadPool;

// Working copies of open documents live in "<app data>/temp/" as <prefix> + MD5 hex of the
// document's absolute path; "hash.json" there maps each hash back to the document path.
// Safe to call from any thread: every registry update is serialised by one process-wide lock.

inline const QString WorkingCopyPrefix = QStringLiteral(".@ruq_");
inline const QString AutoSaveCopyPrefix = QStringLiteral(".@ruq_auto_");

// The copy folder, ending in "/temp/".
QString tempCopyFolder();
// The copy's full path; reads and writes nothing.
QString tempCopyPath(const QString& path, const QString& prefix);
// The same path (kept for the callers that name it so).
QString tempCopyFilePath(const QString& path, const QString& prefix);
// Registers hash -> path in "hash.json" (best effort, never reported) and returns the copy's path.
// For the code about to write the copy; it touches the disk, so not from a getter.
QString registerTempCopy(const QString& path, const QString& prefix);
// Whether that copy exists.
bool tempCopyExists(const QString& path, const QString& prefix);
// For a file named after a copy prefix, the registered document path (flag set); otherwise the
// path itself (flag cleared).
QString resolveTempCopyPath(const QString& path, bool* isTempCopy = nullptr);
// The document path registered for a copy; empty when unregistered, the bare hash when the
// registry cannot be read.
QString lookupTempCopySource(const QString& copyPath, const QString& prefix);
// Drops registry entries whose copies are gone; never deletes a copy.
void pruneHashRegistry();
// The same on a thread of `pool`: the rewrite is synced to disk, which a busy disk makes the
// caller wait for. Hashes registered before it runs are kept, their copies may be on their way.
void pruneHashRegistryAside(QThreadPool* pool);
