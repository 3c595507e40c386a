#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Puts working copies left by an unclean end back in place of their documents, and finds the
// auto-save copies left beside them. A document's file is replaced only by a working copy that
// looks like a whole PDF file and is newer than the document; the copy is written beside the
// document, synced and renamed over it, and only then removed.
class PrefixFileRecovery final {
public:
    enum class Outcome {
        NoCopy,       // no working copy
        Restored,     // the document now holds the copy's content; the copy is gone
        DocumentNewer, // the document was changed after the copy: both kept
        Damaged,      // the copy is not a whole PDF file: both kept
        Failed,       // writing the document failed: both kept
    };

    // Whether a path is open in a tab (such documents are left alone).
    using OpenCheck = std::function<bool(const QString& path)>;

    // Repairs each document in order and returns the auto-save copies found, in the same order.
    static QStringList recover(const QStringList& documents, const OpenCheck& isOpen);
    // The working copy of one document put in place (see Outcome).
    static Outcome restoreWorkingCopy(const QString& document);
    // "%PDF-" at the start and "%%EOF" in the last KiB.
    static bool looksLikeWholePdf(const QString& path);
};
