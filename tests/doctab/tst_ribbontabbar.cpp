/*
 * Drives the document tab's ribbon over small PDFs written to a temporary folder and checks what
 * it does to the rest of the program: the checked cursor tool, the mode manager's mode, the hub's
 * signals, the usage events and the dialogs. A test mostly builds a ribbon of its own, triggers an
 * action or emits a hub signal by hand, then compares the outcome. The PDFs, the history, the
 * preferences, the event plugin and the two dialog answerers are shared by the whole process, so
 * events are counted as differences and answerers are cleared after use. The set-up must run
 * first, and the first test needs the history still empty.
 */
#include "../widgets/WidgetTestUtil.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "RibbonFixture.h"
#include "TestPdf.h"
#include "engine/AnnotData.h"
#include "annot/AnnotModeManager.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "annot/AnnotColorMenu.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/StickerMenu.h"
#include "pages/PageSelectWidget.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/EncryptWidget.h"
#include "widgets/ListWidgetAction.h"
#include "widgets/MoreTabMenu.h"
#include "widgets/PreferencesDlg.h"
#include "widgets/ProPertiesWidget.h"
#include <QTimer>

#include <QActionGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QToolButton>
#include <QTabBar>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpontaneKeyEvent>
#include <QStandardPaths>
#include <QTemporaryDir>

using Event = QStringList; // category, action, label

// Qt Test runs the private slots in the order they are declared here, and a slot ending in _data
// supplies the rows of the slot it is named after. Moving a slot can therefore change what the
// shared history and preferences hold when it runs.
class TestRibbonTabBar : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Found by name in initTestCase and not owned here. It is read through QObject properties, so
    // no plugin header is needed. The helpers below use it unchecked, which holds because Qt Test
    // runs no test function after initTestCase has failed.
    QObject* m_plugin = nullptr;

    // Only joins the name to the folder; nothing is created or checked. The folder goes away with
    // the test object, so no test may rely on these files later.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A ribbon over an opened document, shown in its own window.
    using Ribbon = ribbontest::Ribbon;

    // A running total over the whole process, never reset here. Tests take it before an action and
    // compare the difference; an absolute value would depend on the tests run earlier.
    int eventCount() const { return m_plugin->property("eventCount").toInt(); }
    // Puts the plugin's three separate properties together as one comparable list.
    Event lastEvent() const
    {
        // Only the first label goes into the result, and value(0) gives an empty string when there
        // are no labels. An expected event ending in "" thus matches both no label and an empty
        // first one; tests that care about further labels read the property themselves.
        const QStringList labels = m_plugin->property("labels").toStringList();
        return {m_plugin->property("category").toString(), m_plugin->property("action").toString(),
                labels.value(0)};
    }
    // Names the checked tool by its visible text, so that a failed comparison prints readable
    // words.
    static QString checkedTool(DocPageRibbonTabBar* bar)
    {
        // The group is ExclusiveOptional, so it may have no checked action at all; that null
        // becomes "none". The mnemonic mark is taken out of a copy of the text, so "&Edit" would
        // compare as "Edit" and the action keeps its own text.
        QAction* checked = bar->cursorToolGroup()->checkedAction();
        return checked ? checked->text().remove(QLatin1Char('&')) : QStringLiteral("none");
    }

