#pragma once

#include <QString>

#include <functional>

// Installs a signed update package into an installation folder: waits for the program to end,
// undoes an update an earlier run left half done, checks the package again, lists it, unpacks it
// inside the folder, replaces exactly the files it holds (putting the old ones back on error) and
// starts the new program. Other files of the folder are left alone.
class Upgrader final {
public:
    // The package, with "upgrade.manifest" and "upgrade.sig" beside it, and the folder that holds
    // the program "orvendel".
    Upgrader(QString package, QString folder);

    // The deploy.ini that may hold the test key; "<folder>/deploy.ini" by default.
    void setDeployIni(const QString& path) { m_deployIni = path; }
    // How long to wait for the program's lock (30 s by default).
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }
    // Logs each step and failure.
    void setLogger(std::function<void(const QString&)> logger) { m_log = std::move(logger); }

    // Everything up to and including the swap and the start of the new program. False when the
    // installation was left (or put back) as it was; error() says why.
    bool run();
    QString error() const { return m_error; }

    // Checks the package against its manifest and signature (also used by the program before it
    // hands over). False with `error` on any mismatch.
    static bool checkPackage(const QString& package, const QByteArray& publicKey, QString* error);

    enum class FolderState { Updatable, PackageManaged, NotWritable, NoProgram };
    // Whether the folder may be updated in place: it must not belong to the system's package
    // manager, must be writable by this user and must hold an executable "orvendel".
    static FolderState folderState(const QString& folder, QString* error);
    static bool checkFolder(const QString& folder, QString* error)
    {
        return folderState(folder, error) == FolderState::Updatable;
    }
    // The Debian package that lists `path` (dpkg-query -S), empty when none does or there is no dpkg.
    static QString packageOwner(const QString& path);
    // Writable by this user and not marked read-only.
    static bool isWritableFolder(const QString& path);
    // Starts "<folder>/orvendel" detached.
    static bool startProgram(const QString& folder);

private:
    bool fail(const QString& why);
    void log(const QString& text) const;
    bool installChecked();

    QString m_package;
    QString m_folder;
    QString m_deployIni;
    int m_lockWaitMs = 30000;
    std::function<void(const QString&)> m_log;
    QString m_error;
};
