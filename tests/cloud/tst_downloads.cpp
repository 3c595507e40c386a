// Downloads through the transfer controller and the segmented downloader, against the local
// store: the signed link kept whole, the CRC check, the transfer faults and cancelling.
#include "CloudFixture.h"
#include "cloud/CloudManager.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportController.h"

#include <QSignalSpy>
#include <QtTest>

class TestDownloads final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;

    LocalService& service() { return *m_fixture->service; }
    CloudDrive& drive() { return *m_fixture->drive; }

private slots:
    void initTestCase() { m_fixture = std::make_unique<CloudFixture>(); }
    void cleanupTestCase() { m_fixture.reset(); }
    void init()
    {
        m_fixture->startTest();
    }

    // A download through a signed link (query kept whole, no Authorization to the store) lands
    // in the file's folder; its records go and the register holds it.
    void downloadWithCrc()
    {
        const QByteArray data = CloudFixture::patterned(6 * 1048576 + 3, 9);
        const OssDownloadParam param = m_fixture->downloadOf("g1", data);
        const QString id = param.fileInfo.fileId;
        // A link with its signature in the query, as the access-link request gives it.
        std::unique_ptr<CloudManager> cloud = std::make_unique<CloudManager>();
        QSignalSpy downloaded(cloud.get(), &CloudManager::fileDownloadResult);
        cloud->requestFileUrl(param.fileInfo, QString());
        QTRY_COMPARE_WITH_TIMEOUT(downloaded.size(), 1, 20000);
        QVERIFY(downloaded.first().at(0).toBool());
        const QString target = cloudFileCacheDir(id) + "g1.pdf";
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(CloudFixture::md5(file.readAll()), CloudFixture::md5(data));
        bool sawQuery = false;
        for (const ServiceCall& call : service().calls()) {
            if (call.host != LocalService::hostName(LocalService::Host::Foreign))
                continue;
            QVERIFY(!call.hasHeader("Authorization"));
            sawQuery = sawQuery || call.query.contains("Signature=");
        }
        QVERIFY(sawQuery);
        QVERIFY(!QFileInfo::exists(CloudPredefine::downloadConfigPath(id)));
        QVERIFY(SerializeConfig::instance()->readTransportRecords().isEmpty());
        QCOMPARE(SerializeConfig::instance()->readTransDoneFile(id).fileHash, param.fileInfo.fileHash);
    }

    void downloadFaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong crc") << 0;
        QTest::newRow("expired link") << 1;
        QTest::newRow("truncated body") << 2;
    }
    // A failed download reports failure once and leaves no temporary file and no records.
    void downloadFaults()
    {
        QFETCH(int, kind);
        CloudStoreFaults faults;
        faults.wrongCrc = kind == 0;
        faults.expiredLinks = kind == 1;
        faults.truncateBody = kind == 2;
        drive().setFaults(faults);
        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossDownloadResult);
        const OssDownloadParam param = m_fixture->downloadOf("g2", CloudFixture::patterned(300000));
        const QString id = param.fileInfo.fileId;
        controller.download(param);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 25000);
        QVERIFY(!result.first().at(0).toBool());
        QCOMPARE(result.first().at(1).value<OssDownloadParam>().fileInfo.transportStatus, 3);
        const QString folder = cloudFileCacheDir(id);
        QTRY_VERIFY(!QFileInfo::exists(folder + "part.tmp"));
        QVERIFY(!QFileInfo::exists(CloudPredefine::downloadConfigPath(id)));
        QVERIFY(!QFileInfo::exists(CloudPredefine::fileDownloadConfigPath(id)));
        QVERIFY(SerializeConfig::instance()->readTransportRecords().isEmpty());
        QVERIFY(!controller.isDownloading(id));
        QTest::qWait(300);
        QCOMPARE(result.size(), 1);
    }

    // Cancelling deletes the partly written file and reports failure once; a later download of
    // the same file starts a new worker and succeeds.
    void cancelDownload()
    {
        CloudStoreFaults faults;
        faults.slowGetMs = 3000;
        drive().setFaults(faults);
        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossDownloadResult);
        const QByteArray data = CloudFixture::patterned(400000);
        const OssDownloadParam param = m_fixture->downloadOf("g3", data);
        const QString id = param.fileInfo.fileId;
        controller.download(param);
        const QString target = cloudFileCacheDir(id) + "part.tmp";
        auto getSent = [this] {
            const QList<ServiceCall> calls = service().calls();
            return std::any_of(calls.cbegin(), calls.cend(), [](const ServiceCall& call) { return call.method == "GET"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(getSent(), 10000);
        controller.cancelDownload(id);
        QCOMPARE(result.size(), 1);
        QVERIFY(!result.first().at(0).toBool());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!controller.isDownloading(id));

        drive().setFaults({});
        controller.download(param);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 20000);
        QVERIFY(result.last().at(0).toBool());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }
};

QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
