// orvendel-test-service as a program: it writes a deploy.ini the program can use, serves the
// drive over the CA it names, takes faults through its control pipe and ends on "quit".
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

// One test runs the whole life of the process, since each step needs the state left by the one
// before: the deploy.ini exists only after "ready", and the fault needs a drive that is already
// serving.
class TestTestService final : public QObject {
    Q_OBJECT

    // The body of a GET of the top folder's listing, trusting only the CA the deploy.ini names.
    static QByteArray listing(const QString& deployIni)
    {
        const QSettings deploy(deployIni, QSettings::IniFormat);
        QNetworkRequest request(
            QUrl(deploy.value("Service/ApiUrl").toString() + "/api/v1/cloud/folder/directory/get-directory-children"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default list instead of adding to it, so a server certificate from another
        // CA ends the request with an error.
        tls.setCaCertificates(QSslCertificate::fromPath(deploy.value("Network/TestCaFile").toString()));
        request.setSslConfiguration(tls);
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after 20 seconds if the reply does not finish, so a silent service cannot
        // hang the test.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // An HTTP status of 400 or above counts as an error too and gives an empty body, so the
        // busy page expected further down must come with a success status.
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        delete reply;
        return body;
    }

private slots:
    void servesTakesFaultsAndQuits()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("given.pdf");
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n%%EOF\n");
        pdf.close();

        QProcess service;
        service.start(QStringLiteral(ORV_TEST_SERVICE_EXE), {"--dir", dir.filePath("svc"), "--file", file});
        QVERIFY(service.waitForStarted());
        QByteArray out;
        // Reading drains the pipe, so each retry appends to out; "ready\n" is found even when it
        // arrives in two pieces.
        QTRY_VERIFY_WITH_TIMEOUT((out += service.readAllStandardOutput()).contains("ready\n"), 20000);
        const QString deployIni = dir.filePath("svc/deploy.ini");
        QVERIFY(out.contains("ORVENDEL_DEPLOY_INI=" + QFile::encodeName(deployIni)));
        QVERIFY(listing(deployIni).contains("given.pdf"));

        QFile control(dir.filePath("svc/control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("fault list-error\n");
        // QFile buffers what is written, so without the flush the command would stay in this
        // process and the wait below would time out.
        control.flush();
        QTRY_VERIFY_WITH_TIMEOUT((out += service.readAllStandardOutput()).endsWith("ok\n"), 10000);
        QCOMPARE(listing(deployIni), QByteArray("<html>busy</html>"));
        control.write("fault no-such-fault\n");
        control.flush();
        QTRY_VERIFY_WITH_TIMEOUT((out += service.readAllStandardOutput()).contains("error: unknown fault"), 10000);

        service.write("quit\n");
        QVERIFY(service.waitForFinished(20000));
        QCOMPARE(service.exitCode(), 0);
        // The control pipe must be gone after "quit".
        QVERIFY(!QFile::exists(control.fileName()));
    }
};

QTEST_GUILESS_MAIN(TestTestService)
#include "tst_testservice.moc"
