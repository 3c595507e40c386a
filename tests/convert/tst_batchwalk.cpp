// The batch dialog as a new user meets it, through its real dialogs: three files (a plain one,
// a password-locked one and a scan), the OCR offer, the OCR component download from the local
// service, unlocking with a wrong and then the right password, and a run to Word to the end.
// With ORV_WALK_SHOTS naming a folder, every dialog and step is saved there as a picture (the
// whole screen under a real X server, the dialog alone offscreen).

#include "WalkShots.h"
#include "LocalService.h"
#include "OcrPackService.h"
#include "ScanPdf.h"
#include "TestPdf.h"
#include "UrlCatcher.h"
#include "app/BackgroundPool.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/ConvertPrompts.h"
#include "convert/OcrCallback.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"
#include "widgets/TextDialogWidget.h"

#include <lintaro/Lintaro.h>
#include <ravelith/Ravelith.h>

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

bool run(const QString& program, const QStringList& arguments, const QString& folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

QByteArray unzipEntry(const QString& archive, const QString& entry)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/7z"), {QStringLiteral("x"), QStringLiteral("-so"), archive, entry});
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// The conversions run on the program's own pool: Qt's global pool, where the raster engine
// splits large fills and waits for them on the GUI thread, stays free for painting. Samples both
// every 20 ms; a paint's helpers are busy only while the GUI thread paints.
struct PoolSampler {
    PoolSampler()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            backgroundSamples += backgroundPool()->activeThreadCount() > 0 ? 1 : 0;
            globalBusyInARow = QThreadPool::globalInstance()->activeThreadCount() > 0 ? globalBusyInARow + 1 : 0;
            globalHeld = globalHeld || globalBusyInARow >= 3;
        });
        timer.start(20);
    }
    void stop() { timer.stop(); }

    QTimer timer;
    int backgroundSamples = 0;
    int globalBusyInARow = 0;
    bool globalHeld = false;
};

} // namespace

