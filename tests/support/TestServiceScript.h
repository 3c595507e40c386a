#pragma once

#include "LocalService.h"

#include <QSet>
#include <QString>

#include <memory>

class AiService;
class CloudDrive;
class UpdateSigner;
struct TestServiceFaults;

// Every web service of the program over one LocalService, with faults switched by text commands:
// what orvendel-test-service runs, and its twin inside a test. The account accepts any e-mail
// address with any non-empty password.
//
//     LocalService service;
//     TestServiceScript script(service, folder);
//     script.writeDeployIni();                // folder/deploy.ini, folder/test-ca.pem
//     script.run("fault wrong-crc");           // "ok" or what went wrong
class TestServiceScript final {
public:
    TestServiceScript(LocalService& service, const QString& folder);
    ~TestServiceScript();
    Q_DISABLE_COPY_MOVE(TestServiceScript)

    // The deploy.ini and CA file that point the program at the service; false with a reason when
    // they cannot be written.
    bool writeDeployIni(QString* error = nullptr);
    QString deployIniPath() const;
    QString caFilePath() const;
    // "e-mail / password" that sign in.
    QString accountText() const;
    QByteArray token() const { return m_token; }

    // Runs one command line; the answer is "ok", a value, or "error: ...".
    QString run(const QString& line);
    bool quitRequested() const { return m_quit; }
    bool hasFault(const QString& name) const;
    static QString helpText();

    CloudDrive& drive() { return *m_drive; }

private:
    void addRoutes();
    void addAccountRoutes();
    void addCloudFaultRoutes();
    void addUpdateRoutes();
    void applyStoreFaults();
    QString setFault(const QString& name, const QString& value, bool on);
    QString addFile(const QString& path, const QString& name);
    bool makeUpdatePackage(QString* error);

    LocalService& m_service;
    QString m_folder;
    QByteArray m_token;
    std::unique_ptr<CloudDrive> m_drive;
    std::unique_ptr<AiService> m_ai;
    std::unique_ptr<UpdateSigner> m_signer;
    std::shared_ptr<TestServiceFaults> m_faults;
    QString m_package;
    bool m_quit = false;
};
