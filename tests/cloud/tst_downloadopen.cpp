// Opening cloud files through the cloud client against the local drive: when the cached copy is
// current, the download into the cache or a chosen folder, the names it takes there, a copy that
// cannot be replaced, and the one cover that follows the transfers.
#include "../support/UrlCatcher.h"
#include "CloudFixture.h"
#include "cloud/CloudManager.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportController.h"
#include "widgets/DialogMgr.h"
#include "widgets/ProcessingWithCancel.h"
#include "widgets/TextDialogWidget.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestDownloadOpen final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<CloudManager> m_cloud;
    QStringList m_messages;

    CloudDrive& drive() { return *m_fixture->drive; }

    CloudFilePropInfo addFile(const QString& name, const QByteArray& data)
    {
        QJsonObject record = drive().addFile(QString(), name, data);
        CloudFilePropInfo info = CloudManager::parseFileRecord(record);
        if (info.fileHash.isEmpty())
            info.fileHash = QString::fromLatin1(CloudFixture::md5(data).toHex());
        return info;
    }

    int accessLinkCalls() const
    {
        return int(m_fixture->service->calls("GET", "/api/v1/cloud/file/temporary/get-access-link").size());
    }

    // An older copy of the file in its cache folder; empty when it cannot be written.
    static QString writeCachedCopy(const CloudFilePropInfo& info, const QString& name, const QByteArray& data)
    {
        const QString copy = cloudFileCacheDir(info.fileId) + name;
        QDir().mkpath(cloudFileCacheDir(info.fileId));
        QFile file(copy);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? copy : QString();
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Answers every message box with the button, noting its text.
    void answerBoxes(std::function<int()> button)
    {
        DialogMgr::setAnswerer([this, button](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            return button();
        });
    }

private slots:
    void initTestCase() { m_fixture = std::make_unique<CloudFixture>(); }
    void cleanupTestCase()
    {
        m_cloud.reset();
        m_fixture.reset();
    }
    void init()
    {
        m_fixture->startTest();
        m_cloud = std::make_unique<CloudManager>();
        m_messages.clear();
    }
    void cleanup()
    {
        DialogMgr::setAnswerer({});
        CloudManager::setFileInUseCheck({});
        m_cloud.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opening downloads into the file's cache folder under its own name and asks for a tab;
    // afterwards the copy counts as current, whatever the letter case of the hashes, and a
    // second open fetches nothing.
    void openDownloadsIntoTheCacheOnce()
    {
        const QByteArray data = CloudFixture::patterned(200000, 3);
        CloudFilePropInfo info = addFile(QStringLiteral("book.pdf"), data);
        QVERIFY(m_cloud->needDownload(info));
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        m_cloud->requestFileUrl(info, QString());
        QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 20000);
        const QString cached = cloudFileCacheDir(info.fileId) + QStringLiteral("book.pdf");
        QCOMPARE(open.first().at(0).toString(), cached);
        QCOMPARE(CloudFixture::md5(readAll(cached)), CloudFixture::md5(data));
        // Only the copy is left in the folder: no temporary name, no records of the transfer.
        QTRY_VERIFY(SerializeConfig::instance()->readTransportRecords().isEmpty());
        const QStringList names = QDir(cloudFileCacheDir(info.fileId)).entryList({"*.pdf"}, QDir::Files);
        QCOMPARE(names, QStringList{"book.pdf"});

        info.fileHash = info.fileHash.toUpper();
        QVERIFY(!m_cloud->needDownload(info));
        info.fileHash = info.fileHash.toLower();
        QVERIFY(!m_cloud->needDownload(info));
        // Another content in the cloud: the copy is stale.
        info.fileHash = QString::fromLatin1(CloudFixture::md5("other").toHex());
        QVERIFY(m_cloud->needDownload(info));
        // No cloud hash: the copy is taken as it is.
        info.fileHash.clear();
        QVERIFY(!m_cloud->needDownload(info));
        // The register knows nothing of a copy put there by hand.
        CloudFilePropInfo stranger = addFile(QStringLiteral("hand.pdf"), "x");
        QDir().mkpath(cloudFileCacheDir(stranger.fileId));
        QFile hand(cloudFileCacheDir(stranger.fileId) + QStringLiteral("hand.pdf"));
        QVERIFY(hand.open(QIODevice::WriteOnly));
        hand.close();
        QVERIFY(m_cloud->needDownload(stranger));
    }

    // Two opens while the transfer runs make one download; a refused access link makes none.
    void oneDownloadPerFile()
    {
        CloudStoreFaults faults;
        faults.slowGetMs = 600;
        drive().setFaults(faults);
        const CloudFilePropInfo info = addFile(QStringLiteral("twice.pdf"), CloudFixture::patterned(50000));
        QSignalSpy done(m_cloud.get(), &CloudManager::fileDownloadResult);
        m_cloud->requestFileUrl(info, QString());
        m_cloud->requestFileUrl(info, QString());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QCOMPARE(accessLinkCalls(), 2);
        QCOMPARE(m_cloud->transportController()->runningCount(false), 0);
        QCOMPARE(m_cloud->transportController()->waitingCount(false), 0);

        CloudFilePropInfo gone = info;
        gone.fileId = QStringLiteral("nosuchfile");
        m_cloud->requestFileUrl(gone, QString());
        QTRY_COMPARE(accessLinkCalls(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(m_cloud->transportController()->runningCount(false), 0);
        QCOMPARE(done.size(), 1);
    }

    // A chosen folder keeps what it holds: report.pdf, then report(1).pdf, report(2).pdf; the
    // file is shown in the file manager and no tab opens. A name without extension counts too.
    void downloadIntoAChosenFolderTakesFreeNames()
    {
        QTemporaryDir folder;
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const QString target = folder.path() + QLatin1Char('/');
        QFile existing(target + QStringLiteral("report.pdf"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
        const CloudFilePropInfo report = addFile(QStringLiteral("report.pdf"), "cloud report");
        const CloudFilePropInfo notes = addFile(QStringLiteral("notes"), "cloud notes");
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        QSignalSpy done(m_cloud.get(), &CloudManager::fileDownloadResult);
        m_cloud->requestFileUrl(report, folder.path());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        m_cloud->requestFileUrl(report, folder.path());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
        for (int i = 0; i < 2; ++i) {
            m_cloud->requestFileUrl(notes, folder.path());
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3 + i, 20000);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        QCOMPARE(readAll(target + "report.pdf"), QByteArray("mine"));
        QCOMPARE(readAll(target + "report(1).pdf"), QByteArray("cloud report"));
        QCOMPARE(readAll(target + "report(2).pdf"), QByteArray("cloud report"));
        QCOMPARE(readAll(target + "notes"), QByteArray("cloud notes"));
        QCOMPARE(readAll(target + "notes(1)"), QByteArray("cloud notes"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 5);
        QCOMPARE(open.size(), 0);
        QCOMPARE(catcher.opened.size(), 4);
    }

    // A newer download replaces the cached copy instead of taking a numbered name.
    void downloadReplacesTheCachedCopy()
    {
        CloudFilePropInfo info = addFile(QStringLiteral("same.pdf"), "new content");
        QDir().mkpath(cloudFileCacheDir(info.fileId));
        QFile old(cloudFileCacheDir(info.fileId) + QStringLiteral("same.pdf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        QVERIFY(m_cloud->needDownload(info));
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        m_cloud->requestFileUrl(info, QString());
        QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 20000);
        QCOMPARE(readAll(old.fileName()), QByteArray("new content"));
        QCOMPARE(QDir(cloudFileCacheDir(info.fileId)).entryList({"*.pdf"}, QDir::Files), QStringList{"same.pdf"});
    }

    // A cached copy that cannot be replaced (a tab holds it) brings the Retry box; Retry once
    // the tab has let go puts the new file in place and opens it.
    void lockedCopyOffersRetry()
    {
        CloudFilePropInfo info = addFile(QStringLiteral("locked.pdf"), "fresh");
        const QString copy = writeCachedCopy(info, QStringLiteral("locked.pdf"), "stale");
        QVERIFY(!copy.isEmpty());
        auto held = std::make_shared<bool>(true);
        CloudManager::setFileInUseCheck([held, copy](const QString& path) { return *held && path == copy; });
        answerBoxes([held] {
            *held = false;
            return int(DialogMgr::BtnRetry);
        });
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        m_cloud->requestFileUrl(info, QString());
        QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 20000);
        QCOMPARE(open.first().at(0).toString(), copy);
        QCOMPARE(m_messages, QStringList{"Rename failed. The file is already open."});
        QCOMPARE(readAll(copy), QByteArray("fresh"));
    }

    // A copy a tab holds stays as it is; Cancel leaves the download under its temporary name,
    // opens nothing, and the register no longer calls the old copy current.
    void copyInUseCancelled()
    {
        CloudFilePropInfo info = addFile(QStringLiteral("open.pdf"), "fresh");
        const QString copy = writeCachedCopy(info, QStringLiteral("open.pdf"), "in a tab");
        QVERIFY(!copy.isEmpty());
        CloudManager::setFileInUseCheck([copy](const QString& path) { return path == copy; });
        answerBoxes([] { return int(DialogMgr::BtnCancel); });
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        QSignalSpy done(m_cloud.get(), &CloudManager::fileDownloadResult);
        m_cloud->requestFileUrl(info, QString());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        QVERIFY(done.first().at(0).toBool());
        QCOMPARE(m_messages, QStringList{"Rename failed. The file is already open."});
        QCOMPARE(open.size(), 0);
        QCOMPARE(readAll(copy), QByteArray("in a tab"));
        QTRY_VERIFY(SerializeConfig::instance()->readTransDoneFile(info.fileId).fileId.isEmpty());
        QVERIFY(m_cloud->needDownload(info));
        const QStringList temps = QDir(cloudFileCacheDir(info.fileId)).entryList({"temp_*.pdf"}, QDir::Files);
        QCOMPARE(temps.size(), 1);
    }

    // An unfinished download left in its record goes on after a restart; one that had failed
    // waits for a forced resume, and a current copy needs none.
    void resumeFromTheRecord()
    {
        CloudFilePropInfo info = addFile(QStringLiteral("later.pdf"), "resumed content");
        OssDownloadParam param;
        param.fileInfo = info;
        param.fileInfo.fileUrl = drive().accessLink(info.fileId);
        param.fileInfo.transportStatus = 3;
        param.saveDir = cloudFileCacheDir(info.fileId);
        param.saveTempName = QStringLiteral("temp_20260101000000.pdf");
        QDir().mkpath(param.saveDir);
        const QString record = CloudPredefine::downloadConfigPath(info.fileId);
        SerializeConfig::instance()->writeDownloadConfig(record, param);
        QSignalSpy open(m_cloud.get(), &CloudManager::toOpenFile);
        m_cloud->resumeDownload(record, false);
        QVERIFY(!m_cloud->transportController()->isDownloading(info.fileId));
        m_cloud->resumeDownload(record, true);
        QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 20000);
        QCOMPARE(readAll(param.saveDir + "later.pdf"), QByteArray("resumed content"));

        param.fileInfo.transportStatus = 1;
        SerializeConfig::instance()->writeDownloadConfig(record, param);
        m_cloud->resumeDownload(record, false);
        QVERIFY(!m_cloud->transportController()->isDownloading(info.fileId));
        QFile::remove(record);
    }

    // One cover for all downloads; its Cancel stops the download that first showed it, even
    // while another one runs, and the cover goes.
    void overlayCancelsItsDownload()
    {
        CloudStoreFaults faults;
        faults.slowGetMs = 3000;
        drive().setFaults(faults);
        const CloudFilePropInfo first = addFile(QStringLiteral("first.pdf"), CloudFixture::patterned(40000, 1));
        const CloudFilePropInfo second = addFile(QStringLiteral("second.pdf"), CloudFixture::patterned(40000, 2));
        QSignalSpy done(m_cloud.get(), &CloudManager::fileDownloadResult);
        m_cloud->showDownloadProgress(first.fileId);
        QPointer<ProcessingWithCancel> overlay = m_cloud->downloadOverlay();
        QVERIFY(overlay);
        m_cloud->showDownloadProgress(second.fileId);
        QCOMPARE(m_cloud->downloadOverlay(), overlay.data());
        m_cloud->requestFileUrl(first, QString());
        m_cloud->requestFileUrl(second, QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud->transportController()->isDownloading(first.fileId) &&
                                     m_cloud->transportController()->isDownloading(second.fileId),
                                 10000);
        overlay->cancelButton()->click();
        QVERIFY(!m_cloud->transportController()->isDownloading(first.fileId));
        QVERIFY(m_cloud->transportController()->isDownloading(second.fileId));
        QCOMPARE(m_cloud->downloadOverlay(), nullptr);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).value<CloudFilePropInfo>().fileId, first.fileId);
        QTRY_VERIFY(!overlay);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
        QVERIFY(done.at(1).at(0).toBool());
    }
};

QTEST_MAIN(TestDownloadOpen)
#include "tst_downloadopen.moc"
