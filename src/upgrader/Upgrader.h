#pragma once

#include <QString>

#include <functional>

// Installs a signed update package over an installation folder: waits for the program to end,
// checks the package again, lists it, unpacks it beside the folder, swaps the folders (rolling
// back on error) and starts the new program.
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
    // The folder must hold an executable "orvendel" and it and its parent must be writable.
    static bool checkFolder(const QString& folder, QString* error);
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