class TstBatchWalk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    UrlCatcher m_urls;
    QTimer m_poll;
    WalkShots m_shots{"ORV_WALK_SHOTS", QStringLiteral("batch")};
    QStringList m_seen;          // contents of the dialogs that came up, in order
    QHash<QWidget*, int> m_ages; // polls each frame has been on screen
    int m_passwordTries = 0;

    void shot(const QString& name, QWidget* widget) { m_shots.take(name, widget); }

    static QPushButton* button(QWidget* frame, const QString& name)
    {
        return frame->findChild<QPushButton*>(name);
    }

    // Plays the user's part in whatever dialog is up, once it has been painted.
    void poll()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<BaseDialog*>(top);
            if (!frame || !frame->isVisible())
                continue;
            if (++m_ages[frame] < 4)
                continue;
            if (frame->findChild<OpenOcr*>() && !m_seen.contains("offer")) {
                m_seen << "offer";
                shot("ocr-offer", frame);
                button(frame, "Enable")->click();
            } else if (frame->findChild<OcrDownloadWidget*>() && !m_seen.contains("download prompt")) {
                m_seen << "download prompt";
                shot("download-prompt", frame);
                button(frame, "Download")->click();
            } else if (frame->findChild<TextDialogWidget*>() && !m_seen.contains("download done")) {
                m_seen << "download done";
                shot("download-done", frame);
                button(frame, "OK")->click();
            } else if (auto* prompt = frame->findChild<PasswordDialogWidget*>()) {
                // A wrong password first, as people do; the prompt stays with its error line.
                // The second answer only once the first has been checked and refused: the prompt
                // is disabled while a check runs, and a right password closes it.
                if (m_passwordTries == 0 || (m_passwordTries == 1 && prompt->isEnabled())) {
                    shot(m_passwordTries == 0 ? "unlock-prompt" : "unlock-wrong-password", frame);
                    prompt->passwordEdit()->setText(m_passwordTries == 0 ? QStringLiteral("guess")
                                                                         : QStringLiteral("walk"));
                    ++m_passwordTries;
                    m_ages[frame] = 0;
                    button(frame, "OK")->click();
                }
            }
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        // The program's own look, so that the pictures show what a user sees.
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        QDesktopServices::setUrlHandler("file", &m_urls, "open");
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        QVERIFY(serveOcrPack(*m_service, *m_environment, m_dir.path()));
        QVERIFY(!OcrDownloadProcess::isInstalled());
        connect(&m_poll, &QTimer::timeout, this, &TstBatchWalk::poll);
        // A local download is over in a moment: its dialog is caught at its first progress.
        connect(OcrDownloadProcess::instance().data(), &OcrDownloadProcess::ocrDownLoadProgress, this, [this](int value) {
            BaseDialog* frame = DialogMgr::frameOf(OcrDownloadProcess::instance()->dialogId());
            if (value > 0 && frame && frame->isVisible() && !m_seen.contains("download progress")) {
                m_seen << "download progress";
                shot("download-progress", frame);
            }
        });
        m_poll.start(50);
    }

    void cleanupTestCase()
    {
        m_poll.stop();
        QDesktopServices::unsetUrlHandler("file");
        QDir(OcrDownloadProcess::componentFolder()).removeRecursively();
        OVD_UnInit();
    }

    void threeFilesToWord()
    {
        TestPdf plain;
        plain.addPage().addText(72, 720, 14, QStringLiteral("Quarterly plain report"));
        QVERIFY(plain.write(m_dir.filePath("report.pdf")));
        TestPdf secret;
        secret.addPage().addText(72, 720, 14, QStringLiteral("Minutes kept under lock"));
        QVERIFY(secret.write(m_dir.filePath("open-minutes.pdf")));
        QVERIFY(run(QStringLiteral("qpdf"), {"--encrypt", "walk", "walk-owner", "256", "--", m_dir.filePath("open-minutes.pdf"),
                                             m_dir.filePath("minutes.pdf")}));
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(2, 2));
        QVERIFY(scan.write(m_dir.filePath("scan.pdf")));
        const QString known = QStringLiteral("lanterns"); // a word of those lines

        const std::shared_ptr<ConvertInstance> entry = ConvertInstance::instance();
        const QSharedPointer<BatchConvert> batch = entry->batchDialog();
        QSignalSpy checked(batch.data(), &BatchConvert::rowsChecked);
        entry->showBatchConvert({m_dir.filePath("report.pdf"), m_dir.filePath("minutes.pdf"), m_dir.filePath("scan.pdf")},
                                0);
        BaseDialog* frame = DialogMgr::frameOf(batch->dialogId());
        QVERIFY(frame);
        shot("files-added", frame);

        // The scan brings the OCR offer; enabling it offers the component only when English, the
        // language asked for, is not on the machine already.
        const bool englishPresent = OcrDownloadProcess::isLanguagePresent(QStringLiteral("English"));
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 30000);
        if (englishPresent) {
            QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains("offer"), 30000);
            QTest::qWait(300);
            QCOMPARE(m_seen, QStringList{"offer"});
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(OcrDownloadProcess::isInstalled({QStringLiteral("English")}), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!OcrDownloadProcess::instance()->isBusy(), 10000);
            QTRY_VERIFY(m_seen.contains("download done"));
            QCOMPARE(m_seen, (QStringList{"offer", "download prompt", "download progress", "download done"}));
        }
        QCOMPARE(BatchConvert::storedSettings().ocr, 1);
        QTest::qWait(300);
        shot("rows-checked", frame);

        QList<ConvertItem*> rows = batch->items();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->state(), int(ConvertItem::Ready));
        QCOMPARE(rows[1]->state(), int(ConvertItem::NotConvertible));
        QVERIFY(rows[1]->isLocked());
        QCOMPARE(rows[2]->state(), int(ConvertItem::Ready));

        // Unlock: the prompt answers a wrong password with its error line and stays.
        auto* unlock = rows[1]->findChild<QPushButton*>(QStringLiteral("ConvStUnlock"));
        QVERIFY(unlock && unlock->isVisible());
        QTimer::singleShot(0, unlock, &QPushButton::click);
        QTRY_VERIFY_WITH_TIMEOUT(rows[1]->state() == ConvertItem::Ready, 30000);
        QCOMPARE(m_passwordTries, 2);
        QCOMPARE(rows[1]->password(), QStringLiteral("walk"));
        QCOMPARE(rows[1]->pageCount(), 1);
        QVERIFY(!unlock->isVisible());
        QTest::qWait(300);
        shot("unlocked", frame);

        QTemporaryDir out;
        batch->setCustomOutputDir(out.path());
        QSignalSpy finished(batch.data(), &BatchConvert::runFinished);
        bool midRunShot = false;
        QMetaObject::Connection midRun = connect(OcrCallback::instance(), &OcrCallback::ocrProgress, this, [&] {
            if (!midRunShot && batch->items().value(2) && batch->items()[2]->progress() > 0) {
                midRunShot = true;
                shot("converting-scan", frame);
            }
        }, Qt::QueuedConnection);
        PoolSampler pools;
        batch->bottomBar()->convertButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
        pools.stop();
        QVERIFY(pools.backgroundSamples > 0);
        QVERIFY2(!pools.globalHeld, "a conversion ran on Qt's global thread pool");
        disconnect(midRun);
        QTest::qWait(300);
        shot("finished", frame);
        rows = batch->items();
        for (ConvertItem* row : rows)
            QCOMPARE(row->state(), int(ConvertItem::Success));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files),
                 (QStringList{"minutes.docx", "report.docx", "scan.docx"}));
        QVERIFY(unzipEntry(out.filePath("report.docx"), "word/document.xml").contains("Quarterly"));
        QVERIFY(unzipEntry(out.filePath("minutes.docx"), "word/document.xml").contains("lock"));
        QVERIFY(unzipEntry(out.filePath("scan.docx"), "word/document.xml").contains(known.toUtf8()));
        QTRY_VERIFY(!m_urls.opened.isEmpty()); // the folder is shown at the end

        batch->dismiss();
        QVERIFY(!DialogMgr::frameOf(batch->dialogId()));
    }

    // A real manual to Word through the dialog's Convert button: the document holds its text,
    // and the window's painting never waited behind the run.
    void manualToWord()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        const QString path = m_dir.filePath(QStringLiteral("R-intro.pdf"));
        QVERIFY(QFile::copy(manual, path));
        const std::shared_ptr<ConvertInstance> entry = ConvertInstance::instance();
        const QSharedPointer<BatchConvert> batch = entry->batchDialog();
        QSignalSpy checked(batch.data(), &BatchConvert::rowsChecked);
        entry->showBatchConvert({path}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 30000);
        QList<ConvertItem*> rows = batch->items();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->pageCount(), 113);
        QTemporaryDir out;
        batch->setCustomOutputDir(out.path());
        QSignalSpy finished(batch.data(), &BatchConvert::runFinished);
        PoolSampler pools;
        batch->bottomBar()->convertButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
        pools.stop();
        QCOMPARE(batch->items()[0]->state(), int(ConvertItem::Success));
        QVERIFY(pools.backgroundSamples > 0);
        QVERIFY2(!pools.globalHeld, "a conversion ran on Qt's global thread pool");
        const QByteArray body = unzipEntry(out.filePath("R-intro.docx"), "word/document.xml");
        QVERIFY(body.contains("Introduction"));
        QVERIFY(body.contains("Venables"));
        batch->dismiss();
    }
};

QTEST_MAIN(TstBatchWalk)
#include "tst_batchwalk.moc"
