// The ribbon's OCR command and its two status indicators, and saving to the cloud from the ribbon:
// the cloud states with the turning icon, the download ring, the OCR road's branches with the
// real dialogs offscreen, and the uploads against the local cloud drive.
#include "RibbonFixture.h"
#include "../cloud/CloudFixture.h"
#include "../widgets/WidgetTestUtil.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "app/GaDealer.h"
#include "app/PluginHelp.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/OcrWidget.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "doctab/DocTabPage.h"
#include "keelrun/Keelrun.h"
#include "keelrun/SignInWindow.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <lintaro/Lintaro.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// Creates the parent folders first, because QFile doesn't. True means the file was opened and
// every byte was accepted; a failed mkpath isn't checked by itself but shows up as a failed open.
// The file is closed when the local QFile goes.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// An unreadable file and an empty one both give an empty array, so a caller can't tell them apart.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Depends on the test mode set at the start of initTestCase; called earlier, it would give the
// real application data folder.
QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The fixed format matters for the comparisons: QImage's equality takes the format into account,
// so two equal pictures in different formats would differ.
QImage iconImage(const QAction* action, int side)
{
    return action->icon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The "Upload to" picker stands in for the main window's: it keeps the files it was given.
class TestPicker final : public BaseModalDialog {
    Q_OBJECT
public:
    // Filled by the setFileList hook from initTestCase and read back through m_picker in
    // cloudCommands.
    QStringList files;
signals:
    void selectDirFinish(QStringList fileList, QString cloudDir);
};

} // namespace

// Qt Test runs the private slots in declaration order, with init() before each data row. The
// download process, the cloud manager, the OCR widget and the plugin are shared by all rows, so a
// test that binds a file, opens the download window or signs out has to undo that itself; init()
// resets only the recorded calls, the dialogs, the answers, the cloud fixture and the OCR setup.
class TestRibbonOcrCloud final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Stays empty: setOcrReady(false) points the OCR engine here, so it finds no language data.
    QTemporaryDir m_noTessdata;
    // Looked up by name in the plugin registry and never deleted here. Its "events" property is
    // the log of reported usage that the tests read and clear.
    QObject* m_plugin = nullptr;
    // Built only in initTestCase, once test mode is on and the engine has started, and dropped in
    // cleanupTestCase after the dialog hooks are gone.
    std::unique_ptr<CloudFixture> m_cloud;
    // The latest picker the factory made. A QPointer turns null when the dialog is deleted, so a
    // late look can't reach a dead object.
    QPointer<TestPicker> m_picker;
    // What the dialogs showed, in order: the content's class, or the text of a message.
    QStringList m_shown;
    // The answer to give a dialog, by the name or message text it is recorded under; for a
    // BaseModalDialog the key is "MessageDialog", whatever its class. A dialog without an entry is
    // dismissed.
    QHash<QString, int> m_answers;

    // The tool the tab starts with is left alone: these commands don't depend on it.
    struct Ribbon : ribbontest::Ribbon {
        explicit Ribbon(const QString& file) : ribbontest::Ribbon(file, {}, 1200, false) {}
    };

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Reads the property afresh on each call, so QTRY checks see events reported while they wait.
    QStringList events() const { return m_plugin->property("events").toStringList(); }

    // The user hides the download window, as its "Hide" button does while a download runs.
    static void hideDownloadWindow()
    {
        // The window is opened through the ordinary dialog path, so the answerer in initTestCase
        // adds it to m_shown. A test that compares m_shown afterwards has to clear it first.
        const QSharedPointer<OcrDownloadProcess> download = OcrDownloadProcess::instance();
        download->showProgress();
        download->handleButton(0);
        // A failure here leaves only this helper; the calling test runs on, already marked as
        // failed.
        QVERIFY(download->isHidden());
    }

    // The worker program is the same in both states, and only the tessdata folder decides whether
    // OCR counts as installed. The temporary UTF-8 buffer lives until the call returns, not
    // longer.
    static void setOcrReady(bool ready, const QString& noData)
    {
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        LintaroSetSystemTessdata(ready ? "" : noData.toUtf8().constData());
    }

