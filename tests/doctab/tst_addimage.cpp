// The Add Image command of the ribbon in a real document tab: the picture prepared by the real
// task on the worker, the progress dialog, cancel, the warning for a file that is no picture, and
// a picture placed by a click and saved.

#include "../view/ViewFixtures.h"
#include "../widgets/WidgetTestUtil.h"

#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"

#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "edit/EditImageItem.h"
#include "edit/EditImagePixmap.h"
#include "edit/EditImageProgress.h"
#include "edit/ImageTasks.h"
#include "engine/TaskManager.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QActionGroup>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace viewtest;
using Mode = QPair<ModeType, int>;

namespace {

QStringList preparedFiles()
{
    return QDir(AddImageTask::preparedFolder()).entryList({QStringLiteral("image-*.jpg")}, QDir::Files);
}

} // namespace

class TestAddImage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QObject* m_plugin = nullptr;
    std::unique_ptr<OpenTab> m_tab;
    QList<Mode> m_modes;
    // What the tab's dialogs showed: the progress dialog, then the titles of the others.
    int m_progressShown = 0;
    QStringList m_messages;
    int m_chooserCalls = 0;
    // A worker held in the middle of writing a prepared file (AddImageTask::setWritingHook).
    QSemaphore m_writing;
    QSemaphore m_written;
    bool m_holding = false;
    void letWorkerGo()
    {
        if (std::exchange(m_holding, false))
            m_written.release();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    DocPageRibbonTabBar* ribbon() const { return m_tab->tab->ribbonBar(); }
    EditModeManager* editMode() const
    {
        return qobject_cast<EditModeManager*>(m_tab->view()->modeObject(ModeType::Edit));
    }
    Mode mode() const
    {
        return {m_tab->controller()->modes().currentModeType(), m_tab->controller()->modes().currentOperateType()};
    }

    bool openTab(const QString& file)
    {
        m_tab = viewtest::openTab(file, QSize(900, 1000));
        if (!m_tab)
            return false;
        m_modes.clear();
        connect(m_tab->hub(), &SignalCenter::modeChanged, this, [this](ModeType mode, int operateType) {
            m_modes.append({mode, operateType});
        });
        return true;
    }

    // Answers the progress dialog with `progress` (below 0: left to the task), message boxes with
    // OK, and any other dialog (the permission prompt) with Cancel. `beforeAnswer` runs first.
    void answerDialogs(int progress, std::function<void()> beforeAnswer = {})
    {
        DialogMgr::setAnswerer([this, progress, beforeAnswer](AbsDialogWidget* content) {
            if (qobject_cast<EditImageProgress*>(content)) {
                ++m_progressShown;
                if (beforeAnswer)
                    beforeAnswer();
                return progress;
            }
            m_messages << content->windowTitle();
            return int(qobject_cast<TextDialogWidget*>(content) ? DialogMgr::BtnOk : DialogMgr::BtnCancel);
        });
    }

    void choose(const QString& file)
    {
        DocPageRibbonTabBar::setAddImageChooser(
            [this, file](QWidget* parent, const QString& caption, const QString& filter) {
                ++m_chooserCalls;
                [&] {
                    QCOMPARE(parent, ribbon());
                    QCOMPARE(caption, QStringLiteral("Add Image"));
                    QCOMPARE(filter,
                             QStringLiteral("All Support Formats (*.png *.jpg);;PNG Files (*.png);;JPG Files (*.jpg)"));
                }();
                return file;
            });
    }

    int eventCount() const { return m_plugin->property("eventCount").toInt(); }
    QStringList lastEvent() const
    {
        return {m_plugin->property("category").toString(), m_plugin->property("action").toString(),
                m_plugin->property("labels").toStringList().value(0)};
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("page.pdf"), TestPdf::simple(1)));
        QCOMPARE(fixtures::writeEncrypted(path("page.pdf"), path("noedit.pdf"), -3900, "owner", ""), 1);

        // Wider than the 5000 pixels a prepared picture may have, and noisy, so that writing
        // its JPEG takes a while.
        QImage wide(6000, 3000, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < wide.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(wide.scanLine(y));
            for (int x = 0; x < wide.width(); ++x)
                line[x] = 0xff000000u | (random->generate() & 0xffffffu);
        }
        QVERIFY(wide.save(path("wide.jpg"), "JPG", 95));
        QImage photo(240, 160, QImage::Format_ARGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixelColor(
                    x, y, QColor::fromHsv((x * 300 / photo.width()) % 360, 160 + y * 90 / photo.height(), 230));
        QVERIFY(photo.save(path("photo.png")));
        QVERIFY(writeBytes(path("empty.png"), QByteArray()));

        QDir(path("plugins")).mkpath(QStringLiteral("."));
        QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), path("plugins/EGaPlugin.so")));
        PluginHelp::instance()->loadPlugins(path("plugins"));
        GaDealer::instance()->init();
        m_plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
        QVERIFY(m_plugin);
    }

    void init()
    {
        m_progressShown = 0;
        m_chooserCalls = 0;
        m_messages.clear();
        for (const QString& name : preparedFiles())
            QFile::remove(QDir(AddImageTask::preparedFolder()).filePath(name));
    }

    void cleanup()
    {
        letWorkerGo();
        m_tab.reset();
        AddImageTask::setWritingHook({});
        // The worker has ended with the tab: what it left in the semaphores goes.
        m_writing.tryAcquire(m_writing.available());
        m_written.tryAcquire(m_written.available());
        DialogMgr::setAnswerer({});
        DocPageRibbonTabBar::setAddImageChooser({});
    }

    // Each run prepares a JPEG of its own, at most 5000 pixels a side; the edit mode waits with
    // the prepared file, not the chosen one, and drops the first when the second comes.
    void twoRunsPrepareTwoFiles()
    {
        QVERIFY(openTab(path("page.pdf")));
        choose(path("wide.jpg"));
        answerDialogs(-1);
        QStringList pending;
        for (int run = 0; run < 2; ++run) {
            ribbon()->addImageAction()->trigger();
            QCOMPARE(m_modes.last(), Mode(ModeType::Edit, 3));
            pending << editMode()->pendingImagePath();
            QImageReader reader(pending.last());
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QCOMPARE(reader.size(), QSize(5000, 2500));
        }
        QCOMPARE(m_progressShown, 2);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(pending[0] != pending[1]);
        QVERIFY(!pending.contains(path("wide.jpg")));
        QVERIFY(!QFile::exists(pending[0]));
        QVERIFY(QFile::exists(pending[1]));
        QCOMPARE(ribbon()->cursorToolGroup()->checkedAction(), ribbon()->editAction());

        // Leaving edit mode drops the picture waiting to be placed; the document going drops it too.
        m_tab->controller()->modes().resetMode();
        QVERIFY(!QFile::exists(pending[1]));
        ribbon()->addImageAction()->trigger();
        const QString last = editMode()->pendingImagePath();
        QVERIFY(QFile::exists(last));
        m_tab.reset();
        QVERIFY(!QFile::exists(last));
        QCOMPARE(QFileInfo::exists(path("wide.jpg")), true);
    }

    void emptyPngEndsWithOpenFailed()
    {
        QVERIFY(openTab(path("page.pdf")));
        choose(path("empty.png"));
        answerDialogs(-1);
        ribbon()->addImageAction()->trigger();
        QCOMPARE(m_progressShown, 1);
        QCOMPARE(m_messages, QStringList{"Open Failed!"});
        QCOMPARE(mode(), Mode(ModeType::Edit, 3));
        QVERIFY(editMode()->pendingImagePath().isEmpty());
        QVERIFY(preparedFiles().isEmpty());
    }

    // Cancel, or the title-bar close before the picture is ready: plain edit mode, and the file
    // the worker is writing at that moment does not stay behind.
    void cancelDropsThePicture_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("whileWriting");
        QTest::newRow("cancel at once") << int(DialogMgr::BtnCancel) << false;
        QTest::newRow("cancel while the file is written") << int(DialogMgr::BtnCancel) << true;
        QTest::newRow("closed while the file is written") << int(DialogMgr::BtnClose) << true;
    }

    void cancelDropsThePicture()
    {
        QFETCH(int, answer);
        QFETCH(bool, whileWriting);
        QVERIFY(openTab(path("page.pdf")));
        choose(path("wide.jpg"));
        // The worker is held once its file is open, until the answer has ended the command: the
        // answer comes first (while the file is written, in those rows), however slow the machine.
        m_holding = true;
        AddImageTask::setWritingHook([this] {
            m_writing.release();
            m_written.acquire();
        });
        bool held = false;
        answerDialogs(answer, [&] { held = whileWriting && m_writing.tryAcquire(1, 20000); });
        ribbon()->addImageAction()->trigger();
        QCOMPARE(held, whileWriting);
        QCOMPARE(m_modes.last(), Mode(ModeType::Edit, 0));
        QVERIFY(editMode()->pendingImagePath().isEmpty());
        QVERIFY(m_messages.isEmpty());
        // Let go, the worker writes its file and delivers it late: the delivery removes it.
        letWorkerGo();
        QVERIFY(TaskManager::instance()->waitUntilIdle(20000));
        QVERIFY(preparedFiles().isEmpty());
        // The late delivery closes no later dialog and places nothing.
        QVERIFY(fixtures::queueIdle(m_tab->tab->controller()));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_modes.last(), Mode(ModeType::Edit, 0));
        QVERIFY(editMode()->pendingImagePath().isEmpty());
    }

    // The command stops before the file dialog when editing is refused, and without a picture
    // when none is chosen; the usage event counts the file dialog, not the picture.
    void endsBeforeAPicture_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("chooserCalls");
        QTest::addColumn<Mode>("last");
        QTest::addColumn<int>("events");
        QTest::newRow("permission refused") << "noedit.pdf" << 0 << Mode(ModeType::Read, 0) << 0;
        QTest::newRow("no file chosen") << "page.pdf" << 1 << Mode(ModeType::Edit, 0) << 1;
    }

    void endsBeforeAPicture()
    {
        QFETCH(QString, document);
        QFETCH(int, chooserCalls);
        QFETCH(Mode, last);
        QFETCH(int, events);
        QVERIFY(openTab(path(document)));
        choose(QString());
        answerDialogs(int(DialogMgr::BtnCancel));
        // The open's own result event comes a little after the document shows.
        QTRY_COMPARE(lastEvent().value(0), QStringLiteral("OpenFile"));
        const int before = eventCount();
        ribbon()->addImageAction()->trigger();
        QCOMPARE(m_chooserCalls, chooserCalls);
        QCOMPARE(m_modes.last(), last);
        QCOMPARE(m_progressShown, 0);
        QCOMPARE(eventCount() - before, events);
        if (events)
            QCOMPARE(lastEvent(), (QStringList{"Edit", "AddImage", "Click"}));
        QVERIFY(ribbon()->cursorToolGroup()->checkedAction() != ribbon()->addImageAction());
    }

    // The whole road: Add Image, a click on the page, a save; the saved file holds the picture.
    void placedPictureIsSaved()
    {
        QVERIFY(openTab(path("page.pdf")));
        choose(path("photo.png"));
        answerDialogs(-1);
        ribbon()->addImageAction()->trigger();
        const QString prepared = editMode()->pendingImagePath();
        QVERIFY(QFile::exists(prepared));

        PageItem* page = m_tab->view()->pageItemAt(0);
        QVERIFY(page);
        const int before = page->editImageItems().size();
        QWidget* viewport = m_tab->view()->viewport();
        const QPoint at = m_tab->view()->mapFromScene(page->mapToScene(page->boundingRect().center()));
        QTest::mouseMove(viewport, at - QPoint(10, 10));
        QTest::mouseMove(viewport, at);
        QTRY_VERIFY(page->imagePreview() && page->imagePreview()->isVisible());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTRY_COMPARE(page->editImageItems().size(), before + 1);
        // Placed: the announcement (2, 2), then plain edit mode with Edit checked.
        QTRY_COMPARE(m_modes.last(), Mode(ModeType::Edit, 0));
        QVERIFY(m_modes.contains(Mode(ModeType::Edit, 2)));
        QCOMPARE(ribbon()->cursorToolGroup()->checkedAction(), ribbon()->editAction());
        QTRY_VERIFY(!QFile::exists(prepared));
        QVERIFY(QFile::exists(path("photo.png")));

        const QString saved = path("placed.pdf");
        QSignalSpy finished(&m_tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QVERIFY(m_tab->controller()->saveRoute().saveAs(QString(), saved, SaveAsFollowUp::None) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 15000);
        QCOMPARE(finished.first().first().value<DocSaveRspParam>().result, 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
        QProcess images;
        images.start(QStringLiteral("/usr/bin/pdfimages"), {QStringLiteral("-list"), saved});
        QVERIFY(images.waitForFinished(20000));
        QCOMPARE(images.exitCode(), 0);
        // Two heading lines, then one line per picture: page 1, the picture's size in pixels.
        const QStringList rows = QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        const QStringList columns = rows.at(2).simplified().split(' ');
        QCOMPARE(columns.value(0), QStringLiteral("1"));
        QCOMPARE(columns.value(2), QStringLiteral("image"));
        QCOMPARE(columns.value(3), QStringLiteral("240"));
        QCOMPARE(columns.value(4), QStringLiteral("160"));
    }

    // Pictures for a look by eye: the progress dialog over the tab, then the placed picture
    // selected. The document is $ORV_SHOT_PDF when set; under a real display the whole screen is
    // taken.
    void screenshots()
    {
        ORV_PICTURES_ONLY();
        WidgetTestUtil::applyStyleSheet();
        m_tab = viewtest::openTab(qEnvironmentVariable("ORV_SHOT_PDF", path("page.pdf")), QSize(1400, 950));
        QVERIFY(m_tab);
        // Add Image lives on the Edit page.
        ribbon()->setCurrentPageIndex(ovd::EditPage);
        QTest::qWait(800); // the first page drawn
        const auto shoot = [this](QWidget* widget, const char* name) {
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                QDir().mkpath(qEnvironmentVariable("ORV_SCREEN_DIR", QStringLiteral(".")));
                return QGuiApplication::primaryScreen()->grabWindow(0).save(
                    QDir(qEnvironmentVariable("ORV_SCREEN_DIR", QStringLiteral(".")))
                        .filePath(name + QStringLiteral(".png")));
            }
            return WidgetTestUtil::saveScreen(widget, name);
        };
        // The large picture keeps the dialog up long enough to be seen.
        choose(path("wide.jpg"));
        bool progressShot = false;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (!qobject_cast<EditImageProgress*>(content))
                return int(DialogMgr::BtnCancel);
            // At once: a fast machine prepares even this picture within half a second.
            QTimer::singleShot(0, [&] {
                if (BaseDialog* frame = DialogMgr::frameOf(QStringLiteral("AddImageDialog")))
                    progressShot = shoot(frame, "addimage_progress");
            });
            return -1;
        });
        ribbon()->addImageAction()->trigger();
        QVERIFY(progressShot);

        choose(path("photo.png"));
        ribbon()->addImageAction()->trigger();
        PageItem* page = m_tab->view()->pageItemAt(m_tab->view()->currentPage());
        QVERIFY(page);
        QWidget* viewport = m_tab->view()->viewport();
        const QPoint at = m_tab->view()->mapFromScene(page->mapToScene(page->boundingRect().center()));
        QTest::mouseMove(viewport, at - QPoint(10, 10));
        QTest::mouseMove(viewport, at);
        QTRY_VERIFY(page->imagePreview() && page->imagePreview()->isVisible());
        const int before = page->editImageItems().size();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTRY_COMPARE(page->editImageItems().size(), before + 1);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::qWait(500);
        QVERIFY(shoot(m_tab->tab.get(), "addimage_placed"));
    }
};

QTEST_MAIN(TestAddImage)
#include "tst_addimage.moc"
