// Object-storage uploads through the transfer controller and its workers, against the local
// store: part plans, resuming, aborting, the limits of five, the transfer faults, and what the
// record files and the log never hold.
#include "CloudFixture.h"
#include "cloud/CloudManager.h"
#include "cloud/OssWrapper.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportController.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 kPart = 8388608;

} // namespace

class TestTransfers final : public QObject {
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

    void partPlans_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("20 MiB + 1") << qint64(20 * 1048576 + 1) << QList<int>{1, 2, 3};
        QTest::newRow("8 MiB") << kPart << QList<int>{1};
        QTest::newRow("8 MiB + 1") << kPart + 1 << QList<int>{1, 2};
        QTest::newRow("empty") << qint64(0) << QList<int>{};
    }
    // Every part goes with its Content-MD5 (checked by the store), the object equals the file,
    // the records are cleaned up and the finished register holds the file. Only "OSS" signatures
    // reach the store, and neither the record files nor the log hold the secret.
    void partPlans()
    {
        QFETCH(qint64, size);
        QFETCH(QList<int>, parts);
        LogCapture log;
        const QByteArray data = CloudFixture::patterned(size);
        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossUploadResult);
        QSignalSpy progress(&controller, &TransportController::uploadProgress);
        const OssUploadParam param = m_fixture->uploadOf("f1", data);
        controller.upload(param);
        QVERIFY(SerializeConfig::instance()->readTransportRecords().contains("upload_filef1"));
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(result.first().at(0).toBool());
        const OssUploadParam done = result.first().at(1).value<OssUploadParam>();
        QCOMPARE(done.fileInfo.transportStatus, 2);
        QCOMPARE(m_fixture->partCalls("f1"), parts);
        QCOMPARE(CloudFixture::md5(drive().object("files/f1/f1.pdf")), CloudFixture::md5(data));
        if (size > 0) {
            QCOMPARE(progress.last().at(0).value<OssUploadParam>().fileInfo.progress, 1.0);
            double last = 0;
            for (const QList<QVariant>& signal : std::as_const(progress)) {
                const double value = signal.at(0).value<OssUploadParam>().fileInfo.progress;
                QVERIFY(value >= last || signal.at(0).value<OssUploadParam>().fileInfo.transportStatus == 2);
                last = value;
            }
        }
        QVERIFY(!QFileInfo::exists(CloudPredefine::uploadConfigPath("f1")));
        QVERIFY(!SerializeConfig::instance()->readTransportRecords().contains("upload_filef1"));
        QCOMPARE(SerializeConfig::instance()->readTransDoneFile("f1").fileHash, param.fileInfo.fileHash);
        for (const ServiceCall& call : service().calls())
            QVERIFY(call.header("Authorization").startsWith("OSS "));
        QVERIFY(!CloudFixture::anyFileContains(cloudUserDir(), param.accessKeySecret.toUtf8()));
        QVERIFY(!LogCapture::contains(param.accessKeySecret));
    }

    // Ended after part 2 as at program exit (the controller goes, nothing aborts): the record
    // keeps two tags, no secret; a new controller with fresh keys sends only part 3 and completes.
    void resumeAfterExit()
    {
        const QByteArray data = CloudFixture::patterned(20 * 1048576 + 1, 3);
        CloudStoreFaults faults;
        faults.stallPart = 3;
        faults.slowMs = 4000;
        drive().setFaults(faults);
        auto first = std::make_unique<TransportController>();
        const OssUploadParam param = m_fixture->uploadOf("f2", data);
        first->upload(param);
        const QString record = CloudPredefine::uploadConfigPath("f2");
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->partCalls("f2"), (QList<int>{1, 2, 3}), 20000);
        QTRY_COMPARE(SerializeConfig::instance()->readUploadConfig(record).partList.value(1).eTag.isEmpty(), false);
        first.reset();
        const OssUploadParam saved = SerializeConfig::instance()->readUploadConfig(record);
        QCOMPARE(saved.fileInfo.transportStatus, 0);
        QVERIFY(!saved.partList[0].eTag.isEmpty());
        QVERIFY(saved.partList[2].eTag.isEmpty());
        QVERIFY(!saved.uploadId.isEmpty());
        QVERIFY(!CloudFixture::anyFileContains(cloudUserDir(), param.accessKeySecret.toUtf8()));
        QVERIFY(!CloudFixture::anyFileContains(cloudUserDir(), param.accessKeyId.toUtf8()));

        service().clearCalls();
        TransportController second;
        QSignalSpy result(&second, &TransportController::ossUploadResult);
        OssUploadParam again = param;
        const auto [id, secret] = drive().issueKeys();
        again.accessKeyId = id;
        again.accessKeySecret = secret;
        again.uploadId.clear();
        second.upload(again);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(result.first().at(0).toBool());
        QCOMPARE(m_fixture->partCalls("f2"), QList<int>{3});
        QCOMPARE(drive().initiatedUploads(), 1);
        QCOMPARE(CloudFixture::md5(drive().object("files/f2/f2.pdf")), CloudFixture::md5(data));
    }

    // A record left failed or cancelled (state 3) is not resumed: the upload starts from part 1.
    void abortedUploadRestarts()
    {
        const QByteArray data = CloudFixture::patterned(kPart + 100, 5);
        OssUploadParam stale = m_fixture->uploadOf("f3", data);
        stale.uploadId = QStringLiteral("OLD");
        stale.partList = OssUploadParam::planParts(quint64(data.size()));
        stale.partTotalNum = 2;
        stale.partList[0].eTag = QStringLiteral("\"X\"");
        stale.uploadedSize = quint64(kPart);
        stale.fileInfo.fileSize = data.size();
        stale.fileInfo.transportStatus = 3;
        SerializeConfig::instance()->writeUploadConfig(CloudPredefine::uploadConfigPath("f3"), stale);

        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossUploadResult);
        OssUploadParam fresh = stale;
        fresh.uploadId.clear();
        fresh.partList.clear();
        controller.upload(fresh);
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(result.first().at(0).toBool());
        QCOMPARE(m_fixture->partCalls("f3"), (QList<int>{1, 2}));
        QCOMPARE(CloudFixture::md5(drive().object("files/f3/f3.pdf")), CloudFixture::md5(data));
    }

    // Stopping an upload while a part is in flight: no further part, one failure result, the
    // working copy deleted, the record saved in state 3, and the worker finishes once, a second
    // later.
    void stopUpload()
    {
        CloudStoreFaults faults;
        faults.slowPart = 1;
        faults.slowMs = 2000;
        drive().setFaults(faults);
        const OssUploadParam param = m_fixture->uploadOf("f4", CloudFixture::patterned(kPart + 10));
        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossUploadResult);
        controller.upload(param);
        QTRY_COMPARE_WITH_TIMEOUT(drive().receivedParts().size(), 1, 20000);
        controller.stopUpload("f4");
        QCOMPARE(result.size(), 1);
        QVERIFY(!result.first().at(0).toBool());
        QVERIFY(!QFileInfo::exists(param.fileCopyPath));
        QTRY_COMPARE(SerializeConfig::instance()->readUploadConfig(CloudPredefine::uploadConfigPath("f4")).fileInfo.transportStatus, 3);
        QTest::qWait(2500);
        QCOMPARE(result.size(), 1);
        QCOMPARE(drive().receivedParts(), QList<int>{1});
        controller.stopUpload("f4"); // nothing runs: nothing happens
        QCOMPARE(result.size(), 1);
    }

    // The worker on its own: abort between parts reports finished once, about 1 s later.
    void abortFinishesOnce()
    {
        CloudStoreFaults faults;
        faults.stallPart = 1;
        faults.slowMs = 3000;
        drive().setFaults(faults);
        OssUploadParam param = m_fixture->uploadOf("f5", CloudFixture::patterned(1000));
        param.partList = OssUploadParam::planParts(1000);
        param.partTotalNum = 1;
        param.fileInfo.fileSize = 1000;
        auto* worker = new OssWrapper(OssWrapper::UploadKind);
        QSignalSpy finished(worker, &OssWrapper::finished);
        QSignalSpy results(worker, &OssWrapper::uploadResult);
        QSignalSpy saved(worker, &OssWrapper::saveUploadParam);
        QMetaObject::invokeMethod(worker, "uploadFile", Qt::QueuedConnection, Q_ARG(OssUploadParam, param));
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->partCalls("f5").size(), 1, 20000);
        QElapsedTimer timer;
        timer.start();
        // The part's bytes may all be out already, which saves the record once before the abort.
        const qsizetype savedBefore = saved.size();
        worker->abort();
        QCOMPARE(saved.size(), savedBefore + 1);
        QCOMPARE(saved.last().at(0).value<OssUploadParam>().fileInfo.transportStatus, 3);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QVERIFY(timer.elapsed() >= 900);
        QTest::qWait(1500);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(results.size(), 0);
        worker->dispose();
    }

    // Five uploads and five downloads run at once; a sixth of each waits and starts when one
    // ends, first in first out.
    void fiveAtATime()
    {
        CloudStoreFaults faults;
        faults.slowPart = 1;
        faults.slowMs = 1500;
        faults.slowGetMs = 1500;
        drive().setFaults(faults);
        TransportController controller;
        QSignalSpy uploads(&controller, &TransportController::ossUploadResult);
        QSignalSpy downloads(&controller, &TransportController::ossDownloadResult);
        QStringList downloadIds;
        for (int i = 0; i < 6; ++i) {
            controller.upload(m_fixture->uploadOf(QStringLiteral("up%1").arg(i), CloudFixture::patterned(1000, i)));
            const OssDownloadParam download = m_fixture->downloadOf(QStringLiteral("dn%1").arg(i), CloudFixture::patterned(2000, i));
            downloadIds << download.fileInfo.fileId;
            controller.download(download);
        }
        QCOMPARE(controller.runningCount(true), 5);
        QCOMPARE(controller.runningCount(false), 5);
        QCOMPARE(controller.waitingCount(true), 1);
        QCOMPARE(controller.waitingCount(false), 1);
        QVERIFY(controller.isDownloading(downloadIds[4]));
        QVERIFY(!controller.isDownloading(downloadIds[5]));
        QTRY_COMPARE_WITH_TIMEOUT(uploads.size(), 6, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(downloads.size(), 6, 30000);
        QCOMPARE(uploads.last().at(1).value<OssUploadParam>().fileInfo.fileId, QStringLiteral("up5"));
        QCOMPARE(downloads.last().at(1).value<OssDownloadParam>().fileInfo.fileId, downloadIds[5]);
        for (const QList<QVariant>& signal : std::as_const(uploads))
            QVERIFY(signal.at(0).toBool());
        for (const QList<QVariant>& signal : std::as_const(downloads))
            QVERIFY(signal.at(0).toBool());
        QVERIFY(!controller.isDownloading(downloadIds[5]));
    }

    void uploadFaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("success");
        QTest::newRow("part fails once") << 0 << false;
        QTest::newRow("part fails always") << 1 << false;
        QTest::newRow("slow part") << 2 << true;
        // Qt's HTTP layer sends a request again on a new connection when the old one closed
        // before any answer; the part's Content-MD5 keeps that second copy honest.
        QTest::newRow("drop mid-part") << 3 << true;
        QTest::newRow("completion fails") << 4 << false;
    }
    // A failed part or completion fails the upload (no retry inside the worker); the record
    // stays in state 3 and its index entry stays for a retry.
    void uploadFaults()
    {
        QFETCH(int, kind);
        QFETCH(bool, success);
        CloudStoreFaults faults;
        faults.failPart = kind <= 1 ? 2 : 0;
        faults.failPartAlways = kind == 1;
        faults.slowPart = kind == 2 ? 2 : 0;
        faults.slowMs = 1000;
        faults.dropPart = kind == 3 ? 2 : 0;
        faults.failComplete = kind == 4;
        drive().setFaults(faults);
        TransportController controller;
        QSignalSpy result(&controller, &TransportController::ossUploadResult);
        controller.upload(m_fixture->uploadOf("f6", CloudFixture::patterned(kPart + 1)));
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(result.first().at(0).toBool(), success);
        if (!success) {
            QTRY_COMPARE(SerializeConfig::instance()->readUploadConfig(CloudPredefine::uploadConfigPath("f6")).fileInfo.transportStatus, 3);
            QVERIFY(SerializeConfig::instance()->readTransportRecords().contains("upload_filef6"));
            QCOMPARE(m_fixture->partCalls("f6").count(2), 1);
        }
        if (kind == 3)
            QVERIFY(m_fixture->partCalls("f6").count(2) >= 2);
    }
};

QTEST_MAIN(TestTransfers)
#include "tst_transfers.moc"
