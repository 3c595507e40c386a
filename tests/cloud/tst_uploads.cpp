// The upload flow of the cloud client against the local drive: the whole road into the store,
// the working copy, the check's refusals and their messages, the rename prompt, the network
// retry, the limit of five checks in flight and a missing file.
#include "BoxWatcher.h"
#include "CloudFixture.h"
#include "TestPdf.h"
#include "app/TempCopyRegistry.h"
#include "cloud/CloudManager.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportRecordWidget.h"
#include "cloud/TransportShowView.h"
#include "engine/PDFDocument.h"
#include "mainwindow/DirectorySelectionWidget.h"
#include "ravelith/Ravelith.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray pdfWithPages(int pages)
{
    TestPdf pdf;
    for (int i = 0; i < pages; ++i)
        pdf.addPage().addText(72, 700, 12, QStringLiteral("Page %1").arg(i + 1));
    return pdf.build();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CloudFilePropInfo queueEntry(const QString& localPath)
{
    for (const CloudFilePropInfo& info : SerializeConfig::instance()->readWaitUploadFiles())
        if (info.localPath == localPath)
            return info;
    return {};
}

} // namespace

Q_DECLARE_METATYPE(CloudDrive::CheckAnswer)

class TestUploads final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;

    LocalService& service() { return *m_fixture->service; }
    CloudDrive& drive() { return *m_fixture->drive; }

    QString localFile(const QString& name, const QByteArray& data)
    {
        const QString path = m_files->filePath(name);
        return writeFile(path, data) ? path : QString();
    }
    QList<QJsonObject> checkBodies()
    {
        QList<QJsonObject> bodies;
        for (const ServiceCall& call : service().calls("POST", "/api/v1/cloud/file/upload-check"))
            bodies << QJsonDocument::fromJson(call.body).object();
        return bodies;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        m_fixture = std::make_unique<CloudFixture>();
        CloudManager::setPageCounter([](const QString& path) { return PDFDocument::pageCountOfFile(path); });
    }
    void cleanupTestCase()
    {
        CloudManager::setPageCounter({});
        m_fixture.reset();
    }
    void init()
    {
        m_fixture->startTest();
        m_files = std::make_unique<QTemporaryDir>();
    }

    void uploadWhole_data()
    {
        QTest::addColumn<bool>("workingCopy");
        QTest::newRow("file") << false;
        QTest::newRow("open with unsaved edits") << true;
    }
    // The file reaches the store through check, transfer and upload done: the object is what
    // was sent (the working copy when the document has one, under the file's own name), the
    // check carries its hash, size and page count, the sent copy becomes the cached file, the
    // tab is bound and the queue file is empty again.
    void uploadWhole()
    {
        QFETCH(bool, workingCopy);
        const QString path = localFile(QStringLiteral("report.pdf"), pdfWithPages(1));
        QByteArray sent = readFile(path);
        const QString copy = tempCopyFilePath(path, WorkingCopyPrefix);
        if (workingCopy) {
            sent = pdfWithPages(3);
            QVERIFY(writeFile(copy, sent));
        }
        auto cleanup = qScopeGuard([copy] { QFile::remove(copy); });
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        QSignalSpy fileId(&cloud, &CloudManager::signalFileId);
        QSignalSpy bound(&cloud, &CloudManager::bindTabFile);
        cloud.uploadFile(path, QStringLiteral("/docs/"), QString());
        QCOMPARE(queueEntry(path).transportStatus, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        const CloudFilePropInfo info = done.first().at(0).value<CloudFilePropInfo>();
        QCOMPARE(fileId.first().at(0).toString(), path);
        QCOMPARE(fileId.first().at(1).toString(), info.fileId);
        QCOMPARE(bound.size(), 1);
        CloudFilePropInfo binding;
        QVERIFY(cloud.findTabBinding(info.fileId, binding));

        const QJsonObject body = checkBodies().value(0);
        QCOMPARE(body["file_name"].toString(), QStringLiteral("report.pdf"));
        QCOMPARE(body["file_path"].toString(), QStringLiteral("/docs/"));
        QCOMPARE(body["file_hash"].toString(), QString::fromLatin1(CloudFixture::md5(sent).toHex()));
        QCOMPARE(body["file_size"].toInteger(), sent.size());
        QCOMPARE(body["file_page"].toInt(), workingCopy ? 3 : 1);
        QCOMPARE(drive().object(QStringLiteral("files/%1/report.pdf").arg(info.fileId)), sent);
        QCOMPARE(drive().record(info.fileId)["file_hash"].toString(), body["file_hash"].toString());
        // The copy that was sent is now the cached file; no temporary copy stays.
        const QString folder = cloudFileCacheDir(info.fileId);
        QCOMPARE(readFile(folder + "report.pdf"), sent);
        QCOMPARE(QDir(folder).entryList({"temp_*"}, QDir::Files), QStringList());
        QVERIFY(SerializeConfig::instance()->readWaitUploadFiles().isEmpty());
        QCOMPARE(cloud.checksInFlight(), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<CloudDrive::CheckAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("storage unavailable")
            << CloudDrive::CheckAnswer{600602} << "Unable to access cloud storage service. File upload failed.";
        QTest::newRow("too large")
            << CloudDrive::CheckAnswer{600603}
            << "The file 'big.pdf' failed to upload because your file (1.50 KB) is larger than 1 MB.";
        QTest::newRow("no space")
            << CloudDrive::CheckAnswer{600604}
            << "You have no cloud storage space(0 B/2 GB), and the file upload failed.|Please clear "
               "out enough cloud storage space";
        QTest::newRow("other code") << CloudDrive::CheckAnswer{500001} << QString();
        QTest::newRow("no network") << CloudDrive::CheckAnswer{0, 0, true}
                                    << "Network not connected. Please connect to the network and try again.";
    }
    // Each refusal marks the file failed (queue entry in state 3 without id, a failed result,
    // the slot free again) and shows its message, or none for an unknown code.
    void refusals()
    {
        QFETCH(CloudDrive::CheckAnswer, answer);
        QFETCH(QString, message);
        UserRightsCenter::instance()->accountRecord()->fileMaxUploadSize = 1048576;
        const QString path = localFile(QStringLiteral("big.pdf"), CloudFixture::patterned(1536));
        if (answer.drop)
            drive().setDropUploadChecks(true);
        else
            drive().scriptUploadChecks({answer});
        BoxWatcher boxes(&BoxWatcher::cancel);
        CloudManager cloud;
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(!result.first().at(0).toBool());
        QTRY_COMPARE(boxes.texts, message.isEmpty() ? QStringList() : QStringList{message});
        const CloudFilePropInfo entry = queueEntry(path);
        QCOMPARE(entry.transportStatus, 3);
        QVERIFY(entry.fileId.isEmpty());
        QCOMPARE(cloud.checksInFlight(), 0);
        // Qt resends a request whose connection closed before the status line.
        if (!answer.drop)
            QCOMPARE(checkBodies().size(), 1);
    }

    // "Retry" on the network message checks the file again, and the upload then goes through.
    void networkRetry()
    {
        const QString path = localFile(QStringLiteral("a.pdf"), pdfWithPages(1));
        drive().setDropUploadChecks(true);
        // The network is back when the user presses "Retry".
        BoxWatcher boxes([this](BaseModalDialog* box) {
            drive().setDropUploadChecks(false);
            return BoxWatcher::confirm(box);
        });
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(checkBodies().last()["file_name"].toString(), QStringLiteral("a.pdf"));
        QCOMPARE(cloud.checksInFlight(), 0);
    }

    // Two files refused as too large while the first message is open: one message, both failed.
    void oneMessagePerKind()
    {
        const QString first = localFile(QStringLiteral("a.pdf"), pdfWithPages(1));
        const QString second = localFile(QStringLiteral("b.pdf"), pdfWithPages(1));
        drive().scriptUploadChecks({CloudDrive::CheckAnswer{600603}, CloudDrive::CheckAnswer{600603}});
        CloudManager cloud;
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        // The box stays open until both files have failed.
        BoxWatcher boxes([&result](BaseModalDialog* box) { return result.size() == 2 && BoxWatcher::confirm(box); });
        cloud.uploadFile(first, QStringLiteral("/"), QString());
        cloud.uploadFile(second, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 20000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(queueEntry(first).transportStatus, 3);
        QCOMPARE(queueEntry(second).transportStatus, 3);
    }

    void nameClash_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("new name") << true;
        QTest::newRow("prompt closed") << false;
    }
    // A name the folder already holds opens the rename prompt: a confirmed name is checked
    // again under that name and uploaded; a closed prompt fails the file.
    void nameClash()
    {
        QFETCH(bool, confirm);
        const QString path = localFile(QStringLiteral("a.pdf"), pdfWithPages(1));
        drive().scriptUploadChecks({CloudDrive::CheckAnswer{600601}});
        BoxWatcher boxes([confirm](BaseModalDialog* box) {
            auto* prompt = qobject_cast<RenameDialog*>(box);
            if (!prompt)
                return false;
            if (!confirm)
                return BoxWatcher::cancel(box);
            prompt->nameEdit()->setText(QStringLiteral("a copy"));
            prompt->confirmButton()->click();
            return true;
        });
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QCOMPARE(boxes.texts, QStringList{"rename"});
        if (confirm) {
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
            QCOMPARE(checkBodies().size(), 2);
            QCOMPARE(checkBodies().at(1)["file_name"].toString(), QStringLiteral("a copy.pdf"));
            const QString id = done.first().at(0).value<CloudFilePropInfo>().fileId;
            QVERIFY(!drive().object(QStringLiteral("files/%1/a copy.pdf").arg(id)).isEmpty());
        } else {
            QVERIFY(!result.first().at(0).toBool());
            QCOMPARE(checkBodies().size(), 1);
            QCOMPARE(queueEntry(path).transportStatus, 3);
        }
        QCOMPARE(cloud.checksInFlight(), 0);
    }

    // Seven files: five checks go at once, the sixth only after the first check has been
    // answered and handed over, no sooner than 10 ms later.
    void fiveChecksInFlight()
    {
        drive().setHoldUploadChecks(true);
        CloudManager cloud;
        QDateTime firstHandOver;
        connect(&cloud, &CloudManager::updateFileShowName, this, [&firstHandOver] {
            if (firstHandOver.isNull())
                firstHandOver = QDateTime::currentDateTime();
        });
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        for (int i = 0; i < 7; ++i)
            cloud.uploadFile(localFile(QStringLiteral("f%1.pdf").arg(i), pdfWithPages(1)), "/", QString());
        QTRY_COMPARE_WITH_TIMEOUT(service().heldCount(), 5, 20000);
        QCOMPARE(cloud.checksInFlight(), 5);
        QCOMPARE(cloud.queuedUploads().size(), 2);
        QTest::qWait(100);
        QCOMPARE(checkBodies().size(), 5);

        drive().setHoldUploadChecks(false);
        service().releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 7, 30000);
        const QList<ServiceCall> checks = service().calls("POST", "/api/v1/cloud/file/upload-check");
        QCOMPARE(checks.size(), 7);
        QVERIFY(!firstHandOver.isNull());
        QVERIFY(firstHandOver.msecsTo(checks.at(5).time) >= 10);
        QCOMPARE(cloud.checksInFlight(), 0);
    }

    // A queued file deleted before its turn gives the missing-file message and no check; the
    // next file still goes.
    void missingFile()
    {
        const QString gone = m_files->filePath(QStringLiteral("gone.pdf"));
        const QString path = localFile(QStringLiteral("here.pdf"), pdfWithPages(1));
        BoxWatcher boxes(&BoxWatcher::confirm);
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        cloud.uploadFile(gone, QStringLiteral("/"), QString());
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(boxes.texts, QStringList{"The selected file is missing. File upload failed."});
        QCOMPARE(checkBodies().size(), 1);
        QCOMPARE(queueEntry(gone).transportStatus, 3);
        // Only the real file reported a transfer result.
        QCOMPARE(result.size(), 1);
        QVERIFY(result.first().at(0).toBool());
    }

    // The "Upload to" picker comes from the hook the main window installs: its choice queues the
    // files into the chosen folder once it has closed, and the Transfer Records window opens.
    void pickerQueuesIntoFolder()
    {
        DirectorySelectionWidget::installAsUploadPicker();
        auto reset = qScopeGuard([] { CloudManager::setUploadDirPickerFactory({}); });
        const QString path = localFile(QStringLiteral("picked.pdf"), pdfWithPages(2));
        QStringList listed;
        BoxWatcher boxes([&listed](BaseModalDialog* box) {
            if (auto* picker = qobject_cast<DirectorySelectionWidget*>(box)) {
                picker->confirmButton()->click();
                return true;
            }
            if (auto* records = qobject_cast<TransportRecordWidget*>(box)) {
                for (const CloudFilePropInfo& row : records->view()->rows())
                    listed << row.fileName;
                records->closeButton()->click();
                return true;
            }
            return false;
        });
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        cloud.chooseUploadDir({path});
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(boxes.texts, (QStringList{"DirectorySelectionWidget", "TransportRecordWidget"}));
        QCOMPARE(listed, QStringList{"picked.pdf"});
        QCOMPARE(checkBodies().value(0)["file_path"].toString(), QString()); // the root
        QCOMPARE(checkBodies().value(0)["file_page"].toInt(), 2);
    }

    // A transfer that fails in the store unbinds the tab that the accepted check bound.
    void failedTransferUnbinds()
    {
        CloudStoreFaults faults;
        faults.failPart = 1;
        faults.failPartAlways = true;
        drive().setFaults(faults);
        const QString path = localFile(QStringLiteral("a.pdf"), pdfWithPages(1));
        CloudManager cloud;
        QSignalSpy bound(&cloud, &CloudManager::bindTabFile);
        QSignalSpy unbound(&cloud, &CloudManager::unbindTabFile);
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 1, 20000);
        QVERIFY(!result.first().at(0).toBool());
        QCOMPARE(bound.size(), 1);
        QCOMPARE(unbound.size(), 1);
        CloudFilePropInfo binding;
        QVERIFY(!cloud.findTabBinding(bound.first().at(0).value<CloudFilePropInfo>().fileId, binding));
    }

    // Signed out, a queued file sends nothing.
    void signedOutSendsNothing()
    {
        const QString path = localFile(QStringLiteral("a.pdf"), pdfWithPages(1));
        UserRightsCenter::instance()->clearSession();
        CloudManager cloud;
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTest::qWait(200);
        QCOMPARE(service().calls().size(), 0);
        QCOMPARE(cloud.queuedUploads().size(), 1);
    }

    // The queue file survives the run: the next run's load drops failed entries and uploads
    // the waiting ones, and the failed ones stay in the file.
    void waitingUploadsAfterRestart()
    {
        const QString waiting = localFile(QStringLiteral("w.pdf"), pdfWithPages(1));
        const QString failed = localFile(QStringLiteral("x.pdf"), pdfWithPages(1));
        CloudFilePropInfo entry;
        entry.localPath = waiting;
        entry.fileDir = QStringLiteral("/later/");
        entry.transportStatus = 0;
        SerializeConfig::instance()->writeWaitUploadFile(entry);
        entry.localPath = failed;
        entry.transportStatus = 3;
        SerializeConfig::instance()->writeWaitUploadFile(entry);
        CloudManager cloud;
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        cloud.loadWaitingUploads();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(checkBodies().size(), 1);
        QCOMPARE(checkBodies().at(0)["file_path"].toString(), QStringLiteral("/later/"));
        QCOMPARE(SerializeConfig::instance()->readWaitUploadFiles().size(), 1);
        QCOMPARE(queueEntry(failed).transportStatus, 3);
    }

    // An upload cut off at exit resumes after its repeated check with fresh keys and sends only
    // the parts it lacks; a refused repeat check changes nothing and shows nothing.
    void resumeAfterRestart()
    {
        const QByteArray data = CloudFixture::patterned(20 * 1048576 + 1, 5);
        const QString path = localFile(QStringLiteral("long.pdf"), data);
        CloudStoreFaults faults;
        faults.stallPart = 3;
        faults.slowMs = 4000;
        drive().setFaults(faults);
        QString id;
        {
            auto first = std::make_unique<CloudManager>();
            QSignalSpy named(first.get(), &CloudManager::updateFileShowName);
            first->uploadFile(path, QStringLiteral("/"), QString());
            QTRY_COMPARE_WITH_TIMEOUT(named.size(), 1, 20000);
            id = named.first().at(0).value<CloudFilePropInfo>().fileId;
            const QString record = CloudPredefine::uploadConfigPath(id);
            QTRY_COMPARE_WITH_TIMEOUT(
                SerializeConfig::instance()->readUploadConfig(record).partList.value(1).eTag.isEmpty(), false, 20000);
        }
        // The run ends: its keys expire, so its stalled worker gets nowhere.
        drive().revokeKeys();
        drive().setFaults({});
        const int partsBefore = drive().receivedParts().size();

        drive().scriptUploadChecks({CloudDrive::CheckAnswer{600602}});
        BoxWatcher boxes(&BoxWatcher::cancel);
        {
            CloudManager refused;
            QSignalSpy result(&refused, &CloudManager::fileOssUploadResult);
            refused.resumeUploads();
            QTRY_COMPARE_WITH_TIMEOUT(checkBodies().size(), 2, 20000);
            QTest::qWait(100);
            QCOMPARE(result.size(), 0);
        }
        QCOMPARE(SerializeConfig::instance()
                     ->readUploadConfig(CloudPredefine::uploadConfigPath(id))
                     .fileInfo.transportStatus,
                 0);

        CloudManager second;
        QSignalSpy done(&second, &CloudManager::fileUploadDone);
        second.resumeUploads();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(drive().receivedParts().mid(partsBefore), QList<int>{3});
        QCOMPARE(CloudFixture::md5(drive().object(QStringLiteral("files/%1/long.pdf").arg(id))),
                 CloudFixture::md5(data));
    }
};

QTEST_MAIN(TestUploads)
#include "tst_uploads.moc"