private slots:
    void initTestCase()
    {
        // Has to come before anything asks for a standard path, so that application data goes to
        // the test location and not to the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf::simple(3)));
        // An encrypted copy of plain.pdf with restricted permissions. The "permission refused" row
        // opens it and expects the permission check in place of the OCR window.
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("noedit.pdf"), -3900, "owner", ""), 1);
        // Creates the plugins folder itself; QFile::copy on the next line fails if the target
        // folder is absent.
        QDir(path("plugins")).mkpath(QStringLiteral("."));
        QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), path("plugins/EGaPlugin.so")));
        // Loading comes before the lookup by name below, and the folder holds just the one plugin
        // copied above.
        PluginHelp::instance()->loadPlugins(path("plugins"));
        GaDealer::instance()->init();
        m_plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
        QVERIFY(m_plugin);

        m_cloud = std::make_unique<CloudFixture>();
        // Nothing may reach a host outside the local service.
        m_cloud->environment->setDeployValue(QStringLiteral("Ocr/PackHost"),
                                             m_cloud->service->baseUrl(LocalService::Host::Update));
        // Each call makes a new picker and remembers it in m_picker. The setFileList hook holds
        // the plain pointer, so it may be used only while that dialog lives. Nothing is listed in
        // the picker, hence the empty loadFolder hook.
        CloudManager::setUploadDirPickerFactory([this] {
            auto* picker = new TestPicker;
            m_picker = picker;
            CloudManager::UploadDirPicker hooks;
            hooks.dialog = picker;
            hooks.setFileList = [picker](const QStringList& files) { picker->files = files; };
            hooks.loadFolder = [](const CloudFilePropInfo&) {};
            return hooks;
        });
        // Takes the place of the user for modal dialogs: the dialog is recorded and the returned
        // value is its result. The picker is always closed without a choice, so no test gets as
        // far as an upload through it.
        BaseModalDialog::setAnswerer([this](BaseModalDialog* dialog) {
            if (qobject_cast<TestPicker*>(dialog)) {
                m_shown << QStringLiteral("picker");
                return int(BaseModalDialog::Closed);
            }
            m_shown << QString::fromLatin1(dialog->metaObject()->className());
            return m_answers.value(QStringLiteral("MessageDialog"), int(BaseModalDialog::Closed));
        });
        // The same for dialogs shown through DialogMgr. A text prompt is recorded by its message,
        // which is also the key for its answer: with 0 stored under the "file is not saved" text,
        // that prompt gets button 0, while an OcrWidget without an entry gets BtnCancel.
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            QString name = QString::fromLatin1(content->metaObject()->className());
            if (auto* text = qobject_cast<TextDialogWidget*>(content))
                name = text->textLabel()->text();
            m_shown << name;
            // The download's window stays up (the test closes it); everything else is dismissed.
            if (name == QLatin1String("OcrDownloadProcess"))
                return -1;
            return m_answers.value(name, int(DialogMgr::BtnCancel));
        });
    }

    void cleanupTestCase()
    {
        // The answerers and the picker factory capture this object, so they are taken out before
        // it is destroyed, and before the cloud fixture goes.
        DialogMgr::setAnswerer({});
        BaseModalDialog::setAnswerer({});
        CloudManager::setUploadDirPickerFactory({});
        m_cloud.reset();
        // A widget must go while the application stands.
        OcrWidget::release();
    }

    // Runs before every data row, not just once per test function, so a row starts without the
    // calls, dialogs and answers of the one before.
    void init()
    {
        m_cloud->startTest();
        // failedSyncOfBoundDocumentUploadsAtOnce counts exactly one call, which holds only if the
        // list starts empty.
        CloudManager::instance()->clearCalls();
        m_shown.clear();
        m_answers.clear();
        // Brings OCR back after the "no OCR" row, which turns it off.
        setOcrReady(true, m_noTessdata.path());
    }

    // ---- cloud indicator ----------------------------------------------------------------

    void cloudStateShowsIconAndText_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        QTest::newRow("sync-to-cloud") << "sync-to-cloud"
                                       << "Sync to the cloud" << true;
        QTest::newRow("syncing") << "syncing"
                                 << "Synchronizing" << true;
        QTest::newRow("wait-sync") << "wait-sync"
                                   << "Modified but not synchronized" << true;
        QTest::newRow("sync-complete") << "sync-complete"
                                       << "Sync completed" << true;
        // A failed sync has an icon but no text, so the "Sync completed" set just before must be
        // cleared.
        QTest::newRow("sync-fail") << "sync-fail"
                                   << "" << true;
        // An unknown state loses both text and icon, yet the action's "state" property still takes
        // the unknown name.
        QTest::newRow("unknown") << "no-such-state"
                                 << "" << false;
    }
    void cloudStateShowsIconAndText()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(bool, icon);
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        QAction* cloud = ribbon.bar->cloudAction();
        ribbon.bar->setCloudSyncState(QStringLiteral("sync-complete")); // a text and an icon to replace
        ribbon.bar->setCloudSyncState(state);
        QCOMPARE(cloud->property("state").toString(), state);
        QCOMPARE(cloud->text(), text);
        QCOMPARE(!cloud->icon().isNull(), icon);
        // The drawn icon must match the resource named after the state. That holds for "syncing"
        // too: nothing here lets the event loop run after the state is set, so the animation is
        // still at frame 0, which is not turned.
        if (icon)
            QCOMPARE(iconImage(cloud, 20), QIcon(QStringLiteral(":/img/Cloud/%1.svg").arg(state))
                                               .pixmap(20, 20)
                                               .toImage()
                                               .convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(ribbon.bar->isSyncAnimating(), state == QLatin1String("syncing"));
    }

    // The turn goes on through a second "syncing"; another state stops it and shows its own icon.
    void syncingTwiceKeepsTheFrame()
    {
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCloudSyncState(QStringLiteral("syncing"));
        // Read before the event loop runs, so no timer tick has come yet and the picture taken
        // next is the unturned one.
        QCOMPARE(bar->syncAnimationFrame(), 0);
        const QImage still = iconImage(bar->cloudAction(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(bar->syncAnimationFrame() >= 3, 2000);
        // Frame 3 drew 2 x 15 degrees: the picture has turned.
        QVERIFY(iconImage(bar->cloudAction(), 20) != still);
        const int frame = bar->syncAnimationFrame();
        bar->setCloudSyncState(QStringLiteral("syncing"));
        // A restart would put the counter back to 0, below the 3 or more reached above. Equality
        // is allowed because no event loop runs between the two reads.
        QVERIFY(bar->syncAnimationFrame() >= frame);
        // A whole turn wraps the counter instead of growing it. Watched closely: the frames just
        // after the wrap pass quickly, and a loaded machine's coarse look could miss them.
        int last = bar->syncAnimationFrame();
        bool wrapped = false;
        QDeadlineTimer turn(3000);
        // The wrap is seen as a drop between two looks, for example from 24 to 1. qWait keeps the
        // event loop going so the animation can advance, and the deadline ends the loop if the
        // counter never drops.
        while (!wrapped && !turn.hasExpired()) {
            QTest::qWait(5);
            const int now = bar->syncAnimationFrame();
            // At 15 degrees a step, 24 steps make the full 360. As frame 3 stands at two steps,
            // frame 25 stands at 24, and the counter must not pass it.
            QVERIFY(now <= 25);
            wrapped = now < last;
            last = now;
        }
        QVERIFY(wrapped);

        bar->setCloudSyncState(QStringLiteral("sync-complete"));
        QVERIFY(!bar->isSyncAnimating());
        QCOMPARE(bar->cloudAction()->text(), QStringLiteral("Sync completed"));
        const QImage complete = iconImage(bar->cloudAction(), 20);
        // Gives a timer that was not stopped the time to tick; one more frame would overwrite the
        // finished icon and fail the comparison below.
        QTest::qWait(120);
        QCOMPARE(iconImage(bar->cloudAction(), 20), complete);
    }

    // ---- OCR download indicator ---------------------------------------------------------

    void ringShowsThreeDegreesPerPercent_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("greenDegrees");
        // The arc grows by 3 degrees per percent, so 50 gives 150 and 99 gives 297. At 100 the
        // ring is closed to 360 instead of stopping at 300, which is why that row breaks the
        // pattern.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("50") << 50 << 150;
        QTest::newRow("99") << 99 << 297;
        QTest::newRow("100") << 100 << 360;
    }
    void ringShowsThreeDegreesPerPercent()
    {
        QFETCH(int, percent);
        QFETCH(int, greenDegrees);
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        QAction* action = ribbon.bar->ocrDownloadAction();
        // Has to come before the progress signal, since progress that arrives while the action is
        // hidden draws nothing.
        ribbon.bar->setOcrDownloadState(QStringLiteral("OcrDowning"));
        // Sent straight from the shared download object, so no real download runs. The checks
        // follow without a wait: the bar must redraw during the emit.
        emit OcrDownloadProcess::instance()->ocrDownLoadProgress(percent);
        QCOMPARE(ribbon.bar->ocrDownloadPercent(), percent);
        const QImage ring = iconImage(action, 40);
        QCOMPARE(ring.size(), QSize(40, 40));
        // Walk the ring clockwise from 12 o'clock, keeping 6 degrees clear of the arc's ends.
        for (int degrees = 3; degrees < 360; degrees += 6) {
            // The samples stand at 3, 9, 15 and so on up to 357. For 50 percent the arc ends at
            // 150, so 147 and 153 are skipped, 141 must be green and 159 gray.
            if (std::abs(degrees - greenDegrees) < 6)
                continue;
            const double angle = degrees * M_PI / 180.0;
            // Turns a clockwise angle from the top into a pixel: sine moves right, and cosine is
            // subtracted because y grows downwards. The centre is 20 and 18.5 lies on the ring's
            // line; the 0.5 goes from a coordinate to a pixel index. At 93 degrees this gives x =
            // 37.97 and y = 20.47, so pixel (38, 20) on the right edge.
            const QPoint at(qRound(20 + 18.5 * std::sin(angle) - 0.5), qRound(20 - 18.5 * std::cos(angle) - 0.5));
            const QColor colour = ring.pixelColor(at);
            // Ranges instead of exact colours leave room for pixels blended at the edge of the
            // line.
            const bool green = colour.green() > 150 && colour.red() < 100 && colour.blue() < 100;
            const bool gray = std::abs(colour.red() - colour.blue()) < 24 && colour.green() < 200 && colour.red() > 90;
            QVERIFY2(degrees < greenDegrees ? green : gray,
                     qPrintable(QStringLiteral("%1 degrees: %2").arg(degrees).arg(colour.name())));
        }
    }

    void downloadSignalsSetTheAction_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("tip");
        QTest::newRow("window hidden") << "hiding"
                                       << "OcrDowning" << true << "Downloading";
        QTest::newRow("finished") << "complete"
                                  << "OcrDownComplete" << true << "download completes";
        // An error hides the action but still sets its tooltip, while a cancel hides it and leaves
        // the tooltip empty.
        QTest::newRow("error") << "error"
                               << "OcrDownError" << false << "download error";
        QTest::newRow("cancelled") << "cancel"
                                   << "OcrDownCancel" << false << "";
    }
    void downloadSignalsSetTheAction()
    {
        QFETCH(QString, signal);
        QFETCH(QString, state);
        QFETCH(bool, shown);
        QFETCH(QString, tip);
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        QAction* action = ribbon.bar->ocrDownloadAction();
        // A new bar starts hidden and disabled, even though the download object is shared with
        // bars of earlier rows that showed other states.
        QCOMPARE(action->property("state").toString(), QStringLiteral("Hide"));
        QVERIFY(!action->isVisible() && !action->isEnabled());
        // Progress while hidden draws nothing.
        emit OcrDownloadProcess::instance()->ocrDownLoadProgress(10);
        QVERIFY(action->icon().isNull());

        OcrDownloadProcess* download = OcrDownloadProcess::instance().data();
        // Starts from "OcrDowning", where the action is visible and has an icon, so the delay can
        // be observed and the checks below prove that the icon was really removed.
        if (signal == QLatin1String("cancel")) {
            ribbon.bar->setOcrDownloadState(QStringLiteral("OcrDowning"));
            QElapsedTimer clock;
            clock.start();
            emit download->ocrDownloadCancel();
            QTest::qWait(40);
            // The state changes 100 ms later; a loaded machine may have slept past that.
            if (clock.elapsed() < 100)
                QCOMPARE(action->property("state").toString(), QStringLiteral("OcrDowning"));
            // Polls with the event loop running, which the delayed change needs in order to
            // arrive.
            QTRY_COMPARE(action->property("state").toString(), state);
        } else {
            if (signal == QLatin1String("hiding"))
                emit download->ocrDownloadProcessHiding();
            else if (signal == QLatin1String("complete"))
                emit download->ocrFileDownloadCompletes();
            else
                emit download->ocrDownLoadError();
            // Unlike a cancel, these three signals must change the state before the emit returns,
            // so there is no wait.
            QCOMPARE(action->property("state").toString(), state);
        }
        QCOMPARE(action->isVisible(), shown);
        QCOMPARE(action->isEnabled(), shown);
        QCOMPARE(!action->icon().isNull(), shown);
        QCOMPARE(action->toolTip(), tip);
    }

    // A click on the action while the download runs behind a hidden window brings the window back
    // and hides the action, on the Home page.
    void downloadActionBringsBackTheWindow()
    {
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        // Starts on a page other than Home, so that the jump to Home after the click can be seen.
        ribbon.bar->setCurrentPageIndex(ovd::ConvertPage);
        hideDownloadWindow();
        // The bar learned of the hidden window through the download's own signal; the test never
        // sets this state itself.
        QCOMPARE(ribbon.bar->ocrDownloadAction()->property("state").toString(), QStringLiteral("OcrDowning"));
        // Drops the entry that opening the window in hideDownloadWindow left, so that the list
        // below shows only what the click opened.
        m_shown.clear();
        ribbon.bar->ocrDownloadAction()->trigger();
        QCOMPARE(m_shown, QStringList{"OcrDownloadProcess"});
        QCOMPARE(ribbon.bar->currentPageIndex(), int(ovd::HomePage));
        QCOMPARE(ribbon.bar->ocrDownloadAction()->property("state").toString(), QStringLiteral("Hide"));
        QVERIFY(!ribbon.bar->ocrDownloadAction()->isVisible());
        // The answerer leaves this window up, so it is closed by hand before the next test.
        DialogMgr::closeWidget(OcrDownloadProcess::instance());
    }

    // Both indicators on a whole tab, as the user sees them: the ring during a download and the
    // turning cloud. The picture goes to the screens folder.
    void indicatorsShowOnTheTabRow()
    {
        // The variable lets the picture be taken of another document; without it the generated
        // three-page file is used.
        QString file = qEnvironmentVariable("ORV_SHOT_PDF");
        if (file.isEmpty())
            file = path("plain.pdf");
        DocTabPage tab;
        tab.resize(1400, 900);
        tab.show();
        QSignalSpy shown(&tab, &DocTabPage::documentShown);
        emit tab.openFile(file);
        // wait() counts only a signal that arrives while it runs, so this relies on the document
        // being shown later from the event loop and not within the emit.
        QVERIFY(shown.wait(20000));
        DocPageRibbonTabBar* bar = tab.ribbonBar();
        hideDownloadWindow();
        emit OcrDownloadProcess::instance()->ocrDownLoadProgress(40);
        bar->setCloudSyncState(QStringLiteral("syncing"));
        // By frame 4 the cloud has made three steps of 15 degrees, so the turn is plain to see in
        // the picture.
        QTRY_VERIFY(bar->syncAnimationFrame() >= 4);
        // An action may have a button that isn't on screen, so only a visible one counts. The cast
        // null gives both returns the same type, which the lambda's deduced return type needs, and
        // makes the check fail when no button is found.
        const auto buttonOf = [bar](QAction* action) {
            for (QToolButton* button : bar->findChildren<QToolButton*>())
                if (button->defaultAction() == action && button->isVisible())
                    return button;
            return static_cast<QToolButton*>(nullptr);
        };
        QVERIFY(buttonOf(bar->ocrDownloadAction()));
        QVERIFY(buttonOf(bar->cloudAction()));
        QCOMPARE(bar->ocrDownloadAction()->toolTip(), QStringLiteral("Downloading"));
        QVERIFY(WidgetTestUtil::saveScreen(&tab, QStringLiteral("ribbon-ocr-ring-syncing")));
        bar->setOcrDownloadState(QStringLiteral("Hide"));
        bar->setCloudSyncState(QStringLiteral("sync-complete"));
    }

    // Every command page on a whole tab with a document, as the user sees it; the pictures go to
    // the screens folder.
    void commandPagesOnAWholeTab()
    {
        ORV_PICTURES_ONLY();
        QString file = qEnvironmentVariable("ORV_SHOT_PDF");
        if (file.isEmpty())
            file = path("plain.pdf");
        WidgetTestUtil::applyStyleSheet();
        DocTabPage tab;
        tab.resize(1400, 900);
        tab.show();
        QSignalSpy shown(&tab, &DocTabPage::documentShown);
        emit tab.openFile(file);
        QVERIFY(shown.wait(20000));
        DocPageRibbonTabBar* bar = tab.ribbonBar();
        const QList<QPair<int, QString>> pages{{ovd::EditPage, "edit"},     {ovd::CommentPage, "comment"},
                                               {ovd::ConvertPage, "convert"}, {ovd::PagePage, "page"},
                                               {ovd::ProtectPage, "protect"}};
        for (const auto& [index, name] : pages) {
            bar->setCurrentPageIndex(index);
            Qtitan::RibbonPage* page = bar->page(index);
            // The page becomes visible through the event loop, so its groups are looked at only
            // after this wait.
            QTRY_VERIFY(page->isVisible());
            // Each page holds at least its cursor group and one group of its own, all on screen.
            QVERIFY(page->findChildren<Qtitan::RibbonGroup*>().size() >= 2);
            // Time for layout and painting to settle, or the picture could show a page half built.
            QTest::qWait(300);
            QVERIFY(WidgetTestUtil::saveScreen(&tab, QStringLiteral("ribbon-page-") + name));
        }
        bar->setCurrentPageIndex(ovd::HomePage);
    }

    // ---- OCR command --------------------------------------------------------------------

    void ocrCommandBranches_data()
    {
        // In the branches below, "setup" names the one obstacle put in the way, "shown" lists the
        // dialogs expected in order, and "event" is a usage event that must be reported; an empty
        // event means there is none to look for.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("event");
        // The sign-in window doesn't pass through the answerers, so the list is empty here and the
        // reported event and the window itself are the proof.
        QTest::newRow("signed out") << "plain.pdf"
                                    << "signed out" << QStringList{} << "LoginPage|PageSource|FromOcr";
        QTest::newRow("download running, window hidden") << "plain.pdf"
                                                         << "downloading" << QStringList{"OcrDownloadProcess"} << "";
        QTest::newRow("modified")
            << "plain.pdf"
            << "modified"
            << QStringList{"The file is not saved. Do you want to save the document and then perform OCR?"} << "";
        QTest::newRow("permission refused") << "noedit.pdf"
                                            << "" << QStringList{"CheckPermissionWidget"} << "";
        QTest::newRow("not installed") << "plain.pdf"
                                       << "no OCR" << QStringList{"OcrDownloadWidget"} << "OCRDownload|DownloadTip|";
        QTest::newRow("installed") << "plain.pdf"
                                   << "" << QStringList{"OcrWidget"} << "OCRDownload|OCRWindows|";
        QTest::newRow("copy refused") << "plain.pdf"
                                      << "copy refused" << QStringList{"The document could not be prepared for OCR."}
                                      << "";
    }
    void ocrCommandBranches()
    {
        QFETCH(QString, file);
        QFETCH(QString, setup);
        QFETCH(QStringList, shown);
        QFETCH(QString, event);
        Ribbon ribbon(path(file));
        QVERIFY(ribbon.bar);
        // A saved edit: the save put it in the document's file, which OCR must read.
        if (file == QLatin1String("plain.pdf")) {
            // Marks the document as changed so that the save below has something to write.
            ribbon.controller->saveRoute().setModifiedWithoutUndo(true);
            QVERIFY(fixtures::save(ribbon.controller));
            // A working copy left behind would be read by OCR in place of the document's file, and
            // the row would no longer test what it means to.
            QVERIFY(!QFile::exists(tempCopyFilePath(path(file), WorkingCopyPrefix)));
        }
        const QString savedFile = path(file);
        const QString inputFolder = appData() + QStringLiteral("/ocrSaveTemp");
        // An earlier run may have left either a folder or a plain file at this path.
        // removeRecursively clears the first and the remove below the second.
        QDir(inputFolder).removeRecursively();
        QFile::remove(inputFolder);
        // A failed check returns from the test at once, so the cleanup sits in a guard that runs
        // on every way out. Signing in again matters after the "signed out" row, or the later rows
        // would stop at the sign-in window.
        auto restore = qScopeGuard([this, inputFolder, file] {
            QFile::remove(tempCopyFilePath(path(file), WorkingCopyPrefix));
            QFile::remove(inputFolder);
            CloudFixture::signIn(QStringLiteral("u1"));
        });
        if (setup == QLatin1String("signed out"))
            UserRightsCenter::instance()->clearSession();
        else if (setup == QLatin1String("downloading"))
            hideDownloadWindow();
        else if (setup == QLatin1String("modified"))
            ribbon.controller->saveRoute().setModifiedWithoutUndo(true);
        else if (setup == QLatin1String("no OCR"))
            setOcrReady(false, m_noTessdata.path());
        else if (setup == QLatin1String("copy refused")) {
            // A save that could not put its copy in place leaves it for OCR to read.
            QVERIFY(QFile::copy(path(file), tempCopyPath(path(file), WorkingCopyPrefix)));
            // A plain file at the folder's path keeps the folder from being created, so the copy
            // for OCR can't be written.
            QVERIFY(writeFile(inputFolder, "a file where the folder belongs"));
        }
        // The folder holds only the latest input: another document's copy goes.
        if (setup.isEmpty())
            QVERIFY(writeFile(inputFolder + QStringLiteral("/other.pdf"), "older input"));
        QSignalSpy saves(ribbon.controller->signalCenter().data(), &SignalCenter::saveFile);
        // Cleared only after the setup, because opening, saving and hiding the download window may
        // leave entries of their own. From here on, events and dialogs belong to the click.
        m_plugin->setProperty("events", QStringList());
        m_shown.clear();

        ribbon.bar->ocrAction()->trigger();

        // A permission prompt comes once the engine has tested the empty password.
        QTRY_COMPARE(m_shown, shown);
        // Works for rows without an event too: the log holds no empty entry, so contains("") is
        // false, which equals !event.isEmpty().
        QCOMPARE(events().contains(event), !event.isEmpty());
        // The event of the OCR window may appear in the "installed" row only. The file is tested
        // as well because the "permission refused" row also has an empty setup.
        QCOMPARE(events().contains(QStringLiteral("OCRDownload|OCRWindows|")), setup.isEmpty() && file == "plain.pdf");
        // No branch may ask for a save by itself. In the "modified" row the prompt is dismissed,
        // which must not save either.
        QVERIFY(saves.isEmpty());
        if (setup == QLatin1String("signed out")) {
            // Left open, the sign-in window would still be there for the following rows.
            Keelrun::SignInWindow* window = Keelrun::Keelrun::instance()->signInWindow();
            QVERIFY(window);
            window->close();
        } else if (setup == QLatin1String("downloading")) {
            DialogMgr::closeWidget(OcrDownloadProcess::instance());
            ribbon.bar->setOcrDownloadState(QStringLiteral("Hide"));
        } else if (setup.isEmpty() && file == QLatin1String("plain.pdf")) {
            const std::shared_ptr<OcrWidget> ocr = OcrWidget::instance();
            // The page count comes from the three pages generated in initTestCase, and the path
            // must be the document's own, not that of a copy.
            QCOMPARE(ocr->pageCount(), 3);
            QCOMPARE(ocr->filePath(), savedFile);
        }
    }

    // "Saving" in the prompt of a modified document asks for the save that leads on to OCR.
    void savingFirstAsksTheSaveForOcr()
    {
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        ribbon.controller->saveRoute().setModifiedWithoutUndo(true);
        QSignalSpy saves(ribbon.controller->signalCenter().data(), &SignalCenter::saveFile);
        // The key has to match the prompt's text exactly. With any other text the answerer falls
        // back to BtnCancel and no save is asked for.
        m_answers.insert(
            QStringLiteral("The file is not saved. Do you want to save the document and then perform OCR?"), 0);
        ribbon.bar->slotActionOrc(true);
        QTRY_COMPARE(saves.size(), 1);
        QCOMPARE(saves.first().at(0).value<SaveRspAction>(), SaveThenOcr);
        // Only the prompt was shown: the OCR window must not open before the save has been done.
        QCOMPARE(m_shown.size(), 1);
    }

    // Without a working copy the document's own file is the input.
    void withoutWorkingCopyTheFileItselfIsRead()
    {
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        // Removes a copy that an earlier test may have left for the same document.
        QFile::remove(tempCopyFilePath(path("plain.pdf"), WorkingCopyPrefix));
        ribbon.bar->startOcrCommand();
        // Compared without a wait, so the window must be opened before startOcrCommand returns.
        QCOMPARE(m_shown, QStringList{"OcrWidget"});
        QCOMPARE(OcrWidget::instance()->filePath(), path("plain.pdf"));
    }

    // ---- saving to the cloud ------------------------------------------------------------

    // An unmodified document bound to a cloud file whose last upload failed goes up again at
    // once, as the new content of that file.
    void failedSyncOfBoundDocumentUploadsAtOnce()
    {
        // Puts the same content on the local drive under the same name, so the document has a real
        // cloud file to replace.
        const QJsonObject record =
            m_cloud->drive->addFile(QString(), QStringLiteral("plain.pdf"), readFile(path("plain.pdf")));
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        CloudFilePropInfo bound = CloudManager::parseFileRecord(record);
        // The record comes from the service and can't know where the file lies on this machine.
        bound.localPath = path("plain.pdf");
        // The binding is registered twice, with the shared cloud manager and with the tab's own
        // records. The first outlives the tab and has to be removed at the end.
        CloudManager::instance()->addTabBinding(bound);
        ribbon.controller->fileRecords().bindTabFile(bound);
        QCOMPARE(ribbon.controller->fileRecords().cloudFileId(), bound.fileId);
        ribbon.bar->setCloudSyncState(QStringLiteral("sync-fail"));

        ribbon.bar->cloudAction()->trigger();
        // No wait here: the state and the animation must change during the click, before any
        // answer from the service.
        QCOMPARE(ribbon.bar->cloudAction()->property("state").toString(), QStringLiteral("syncing"));
        QVERIFY(ribbon.bar->isSyncAnimating());
        QVERIFY(m_shown.isEmpty());
        const QList<CloudManager::Call> calls = CloudManager::instance()->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().name, QStringLiteral("uploadFile"));
        // The third argument is what makes this a replacement: the upload carries the id of the
        // bound file along with its folder.
        QCOMPARE(calls.first().arguments, (QStringList{path("plain.pdf"), bound.fileDir, bound.fileId}));
        // The recorded call shows only what was asked for; this shows that the upload reached the
        // service.
        QTRY_VERIFY_WITH_TIMEOUT(!m_cloud->service->calls("POST", "/api/v1/cloud/file/upload-check").isEmpty(), 10000);
        // The upload's end is reported as usage; left running, it would land in the next test's.
        QTRY_VERIFY_WITH_TIMEOUT(events().join(QLatin1Char(';')).contains(QLatin1String("CloudFile|UploadFile|")), 15000);
        ribbon.bar->setCloudSyncState(QStringLiteral("sync-complete"));
        CloudManager::instance()->removeTabBinding(bound.fileId);
    }

    void cloudCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("shown");
        // Holds the action expected with the saveFile signal, as an int so that -1 can stand for
        // none.
        QTest::addColumn<int>("saveAction"); // -1: no save
        QTest::newRow("action, not in the cloud: picker")
            << "action"
            << "sync-to-cloud" << false << false << 0 << QStringList{"picker"} << -1;
        QTest::newRow("action, failed and unbound: picker")
            << "action"
            << "sync-fail" << false << false << 0 << QStringList{"picker"} << -1;
        QTest::newRow("menu, bound: picker, never a replacement")
            << "menu"
            << "sync-complete" << true << false << 0 << QStringList{"picker"} << -1;
        // The binding decides what "Save" leads to: an unbound document is saved and then
        // uploaded, whereas the bound one in the next row is only saved.
        QTest::newRow("modified, unbound, Save") << "action"
                                                 << "sync-to-cloud" << false << true << int(BaseModalDialog::Confirmed)
                                                 << QStringList{"MessageDialog"} << int(SaveThenCloudUpload);
        QTest::newRow("modified, bound, Save") << "action"
                                               << "sync-fail" << true << true << int(BaseModalDialog::Confirmed)
                                               << QStringList{"MessageDialog"} << int(SaveOnly);
        // Declining the save still goes on to the cloud, but through the picker, even though the
        // document is bound and its sync failed. The direct upload belongs to an unmodified
        // document.
        QTest::newRow("modified, bound, Not Save: picker")
            << "action"
            << "sync-fail" << true << true << int(BaseModalDialog::Cancelled) << QStringList{"MessageDialog", "picker"}
            << -1;
        // In these three states a click does nothing at all, even for a bound document: no dialog,
        // no save and no upload.
        for (const char* idle : {"syncing", "wait-sync", "sync-complete"})
            QTest::newRow(idle) << "action" << idle << true << false << 0 << QStringList{} << -1;
    }
    void cloudCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, state);
        QFETCH(bool, bound);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(QStringList, shown);
        QFETCH(int, saveAction);
        Ribbon ribbon(path("plain.pdf"));
        QVERIFY(ribbon.bar);
        CloudFilePropInfo binding;
        if (bound) {
            binding.fileId = QStringLiteral("f42");
            binding.fileDir = QStringLiteral("/docs/");
            binding.localPath = path("plain.pdf");
            CloudManager::instance()->addTabBinding(binding);
            ribbon.controller->fileRecords().bindTabFile(binding);
        }
        // Runs on every way out, since the cloud manager outlives this row and a leftover binding
        // would turn a later unbound row into a bound one.
        auto unbind = qScopeGuard([] { CloudManager::instance()->removeTabBinding(QStringLiteral("f42")); });
        ribbon.controller->saveRoute().setModifiedWithoutUndo(modified);
        ribbon.bar->setCloudSyncState(state);
        // Used only if a question comes up; the picker is closed whatever the answer says.
        m_answers.insert(QStringLiteral("MessageDialog"), answer);
        QSignalSpy saves(ribbon.controller->signalCenter().data(), &SignalCenter::saveFile);
        // Empties the log after the document is open, so that the exact comparisons below see only
        // the command's own events.
        m_plugin->setProperty("events", QStringList());

        if (command == QLatin1String("menu")) {
            // The entry is found by its visible text, so renaming it breaks this row. Only the
            // menu reports a usage event; the action on the tab row must report none.
            const QList<QAction*> entries = ribbon.bar->fileMenu()->actions();
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [](QAction* a) { return a->text() == QLatin1String("Save to Cloud"); });
            QVERIFY(entry != entries.end());
            (*entry)->trigger();
            QCOMPARE(events(), QStringList{"File|SaveToCloud|"});
        } else {
            ribbon.bar->cloudAction()->trigger();
            QVERIFY2(events().isEmpty(), qPrintable(events().join(QLatin1Char(';'))));
        }
        // The answers of the question arrive after it has closed.
        QTRY_COMPARE(m_shown, shown);
        // Waits for a save that is due. Where none is expected the count is already 0 and this
        // passes at once, after the dialogs above have been seen.
        QTRY_COMPARE(saves.size(), saveAction < 0 ? 0 : 1);
        if (saveAction >= 0)
            QCOMPARE(int(saves.first().at(0).value<SaveRspAction>()), saveAction);
        // The picker must have been given the document's own path and nothing else.
        if (shown.contains(QStringLiteral("picker")))
            QCOMPARE(m_picker->files, QStringList{path("plain.pdf")});
        // In none of these rows may the click start an upload directly: it leads to the picker, to
        // a save or to nothing.
        for (const CloudManager::Call& call : CloudManager::instance()->calls())
            QVERIFY2(call.name != QLatin1String("uploadFile"), qPrintable(call.arguments.join(',')));
        // The click alone leaves the indicator as it was, in contrast to the direct upload above,
        // which turns it to "syncing".
        QCOMPARE(ribbon.bar->cloudAction()->property("state").toString(), state);
    }
};

// The moc output is included after this because the Q_OBJECT classes are defined in this source
// file, and TestPicker, in its unnamed namespace, can be reached from nowhere else.
QTEST_MAIN(TestRibbonOcrCloud)
#include "tst_ribbonocrcloud.moc"
