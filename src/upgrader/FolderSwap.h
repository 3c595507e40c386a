#pragma once

#include <QString>

// Puts a freshly unpacked folder in place of an installation by two renames in the same parent
// folder, and undoes that when asked.
class FolderSwap final {
public:
    // A name beside `folder` that does not exist yet: "<folder>.<tag>-XXXX".
    static QString freeSibling(const QString& folder, const QString& tag);

    // `folder` becomes "<folder>.old-XXXX", `fresh` becomes `folder`. On failure everything is as
    // before and `error` says why.
    bool swap(const QString& folder, const QString& fresh);
    // After a successful swap: the old installation back in place (the new one removed).
    bool rollBack();
    // After a successful swap: removes the old installation.
    bool removeOld();

    QString oldFolder() const { return m_old; }
    QString error() const { return m_error; }

private:
    QString m_folder;
    QString m_old;
    QString m_error;
};
