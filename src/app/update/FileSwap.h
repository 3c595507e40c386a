#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Replaces exactly the files an unpacked package holds inside an installation folder, and
// nothing else there. Before the first change a journal names every file to be replaced and the
// folder keeping the old ones; until the journal is gone the old files can be put back, also by
// a later process after this one was killed (recover()).
class FileSwap final {
public:
    // The journal's name inside the installation folder.
    static QString journalPath(const QString& folder);

    // Plans the replacement of `folder`'s files by those below `staged` (a folder inside
    // `folder`, made by the caller). Refuses, with `error`, any target that is a folder, lies
    // under a link or a file, or whose folder cannot be written; then writes the journal.
    // Nothing in `folder` is changed when it fails.
    bool prepare(const QString& folder, const QString& staged);
    // Moves each new file in place, the old one kept aside first. On failure everything is put
    // back (rollBack()) and `error` says why.
    bool apply();
    // The new files stay: the journal goes, then the old files and the staging folder.
    void commit();
    // The old files back where they were, the new ones and the folders made for them removed.
    bool rollBack();

    // After a process died while replacing files: puts back what its journal names and removes
    // what it left. False when a journal was found but could not be undone whole.
    static bool recover(const QString& folder, QString* report);
    // recover() when a journal is there (one look at the disk otherwise); the outcome is logged.
    static void recoverIfInterrupted(const QString& folder);
    // Whether a journal is there: a replacement was cut short, or is going on.
    static bool interrupted(const QString& folder);

    // Called after each file put in place with the count so far; false stops as a failure would.
    void setStep(std::function<bool(int done)> step) { m_step = std::move(step); }

    QStringList files() const { return m_files; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& why);
    bool writeJournal() const;
    bool readJournal(const QString& folder);
    void removeWorkFolders();

    QString m_folder;
    QString m_staged;
    QString m_backup;
    // Relative paths of the package's files; m_existed[i]: an old file was there.
    QStringList m_files;
    QList<bool> m_existed;
    // Folders made for new files, parents first.
    QStringList m_madeFolders;
    QString m_error;
    std::function<bool(int)> m_step;
};
