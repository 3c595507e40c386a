#pragma once

#include <QString>
#include <QStringList>

// Reads an update package's table of contents with `7z l -slt` and judges whether it may be
// unpacked: only plain files and folders under relative paths that stay inside the target.
class ArchiveListing final {
public:
    static QString sevenZipProgram();

    // Runs the listing; false (with `error`) when 7z fails, the package is not a 7z archive, or
    // any entry is refused.
    bool read(const QString& package);
    // Judges already captured `7z l -slt` output (what read() does after running 7z).
    bool parse(const QString& listing);

    QStringList paths() const { return m_paths; }
    QString error() const { return m_error; }

    // Unpacks the package into `folder` (which must exist); false with `error` on failure.
    bool extract(const QString& package, const QString& folder);

private:
    bool refuse(const QString& why);
    bool judgeEntry(const QString& path, const QString& attributes, bool hasLink);

    QStringList m_paths;
    QString m_error;
};
