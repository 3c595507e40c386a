// The Transfer Records window over real record files and the local drive: its rows by state,
// the row menu, progress reports, Remove cancelling a running upload, Retry and clear all.
#include "../widgets/WidgetTestUtil.h"
#include "BoxWatcher.h"
#include "CloudFixture.h"
#include "TestPdf.h"
#include "cloud/CloudManager.h"
#include "cloud/SerializeConfig.h"
#include "cloud/TransportRecordWidget.h"
#include "cloud/TransportShowDelegate.h"
#include "cloud/TransportShowModel.h"
#include "cloud/TransportShowView.h"

#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray onePagePdf()
{
    TestPdf pdf;
    pdf.addPage().addText(72, 700, 12, QStringLiteral("Hello"));
    return pdf.build();
}

QStringList states(const TransportRecordWidget& window)
{
    QStringList list;
    for (const CloudFilePropInfo& row : window.view()->rows())
        list << QStringLiteral("%1:%2").arg(row.fileName).arg(row.transportStatus);
    return list;
}

QStringList menuEntries(TransportRecordWidget& window, const CloudFilePropInfo& row)
{
    std::unique_ptr<QMenu> menu(window.createMenu(row));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestTransferRecords final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;

    LocalService& service() { return *m_fixture->service; }
    CloudDrive& drive() { return *m_fixture->drive; }

    QString localFile(const QString& name, const QByteArray& data)
    {
        const QString path = m_files->filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() ? path : QString();
    }
    // A queue entry and an upload record in each state the window reads from disk.
    void writeRecords()
    {
        const auto records = SerializeConfig::instance();
        CloudFilePropInfo queued;
        queued.localPath = localFile(QStringLiteral("queued.pdf"), onePagePdf());
        queued.fileDir = QStringLiteral("/docs/");
        queued.transportStatus = 0;
        records->writeWaitUploadFile(queued);
        CloudFilePropInfo gone = queued;
        gone.localPath = m_files->filePath(QStringLiteral("gone.pdf"));
        gone.transportStatus = 3;
        records->writeWaitUploadFile(gone);
        for (const auto& [id, status] :
             {std::pair{QStringLiteral("f1running"), 1}, std::pair{QStringLiteral("f2failed"), 3}}) {
            OssUploadParam param;
            param.fileInfo.fileId = id;
            param.fileInfo.fileName = id + QStringLiteral(".pdf");
            param.fileInfo.localPath = m_files->filePath(id + QStringLiteral(".pdf"));
            param.fileInfo.transportStatus = status;
            param.fileInfo.progress = 0.5;
            records->writeUploadConfig(CloudPredefine::uploadConfigPath(id), param);
            records->writeTransportRecord(id, true);
        }
    }

private slots:
    void initTestCase() { m_fixture = std::make_unique<CloudFixture>(); }
    void cleanupTestCase() { m_fixture.reset(); }
    void init()
    {
        m_fixture->startTest();
        m_files = std::make_unique<QTemporaryDir>();
    }

    // Rows come from the queue file, then the index's upload records; a recorded running
    // upload shows no progress until a report; a missing file still has its row. The row
    // menu offers Retry only for failed rows. Without records: the empty page and no clearing.
    void rowsByState()
    {
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        QCOMPARE(window.stackedWidget()->currentIndex(), 0);
        QVERIFY(!window.clearButton()->isEnabled());
        QCOMPARE(window.size(), QSize(520 + 2 * window.shadowMargin(), 420 + 2 * window.shadowMargin()));

        writeRecords();
        window.loadRecords();
        QCOMPARE(states(window).size(), 4);
        QVERIFY(states(window).contains("queued.pdf:0"));
        QVERIFY(states(window).contains("gone.pdf:3"));
        QCOMPARE(states(window).mid(2), (QStringList{"f1running.pdf:1", "f2failed.pdf:3"}));
        QCOMPARE(window.view()->rows().at(2).progress, 0.0);
        QCOMPARE(window.stackedWidget()->currentIndex(), 1);
        QVERIFY(window.clearButton()->isEnabled());

        for (const CloudFilePropInfo& row : window.view()->rows())
            QCOMPARE(menuEntries(window, row),
                     row.transportStatus == 3 ? QStringList({"Remove", "Retry"}) : QStringList{"Remove"});
        CloudFilePropInfo finished = window.view()->rows().at(0);
        finished.transportStatus = 2;
        QCOMPARE(menuEntries(window, finished), QStringList{"Remove"});
    }

    // A report for a file without a row adds it on top; later reports change that row only;
    // a progress of 0.375 shows as a fill over three eighths of the row.
    void progressReports()
    {
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.resize(window.size());
        window.show();
        window.loadRecords();
        OssUploadParam param;
        param.fileInfo.localPath = localFile(QStringLiteral("p.pdf"), onePagePdf());
        param.fileInfo.fileName = QStringLiteral("cloud name.pdf");
        param.fileInfo.fileId = QStringLiteral("f9");
        param.fileInfo.transportStatus = 0;
        emit cloud.transportController()->uploadProgress(param);
        param.fileInfo.transportStatus = 1;
        param.fileInfo.progress = 0.375;
        emit cloud.transportController()->uploadProgress(param);
        QCOMPARE(states(window), QStringList{"cloud name.pdf:1"});
        QCOMPARE(window.view()->rows().at(0).fileId, QStringLiteral("f9"));
        CloudFilePropInfo renamed = param.fileInfo;
        renamed.fileName = QStringLiteral("other.pdf");
        emit cloud.updateFileShowName(renamed);
        QCOMPARE(states(window), QStringList{"other.pdf:1"});

        const QImage image = window.view()->viewport()->grab().toImage();
        const int width = window.view()->viewport()->width();
        const QColor filled = image.pixelColor(int(width * 0.3), 3);
        const QColor plain = image.pixelColor(int(width * 0.5), 3);
        QVERIFY2(filled != QColor(Qt::white) && filled.green() > filled.red(), qPrintable(filled.name()));
        QCOMPARE(plain, QColor(Qt::white));
    }

    // Remove on a running upload cancels it: no further part goes, the store drops the parts it
    // has, the copy is deleted, the client gets a failed result, the index forgets it and the row
    // stays gone. Removing a finished row changes no
    // file.
    void removeRunning()
    {
        const QString path = localFile(QStringLiteral("run.pdf"), CloudFixture::patterned(20 * 1048576, 2));
        CloudStoreFaults faults;
        faults.slowPart = 1;
        faults.slowMs = 1500;
        drive().setFaults(faults);
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        QSignalSpy result(&cloud, &CloudManager::fileOssUploadResult);
        cloud.uploadFile(path, QStringLiteral("/"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(states(window), QStringList{"run.pdf:1"}, 20000);
        const CloudFilePropInfo row = window.view()->rows().at(0);
        QVERIFY(SerializeConfig::instance()->readTransportRecords().contains("upload_file" + row.fileId));
        QTRY_COMPARE_WITH_TIMEOUT(drive().receivedParts().size(), 1, 20000);
        window.removeRecord(row);
        QCOMPARE(states(window), QStringList());
        QCOMPARE(window.stackedWidget()->currentIndex(), 0);
        QCOMPARE(result.size(), 1);
        QVERIFY(!result.first().at(0).toBool());
        QVERIFY(SerializeConfig::instance()->readTransportRecords().isEmpty());
        QCOMPARE(QDir(cloudFileCacheDir(row.fileId)).entryList({"temp_*"}, QDir::Files), QStringList());
        // The slow part's answer comes and goes: no further part, no object, no row again.
        QTest::qWait(2000);
        QCOMPARE(drive().receivedParts(), QList<int>{1});
        QVERIFY(drive().objectKeys().isEmpty());
        QCOMPARE(states(window), QStringList());
        // Given up for good: the store is told to drop the part it holds.
        QTRY_COMPARE_WITH_TIMEOUT(drive().abortedUploads(), 1, 10000);

        CloudFilePropInfo finished;
        finished.localPath = path;
        finished.fileName = QStringLiteral("run.pdf");
        finished.transportStatus = 2;
        emit cloud.transportController()->uploadProgress(OssUploadParam{{}, 0, 0, {}, finished, {}, {}, {}, {}, {}});
        const QStringList before = CloudFixture::tree(cloudUserDir());
        window.removeRecord(finished);
        QCOMPARE(CloudFixture::tree(cloudUserDir()), before);
    }

    // Retry of a failed upload that never got an id queues the file anew for the same folder,
    // and the row follows it to the end.
    void retryWithoutId()
    {
        CloudFilePropInfo failed;
        failed.localPath = localFile(QStringLiteral("again.pdf"), onePagePdf());
        failed.fileDir = QStringLiteral("/docs/");
        failed.transportStatus = 3;
        SerializeConfig::instance()->writeWaitUploadFile(failed);
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        QCOMPARE(states(window), QStringList{"again.pdf:3"});
        QSignalSpy done(&cloud, &CloudManager::fileUploadDone);
        window.retryRecord(window.view()->rows().at(0));
        QCOMPARE(states(window), QStringList{"again.pdf:0"});
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        const QList<ServiceCall> checks = service().calls("POST", "/api/v1/cloud/file/upload-check");
        QCOMPARE(checks.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(checks.first().body).object();
        QCOMPARE(body["file_path"].toString(), QStringLiteral("/docs/"));
        QVERIFY(body["file_id"].toString().isEmpty());
        QTRY_COMPARE(states(window), QStringList{"again.pdf:2"});
    }

    void rowMenuByMouse_data()
    {
        QTest::addColumn<bool>("rightButton");
        QTest::newRow("option button") << false;
        QTest::newRow("right click") << true;
    }
    // A click on a row's option button, or a right click anywhere on it, opens the row menu; its
    // Remove forgets a failed queued upload.
    void rowMenuByMouse()
    {
        QFETCH(bool, rightButton);
        CloudFilePropInfo failed;
        failed.localPath = localFile(QStringLiteral("failed.pdf"), onePagePdf());
        failed.transportStatus = 3;
        SerializeConfig::instance()->writeWaitUploadFile(failed);
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList entries;
        QTimer::singleShot(50, this, [&entries] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->actions().first()->trigger();
            menu->close();
        });
        QWidget* viewport = window.view()->viewport();
        const QRect row = window.view()->visualRect(window.view()->model()->index(0, 0));
        if (rightButton)
            QTest::mouseClick(viewport, Qt::RightButton, {}, row.center());
        else
            QTest::mouseClick(viewport, Qt::LeftButton, {}, TransportShowDelegate::optionButtonRect(row).center());
        QTRY_COMPARE(entries, (QStringList{"Remove", "Retry"}));
        QCOMPARE(states(window), QStringList());
        QVERIFY(SerializeConfig::instance()->readWaitUploadFiles().isEmpty());
    }

    // Clear all asks first: cancelling keeps every row; confirming drops queued entries and
    // forgets the records, leaving the empty page.
    void clearAll()
    {
        writeRecords();
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        {
            BoxWatcher boxes(&BoxWatcher::cancel);
            window.clearButton()->click();
            QCOMPARE(boxes.texts, QStringList{"Are you sure you want to clear all history?"});
        }
        QCOMPARE(window.view()->rows().size(), 4);
        BoxWatcher boxes(&BoxWatcher::confirm);
        window.clearButton()->click();
        QTRY_COMPARE(window.view()->rows().size(), 0);
        QCOMPARE(window.stackedWidget()->currentIndex(), 0);
        QVERIFY(!window.clearButton()->isEnabled());
        QVERIFY(SerializeConfig::instance()->readWaitUploadFiles().isEmpty());
        QVERIFY(SerializeConfig::instance()->readTransportRecords().isEmpty());
    }

    // A picture of the window with a waiting, a running, a finished and a failed upload.
    void screenshot()
    {
        ORV_PICTURES_ONLY();
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        CloudManager cloud;
        TransportRecordWidget window(&cloud);
        window.loadRecords();
        const QList<std::pair<QString, int>> rows = {{"Quarterly report 2026.pdf", 2},
                                                     {"Scanned contract (signed).pdf", 3},
                                                     {"Design notes.pdf", 1},
                                                     {"Holiday photos.pdf", 0}};
        for (const auto& [name, status] : rows) {
            OssUploadParam param;
            param.fileInfo.localPath = localFile(name, onePagePdf());
            param.fileInfo.fileName = name;
            param.fileInfo.transportStatus = status;
            param.fileInfo.progress = 0.375;
            emit cloud.transportController()->uploadProgress(param);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString dir = qEnvironmentVariable("ORV_SCREEN_DIR");
        if (dir.isEmpty())
            dir = QCoreApplication::applicationDirPath() + "/../../screens";
        QDir().mkpath(dir);
        QVERIFY(window.grab().save(QDir(dir).filePath("transfer-records.png")));
    }
};

QTEST_MAIN(TestTransferRecords)
#include "tst_transferrecords.moc"
