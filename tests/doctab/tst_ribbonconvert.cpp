/*
 * Drives a document tab's ribbon with real clicks, menu choices and slot calls, then checks three
 * traces: the usage events kept by the loaded plugin, the conversion requests caught by a hook,
 * and the mode changes of the controller. One-time setup makes the PDF, loads the plugin and
 * installs the hook, so it has to succeed before the tests mean anything. Each test then builds
 * its own ribbon, but the event list, the request list and the stored preferences outlive it. For
 * that reason tests note the event count before acting and compare only what was added.
 */
#include "RibbonFixture.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "../widgets/WidgetTestUtil.h"
#include "engine/AnnotData.h"
#include "annot/AnnotModeManager.h"
#include "app/DocumentInfo.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "convert/ConvertInstance.h"
#include "convert/CreatePdfMenu.h"
#include "annot/AnnotColorMenu.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGallery.h"
#include "ribbon/RibbonGalleryGroup.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "widgets/GalleryItemFontColor.h"
#include "widgets/PopupColorMenu.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// The ribbon's conversion commands and markup hand-offs: which usage events each sends and
// which conversion or mode it asks for.
class TestRibbonConvert : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Set once in initTestCase and read only through its dynamic properties "events" and "labels",
    // so no plugin header is needed here.
    QObject* m_plugin = nullptr;
    // Filled by the request hook and shared by the tests; a test that looks at it clears it first,
    // or it would see the requests of earlier rows.
    QList<std::pair<QString, int>> m_requests; // (path, target) of every conversion asked for

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The Convert page's row is wide.
    struct Ribbon : ribbontest::Ribbon {
        explicit Ribbon(const QString& file) : ribbontest::Ribbon(file, {}, 1280) {}
    };

    // Returns the whole list gathered so far, which is not reset between tests. Callers keep its
    // size and later take mid(size). An entry is three parts joined by bars, and an empty last
    // part leaves a trailing bar, as in "Convert|ToWord|".
    QStringList events() const { return m_plugin->property("events").toStringList(); }

    // The button that shows the action of that text on the page.
    static Qtitan::RibbonButton* button(DocPageRibbonTabBar* bar, int page, const QString& text)
    {
        // The text must match exactly, ampersand included: "&To Word" finds the ribbon button, "To
        // Word" does not. The first match in group order wins.
        for (Qtitan::RibbonGroup* group : bar->page(page)->groups()) {
            for (QAction* action : group->controlActions()) {
                if (action->text() == text)
                    return group->buttonByAction(action);
            }
        }
        return nullptr;
    }

    // Same exact matching as for buttons, but menu entries here carry no ampersand, for example
    // "To RTF".
    static QAction* entry(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Opens the menu on its own and clicks the entry, as the user would after opening it.
    static bool clickEntry(QMenu* menu, const QString& text)
    {
        QAction* action = entry(menu, text);
        if (!action)
            return false;
        // popup() returns at once, unlike exec(), so the code below can go on to wait for the
        // window and click in it.
        menu->popup(QPoint(40, 40));
        if (!QTest::qWaitForWindowExposed(menu))
            return false;
        // A menu entry is no widget of its own, so the click goes to the menu at the centre of the
        // entry's rectangle.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // Choosing an entry hides the menu. One still open after five seconds gives false, so a
        // click that hit nothing fails the caller's check.
        return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations, which only affects lookups made
        // afterwards; it therefore comes before everything else.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf::simple(2)));
        // QFile::copy does not create missing folders, so the plugins folder has to exist before
        // the copy on the next line.
        QDir(path("plugins")).mkpath(QStringLiteral("."));
        QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), path("plugins/EGaPlugin.so")));
        // The folder holds just the copied plugin, so nothing else can be loaded from it. The file
        // must be in place before this call, and the plugin can be fetched by name only after it.
        PluginHelp::instance()->loadPlugins(path("plugins"));
        GaDealer::instance()->init();
        m_plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
        QVERIFY(m_plugin);
        // The conversion itself (save prompt, batch dialog, converter process) is not run here.
        ConvertInstance::setRequestHook([this](const QString& file, int target) { m_requests.append({file, target}); });
    }

    // The hook captures this object and appends to its list, so it is replaced by an empty one
    // before the object goes away.
    void cleanupTestCase() { ConvertInstance::setRequestHook({}); }

    void convertPageFollowsItsTable()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        QVERIFY(bar);
        Qtitan::RibbonPage* page = bar->page(ovd::ConvertPage);
        // Checked before the loop because expected has exactly five rows and is indexed by group
        // number.
        QCOMPARE(page->groupCount(), 5);
        const QList<QStringList> expected{{"Hand", "Select"},
                                          {"&Create PDF"},
                                          {"&To Word", "&To Excel", "&To Powerpoint"},
                                          {"&To Image", "&To PDF/A", "&More"},
                                          {"&Batch Convert"}};
        for (int i = 0; i < page->groupCount(); ++i) {
            Qtitan::RibbonGroup* group = page->group(i);
            QStringList texts;
            for (QAction* action : group->controlActions()) {
                texts << action->text();
                QVERIFY2(!action->icon().pixmap(32, 32).isNull(), qPrintable(action->text()));
                // Group 0, with Hand and Select, is left out of the word-wrap check.
                if (i > 0) // big buttons on one text line
                    QVERIFY(!group->controlByAction(action)
                                 ->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)
                                 ->wordWrap());
            }
            QCOMPARE(texts, expected.at(i));
            QCOMPARE(group->spacing(), 12);
            QCOMPARE(group->isLastGroup(), i == 4);
        }

        // Create PDF has no drop-down part; More only opens its menu.
        QVERIFY(!button(bar, ovd::ConvertPage, "&Create PDF")->menu());
        Qtitan::RibbonButton* more = button(bar, ovd::ConvertPage, "&More");
        QCOMPARE(more->menu(), bar->convertMoreMenu());
        QCOMPARE(more->popupMode(), QToolButton::InstantPopup);
        QMenu* menu = bar->convertMoreMenu();
        QCOMPARE(menu->parent(), page);
        QVERIFY(menu->windowFlags() & Qt::NoDropShadowWindowHint);
        QStringList entries;
        for (QAction* action : menu->actions()) {
            entries << action->text();
            QVERIFY(!action->icon().pixmap(16, 16).isNull());
        }
        QCOMPARE(entries, (QStringList{"To RTF", "To EPUB", "To Text"}));
        // Fixed at 136 px whatever the texts need.
        menu->actions().at(0)->setText(QStringLiteral("To a rich text format file with a long name"));
        // With the first entry's text lengthened just above, a menu that sized itself to its
        // contents would come out wider than 136. The altered text belongs to this ribbon's own
        // menu and is gone with it.
        menu->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(menu->width(), 136);
        menu->hide();

        // The Create PDF menu is the bar's, without shadow, and knows the document.
        QCOMPARE(bar->createPdfMenu()->parent(), bar);
        QVERIFY(bar->createPdfMenu()->windowFlags() & Qt::NoDropShadowWindowHint);
        QCOMPARE(bar->createPdfMenu()->docController(), ribbon.controller);
    }

    void createPdfGoesStraightToChoosingFiles()
    {
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(ovd::ConvertPage);
        m_requests.clear();
        QString title;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        // The file dialog runs its own event loop inside the mouse click below, so the click does
        // not return until the dialog is closed. Only a timer started beforehand can reach it:
        // every 20 ms it looks for the active modal dialog, notes its title and cancels it.
        closer.start(20);
        Qtitan::RibbonButton* create = button(bar, ovd::ConvertPage, "&Create PDF");
        // The page has only just been made current; until it is laid out the button has no width
        // and a click would miss it.
        QTRY_VERIFY(create->width() > 0);
        const int before = events().size();
        QTest::mouseClick(create, Qt::LeftButton);
        closer.stop();
        // The title stays empty if no file dialog ever came up, so this also proves that one did.
        QCOMPARE(title, QStringLiteral("Open File"));
        QCOMPARE(events().size(), before); // no usage event of its own
        QVERIFY(m_requests.isEmpty());
    }

    void conversionCommandsSendTheirEvents_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("where"); // button, more, office, export or slot
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("target"); // -1: no conversion
        const QString source = "Convert|ConvertSource|FromConvertModule";
        // Builds the two events shared by the export entries: for "Word" they are
        // "File|Export|Word" and then the source event with FromFileExport.
        const auto exported = [](const QString& label) {
            return QStringList{"File|Export|" + label, "Convert|ConvertSource|FromFileExport"};
        };
        // Reads as: click "&To Word" on page 3, expect the source event followed by
        // "Convert|ToWord|", and one request with target 0.
        QTest::newRow("convert: to word") << 3 << "button" << "&To Word" << QStringList{source, "Convert|ToWord|"} << 0;
        QTest::newRow("convert: to excel") << 3 << "button" << "&To Excel" << QStringList{source, "Convert|ToExcel|"}
                                           << 2;
        QTest::newRow("convert: to powerpoint") << 3 << "button" << "&To Powerpoint"
                                                << QStringList{source, "Convert|ToPPT|"} << 4;
        QTest::newRow("convert: to image") << 3 << "button" << "&To Image" << QStringList{source, "Convert|ToImage|"}
                                           << 6;
        // Some commands convert without any event. An empty list is a real expectation here: the
        // comparison fails if one event is sent.
        QTest::newRow("convert: to pdf/a") << 3 << "button" << "&To PDF/A" << QStringList{} << 14;
        // Asks for target 0, the same as To Word, but without events.
        QTest::newRow("convert: batch") << 3 << "button" << "&Batch Convert" << QStringList{} << 0;
        QTest::newRow("more: to rtf") << 3 << "more" << "To RTF" << QStringList{source, "Convert|ToRTF|"} << 12;
        QTest::newRow("more: to epub") << 3 << "more" << "To EPUB" << QStringList{} << 13;
        QTest::newRow("more: to text") << 3 << "more" << "To Text" << QStringList{source, "Convert|ToTXT|"} << 11;
        // The three office entries send the same event, so only the target, 0, 2 or 4, tells them
        // apart.
        QTest::newRow("home: to word") << 0 << "office" << "To Word" << QStringList{"Home|ToOffice|"} << 0;
        QTest::newRow("home: to excel") << 0 << "office" << "To Excel" << QStringList{"Home|ToOffice|"} << 2;
        QTest::newRow("home: to powerpoint") << 0 << "office" << "To Powerpoint" << QStringList{"Home|ToOffice|"} << 4;
        QTest::newRow("home: to image") << 0 << "button" << "&To Image" << QStringList{"Home|ToImage|"} << 6;
        QTest::newRow("export: word") << 4 << "export" << "Word" << exported("Word") << 0;
        QTest::newRow("export: image") << 4 << "export" << "Image" << exported("Image") << 6;
        QTest::newRow("export: text") << 4 << "export" << "Text" << exported("Text") << 11;
        // RTF is the one export row with a third event, "Convert|ToRTF|", after the usual two.
        QTest::newRow("export: rtf") << 4 << "export" << "RTF" << exported("RTF") + QStringList{"Convert|ToRTF|"}
                                     << 12;
        QTest::newRow("export: epub") << 4 << "export" << "EPUB" << exported("EPUB") << 13;
        QTest::newRow("export: pdf/a") << 4 << "export" << "PDF/A" << exported("PDF/A") << 14;
        // Order matters in the comparison: this slot sends its own event before the source event,
        // while the EPUB slot below sends the source first.
        QTest::newRow("slot: pdf/a with events") << 3 << "slot" << "slotToPDFAGA"
                                                 << QStringList{"Convert|ToPDF_A|", source} << 14;
        QTest::newRow("slot: epub with events") << 3 << "slot" << "slotToEpubGA"
                                                << QStringList{source, "Convert|ToEpub|"} << 13;
        // Sends its event but must leave the request list empty, hence -1.
        QTest::newRow("slot: image pdf") << 3 << "slot" << "slotToImagePdf" << QStringList{"Convert|ToImagePDF|"} << -1;
        QTest::newRow("slot: plain excel") << 0 << "slot" << "slotToExcel" << QStringList{} << 2;
    }

    void conversionCommandsSendTheirEvents()
    {
        QFETCH(int, page);
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(int, target);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(page);
        m_requests.clear();
        // Counted after the page switch, so events caused by the switch itself would not be mixed
        // with those of the command.
        const int before = events().size();
        if (where == "button") {
            Qtitan::RibbonButton* shown = button(bar, page, text);
            QVERIFY(shown);
            QTRY_VERIFY(shown->width() > 0); // laid out once the page shows
            QTest::mouseClick(shown, Qt::LeftButton);
        } else if (where == "slot") {
            // Calls the slot by name through the meta-object, which works whatever its access
            // level. invokeMethod returns false if no slot of that name takes one bool, so a
            // renamed slot fails here.
            QVERIFY(QMetaObject::invokeMethod(bar, qPrintable(text), Q_ARG(bool, true)));
        } else {
            // Anything other than "more" or "office" falls through to the export menu, so a new
            // kind of place in the table needs its own branch.
            QMenu* menu = where == "more"     ? bar->convertMoreMenu()
                          : where == "office" ? bar->toOfficeMenu()
                                              : bar->exportMenu();
            QVERIFY(clickEntry(menu, text));
        }
        // Compares the complete tail of the list: a missing, extra or reordered event fails the
        // row.
        QCOMPARE(events().mid(before), expected);
        if (target < 0) {
            QVERIFY(m_requests.isEmpty());
            return;
        }
        // Exactly one request, so a command wired up twice is caught too.
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.at(0).first, ribbon.controller->documentInfo().path());
        QCOMPARE(m_requests.at(0).second, target);
        // The shared instance must hold the same target as the one handed to the hook.
        QCOMPARE(ConvertInstance::instance()->convertTarget(), target);
    }

    void markupToolsFollowTheMode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fromEdit");
        // Gives six rows, three tools in two starting modes. The pairs deduce plain C strings,
        // which the %s of addRow needs.
        for (const auto& [name, kind] : {std::pair{"underline", 2}, std::pair{"strikethrough", 3}, std::pair{"tilde", 4}}) {
            QTest::addRow("%s in read mode", name) << kind << false;
            QTest::addRow("%s in edit mode", name) << kind << true;
        }
    }

    // In read mode a markup tool asks for no mode itself: the comment mode it hands the kind to
    // arms it; from any other mode it asks for comment mode with its kind.
    void markupToolsFollowTheMode()
    {
        QFETCH(int, kind);
        QFETCH(bool, fromEdit);
        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(ovd::CommentPage);
        if (fromEdit)
            ribbon.controller->modes().changeMode(ModeType::Edit, EditOperate::Edit);
        // Kinds start at 2, so both arrays are indexed by kind - 2: strikethrough, kind 3, is
        // entry 1.
        QAction* const tools[] = {bar->underlineAction(), bar->strikethroughAction(), bar->tildeAction()};
        const char* const names[] = {"Underline", "Strikethrough", "Tilde"};
        QAction* tool = tools[kind - 2];
        // Both spies are created after the possible switch to edit mode, so that switch is not
        // counted among the mode changes below.
        QSignalSpy armed(bar, &DocPageRibbonTabBar::sigSetCharsAnnot);
        QSignalSpy modes(ribbon.controller->signalCenter().data(), &SignalCenter::modeChanged);
        const int before = events().size();
        // trigger() acts like a click: it flips the checked state and emits triggered.
        tool->trigger();
        QCOMPARE(events().mid(before), QStringList{QStringLiteral("Comment|%1|FromOption").arg(names[kind - 2])});
        if (fromEdit) {
            // Coming from edit mode the bar hands over no kind by signal; the kind travels as the
            // second argument of the mode change instead.
            QCOMPARE(armed.count(), 0);
            QCOMPARE(modes.count(), 1);
            QCOMPARE(modes.at(0), (QVariantList{QVariant::fromValue(ModeType::Comment), kind}));
            QVERIFY(tool->isChecked());
        } else {
            QCOMPARE(armed.count(), 1);
            QCOMPARE(armed.at(0).at(0).value<ovd::AnnotationType>(), ovd::AnnotationType(kind));
            QCOMPARE(armed.at(0).at(1).toBool(), true);
            QCOMPARE(modes.count(), 1);
            QCOMPARE(modes.at(0), (QVariantList{QVariant::fromValue(ModeType::Comment), kind}));
            QVERIFY(tool->isChecked());
        }
        // Unchecking returns to read mode without an event.
        const int afterClick = events().size();
        // Fixes the starting state. setChecked does not emit triggered, so it runs no command by
        // itself; the trigger that follows flips the tool to unchecked.
        tool->setChecked(true);
        tool->trigger();
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(events().size(), afterClick);
    }

    // Pure red from the Underline menu's colour pop-up: stored for kind 2, armed, Underline checked.
    void pureRedFromTheUnderlineMenu()
    {
        // Starts from blue, so that red at the end can only come from the click. The copy in prefs
        // is used again at the end to check that the highlight colour was left alone.
        appConfig* config = PDFClientConfig::instance()->preferences;
        PreferParam prefs = config->preferParam();
        prefs.UnderLine.Color = QColor(Qt::blue);
        config->setPreferParam(prefs);

        Ribbon ribbon(path("plain.pdf"));
        DocPageRibbonTabBar* bar = ribbon.bar;
        bar->setCurrentPageIndex(ovd::CommentPage);
        AnnotColorMenu* menu = bar->colorMenu(2);
        menu->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        PopupColorMenu* popup = menu->colorPopup();
        bool clicked = false;
        // The eighth button runs the colour pop-up modally; pick red in it once it shows.
        QTimer picker;
        connect(&picker, &QTimer::timeout, this, [&] {
            if (!popup->isVisible())
                return;
            Qtitan::RibbonGalleryGroup* swatches = popup->galleryGroup();
            for (int i = 0; i < swatches->itemCount(); ++i) {
                // Swatches are found by colour, not by position; items of another type give null
                // in the cast and are skipped.
                auto* swatch = dynamic_cast<GalleryItemFontColor*>(swatches->item(i));
                if (swatch && swatch->color() == QColor(255, 0, 0)) {
                    // Gallery items are not widgets, so the gallery itself is clicked at the
                    // centre of the item's rectangle.
                    QTest::mouseClick(popup->gallery(), Qt::LeftButton, {},
                                      popup->gallery()->itemRect(swatch).center());
                    clicked = true;
                    break;
                }
            }
            // Closes the pop-up whether or not red was found. Otherwise its modal loop would keep
            // the click on button 8 from returning; this way a missing swatch shows up as clicked
            // staying false.
            popup->close();
        });
        picker.start(20);
        const int before = events().size();
        QTest::mouseClick(menu->buttonGroup()->button(8), Qt::LeftButton);
        QTRY_VERIFY(clicked);
        picker.stop();

        QCOMPARE(events().mid(before), QStringList{"Comment|Underline|FromOption"});
        // The colour is not part of the event text but a second label, written as #rrggbb: 255, 0,
        // 0 gives "#ff0000".
        QCOMPARE(m_plugin->property("labels").toStringList(), (QStringList{"FromOption", "#ff0000"}));
        QCOMPARE(ribbon.controller->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(ribbon.controller->modes().currentOperateType(), 2);
        QVERIFY(bar->underlineAction()->isChecked());
        // The cast gives null if the manager is of another type, so both it and the armed data are
        // checked before they are read.
        const auto comment = ribbon.controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
        QVERIFY(comment && comment->armedAnnotData());
        QCOMPARE(comment->armedAnnotData()->kind, 2);
        QCOMPARE(comment->armedAnnotData()->color, QColor(255, 0, 0));
        // Written to the store, not only kept in memory.
        appConfig stored;
        stored.load();
        QCOMPARE(stored.preferParam().UnderLine.Color, QColor(255, 0, 0));
        // Storing the underline colour must not disturb the colour of another markup kind.
        QCOMPARE(stored.preferParam().Highlight.Color, prefs.Highlight.Color);
    }

    // Pictures of the pages and of two open menus, for looking at. ORV_SCREEN_PDF names the
    // document to show (a small made one otherwise).
    void screenshotsOfThePages()
    {
        ORV_PICTURES_ONLY();
        WidgetTestUtil::applyStyleSheet();
        const QString file = qEnvironmentVariable("ORV_SCREEN_PDF", path("plain.pdf"));
        Ribbon ribbon(file);
        DocPageRibbonTabBar* bar = ribbon.bar;
        QVERIFY(bar);
        // Emitted by hand with default values, so that whatever listens for a finished opening
        // reacts before the pictures are taken.
        emit ribbon.controller->openFileFinish(DocOpenRspParam());
        ribbon.window.move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&ribbon.window));
        const struct {
            int page;
            const char* name;
        } pages[] = {{ovd::EditPage, "edit"},
                     {ovd::CommentPage, "comment"},
                     {ovd::ConvertPage, "convert"},
                     {ovd::PagePage, "page"},
                     {ovd::ProtectPage, "protect"}};
        for (const auto& shown : pages) {
            bar->setCurrentPageIndex(shown.page);
            // A page is laid out on its first showing.
            QTRY_VERIFY(bar->page(shown.page)->group(bar->page(shown.page)->groupCount() - 1)->width() > 0);
            QTest::qWait(20);
            QVERIFY(WidgetTestUtil::saveScreen(bar, QStringLiteral("ribbon-%1").arg(shown.name)));
        }
        // Open menus: their own window over the ribbon, taken from the screen.
        ribbon.window.resize(1280, 360);
        const auto screenWithMenu = [&](QMenu* menu, QWidget* under, const QString& name) {
            menu->popup(under->mapToGlobal(under->rect().bottomLeft()));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::qWait(50);
            // The menu is a separate window, so grabbing the ribbon's window would not include it;
            // this takes the window's area of the screen instead.
            const QRect area = QRect(ribbon.window.geometry().topLeft(), QSize(1280, 360));
            QScreen* screen = ribbon.window.screen();
            QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            // The offscreen platform has no real screen to copy from, and a grab can also come
            // back null. In both cases the picture shows the menu alone.
            if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
                shot = menu->grab();
            QString dir = qEnvironmentVariable("ORV_SCREEN_DIR");
            // Without ORV_SCREEN_DIR the pictures go to a screens folder two levels above the
            // executable.
            if (dir.isEmpty())
                dir = QCoreApplication::applicationDirPath() + "/../../screens";
            QDir().mkpath(dir);
            QVERIFY(shot.save(QDir(dir).filePath(name + ".png")));
            menu->hide();
        };
        bar->setCurrentPageIndex(ovd::ConvertPage);
        screenWithMenu(bar->convertMoreMenu(), button(bar, ovd::ConvertPage, "&More"), "ribbon-convert-more");
        bar->setCurrentPageIndex(ovd::CommentPage);
        screenWithMenu(bar->colorMenu(2), button(bar, ovd::CommentPage, "Underline"), "ribbon-comment-colour");
        // The style sheet is application-wide, so it is cleared rather than left for whatever runs
        // next.
        qApp->setStyleSheet(QString());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRibbonConvert)
#include "tst_ribbonconvert.moc"