private slots:
    // Prepares what the tests share, in an order that matters: services before the engine,
    // plain.pdf before the encrypted copies made from it, and the plugin loaded before it is
    // looked up by name.
    void initTestCase()
    {
        installDocControllerServices();
        // Makes QStandardPaths answer with Qt's test locations, and does so before the
        // configuration object is first asked for below.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf::simple(2)));
        QVERIFY(fixtures::writeBytes(path("one.pdf"), TestPdf::simple(1)));
        // Both copies come from plain.pdf. This one has an empty user password, so tests open it
        // without giving one and meet its restrictions; locked.pdf needs the password "user" to
        // open at all.
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("noedit.pdf"), -3900, "owner", ""), 1);
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("locked.pdf"), -4, "owner", "user"), 1);
        // Records left by an earlier run would enable Open Recent from the start, and the first
        // test asserts that it begins disabled.
        HistoryConfig* history = PDFClientConfig::instance()->history;
        for (const PdfConfigPtr& record : history->historyList())
            history->removeHistory(record);

        // mkpath(".") creates the plugins folder itself. QFile::copy makes no folders, so without
        // this the copy would fail.
        QDir(path("plugins")).mkpath(QStringLiteral("."));
        QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), path("plugins/EGaPlugin.so")));
        PluginHelp::instance()->loadPlugins(path("plugins"));
        GaDealer::instance()->init();
        m_plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
        QVERIFY(m_plugin);
    }

    // Runs first, while the history is empty.
    void openRecentComesBackWithTheFirstRecord()
    {
        // This controller has no document, and the bar stands without a window, so nothing here
        // can put a record into the history before the first check.
        auto controller = QSharedPointer<DocBusinessController>::create();
        DocPageRibbonTabBar bar(controller);
        QVERIFY(!bar.openRecentAction()->isEnabled());
        QCOMPARE(bar.openRecentAction()->menu(), bar.recentList());

        // Opening a document records it in the history.
        auto opened = fixtures::openController(path("plain.pdf"));
        // The opened controller belongs to the test, not to the bar above. The bar can only learn
        // of the file through the shared history.
        QVERIFY(opened);
        // The record may arrive through the event loop, so the check is repeated until it holds or
        // times out.
        QTRY_VERIFY(bar.openRecentAction()->isEnabled());
        opened->closeDocument();

        // The signal is emitted by hand with no row behind it. The bar still asks for one file to
        // be opened, with an empty path, and still counts the use as one OpenRecent event.
        QSignalSpy openNew(&bar, &DocPageRibbonTabBar::openFileRequested);
        const int before = eventCount();
        emit bar.recentList()->ToTriggered(nullptr); // a row the list does not know
        QCOMPARE(openNew.count(), 1);
        QCOMPARE(openNew.at(0).at(0).toString(), QString());
        QCOMPARE(eventCount() - before, 1);
        QCOMPARE(lastEvent(), (Event{"File", "OpenRecent", ""}));
    }

    // The File button's Open Recent list by keyboard alone: Down to the entry, Right into the
    // list, an arrow to the row, Return opens that file.
    void openRecentByKeyboard()
    {
        // Uses one.pdf because the first test has already recorded plain.pdf; the newest record
        // can then be told from the older one.
        Ribbon ribbon(path("one.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QVERIFY(bar);
        QTRY_VERIFY(bar->openRecentAction()->isEnabled());
        // The list is enabled by the earlier tests' files already: wait until this open is recorded.
        const QString newest = path("one.pdf");
        // The newest record stands first in the list. The row picked later is row 0, so the walk
        // must not start until this file has taken that place.
        QTRY_COMPARE(PDFClientConfig::instance()->history->historyList().first()->docInfo->path(), newest);
        auto* fileButton = bar->findChild<QToolButton*>(QStringLiteral("FileButton"));
        QVERIFY(fileButton);
        QSignalSpy openNew(bar, &DocPageRibbonTabBar::openFileRequested);
        // A QVERIFY that fails inside the lambda returns from the lambda alone. This flag tells
        // the outer function whether the walk got to its end.
        bool walked = false;
        // The button's menu runs its own loop: the keys go in from inside it.
        QTimer::singleShot(0, bar, [&] {
            QMenu* file = bar->fileMenu();
            // Any failing check below leaves the lambda early. Without this guard the file menu
            // would stay open, its loop would go on, and the mouse click that opened it would not
            // return.
            const auto closeOnFailure = qScopeGuard([&] {
                if (!walked)
                    file->close();
            });
            QTRY_VERIFY(file->isVisible());
            // The keys go to the menu's window rather than to a widget, so Qt routes them as it
            // would real ones. Two steps down reach the Open Recent entry and Right opens its
            // list.
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
                QTest::keyClick(file->windowHandle(), key);
            MoreTabMenu* recent = bar->recentList();
            QTRY_VERIFY(recent->isVisible());
            QListWidget* rows = recent->listAction()->list();
            // Waits for the focus as well as for the list to show: an arrow key sent before the
            // rows have the focus would not move the selection.
            QTRY_VERIFY(rows->hasFocus());
            QTest::keyClick(recent->windowHandle(), Qt::Key_Down);
            // One Down lands on the first row, not the second, so no row counts as current when
            // the list opens.
            QVERIFY(rows->item(0)->isSelected());
            QTest::keyClick(recent->windowHandle(), Qt::Key_Return);
            walked = true;
        });
        // Returns once the menu has closed, so the timer above has to be set first. By the next
        // line the walk has either finished or failed.
        QTest::mouseClick(fileButton, Qt::LeftButton);
        QVERIFY(walked);
        QTRY_COMPARE(openNew.count(), 1);
        QCOMPARE(openNew.at(0).at(0).toString(), newest);
        QTRY_VERIFY(!bar->fileMenu()->isVisible());
    }

    void buildsSevenPagesAndSixCornerActions()
    {
        // Checks positions as well as contents. Other tests address pages, groups and corner
        // actions by index, so a reordering shows up here first.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QVERIFY(bar);
        QStringList titles;
        for (Qtitan::RibbonPage* page : bar->pages())
            titles << page->title();
        // The titles are compared with their mnemonic marks; the last two have none. The order
        // gives the page indexes used elsewhere: Home is 0, View is 4 and Protect is 6.
        QCOMPARE(titles, (QStringList{"&Home", "&Edit", "&Comment", "&Convert", "&View", "Page", "Protect"}));
        QCOMPARE(bar->page(ovd::PagePage)->objectName(), QStringLiteral("pagePage"));
        QCOMPARE(bar->objectName(), QStringLiteral("RibbonBar"));
        QCOMPARE(bar->currentPageIndex(), 0);
        QCOMPARE(bar->font().pixelSize(), 12);

        // Every page starts with the same Hand and Select actions.
        for (Qtitan::RibbonPage* page : bar->pages())
            QCOMPARE(page->group(0)->controlActions(), (QList<QAction*>{bar->handAction(), bar->selectAction()}));
        const QList<QAction*> editTools = bar->page(ovd::EditPage)->group(1)->controlActions();
        QVERIFY(editTools.contains(bar->editAction()) && editTools.contains(bar->addTextAction()));
        QVERIFY(editTools.contains(bar->cropAction()));
        QVERIFY(bar->page(ovd::PagePage)->group(4)->controlActions().contains(bar->cropAction()));

        // The optional policy is what lets a click on the checked tool uncheck it, which
        // clickingTheCheckedToolGivesTheCursorToolBack relies on.
        QCOMPARE(bar->cursorToolGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::ExclusiveOptional);
        QCOMPARE(bar->cursorToolGroup()->actions().size(), 11);

        const QList<QAction*> corner = bar->cornerActions();
        QCOMPARE(corner.size(), 6);
        QCOMPARE(corner.at(0), bar->minimizeAction());
        QCOMPARE(corner.at(1)->objectName(), QStringLiteral("cloudAction"));
        QVERIFY(corner.at(1)->property("state").toString().isEmpty()); // until the document has opened
        // Emitted by hand with a default answer. The cloud state is empty up to this point
        // although the fixture has a document open, and it is set as this signal arrives.
        emit ribbon.controller->openFileFinish(DocOpenRspParam());
        QCOMPARE(corner.at(1)->property("state").toString(), QStringLiteral("sync-to-cloud")); // not bound
        // For a document that is not bound to the cloud, a change leaves the state as it was.
        emit ribbon.controller->signalCenter()->docModify(true);
        QCOMPARE(corner.at(1)->property("state").toString(), QStringLiteral("sync-to-cloud"));
        QCOMPARE(corner.at(2)->property("state").toString(), QStringLiteral("Hide"));
        QVERIFY(!corner.at(2)->isVisible() && !corner.at(2)->isEnabled());
        QCOMPARE(corner.at(3)->text(), QStringLiteral("Search"));
        QCOMPARE(corner.at(4)->text(), QStringLiteral("Orvendel AI"));
        // The last corner entry is disabled and its button counts as decoration, so it takes a
        // place in the row without being a command.
        QVERIFY(!corner.at(5)->isEnabled());
        QVERIFY(bar->cornerButton(corner.at(5))->isDecoration());
    }

    // Search and AI have to bring the Home page forward before they announce themselves, so the
    // order of the two steps is tested and not just the final page.
    void cornerCommandsShowTheHomePageFirst()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QSignalSpy search(ribbon.controller->signalCenter().data(), &SignalCenter::searchBarShow);
        QSignalSpy ai(ribbon.controller->signalCenter().data(), &SignalCenter::aiFrameShow);
        bar->setCurrentPageIndex(ovd::ViewPage);
        // Starts at -1, which is no page index, so the comparison fails if the signal never comes.
        int pageWhenShown = -1;
        // Notes the page at the moment the signal is sent. Reading it after trigger() would also
        // pass if the page changed too late.
        connect(ribbon.controller->signalCenter().data(), &SignalCenter::searchBarShow, bar,
                [&] { pageWhenShown = bar->currentPageIndex(); });
        bar->searchAction()->trigger();
        QCOMPARE(search.count(), 1);
        QCOMPARE(pageWhenShown, 0);
        // Leaves Home again; otherwise the AI action would find Home already showing and the check
        // would prove nothing.
        bar->setCurrentPageIndex(ovd::ConvertPage);
        bar->aiAction()->trigger();
        QCOMPARE(ai.count(), 1);
        QCOMPARE(bar->currentPageIndex(), 0);

        // The full height is taken before minimizing, as the size hint shrinks once only the tab
        // row is left.
        const int full = bar->sizeHint().height();
        bar->minimizeAction()->trigger();
        QVERIFY(bar->isMinimized());
        QVERIFY(bar->sizeHint().height() < full);
        bar->minimizeAction()->trigger();
        QVERIFY(!bar->isMinimized());
    }

    void everyIconResolves_data()
    {
        // Each row is named by its own resource path, so a failure says which picture is absent.
        QTest::addColumn<QString>("path");
        // Paths the ribbon names that are not shown until a state or menu asks for them.
        for (const char* path :
             {":/img/ribbonbar/quickbar/open.png", ":/img/ribbonbar/quickbar/ribbonMin.png",
              ":/img/ribbonbar/view/adjustScale.svg", ":/img/Cloud/sync-to-cloud.svg", ":/img/Cloud/wait-sync.svg",
              ":/img/Cloud/syncing.svg", ":/img/Cloud/sync-complete.svg", ":/img/Cloud/sync-fail.svg",
              ":/img/Ocr/ocrDowningAct.png", ":/img/Ocr/ocrDownError.svg", ":/img/Ocr/ocrDownComplete.svg",
              ":/img/Ocr/ocrDownCancel.svg", ":/img/ribbonbar/file/arrow-right.svg"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void everyIconResolves()
    {
        // An icon made from a file name is not null even when the file does not exist. Only the
        // pixmap drawn from it shows whether the picture was found.
        QFETCH(QString, path);
        QVERIFY2(!QIcon(path).pixmap(QSize(32, 32)).isNull(), qPrintable(path));
    }

    // Gathers the actions from the corner, the page groups, five menus and the quick-access bar,
    // then draws each visible one's icon.
    void everyShownActionHasItsIcon()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // An action used in several places is added again each time. Hand and Select alone come in
        // fourteen times, twice on each of the seven pages.
        QList<QAction*> shown = bar->cornerActions();
        for (Qtitan::RibbonPage* page : bar->pages()) {
            for (Qtitan::RibbonGroup* group : page->groups())
                shown += group->controlActions();
        }
        for (QMenu* menu : {bar->fileMenu(), bar->exportMenu(), bar->toOfficeMenu(), bar->viewModeMenu(), bar->fitMenu()})
            shown += menu->actions();
        shown += {bar->quickSaveAction(), bar->quickPrintAction(), bar->undoAction(), bar->redoAction()};
        int checked = 0;
        for (QAction* action : std::as_const(shown)) {
            // The OCR download action stays hidden, without a picture, until a download shows.
            if (action->isSeparator() || !action->isVisible())
                continue;
            QVERIFY2(!action->icon().pixmap(QSize(32, 32)).isNull(), qPrintable(action->text()));
            ++checked;
        }
        // A lower bound on appearances, not on different actions. It keeps the loop from passing
        // because the lists were empty or nearly everything was hidden.
        QVERIFY(checked > 60);
        for (const char* state : {"sync-to-cloud", "wait-sync", "syncing", "sync-complete", "sync-fail"}) {
            bar->setCloudSyncState(QString::fromLatin1(state));
            QCOMPARE(bar->cloudAction()->property("state").toString(), QString::fromLatin1(state));
            QVERIFY(!bar->cloudAction()->icon().pixmap(QSize(16, 16)).isNull());
        }
        for (const char* state : {"OcrDowning", "OcrDownError", "OcrDownComplete", "OcrDownCancel"}) {
            bar->setOcrDownloadState(QString::fromLatin1(state));
            // Two of the four download states show the action with a picture. The error and cancel
            // states hide it and leave it without one, so visibility and icon are both compared
            // with the same flag.
            const bool shown = QByteArray(state) == "OcrDowning" || QByteArray(state) == "OcrDownComplete";
            QCOMPARE(bar->ocrDownloadAction()->isVisible(), shown);
            QCOMPARE(!bar->ocrDownloadAction()->icon().pixmap(QSize(16, 16)).isNull(), shown);
        }
        // Hide is a state of its own beside the four above, and it must take back what a shown
        // state did.
        bar->setOcrDownloadState(QStringLiteral("Hide"));
        QVERIFY(!bar->ocrDownloadAction()->isVisible());
    }

    // Pictures of the Home and View pages under the program's style sheet, for looking at.
    void screenshotsOfHomeAndView()
    {
        ORV_PICTURES_ONLY();
        // The style sheet is set for the whole application. It is cleared at the end of this test,
        // or the later ones would be laid out under it.
        WidgetTestUtil::applyStyleSheet();
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // Gives the cloud action its state, which is empty until this signal, before the pictures
        // are taken.
        emit ribbon.controller->openFileFinish(DocOpenRspParam());
        // The bar and its window are both brought to the bar's own hint height, so the picture
        // holds the ribbon and no empty window below it.
        ribbon.window.resize(1280, bar->sizeHint().height());
        bar->resize(1280, bar->sizeHint().height());
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(WidgetTestUtil::saveScreen(bar, QStringLiteral("ribbon-home")));
        bar->setCurrentPageIndex(ovd::ViewPage);
        QVERIFY(WidgetTestUtil::saveScreen(bar, QStringLiteral("ribbon-view")));
        bar->setCurrentPageIndex(ovd::CommentPage);
        QVERIFY(WidgetTestUtil::saveScreen(bar, QStringLiteral("ribbon-comment")));
        qApp->setStyleSheet(QString());
    }

    // The signal names the page that was left, not the one now shown. Going from Home to View
    // sends Home; going on to Comment sends View, whose index 4 is then also what leftPageIndex()
    // gives.
    void pageChangeCarriesThePageLeft()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QSignalSpy left(bar, &DocPageRibbonTabBar::signalRibbonCurrentPageChanged);
        bar->setCurrentPageIndex(ovd::ViewPage);
        // The second change goes through the slot instead of the index setter; both ways have to
        // report the page left.
        bar->slotPageChange(ovd::CommentPage);
        QCOMPARE(left.count(), 2);
        QCOMPARE(left.at(0).at(0).value<ovd::TABLEPAGE>(), ovd::HomePage);
        QCOMPARE(left.at(1).at(0).value<ovd::TABLEPAGE>(), ovd::ViewPage);
        QCOMPARE(bar->leftPageIndex(), 4);
    }

    // Sends wheel notches to whatever widget lies under the second tab, as the system would, and
    // expects the page to stay.
    void wheelLeavesThePageAlone()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        const QPoint at = bar->tabRect(1).center();
        // The event goes to the child under the pointer, so the tab's centre is converted to that
        // child's coordinates first.
        QWidget* child = bar->childAt(at);
        const QPoint local = child->mapFrom(bar, at);
        // The turns do not cancel out. If a notch down went to the next page, the index would run
        // 0, 1, 0, 1 and end on 1.
        for (int delta : {-120, 120, -120}) {
            QWheelEvent wheel(local, child->mapToGlobal(local), {}, QPoint(0, delta), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            // Marks the event as coming from the window system. It is then passed to notify
            // directly, because sendEvent would clear the mark again.
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            qApp->notify(child, &wheel);
        }
        QCOMPARE(bar->currentPageIndex(), 0);
    }

    void announcedModeChecksItsTool_data()
    {
        // The mode and operate type travel in the signal; the cursor type is set on the mode
        // manager beforehand and is what tells Hand from Select.
        QTest::addColumn<ModeType>("mode");
        QTest::addColumn<int>("operateType");
        QTest::addColumn<int>("cursorType");
        QTest::addColumn<QString>("expected");
        // Before each announcement Add Image is the checked tool: "Add Image" means untouched.
        QTest::newRow("read, hand") << ModeType::Read << 0 << 0 << "Hand";
        QTest::newRow("read, select") << ModeType::Read << 0 << 1 << "Select";
        QTest::newRow("read, operate 1") << ModeType::Read << 1 << 0 << "Hand";
        // Read mode with operate type 2 must leave the checked tool as it is, unlike types 0 and
        // 1.
        QTest::newRow("read, other operate") << ModeType::Read << 2 << 0 << "Add Image";
        QTest::newRow("highlight") << ModeType::Comment << 1 << 0 << "Highlight";
        QTest::newRow("underline") << ModeType::Comment << 2 << 0 << "Underline";
        QTest::newRow("strikethrough") << ModeType::Comment << 3 << 0 << "Strikethrough";
        QTest::newRow("tilde") << ModeType::Comment << 4 << 0 << "Tilde";
        // In comment mode the types 1 to 4 check the matching markup tool. Text box and sticker, 5
        // and 6, change nothing.
        QTest::newRow("text box") << ModeType::Comment << 5 << 0 << "Add Image";
        QTest::newRow("sticker") << ModeType::Comment << 6 << 0 << "Add Image";
        QTest::newRow("edit") << ModeType::Edit << 0 << 0 << "Edit";
        QTest::newRow("add text") << ModeType::Edit << 1 << 0 << "Add Image";
        // In edit mode the types 0 and 3 both check Edit, while type 1 leaves the tool alone.
        QTest::newRow("adding an image") << ModeType::Edit << 3 << 0 << "Edit";
        QTest::newRow("crop") << ModeType::Crop << 0 << 0 << "Add Image";
    }

    // Tests the display side alone: the announcement is emitted by hand, without asking the mode
    // manager to switch.
    void announcedModeChecksItsTool()
    {
        QFETCH(ModeType, mode);
        QFETCH(int, operateType);
        QFETCH(int, cursorType);
        QFETCH(QString, expected);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // setChecked does not emit triggered, so Add Image becomes the checked tool without the
        // effects of a click on it.
        bar->addImageAction()->setChecked(true);
        // Has to come before the announcement, since the bar may look the cursor type up while it
        // handles the signal.
        ribbon.controller->modes().setCursorType(ReadOperate(cursorType));
        emit ribbon.controller->signalCenter()->modeChanged(mode, operateType);
        QCOMPARE(checkedTool(bar), expected);
    }

    // The request that follows an image's placement comes after the announcement is over.
    void placedImageReturnsToEditAfterTheAnnouncement()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->addImageAction()->setChecked(true);
        QSignalSpy heard(ribbon.controller->signalCenter().data(), &SignalCenter::modeChanged);
        const int before = eventCount();
        // Unlike the test above, this goes through the mode manager. One announcement, operate
        // type 2, is made before the call returns; the request for plain editing, type 0, follows
        // from the event loop.
        ribbon.controller->modes().switchMode(ModeType::Edit, EditOperate::ImageAdded);
        QCOMPARE(heard.count(), 1);
        // Still Add Image at this point: checking Edit already would mean the second request ran
        // inside the first announcement.
        QCOMPARE(checkedTool(bar), QStringLiteral("Add Image"));
        QTRY_COMPARE(heard.count(), 2);
        // Compares both announcements with their arguments, so their order is fixed too: type 2
        // first, then type 0.
        QCOMPARE(heard.at(0), (QVariantList{QVariant::fromValue(ModeType::Edit), 2}));
        QCOMPARE(heard.at(1), (QVariantList{QVariant::fromValue(ModeType::Edit), 0}));
        QCOMPARE(checkedTool(bar), QStringLiteral("Edit"));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Edit);
        QCOMPARE(ribbon.controller->modes().currentOperateType(), 0);
        // On the Home page: the Home event, then the edit event.
        QCOMPARE(eventCount() - before, 2);
        QCOMPARE(lastEvent(), (Event{"Edit", "EditText", ""}));
    }

    void clickingTheCheckedToolGivesTheCursorToolBack_data()
    {
        QTest::addColumn<int>("cursorType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hand") << 0 << "Hand";
        QTest::newRow("select") << 1 << "Select";
    }

    void clickingTheCheckedToolGivesTheCursorToolBack()
    {
        // Goes from Edit to Underline, then triggers Underline again while it is checked. That
        // unchecks it, and the mode must fall back to Read with the row's cursor tool.
        QFETCH(int, cursorType);
        QFETCH(QString, expected);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(ovd::CommentPage);
        bar->editAction()->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Edit);
        bar->underlineAction()->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(checkedTool(bar), QStringLiteral("Underline"));
        // Set after read mode has been left. As the Edit page test shows, leaving read mode and
        // coming back ends on Select, so a Hand chosen earlier might not last until the second
        // click.
        ribbon.controller->modes().setCursorType(ReadOperate(cursorType));
        bar->underlineAction()->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(checkedTool(bar), expected);
    }

    // Merely opening the Edit page starts editing, and leaving it ends editing.
    void editPageAsksForEditMode()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        const int before = eventCount();
        bar->setCurrentPageIndex(ovd::EditPage);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Edit);
        QCOMPARE(ribbon.controller->modes().currentOperateType(), 0);
        QCOMPARE(checkedTool(bar), QStringLiteral("Edit"));
        // One event here, against two when the same tool is triggered on the Home page, which adds
        // an event of its own.
        QCOMPARE(eventCount() - before, 1);
        QCOMPARE(lastEvent(), (Event{"Edit", "EditText", ""}));
        // Leaving the Edit page in edit mode returns to read mode with the cursor tool.
        bar->setCurrentPageIndex(ovd::ViewPage);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(checkedTool(bar), QStringLiteral("Select"));
    }

    void refusedEditPageLeavesTheCursorTool_data()
    {
        QTest::addColumn<int>("cursorType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hand") << 0 << "Hand";
        QTest::newRow("select") << 1 << "Select";
    }

    // The document forbids editing, so opening the Edit page brings up a prompt. Once it is
    // cancelled the mode stays Read and the cursor tool chosen before is checked again.
    void refusedEditPageLeavesTheCursorTool()
    {
        QFETCH(int, cursorType);
        QFETCH(QString, expected);
        Ribbon ribbon(path("noedit.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        ribbon.controller->modes().setCursorType(ReadOperate(cursorType));
        int prompts = 0;
        // Stands in for the user: it is called in place of showing the dialog and returns the
        // button pressed. It holds a reference to the local counter, so it has to be cleared
        // before this function ends.
        DialogMgr::setAnswerer([&prompts](AbsDialogWidget*) {
            ++prompts;
            return int(DialogMgr::BtnCancel);
        });
        // Created before the page change, so that an announcement made during the change is
        // counted as well.
        QSignalSpy modes(ribbon.controller->signalCenter().data(), &SignalCenter::modeChanged);
        bar->setCurrentPageIndex(ovd::EditPage);
        // The refusal comes after the prompt: the switch to read mode announces it.
        QTRY_COMPARE(modes.count(), 1);
        DialogMgr::setAnswerer({});
        QCOMPARE(prompts, 1);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(checkedTool(bar), expected);
    }

    // Walks through three modes on one ribbon, each part starting from the state the one before
    // has left, so the steps cannot be reordered freely.
    void modeSurvivesPageChangesByItsRules()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // Comment mode survives every page change.
        bar->editAction()->trigger();
        bar->highlightAction()->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        // Starts on Home and comes back to it, so each step is a real page change.
        for (auto page : {ovd::CommentPage, ovd::ViewPage, ovd::HomePage})
            bar->setCurrentPageIndex(page);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(checkedTool(bar), QStringLiteral("Highlight"));
        // Crop mode survives only the Edit page.
        QSignalSpy crop(bar, &DocPageRibbonTabBar::sigCropButtonClicked);
        bar->setCurrentPageIndex(ovd::PagePage);
        bar->cropAction()->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Crop);
        QCOMPARE(crop.count(), 1);
        // Opened from read mode, this page would ask for edit mode. Under way with cropping it
        // must not.
        bar->setCurrentPageIndex(ovd::EditPage);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Crop);
        // Any page but Edit would do here; Comment ends cropping and the mode falls back to Read.
        bar->setCurrentPageIndex(ovd::CommentPage);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        // The crop overlay's end shows Select in read mode (leaving read mode for cropping made
        // the cursor the select one).
        bar->cropAction()->setChecked(true);
        // Both signals are sent by hand, in this order, in place of the overlay.
        emit ribbon.controller->signalCenter()->endReadMode();
        emit ribbon.controller->signalCenter()->cropFinish();
        QCOMPARE(checkedTool(bar), QStringLiteral("Select"));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
    }

    void toolsSendTheirUsageEvents_data()
    {
        // The count is the number of events one trigger sends and last is the newest of them. The
        // mode is the one expected afterwards, whatever the event says.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("count");
        QTest::addColumn<Event>("last");
        QTest::addColumn<ModeType>("mode");
        QTest::newRow("hand") << 0 << "hand" << 1 << Event{"PublicMode", "HandMode", ""} << ModeType::Read;
        QTest::newRow("select") << 4 << "select" << 1 << Event{"PublicMode", "SelectMode", ""} << ModeType::Read;
        // Triggered on Home, the editing and markup tools send two events, a Home one and then
        // their own, which is the one compared. On another page the first falls away, as the next
        // rows show.
        QTest::newRow("edit on home") << 0 << "edit" << 2 << Event{"Edit", "EditText", ""} << ModeType::Edit;
        QTest::newRow("add text on home") << 0 << "addText" << 2 << Event{"Edit", "AddText", "Click"} << ModeType::Edit;
        QTest::newRow("add text on view") << 4 << "addText" << 1 << Event{"Edit", "AddText", "Click"} << ModeType::Edit;
        QTest::newRow("highlight on home")
            << 0 << "highlight" << 2 << Event{"Comment", "Highlight", "FromOption"} << ModeType::Comment;
        QTest::newRow("highlight on comment")
            << 2 << "highlight" << 1 << Event{"Comment", "Highlight", "FromOption"} << ModeType::Comment;
        QTest::newRow("underline") << 2 << "underline" << 1 << Event{"Comment", "Underline", "FromOption"}
                                   << ModeType::Comment;
        QTest::newRow("tilde") << 2 << "tilde" << 1 << Event{"Comment", "Tilde", "FromOption"} << ModeType::Comment;
        QTest::newRow("crop on page") << 5 << "crop" << 1 << Event{"PageOrganization", "CropPage", "FromOption"}
                                      << ModeType::Crop;
        QTest::newRow("full screen on home")
            << 0 << "fullScreen" << 1 << Event{"Home", "FullScreen", ""} << ModeType::Read;
        // No event is expected here, so the empty one is a filler that is never compared.
        QTest::newRow("full screen on view") << 4 << "fullScreen" << 0 << Event{} << ModeType::Read;
    }

    // Opens the row's page, triggers one tool and checks its events, the mode it leaves and any
    // signal of its own.
    void toolsSendTheirUsageEvents()
    {
        QFETCH(int, page);
        QFETCH(QString, tool);
        QFETCH(int, count);
        QFETCH(Event, last);
        QFETCH(ModeType, mode);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(page);
        // Looking up a name that is not in this table gives a null action and the trigger below
        // would crash, so each tool named in the rows needs an entry here.
        const QHash<QString, QAction*> tools{
            {"hand", bar->handAction()},           {"select", bar->selectAction()},
            {"edit", bar->editAction()},           {"addText", bar->addTextAction()},
            {"highlight", bar->highlightAction()}, {"underline", bar->underlineAction()},
            {"tilde", bar->tildeAction()},         {"crop", bar->cropAction()},
            {"fullScreen", bar->fullScreenAction()}};
        QSignalSpy markup(bar, &DocPageRibbonTabBar::sigSetCharsAnnot);
        QSignalSpy fullScreen(bar, &DocPageRibbonTabBar::signalFullScreen);
        QSignalSpy modes(ribbon.controller->signalCenter().data(), &SignalCenter::modeChanged);
        // Taken after the page change, so events sent on entering the page are not counted as the
        // tool's.
        const int before = eventCount();
        tools.value(tool)->trigger();
        QCOMPARE(eventCount() - before, count);
        if (count)
            QCOMPARE(lastEvent(), last);
        QCOMPARE(ribbon.controller->modes().currentModeType(), mode);
        // A markup tool in read mode hands its kind to the comment mode, which arms it.
        if (tool == "highlight" || tool == "underline" || tool == "tilde") {
            // One request with its flag set, and a single announcement: arming the kind must not
            // switch the mode a second time.
            QCOMPARE(markup.count(), 1);
            QCOMPARE(markup.at(0).at(1).toBool(), true);
            QCOMPARE(modes.count(), 1);
        }
        if (tool == "fullScreen")
            QCOMPARE(fullScreen.count(), 1);
    }

    // Follows the layout and zoom both ways: a choice in the ribbon's menu goes out to the hub,
    // and a change announced by the hub comes back to the button and the menu.
    void viewPageFollowsTheView()
    {
        Ribbon ribbon(path("one.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        SignalCenter* hub = ribbon.controller->signalCenter().data();
        QSignalSpy viewType(hub, &SignalCenter::sigChangeViewType);
        const int before = eventCount();
        bar->viewModeMenu()->actions().at(3)->trigger();
        QCOMPARE(viewType.count(), 1);
        // The entry's position in the menu is the view type it sends: the fourth entry, index 3,
        // sends 3.
        QCOMPARE(viewType.at(0).at(0).toInt(), 3);
        // The button's wording depends on where the change came from: a choice in the menu gives
        // this text, the hub's announcement of the same type gives the longer one below.
        QCOMPARE(bar->viewModeButtonAction()->text(), QStringLiteral("&Two Scroll"));
        QCOMPARE(eventCount() - before, 1);
        QCOMPARE(lastEvent(), (Event{"View", "ViewPageMode", "TwoPageScrolling"}));
        emit hub->sigChangeViewType(3);
        QCOMPARE(bar->viewModeButtonAction()->text(), QStringLiteral("&Two Page Scrolling"));
        // A view type with no entry is ignored and the button keeps its text.
        emit hub->sigChangeViewType(7);
        QCOMPARE(bar->viewModeButtonAction()->text(), QStringLiteral("&Two Page Scrolling"));

        QCOMPARE(bar->fitButtonAction()->text(), QStringLiteral("&Fit Height"));
        bar->fitMenu()->actions().at(1)->trigger();
        QCOMPARE(bar->fitButtonAction()->text(), QStringLiteral("&Fit Width"));
        // Zoom is a state without a menu entry to check. The button shows it, and the entry chosen
        // last stays checked.
        emit hub->sigChangeFitViewType(4);
        QCOMPARE(bar->fitButtonAction()->text(), QStringLiteral("Zoom"));
        QVERIFY(bar->fitMenu()->actions().at(1)->isChecked());
        emit hub->sigChangeFitViewType(0);
        QCOMPARE(bar->fitButtonAction()->text(), QStringLiteral("Fit Height"));
        QVERIFY(bar->fitMenu()->actions().at(0)->isChecked());

        // A one-page document offers no two-page layouts.
        emit bar->viewModeMenu()->aboutToShow();
        // Whether these entries are enabled is settled as the menu is about to open, which is why
        // that signal is emitted just before. Indexes 2 and 3 are the two-page layouts; index 1
        // must stay available.
        QVERIFY(!bar->viewModeMenu()->actions().at(2)->isEnabled());
        QVERIFY(!bar->viewModeMenu()->actions().at(3)->isEnabled());
        QVERIFY(bar->viewModeMenu()->actions().at(1)->isEnabled());
        // Without view history both history buttons stay off.
        emit hub->snapshotCanUndo(true);
        // The undo signal alone is not enough to enable the button, since this controller has no
        // view history to go back to.
        QVERIFY(!bar->previousViewAction()->isEnabled() && !bar->nextViewAction()->isEnabled());
    }

    // Two open documents use one sticker menu, so closing one of them must not take the menu from
    // the other.
    void secondRibbonSharesTheStickerMenu()
    {
        Ribbon first(path("plain.pdf"));
        Ribbon second(path("one.pdf"));
        QVERIFY(first.bar->stickerMenu());
        QCOMPARE(first.bar->stickerMenu(), second.bar->stickerMenu());
        // A QPointer turns null when its object is destroyed, so after the first bar is deleted it
        // shows whether the menu went with it.
        QPointer<StickerMenu> menu = first.bar->stickerMenu();
        delete first.bar;
        QVERIFY(menu);
    }

    // A second tab's ribbon finds its icons drawn: the same pixmaps, not a new SVG parse and draw each.
    void secondRibbonDrawsNoIconAgain()
    {
        // Both ribbons stay alive during the comparison, as they would with two documents open.
        Ribbon first(path("plain.pdf"));
        Ribbon second(path("one.pdf"));
        const QList<Qtitan::RibbonPage*> pages = first.bar->pages();
        QCOMPARE(second.bar->pages().size(), pages.size());
        int compared = 0;
        for (int p = 0; p < pages.size(); ++p) {
            for (int g = 0; g < pages[p]->groupCount(); ++g) {
                const QList<QAction*> mine = pages[p]->group(g)->controlActions();
                const QList<QAction*> theirs = second.bar->pages()[p]->group(g)->controlActions();
                // Equal sizes are checked first, because the loop below uses one index for both
                // lists.
                QCOMPARE(theirs.size(), mine.size());
                for (int a = 0; a < mine.size(); ++a) {
                    if (mine[a]->icon().isNull())
                        continue;
                    // The cache key identifies the pixmap's data. Two pixmaps drawn separately
                    // differ in it even when their pixels are the same, so equal keys mean the
                    // drawing was shared.
                    QCOMPARE(theirs[a]->icon().pixmap(QSize(32, 32)).cacheKey(),
                             mine[a]->icon().pixmap(QSize(32, 32)).cacheKey());
                    ++compared;
                }
            }
        }
        // Keeps the test from passing on skipped icons alone.
        QVERIFY(compared > 40);
    }

    // Save is on before the document reports itself opened, then follows two separate flags. A
    // change of either kind is enough: the last step turns it on while docModify stays false.
    void saveRuleFollowsTheDocument()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        SignalCenter* hub = ribbon.controller->signalCenter().data();
        QVERIFY(bar->quickSaveAction()->isEnabled()); // the default until the document has opened
        emit ribbon.controller->openFileFinish(DocOpenRspParam());
        QVERIFY(!bar->quickSaveAction()->isEnabled()); // opened, not temporary
        emit hub->docModify(true);
        QVERIFY(bar->quickSaveAction()->isEnabled());
        emit hub->docModify(false);
        QVERIFY(!bar->quickSaveAction()->isEnabled());
        emit hub->docNoUndoModify(true);
        QVERIFY(bar->quickSaveAction()->isEnabled());

        QSignalSpy save(hub, &SignalCenter::saveFile);
        const int before = eventCount();
        bar->quickSaveAction()->trigger();
        QCOMPARE(save.count(), 1);
        // Save from the quick-access bar asks the hub to save and sends no usage event.
        QCOMPARE(eventCount(), before);
    }

    // Highlight on the Home and Comment pages and the three other markups are split buttons whose
    // arrow opens that kind's colour menu.
    void markupButtonsCarryTheirColourMenus()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // Highlight stands here twice because each page has a button of its own for the same
        // action, and both have to carry the menu. The kind is the number colorMenu() takes, 1 to
        // 4.
        const struct {
            ovd::TABLEPAGE page;
            QAction* action;
            int kind;
        } buttons[] = {{ovd::HomePage, bar->highlightAction(), 1},
                       {ovd::CommentPage, bar->highlightAction(), 1},
                       {ovd::CommentPage, bar->underlineAction(), 2},
                       {ovd::CommentPage, bar->strikethroughAction(), 3},
                       {ovd::CommentPage, bar->tildeAction(), 4}};
        for (const auto& entry : buttons) {
            Qtitan::RibbonButton* button = bar->page(entry.page)->group(1)->buttonByAction(entry.action);
            QVERIFY2(button, qPrintable(entry.action->text()));
            QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
            QCOMPARE(button->menu(), bar->colorMenu(entry.kind));
            QCOMPARE(bar->colorMenu(entry.kind)->annotType(), entry.kind);
            // A menu without a parent is not deleted along with a button or page; its lifetime has
            // to be looked after elsewhere.
            QVERIFY(!bar->colorMenu(entry.kind)->parent());
        }
        // Kinds outside 1 to 4 give null instead of some other kind's menu.
        QVERIFY(!bar->colorMenu(0) && !bar->colorMenu(5));
    }

    // From the keyboard, Alt+Down on Home's Highlight opens its colour menu. The swatches are made
    // as it opens, each named for a screen reader, and a click on one arms the highlight in it.
    void highlightArrowOpensItsSwatches()
    {
        // Opens the menu, reads and clicks inside it from a timer, then checks the names, the mode
        // and the stored colour.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        AnnotColorMenu* menu = bar->colorMenu(1);
        const QRegularExpression swatch(QStringLiteral("^colorPanelBtn"));
        // Nothing has been built before the first opening, so a search for swatches must come
        // after the menu shows.
        QVERIFY(menu->findChildren<QPushButton*>(swatch).isEmpty());
        Qtitan::RibbonButton* button = bar->page(ovd::HomePage)->group(1)->buttonByAction(bar->highlightAction());
        QVERIFY(button);
        // A widget only gets the keyboard focus in an active window.
        QApplication::setActiveWindow(&ribbon.window);
        button->setFocus(Qt::TabFocusReason);
        QStringList names;
        // Set before the key press, so it runs whether that press returns at once or only when the
        // menu has closed again.
        QTimer::singleShot(0, menu, [&] {
            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 20000))
                return;
            for (QPushButton* each : menu->findChildren<QPushButton*>(swatch))
                names << each->accessibleName();
            QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("colorPanelBtn2")), Qt::LeftButton);
        });
        QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(names, (QStringList{"Gray", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Other Colors"}));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(ribbon.controller->modes().currentOperateType(), 1);
        // The swatch clicked is number 2, so the stored highlight colour must be preset 2.
        QCOMPARE(PDFClientConfig::instance()->preferences->preferParam().Highlight.Color,
                 AnnotColorMenu::presetColor(2));
    }

    void chosenColourArmsItsKind_data()
    {
        // The tool column is compared with the checked action, the action column with the usage
        // event.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("action");
        QTest::newRow("highlight") << 1 << "Highlight" << "Highlight";
        QTest::newRow("underline") << 2 << "Underline" << "Underline";
        QTest::newRow("strikethrough") << 3 << "Strikethrough" << "Strikethrough";
        QTest::newRow("tilde") << 4 << "Tilde" << "Tilde";
    }

    // A colour from a markup's menu is stored, takes effect at once and arms that kind.
    void chosenColourArmsItsKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, tool);
        QFETCH(QString, action);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // A colour unlikely to be stored already. Its parts 0x12, 0xab and 0xef reappear as the
        // event's second label, "#12abef".
        const QColor colour(0x12, 0xab, 0xef);
        bar->colorMenu(kind)->onColorChange(0); // an invalid id answers nothing
        emit bar->colorMenu(kind)->ToColorChange(kind, colour);
        QCOMPARE(lastEvent(), (Event{"Comment", action, "FromOption"}));
        // lastEvent() carries the first label only, so the colour in the second is read from the
        // plugin directly.
        QCOMPARE(m_plugin->property("labels").toStringList().value(1), QStringLiteral("#12abef"));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(ribbon.controller->modes().currentOperateType(), kind);
        QCOMPARE(checkedTool(bar), tool);
        const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
        // Ordered by kind, which counts from 1: Highlight, kind 1, is at index 0. The entries
        // point into the copy above, so that copy has to stay alive while they are read.
        const CommentKindParam* const stored[] = {&prefs.Highlight, &prefs.UnderLine, &prefs.strikethrough,
                                                  &prefs.Tilde};
        QCOMPARE(stored[kind - 1]->Color, colour);
        // The cast gives null if the manager is of another type, so it is checked before the armed
        // data is read.
        const auto comment = ribbon.controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
        QVERIFY(comment && comment->armedAnnotData());
        QCOMPARE(comment->armedAnnotData()->kind, kind);
        QCOMPARE(comment->armedAnnotData()->color, colour);
    }

    void colourWithoutCommentPermissionIsDropped()
    {
        // The document refuses comments. Choosing a colour must then leave no trace: no event, no
        // change of mode and no stored colour.
        Ribbon ribbon(path("noedit.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        const QColor before = PDFClientConfig::instance()->preferences->preferParam().Tilde.Color;
        const int events = eventCount();
        // Cancels whatever prompt comes up, so the test does not wait for a user. It is cleared
        // right after the one call that needs it.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnCancel); });
        emit bar->colorMenu(4)->ToColorChange(4, QColor(Qt::darkGreen));
        DialogMgr::setAnswerer({});
        QCOMPARE(eventCount(), events);
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(PDFClientConfig::instance()->preferences->preferParam().Tilde.Color, before);
    }

    // The sticker menu closed without a choice gives the Select tool back; a choice for a
    // document that is not on screen is left to the ribbon whose document is.
    void stickerMenuAnswersOnlyTheShownDocument()
    {
        // Runs the menu through opening, closing and two answers emitted by hand, on a ribbon that
        // has no page view beside it.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(ovd::CommentPage);
        bar->stickerAction()->trigger();
        QCOMPARE(checkedTool(bar), QStringLiteral("Sticker"));
        // The menu opens from the event loop after the trigger, so its showing is waited for.
        QTRY_VERIFY(bar->stickerMenu()->isVisible());
        bar->stickerMenu()->hide();
        // Another change of the checked tool does not pop the menu again.
        bar->stickerAction()->setToolTip(QStringLiteral("Sticker"));
        // Changing the tool tip makes the action emit changed() while it is still checked. A menu
        // tied to that signal alone would open again here.
        QVERIFY(!bar->stickerMenu()->isVisible());
        emit bar->stickerMenu()->ToStickerSelected(QString());
        QCOMPARE(checkedTool(bar), QStringLiteral("Select"));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        emit bar->stickerMenu()->ToStickerSelected(QStringLiteral("/tmp/picture.png"));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read); // no page view here
    }

    // The Select Page pop-up closes on a click outside it, and that click still reaches the
    // button it was meant for.
    void selectPagePopupClosesAndPassesTheClick()
    {
        // Uses real mouse clicks at real positions throughout, because the point is which widget
        // receives the second click.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        ribbon.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ribbon.window));
        const QPoint tabAt = bar->tabRect(ovd::PagePage).center();
        QWidget* tab = bar->childAt(tabAt);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->mapFrom(bar, tabAt));
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::PagePage));
        // Reports one selected page, which enables the rotate buttons; a disabled button would not
        // answer the click passed on to it.
        bar->slotPageSelectFinished(1);
        Qtitan::RibbonButton* select = bar->page(ovd::PagePage)->group(1)->buttonByAction(bar->selectPageAction());
        Qtitan::RibbonButton* clockwise = bar->page(ovd::PagePage)->group(2)->buttonByAction(bar->rightRotateAction());
        QVERIFY(select && clockwise);
        // Waits until the button is what actually lies at its own screen position. The click is
        // later passed on by position, so the page has to be laid out first.
        QTRY_COMPARE(QApplication::widgetAt(clockwise->mapToGlobal(clockwise->rect().center())), clockwise);
        PageSelectWidget* popup = bar->getPageSelectWidget();
        QSignalSpy right(bar, &DocPageRibbonTabBar::sigPageRightRotate);
        // Filled in by the timer and checked after the pop-up has closed, since checks inside the
        // lambda could not end this function.
        bool shown = false;
        bool keptOpen = false;
        bool closedByClick = false;
        // The button runs the pop-up in a loop of its own: the clicks inside it come from a timer.
        QTimer::singleShot(0, popup, [&] {
            // If the pop-up never shows, it is closed all the same, so that the click which opened
            // it can return and the test fails instead of hanging.
            if (!QTest::qWaitFor([popup] { return popup->isVisible(); }, 5000)) {
                popup->close();
                return;
            }
            shown = true;
            // A click on the pop-up's own background keeps it open.
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() - 4, popup->height() - 4));
            keptOpen = popup->isVisible();
            // Taken inside the rotate button in screen coordinates, then turned into the pop-up's
            // own, where it lies outside the pop-up's area.
            const QPoint at = clockwise->mapToGlobal(QPoint(clockwise->width() / 2, clockwise->height() / 4));
            // The pop-up holds the mouse: press and release both reach it.
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
            closedByClick = !popup->isVisible();
            // Ends the loop even when the click did not close the pop-up; the flag above has
            // already recorded that.
            if (popup->isVisible())
                popup->close();
        });
        QTest::mouseClick(select, Qt::LeftButton, {}, select->rect().center());
        QVERIFY(shown);
        QVERIFY(keptOpen);
        QVERIFY(closedByClick);
        QTRY_VERIFY(!popup->isVisible());
        // The passed-on click may be delivered after the pop-up's loop has ended, so its one
        // signal is waited for.
        QTRY_COMPARE(right.count(), 1);
    }

    // Rotate and Delete wait for a selection in the grid; each command sends its own signal.
    void pageCommandsFollowTheSelection()
    {
        // Reports selections of 2, 0 and 1 pages to the bar and then triggers the commands,
        // counting the signals each one sends.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        const QList<QAction*> needSelection{bar->leftRotateAction(), bar->rightRotateAction(), bar->deletePageAction()};
        const QList<QAction*> pageTools = bar->page(ovd::PagePage)->group(2)->controlActions();
        // The group holds exactly these three, in this order. The pop-up test above takes its
        // rotate button from the same group.
        QCOMPARE(pageTools, needSelection);
        for (QAction* action : needSelection)
            QVERIFY(!action->isEnabled());
        Qtitan::RibbonButton* select = bar->page(ovd::PagePage)->group(1)->buttonByAction(bar->selectPageAction());
        QVERIFY(select);
        QCOMPARE(select->menu(), bar->getPageSelectWidget());
        QCOMPARE(select->popupMode(), QToolButton::InstantPopup);

        bar->slotPageSelectFinished(2);
        for (QAction* action : needSelection)
            QVERIFY(action->isEnabled());
        // An empty selection must switch the commands off again, not merely leave them as they
        // were at the start.
        bar->slotPageSelectFinished(0);
        for (QAction* action : needSelection)
            QVERIFY(!action->isEnabled());
        // Selected again, because trigger() does nothing on a disabled action.
        bar->slotPageSelectFinished(1);

        QSignalSpy left(bar, &DocPageRibbonTabBar::sigPageLeftRotate);
        QSignalSpy right(bar, &DocPageRibbonTabBar::sigPageRightRotate);
        QSignalSpy deleted(bar, &DocPageRibbonTabBar::sigPageDelete);
        QSignalSpy extract(ribbon.controller->signalCenter().data(), &SignalCenter::pageExtract);
        bar->leftRotateAction()->trigger();
        QCOMPARE(left.count(), 1);
        // Both labels matter here, the direction and where the command came from, so the whole
        // list is compared and the event just by its first two parts.
        QCOMPARE(m_plugin->property("labels").toStringList(), (QStringList{"AntiClockwise", "FromOption"}));
        QCOMPARE(lastEvent().mid(0, 2), (QStringList{"PageOrganization", "RotatePage"}));
        bar->rightRotateAction()->trigger();
        QCOMPARE(right.count(), 1);
        QCOMPARE(m_plugin->property("labels").toStringList(), (QStringList{"Clockwise", "FromOption"}));
        const int before = eventCount();
        bar->deletePageAction()->trigger();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toBool(), true);
        // Deleting sends its signal with true but no usage event at this point, unlike the two
        // rotations.
        QCOMPARE(eventCount(), before);
        bar->extractAction()->trigger();
        QCOMPARE(extract.count(), 1);
        QCOMPARE(bar->page(ovd::ProtectPage)->group(1)->controlActions(), (QList<QAction*>{bar->encryptAction()}));
    }

    // Properties: made once, refreshed from the document before every showing.
    void propertiesDialogIsKeptAndRefreshed()
    {
        // Shows the dialog twice and types into it the first time. The same object must come back,
        // with the document's title and not the typed text.
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QList<AbsDialogWidget*> shown;
        QString titleShown;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            shown << content;
            if (auto* properties = qobject_cast<ProPertiesWidget*>(content)) {
                titleShown = properties->field(QStringLiteral("d_titleEdit"))->text();
                // Left behind on purpose: a dialog that was kept but not refreshed would show this
                // text at the second opening.
                properties->field(QStringLiteral("d_titleEdit"))->setText(QStringLiteral("not applied"));
            }
            return int(DialogMgr::BtnClose);
        });
        bar->slotProperties();
        QCOMPARE(lastEvent(), (Event{"File", "Properties", ""}));
        // Remembers the first title, since the second opening overwrites titleShown through the
        // captured reference.
        const QString title = titleShown;
        QVERIFY(title != QStringLiteral("not applied"));
        bar->slotProperties();
        DialogMgr::setAnswerer({});
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0), shown.at(1));
        QCOMPARE(shown.at(0), bar->propertiesDialog().data());
        QCOMPARE(titleShown, title);
    }

    void preferencesAreWrittenOnlyOnApply_data()
    {
        // The answer is the button the dialog is closed with, and only Apply may write.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("title-bar close") << int(DialogMgr::BtnClose) << false;
        QTest::newRow("cancel") << int(DialogMgr::BtnCancel) << false;
        QTest::newRow("apply") << int(DialogMgr::BtnApply) << true;
    }

    void preferencesAreWrittenOnlyOnApply()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        // The preferences are shared by the whole process, so the stored set is copied here and
        // put back at the end.
        appConfig* config = PDFClientConfig::instance()->preferences;
        const PreferParam stored = config->preferParam();
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        // Contains the answer's number, so each row types a different name and one row's text
        // cannot pass for another's.
        const QString author = QStringLiteral("Typed %1").arg(answer);
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* preferences = qobject_cast<PreferencesDlg*>(content))
                preferences->control<QLineEdit>(QStringLiteral("AuthorLEdit"))->setText(author);
            return answer;
        });
        bar->slotPreferences();
        DialogMgr::setAnswerer({});
        QCOMPARE(lastEvent(), (Event{"File", "Preferences", ""}));
        // True only if the typed name reached the store, compared with whether this row's answer
        // should have written it.
        QCOMPARE(config->preferParam().Author == author, saved);
        // The next showing reloads the stored value, whatever was typed before.
        QString shownAuthor;
        // Replaces the first answerer with one that reads the field instead of typing into it, and
        // closes without applying.
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* preferences = qobject_cast<PreferencesDlg*>(content))
                shownAuthor = preferences->control<QLineEdit>(QStringLiteral("AuthorLEdit"))->text();
            return int(DialogMgr::BtnClose);
        });
        bar->slotPreferences();
        DialogMgr::setAnswerer({});
        QCOMPARE(shownAuthor, config->preferParam().Author);
        config->setPreferParam(stored);
    }

    // Encrypt needs every permission; a document with an open password presets the dialog, and a
    // second showing keeps what the user left.
    void encryptionDialog()
    {
        {
            // The inner block ends this ribbon's life, and that of the counter its answerer refers
            // to, before the next document is opened.
            Ribbon restricted(path("noedit.pdf"));
            int dialogs = 0;
            // Two kinds of dialog are answered separately: this one would count the encryption
            // dialog, the other cancels the prompt about missing permission.
            BaseModalDialog::setAnswerer([&dialogs](BaseModalDialog*) {
                ++dialogs;
                return 0;
            });
            DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnCancel); });
            restricted.bar->slotEncryption();
            DialogMgr::setAnswerer({});
            BaseModalDialog::setAnswerer({});
            // The use is counted even though the command is refused afterwards.
            QCOMPARE(lastEvent(), (Event{"PasswordProtect", "Protect", "Click"}));
            QCOMPARE(dialogs, 0);
            // A refusal must come before the dialog is made, so none may exist yet.
            QVERIFY(!restricted.bar->encryptDialog());
        }
        // Opened with its user password. The dialog is expected to start with the open-password
        // box checked and this same password filled in.
        Ribbon locked(path("locked.pdf"), QStringLiteral("user"));
        QVERIFY(locked.bar);
        QList<BaseModalDialog*> dialogs;
        bool openOn = false;
        QString openText;
        // Takes down what the dialog shows and then changes the password field, as a user might
        // before closing it. The answerer refers to locals, so it is cleared after the second
        // showing.
        BaseModalDialog::setAnswerer([&](BaseModalDialog* dialog) {
            dialogs << dialog;
            auto* encrypt = qobject_cast<EncryptWidget*>(dialog);
            openOn = encrypt->openPasswordBox()->isChecked();
            openText = encrypt->openPasswordEdit()->text();
            encrypt->openPasswordEdit()->setText(QStringLiteral("changed"));
            return 0;
        });
        locked.bar->slotEncryption();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(openOn);
        QCOMPARE(openText, QStringLiteral("user"));
        locked.bar->slotEncryption();
        BaseModalDialog::setAnswerer({});
        QCOMPARE(dialogs.size(), 2);
        // The same object both times: the dialog is kept by the ribbon and not built anew.
        QCOMPARE(dialogs.at(1), dialogs.at(0));
        QCOMPARE(dialogs.at(0), locked.bar->encryptDialog().data());
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRibbonTabBar)
#include "tst_ribbontabbar.moc"
