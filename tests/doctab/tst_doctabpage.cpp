#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "annot/AnnotModeManager.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "doctab/StickerMenu.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderUtil.h"
#include "engine/AnnotData.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "navigation/NavigationBar.h"
#include "navigation/NavigationView.h"
#include "pages/CropPage.h"
#include "pages/PageManageItem.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "pages/PageSelectWidget.h"
#include "ravelith/Ravelith.h"
#include "ribbon/RibbonPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/BaseDialog.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QAccessible>
#include <QActionGroup>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

QObject* gaPlugin()
{
    return PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
}

QString checkedTool(const DocTabPage& tab)
{
    QAction* checked = tab.ribbonBar()->cursorToolGroup()->checkedAction();
    return checked ? checked->text().remove(QLatin1Char('&')) : QStringLiteral("none");
}

QStringList lastLabels()
{
    return gaPlugin() ? gaPlugin()->property("labels").toStringList() : QStringList();
}

PreferParam preferences()
{
    return PDFClientConfig::instance()->preferences->preferParam();
}

void setPreferences(const PreferParam& prefs)
{
    PDFClientConfig::instance()->preferences->setPreferParam(prefs);
}

} // namespace

class TestDocTabPage final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshTab();
    void focusLeavesTheChromeAsDrawn();
    void openResults_data();
    void openResults();
    void openedDocumentResult();
    void openedDocumentPicksTheCursorTool_data();
    void openedDocumentPicksTheCursorTool();
    void ribbonMirrorsTheAnnouncedMode_data();
    void ribbonMirrorsTheAnnouncedMode();
    void ribbonPagesDriveTheTab();
    void pageCommandsReachTheGrid();
    void rotatingWhileAnotherTabDrawsASlowPage();
    void wrongPasswordTwiceThenRight();
    void cancelledPrompt();
    void closingTheTabWhileThePromptWaits();
    void restoredView_data();
    void restoredView();
    void coverFitsItsBox();
    void lockedDocumentKeepsNoCover();
    void closingWritesTheReadingPosition();
    void temporaryOcrResultGoesWithTheTab();
    void fullScreenHidesTheChrome();
    void cropFromTheGrid();
    void floatingBottomBar();
    void pageManagementHidesTheBottomBar();
    void chosenStickerIsArmed();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // A tab with the file opened and shown; null when it did not open.
    std::unique_ptr<DocTabPage> openTab(const QString& path);

    QTemporaryDir m_dir;
    QTemporaryDir m_plugins;
    PreferParam m_defaults;
};

void TestDocTabPage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
    QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), m_plugins.filePath("EGaPlugin.so")));
    PluginHelp::instance()->loadPlugins(m_plugins.path());
    QVERIFY(gaPlugin());
    GaDealer::instance()->init();
    m_defaults = preferences();
}

void TestDocTabPage::init()
{
    setPreferences(m_defaults);
    GaDealer::instance()->setOpenContext({"FromHomePage", "Local", "1024B", QString(), QString()});
}

void TestDocTabPage::cleanup()
{
    DialogMgr::setAnswerer({});
}

QString TestDocTabPage::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    return fixtures::writeBytes(path, bytes) ? path : QString();
}

std::unique_ptr<DocTabPage> TestDocTabPage::openTab(const QString& path)
{
    auto tab = std::make_unique<DocTabPage>();
    tab->resize(1000, 700);
    tab->show();
    QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
    emit tab->openFile(path);
    if (!shown.wait(10000))
        return {};
    return tab;
}

// Focus going from the tab to its page view and back (every open moves it) repaints neither the
// ribbon nor the bottom bar: the tab has no focus look of its own.
void TestDocTabPage::focusLeavesTheChromeAsDrawn()
{
    class PaintCount final : public QObject {
    public:
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    DocTabPage tab;
    tab.resize(1000, 700);
    tab.show();
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    tab.setFocus();
    QTRY_VERIFY(tab.hasFocus());
    QTest::qWait(50);
    PaintCount chrome;
    tab.findChild<DocPageRibbonTabBar*>()->installEventFilter(&chrome);
    tab.findChild<BottomStatusBar*>()->installEventFilter(&chrome);
    tab.documentView()->setFocus();
    QTRY_VERIFY(tab.documentView()->hasFocus());
    QTest::qWait(50);
    tab.setFocus();
    QTRY_VERIFY(tab.hasFocus());
    QTest::qWait(50);
    QCOMPARE(chrome.count, 0);
}

// Built: the document area with the navigation pane and the right panel hidden, no document.
void TestDocTabPage::freshTab()
{
    DocTabPage tab;
    tab.resize(1000, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QCOMPARE(tab.stackedWidget()->currentIndex(), 0);
    QCOMPARE(tab.stackedWidget()->widget(1), tab.pageManageWidget().data());
    QVERIFY(!tab.navigationView()->isVisible());
    QVERIFY(!tab.rightStackedView()->isVisible());
    QVERIFY(tab.navigationBar()->isVisible());
    QCOMPARE(tab.mainViewSplitter()->widget(1), tab.documentView().data());
    QCOMPARE(DocumentView::of(tab.controller()), tab.documentView());
    QCOMPARE(tab.controller()->modes().currentModeType(), ModeType::None);
    QVERIFY(tab.ribbonBar()->isVisible());
    QCOMPARE(tab.ribbonBar()->geometry().top(), 0);
    QCOMPARE(tab.ribbonBar()->width(), 1000);
    QCOMPARE(tab.stackedWidget()->geometry().top(), tab.ribbonBar()->geometry().bottom() + 1);
    QCOMPARE(tab.ribbonBar()->currentPageIndex(), 0);
    QVERIFY(!tab.reportTimer()->isActive());
    QCOMPARE(tab.reportTimer()->interval(), 28800000);
}

// Results other than 0 and 3 end in cancelOpenFile: damaged files with a modal warning,
// certificate-encrypted ones with a non-modal error, anything else silently.
void TestDocTabPage::openResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("icon");
    QTest::newRow("damaged 1") << 1 << 1 << int(DialogMgr::IconWarning);
    QTest::newRow("damaged 2") << 2 << 1 << int(DialogMgr::IconWarning);
    QTest::newRow("certificate 4") << 4 << 1 << int(DialogMgr::IconError);
    QTest::newRow("certificate 5") << 5 << 1 << int(DialogMgr::IconError);
    QTest::newRow("unknown -1") << -1 << 0 << 0;
}

void TestDocTabPage::openResults()
{
    QFETCH(int, result);
    QFETCH(int, messages);
    QFETCH(int, icon);
    QStringList texts;
    DialogMgr::setAnswerer([&texts](AbsDialogWidget* content) {
        texts << content->findChild<QLabel*>(QStringLiteral("DlgTextLab"))->text();
        return int(DialogMgr::BtnOk);
    });
    DocTabPage tab;
    QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
    DocOpenRspParam response;
    response.request.path = m_dir.filePath("x.pdf");
    response.result = result;
    tab.onOpenFileFinish(response);
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.first().first().value<DocTabPage*>(), &tab);
    QTRY_COMPARE(texts.size(), messages);
    if (icon == DialogMgr::IconWarning)
        QVERIFY(texts.first().contains("corrupted"));
    else if (icon == DialogMgr::IconError)
        QVERIFY(texts.first().contains("certificate"));
    QCOMPARE(lastLabels(), (QStringList{"Failed", "FromHomePage", QString(), "1024B", "Local"}));
    QCOMPARE(tab.controller()->modes().currentModeType(), ModeType::None);
}

void TestDocTabPage::openedDocumentResult()
{
    const QString path = write("plain.pdf", TestPdf::simple(3));
    fixtures::UnexpectedDialogs dialogs;
    dialogs.arm();
    auto tab = openTab(path);
    QVERIFY(tab);
    QCOMPARE(dialogs.disarm(), 0);
    // The fixture's small pages match a bill size.
    QTRY_COMPARE(lastLabels(), (QStringList{"Success", "FromHomePage", "_BillFile_TextFile", "1024B", "Local"}));
    QCOMPARE(GaDealer::instance()->openContext().at(3), QStringLiteral("Success"));
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Read);
    QVERIFY(tab->controller()->modes().modeManager(ModeType::Edit));
    QCOMPARE(tab->documentView()->pageCount(), 3);
    QCOMPARE(tab->filePath(), path);
}

// The preferred cursor tool is chosen through the ribbon once the document is shown.
void TestDocTabPage::openedDocumentPicksTheCursorTool_data()
{
    QTest::addColumn<int>("selMode");
    QTest::addColumn<int>("cursorType");
    QTest::addColumn<QString>("tool");
    QTest::newRow("select") << 0 << 1 << "Select";
    QTest::newRow("hand") << 1 << 0 << "Hand";
    QTest::newRow("any other value is the hand") << 2 << 0 << "Hand";
}

void TestDocTabPage::openedDocumentPicksTheCursorTool()
{
    QFETCH(int, selMode);
    QFETCH(int, cursorType);
    QFETCH(QString, tool);
    PreferParam prefs = m_defaults;
    prefs.SelMode = selMode;
    setPreferences(prefs);
    auto tab = openTab(write("tool.pdf", TestPdf::simple(2)));
    QVERIFY(tab);
    QCOMPARE(int(tab->controller()->modes().cursorType()), cursorType);
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Read);
    QCOMPARE(checkedTool(*tab), tool);
}

// Whatever asks for a mode, the tab's ribbon checks the tool of what the controller announces.
void TestDocTabPage::ribbonMirrorsTheAnnouncedMode_data()
{
    QTest::addColumn<ModeType>("mode");
    QTest::addColumn<int>("operateType");
    QTest::addColumn<int>("cursorType");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("finalOperateType");
    // Before each request Add Image is checked: "Add Image" means the ribbon left the tools alone.
    QTest::newRow("read, hand") << ModeType::Read << 0 << 0 << "Hand" << 0;
    QTest::newRow("read, select") << ModeType::Read << 0 << 1 << "Select" << 0;
    QTest::newRow("read, operate 1") << ModeType::Read << 1 << 1 << "Select" << 1;
    QTest::newRow("highlight") << ModeType::Comment << 1 << 0 << "Highlight" << 1;
    QTest::newRow("underline") << ModeType::Comment << 2 << 0 << "Underline" << 2;
    QTest::newRow("strikethrough") << ModeType::Comment << 3 << 0 << "Strikethrough" << 3;
    QTest::newRow("tilde") << ModeType::Comment << 4 << 0 << "Tilde" << 4;
    QTest::newRow("text box") << ModeType::Comment << 5 << 0 << "Add Image" << 5;
    QTest::newRow("sticker") << ModeType::Comment << 6 << 0 << "Add Image" << 6;
    QTest::newRow("edit") << ModeType::Edit << 0 << 0 << "Edit" << 0;
    QTest::newRow("add text") << ModeType::Edit << 1 << 0 << "Add Image" << 1;
    QTest::newRow("image placed") << ModeType::Edit << 2 << 0 << "Edit" << 0;
    QTest::newRow("adding an image") << ModeType::Edit << 3 << 0 << "Edit" << 3;
    QTest::newRow("crop") << ModeType::Crop << 0 << 0 << "Add Image" << 0;
}

void TestDocTabPage::ribbonMirrorsTheAnnouncedMode()
{
    QFETCH(ModeType, mode);
    QFETCH(int, operateType);
    QFETCH(int, cursorType);
    QFETCH(QString, tool);
    QFETCH(int, finalOperateType);
    auto tab = openTab(write("modes.pdf", TestPdf::simple(2)));
    QVERIFY(tab);
    tab->ribbonBar()->addImageAction()->setChecked(true);
    tab->controller()->modes().setCursorType(ReadOperate(cursorType));
    tab->controller()->modes().changeMode(mode, operateType);
    QCOMPARE(tab->controller()->modes().currentModeType(), mode);
    // After an image was placed the ribbon asks for plain edit mode once the announcement is over.
    QTRY_COMPARE(tab->controller()->modes().currentOperateType(), finalOperateType);
    QCOMPARE(checkedTool(*tab), tool);
}

// The "Page" page shows the grid and hides the bar; other pages show the document with the bar.
// Showing the Edit page asks for edit mode, leaving it returns to read mode.
void TestDocTabPage::ribbonPagesDriveTheTab()
{
    auto tab = openTab(write("pages.pdf", TestPdf::simple(4)));
    QVERIFY(tab);
    DocPageRibbonTabBar* ribbon = tab->ribbonBar();
    ribbon->setCurrentPageIndex(ovd::PagePage);
    QCOMPARE(tab->stackedWidget()->currentWidget(), tab->pageManageWidget().data());
    QVERIFY(!tab->bottomBar()->isVisible());
    QCOMPARE(ribbon->currentPageIndex(), int(ovd::PagePage));
    ribbon->setCurrentPageIndex(ovd::ViewPage);
    QCOMPARE(tab->stackedWidget()->currentIndex(), 0);
    QVERIFY(tab->bottomBar()->isVisible());

    ribbon->setCurrentPageIndex(ovd::EditPage);
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Edit);
    QCOMPARE(checkedTool(*tab), QStringLiteral("Edit"));
    ribbon->setCurrentPageIndex(ovd::PagePage);
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Read);
    QCOMPARE(checkedTool(*tab), QStringLiteral("Select"));

    // A tile's view request goes to its page on the Home page.
    emit tab->pageManageWidget()->pageManageView()->sigViewChange(3);
    QCOMPARE(ribbon->currentPageIndex(), int(ovd::HomePage));
    QCOMPARE(tab->stackedWidget()->currentIndex(), 0);
    QVERIFY(tab->bottomBar()->isVisible());
    QTRY_COMPARE(tab->documentView()->currentPage(), 3);

    // The panels ask for the document area.
    ribbon->setCurrentPageIndex(ovd::PagePage);
    ribbon->searchAction()->trigger();
    QCOMPARE(tab->stackedWidget()->currentIndex(), 0);

    // The File menu's Close reaches the window through the tab.
    QSignalSpy close(tab.get(), &DocTabPage::toClose);
    ribbon->slotClose();
    QCOMPARE(close.size(), 1);
}

// The ribbon's page selection selects tiles, the grid's selection enables the page commands, and
// those commands reach the grid.
void TestDocTabPage::pageCommandsReachTheGrid()
{
    auto tab = openTab(write("grid.pdf", TestPdf::simple(5)));
    QVERIFY(tab);
    DocPageRibbonTabBar* ribbon = tab->ribbonBar();
    PageManageView* grid = tab->pageManageWidget()->pageManageView();
    QTRY_COMPARE(grid->pageItems().size(), 5);
    ribbon->setCurrentPageIndex(ovd::PagePage);
    QVERIFY(!ribbon->deletePageAction()->isEnabled());
    ribbon->getPageSelectWidget()->onPageOddSelectFinished(); // odd pages as the user counts them
    QList<int> selected;
    for (const PageManageItem* tile : grid->selectedPageItems())
        selected << tile->pageIndex();
    QCOMPARE(selected, (QList<int>{0, 2, 4}));
    for (QAction* action : {ribbon->leftRotateAction(), ribbon->rightRotateAction(), ribbon->deletePageAction()})
        QVERIFY(action->isEnabled());

    ribbon->leftRotateAction()->trigger();
    QCOMPARE(tab->controller()->enginePage(4)->rotation(), 3);
    ribbon->rightRotateAction()->trigger();
    QCOMPARE(tab->controller()->enginePage(4)->rotation(), 0);
    int asked = 0;
    BaseModalDialog::setAnswerer([&asked](BaseModalDialog*) {
        ++asked;
        return int(BaseModalDialog::Cancelled);
    });
    ribbon->deletePageAction()->trigger();
    BaseModalDialog::setAnswerer({});
    QCOMPARE(asked, 1);
    QCOMPARE(tab->controller()->document()->pageCount(), 5);

    grid->onPageSelectFinished({});
    QVERIFY(!ribbon->deletePageAction()->isEnabled());
}

// A page that takes long to draw in one tab holds the engine; turning pages in another tab does
// not wait for it, and the slow page still comes whole.
void TestDocTabPage::rotatingWhileAnotherTabDrawsASlowPage()
{
    auto tab = openTab(write("turn.pdf", TestPdf::simple(5)));
    QVERIFY(tab);
    DocPageRibbonTabBar* ribbon = tab->ribbonBar();
    PageManageView* grid = tab->pageManageWidget()->pageManageView();
    QTRY_COMPARE(grid->pageItems().size(), 5);
    ribbon->setCurrentPageIndex(ovd::PagePage);
    ribbon->getPageSelectWidget()->onPageOddSelectFinished();

    auto slow = std::make_unique<DocTabPage>();
    slow->resize(1000, 700);
    slow->show();
    QList<int> completeness;
    QElapsedTimer drawing;
    connect(&slow->controller()->renderRoute(), &DocRenderRoute::renderFinished, slow.get(),
            [&](int, const RenderResultParam& result) {
                if (result.task.renderKind == 0 && result.task.pageIndex == 0 && result.image)
                    completeness << result.completeness;
            });
    QSignalSpy opened(slow->controller().data(), &DocBusinessController::openFileFinish);
    drawing.start();
    emit slow->openFile(write("slow.pdf", TestPdf::patternPage(0.2)));
    QVERIFY(opened.wait(10000));
    QTest::qWait(50); // its first page is being drawn now

    // The engine as the turn takes it on the GUI thread: the wait for it is short.
    QElapsedTimer clock;
    clock.start();
    {
        EngineLock engine;
    }
    const qint64 waited = clock.elapsed();
    clock.start();
    ribbon->rightRotateAction()->trigger();
    const qint64 turned = clock.elapsed();
    QCOMPARE(tab->controller()->enginePage(4)->rotation(), 1);
    QVERIFY2(!completeness.contains(1), "the slow page was done before the turn: the test shows nothing");
    // Bounds far below the whole slow page (seconds), far above a busy machine's scheduling.
    QVERIFY2(waited < 400, qPrintable(QStringLiteral("the engine was free after %1 ms").arg(waited)));
    QVERIFY2(turned < 2000, qPrintable(QStringLiteral("the turn took %1 ms").arg(turned)));
    QTRY_VERIFY_WITH_TIMEOUT(completeness.contains(1), 30000);
    qDebug() << "engine free after" << waited << "ms, turn" << turned << "ms, slow page drawn in" << drawing.elapsed()
             << "ms";
}

// One prompt for the whole exchange: each wrong password shows its error on it and the tab
// waits again; the right one opens the document and closes the prompt.
void TestDocTabPage::wrongPasswordTwiceThenRight()
{
    const QString plain = write("p.pdf", TestPdf::simple(1));
    const QString locked = m_dir.filePath("locked.pdf");
    QCOMPARE(fixtures::writeEncrypted(plain, locked, -4, "owner", "user"), 1);
    QPointer<PasswordDialogWidget> prompt;
    int prompts = 0;
    DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
        prompt = qobject_cast<PasswordDialogWidget*>(content);
        if (!prompt)
            return int(DialogMgr::BtnClose);
        ++prompts;
        prompt->passwordEdit()->setText("wrong-1");
        return int(DialogMgr::BtnOk);
    });
    DocTabPage tab;
    QSignalSpy shown(&tab, &DocTabPage::documentShown);
    QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
    // The user's next tries come once the prompt shows each error.
    int errors = 0;
    const QStringList tries{"wrong-2", "user"};
    QTimer user;
    connect(&user, &QTimer::timeout, &tab, [&] {
        if (!prompt || !tab.isWaitingForPassword() || prompt->errorLabel()->text().isEmpty() || errors == 2)
            return;
        prompt->errorLabel()->clear();
        prompt->passwordEdit()->setText(tries.at(errors++));
        prompt->handleButton(DialogMgr::BtnOk);
    });
    user.start(20);
    emit tab.openFile(locked);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QCOMPARE(prompts, 1);
    QCOMPARE(errors, 2);
    QCOMPARE(cancelled.size(), 0);
    QVERIFY(prompt.isNull() || !prompt->isVisible());
    QTRY_COMPARE(lastLabels().value(0), QStringLiteral("Success"));
    // The file is remembered as locked, also once the open has been written into the history.
    QCOMPARE(PDFClientConfig::instance()->history->history(locked)->docInfo->lockState(), QStringLiteral("LOCKED"));
    QTest::qWait(400); // longer than the controller waits before writing the open into the history
    QCOMPARE(PDFClientConfig::instance()->history->history(locked)->docInfo->lockState(), QStringLiteral("LOCKED"));
}

void TestDocTabPage::cancelledPrompt()
{
    const QString plain = write("c.pdf", TestPdf::simple(1));
    const QString locked = m_dir.filePath("locked-c.pdf");
    QCOMPARE(fixtures::writeEncrypted(plain, locked, -4, "owner", "user"), 1);
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnCancel); });
    DocTabPage tab;
    QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
    emit tab.openFile(locked);
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 10000);
    QCOMPARE(cancelled.first().first().value<DocTabPage*>(), &tab);
    QCOMPARE(lastLabels().first(), QStringLiteral("Failed"));
}

// The main window closes and deletes a tab while the password prompt waits: the prompt goes with
// it, the open is reported as given up, and no answer comes back to a tab that is gone.
void TestDocTabPage::closingTheTabWhileThePromptWaits()
{
    const QString plain = write("w.pdf", TestPdf::simple(1));
    const QString locked = m_dir.filePath("locked-w.pdf");
    QCOMPARE(fixtures::writeEncrypted(plain, locked, -4, "owner", "user"), 1);
    QPointer<PasswordDialogWidget> prompt;
    DialogMgr::setAnswerer([&prompt](AbsDialogWidget* content) {
        prompt = qobject_cast<PasswordDialogWidget*>(content);
        return -1;
    });
    QPointer<DocTabPage> tab = new DocTabPage();
    QSignalSpy cancelled(tab.data(), &DocTabPage::cancelOpenFile);
    emit tab->openFile(locked);
    QTRY_VERIFY_WITH_TIMEOUT(tab && tab->isWaitingForPassword(), 10000);
    QVERIFY(prompt);
    const QPointer<BaseDialog> frame = DialogMgr::frameOf(prompt->dialogId());
    QVERIFY(frame && frame->isVisible());
    // As the window does it.
    tab->close();
    tab->deleteLater();
    QTRY_VERIFY(tab.isNull());
    QTRY_VERIFY(!frame);
    QTRY_VERIFY(!prompt);
    QCOMPARE(cancelled.size(), 0);
    QCOMPARE(lastLabels().first(), QStringLiteral("Failed"));
}

// Where a document opens: the preferences, the history record when Restore is on and it holds a
// view, or the cloud record of a cloud file.
void TestDocTabPage::restoredView_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<double>("savedZoom");
    QTest::addColumn<int>("savedFit");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("naviPage");
    // Preferences: view type 3, fit 1 (width), 150 %, navigation page 2.
    QTest::newRow("restore off") << false << 2.0 << 4 << false << 0 << 3 << 1 << -1.0 << 2;
    QTest::newRow("saved zoom 0") << true << 0.0 << 4 << false << 0 << 3 << 1 << -1.0 << 2;
    QTest::newRow("saved, custom zoom") << true << 2.0 << 4 << false << 5 << 1 << 4 << 2.0 << 1;
    QTest::newRow("saved, fit width") << true << 2.0 << 1 << false << 5 << 1 << 1 << -1.0 << 1;
    QTest::newRow("cloud record") << true << 2.0 << 1 << true << 7 << 0 << 4 << 0.5 << 1;
}

void TestDocTabPage::restoredView()
{
    QFETCH(bool, restore);
    QFETCH(double, savedZoom);
    QFETCH(int, savedFit);
    QFETCH(bool, cloud);
    QFETCH(int, page);
    QFETCH(int, viewType);
    QFETCH(int, fitType);
    QFETCH(double, zoom);
    QFETCH(int, naviPage);
    const QString path = write(QStringLiteral("restore-%1.pdf").arg(QTest::currentDataTag()), TestPdf::simple(10));
    PreferParam prefs = m_defaults;
    prefs.Restore = restore;
    prefs.PageLay = 3;
    prefs.ZoomMod = 1;
    prefs.AdjScale = 150;
    prefs.Navigation = 2;
    setPreferences(prefs);
    const auto history = PDFClientConfig::instance()->history;
    PdfConfigPtr saved = history->history(path);
    saved->pageIndex = 5;
    saved->scale = savedZoom;
    saved->viewType = 1;
    saved->fitViewType = savedFit;
    saved->naviView = 1;
    saved->fileFlags = PdfHistoryConfig::Recent;
    saved->writeMask |= PdfHistoryConfig::ViewMask | PdfHistoryConfig::NaviViewMask | PdfHistoryConfig::FileFlagsMask;
    history->saveHistory(saved);

    auto tab = std::make_unique<DocTabPage>();
    tab->resize(1000, 700);
    tab->show();
    if (cloud) {
        // The cloud service binds the file as soon as the controller holds it.
        CloudFilePropInfo record;
        record.fileId = QStringLiteral("cloud-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        record.localPath = path;
        record.viewState.currentPage = 7;
        record.viewState.scale = 0.5;
        record.viewState.viewType = 0;
        CloudManager::instance()->addTabBinding(record);
        CloudManager::instance()->clearCalls();
        DocTabPage* raw = tab.get();
        QObject::disconnect(tab->controller().data(), &DocBusinessController::openFileFinish, raw,
                            &DocTabPage::onOpenFileFinish);
        connect(tab->controller().data(), &DocBusinessController::openFileFinish, raw,
                [raw, record](const DocOpenRspParam& response) {
                    emit CloudManager::instance()->bindTabFile(record);
                    raw->onOpenFileFinish(response);
                });
    }
    QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
    emit tab->openFile(path);
    QVERIFY(shown.wait(10000));
    DocumentView* view = tab->documentView().data();
    QTRY_COMPARE(view->currentPage(), page);
    QCOMPARE(view->layout()->viewType(), viewType);
    QCOMPARE(view->layout()->fitViewType(), fitType);
    if (zoom > 0)
        QCOMPARE(view->scale(), zoom);
    QCOMPARE(tab->navigationView()->currentNaviPage(), naviPage);
    QCOMPARE(tab->navigationView()->isVisible(), true);
    QCOMPARE(tab->reportTimer()->isActive(), cloud);
    if (cloud) {
        const auto calls = CloudManager::instance()->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().name, QStringLiteral("reportReadingPosition"));
        QCOMPARE(calls.first().record.viewState.currentPage, 7);
    }
}

// A Letter page is limited by its width: scale 176/612, so the cover is 176 x 228.
void TestDocTabPage::coverFitsItsBox()
{
    const QString path = write("cover.pdf", TestPdf::simple(1));
    auto tab = openTab(path);
    QVERIFY(tab);
    const QString cover = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cover/" +
                          RenderUtil::hashFilePath(path) + ".jpg";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cover), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(QImage(cover).size(), QSize(176, 228), 10000);
}

// A document that needs its open password has no picture of its first page on disk: one made
// before it was locked goes at its open, none is made. A cover is the user's alone (0600), and it
// goes with its document's record.
void TestDocTabPage::lockedDocumentKeepsNoCover()
{
    const auto coverOf = [](const QString& path) {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cover/" +
               RenderUtil::hashFilePath(path) + ".jpg";
    };
    const QString plain = write("open.pdf", TestPdf::simple(1));
    const QString locked = m_dir.filePath("locked-cover.pdf");
    QCOMPARE(fixtures::writeEncrypted(plain, locked, -4, "owner", "user"), 1);
    QVERIFY(QDir().mkpath(QFileInfo(coverOf(locked)).absolutePath()));
    QVERIFY(QImage(176, 228, QImage::Format_RGB32).save(coverOf(locked), "JPG"));
    DialogMgr::setAnswerer([](AbsDialogWidget* content) {
        auto* prompt = qobject_cast<PasswordDialogWidget*>(content);
        if (!prompt)
            return int(DialogMgr::BtnClose);
        prompt->passwordEdit()->setText("user");
        return int(DialogMgr::BtnOk);
    });
    DocTabPage lockedTab;
    QSignalSpy shown(&lockedTab, &DocTabPage::documentShown);
    emit lockedTab.openFile(locked);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    DialogMgr::setAnswerer({});
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(coverOf(locked)), 10000);
    // The unlocked one's cover comes, after the locked one's would have.
    auto plainTab = openTab(plain);
    QVERIFY(plainTab);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(coverOf(plain)), 10000);
    QVERIFY(!QFileInfo::exists(coverOf(locked)));
    QCOMPARE(QFile::permissions(coverOf(plain)) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    plainTab.reset();
    HistoryConfig* history = PDFClientConfig::instance()->history;
    QTRY_VERIFY_WITH_TIMEOUT(history->contains(plain), 10000);
    history->removeHistory(history->history(plain));
    QVERIFY(!QFileInfo::exists(coverOf(plain)));
}

void TestDocTabPage::closingWritesTheReadingPosition()
{
    const QString path = write("close.pdf", TestPdf::simple(6));
    auto tab = openTab(path);
    QVERIFY(tab);
    tab->documentView()->motion()->gotoPage(4, true);
    tab->navigationView()->selectNaviPage(3);
    tab->close();
    const PdfConfigPtr record = PDFClientConfig::instance()->history->history(path);
    QCOMPARE(record->pageIndex, 4);
    QCOMPARE(record->naviView, 3);
    QVERIFY(record->scale > 0);

    // A tab whose document never opened writes nothing.
    const QString broken = write("never.pdf", "not a pdf at all");
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnOk); });
    {
        DocTabPage failed;
        QSignalSpy cancelled(&failed, &DocTabPage::cancelOpenFile);
        emit failed.openFile(broken);
        QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 10000);
        failed.close();
    }
    const auto records = PDFClientConfig::instance()->history->historyList();
    const bool written = std::any_of(records.cbegin(), records.cend(), [&broken](const PdfConfigPtr& r) {
        return r->docInfo && r->docInfo->path() == broken && r->scale != 0;
    });
    QVERIFY(!written);
}

// The temporary OCR result goes with its tab even when it never opened; other files stay.
void TestDocTabPage::temporaryOcrResultGoesWithTheTab()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/ocrTemp";
    QVERIFY(QDir().mkpath(folder));
    const QString ocrResult = folder + "/result.pdf";
    const QString userFile = write("user.pdf", "not a pdf");
    QVERIFY(fixtures::writeBytes(ocrResult, "not a pdf"));
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnOk); });
    for (const QString& path : {ocrResult, userFile}) {
        auto tab = std::make_unique<DocTabPage>();
        tab->setOpenFlag(true);
        QSignalSpy cancelled(tab.get(), &DocTabPage::cancelOpenFile);
        emit tab->openFile(path);
        QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, 10000);
        tab.reset();
    }
    QVERIFY(!QFileInfo::exists(ocrResult));
    QVERIFY(QFileInfo::exists(userFile));
}

void TestDocTabPage::fullScreenHidesTheChrome()
{
    auto tab = openTab(write("full.pdf", TestPdf::simple(2)));
    QVERIFY(tab);
    tab->navigationView()->selectNaviPage(1);
    QSignalSpy full(tab.get(), &DocTabPage::sigFullScreen);
    tab->ribbonBar()->fullScreenAction()->trigger();
    QCOMPARE(full.size(), 1);
    QVERIFY(!tab->ribbonBar()->isVisible());
    QVERIFY(!tab->bottomBar()->isVisible());
    QCOMPARE(full.last().first().toBool(), true);
    QVERIFY(tab->documentView()->motion()->isFullScreen());
    QVERIFY(!tab->navigationView()->isVisible());
    QVERIFY(!tab->navigationBar()->isVisible());
    QVERIFY(!tab->rightStackedView()->isVisible());

    // Escape leaves; the pane comes back with its page, the right panel stays hidden.
    QTest::keyClick(tab.get(), Qt::Key_Escape);
    QCOMPARE(full.size(), 2);
    QCOMPARE(full.last().first().toBool(), false);
    QVERIFY(!tab->documentView()->motion()->isFullScreen());
    QVERIFY(tab->ribbonBar()->isVisible());
    QVERIFY(tab->bottomBar()->isVisible());
    QVERIFY(tab->navigationView()->isVisible());
    QVERIFY(tab->navigationBar()->isVisible());
    QVERIFY(!tab->rightStackedView()->isVisible());
    // Outside full screen Escape is only a navigation key.
    QTest::keyClick(tab.get(), Qt::Key_Escape);
    QCOMPARE(full.size(), 2);
}

// Cropping from the grid with tiles 7, 2 and 4 selected crops those pages, in that order, and goes
// to page 2; with none selected every page takes part and the page stays. Ending resets the frames.
void TestDocTabPage::cropFromTheGrid()
{
    auto tab = openTab(write("crop.pdf", TestPdf::simple(10)));
    QVERIFY(tab);
    DocumentView* view = tab->documentView().data();
    PageManageView* grid = tab->pageManageWidget()->pageManageView();
    QTRY_COMPARE(grid->pageItems().size(), 10);
    grid->onPageSelectFinished({7, 2, 4});
    tab->stackedWidget()->setCurrentIndex(1);
    emit grid->sigBeginCrop(true);
    QCOMPARE(tab->stackedWidget()->currentIndex(), 0);
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Crop);
    // The hand was asked for, but leaving read mode makes the cursor the select one.
    QCOMPARE(tab->controller()->modes().cursorType(), ReadOperate::SelectText);
    QCOMPARE(tab->ribbonBar()->currentPageIndex(), int(ovd::EditPage));
    QVERIFY(tab->ribbonBar()->cropAction()->isChecked());
    QList<int> cropped;
    for (const PageItem* item : view->pages()->cropPageItems())
        cropped << item->pageIndex();
    QCOMPARE(cropped, (QList<int>{7, 2, 4}));
    QTRY_COMPARE(view->currentPage(), 2);
    QVERIFY(!view->pageItemAt(7)->cropItem()->cropRect().isEmpty());

    tab->slotCropPage(false);
    for (int index : {2, 4, 7})
        QVERIFY(view->pageItemAt(index)->cropItem()->cropRect().isEmpty());

    view->pages()->cropPageItems().clear();
    grid->onPageSelectFinished({});
    view->motion()->gotoPage(5, true);
    QTRY_COMPARE(view->currentPage(), 5);
    tab->slotCropPage(true);
    QCOMPARE(view->pages()->cropPageItems().size(), 10);
    QCOMPARE(view->currentPage(), 5);
}

// Floating, the bar is 576 wide and centred, its top two bar heights above the tab's bottom edge;
// docked again it spans the tab. Each change is stored as "BottomBarPin". The float button shows
// what a click on it does: a pin on the floating bar, a crossed-out pin on the docked one.
void TestDocTabPage::floatingBottomBar()
{
    DocTabPage tab;
    tab.resize(1000, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    BottomStatusBar* bar = tab.bottomBar();
    QVERIFY(bar);
    bar->setFixedHeight(40);
    QTRY_COMPARE(bar->width(), 1000);
    QVERIFY(!bar->isFloating());
    auto* floatButton = bar->findChild<QPushButton*>(QStringLiteral("bottomfloatBtu"));
    QVERIFY(floatButton);
    const auto shows = [floatButton](const char* file) {
        const QImage expected = QIcon(QString::fromLatin1(file)).pixmap(20, 20).toImage();
        return !expected.isNull() && floatButton->icon().pixmap(20, 20).toImage() == expected;
    };
    QVERIFY(shows(":/img/ribbonbar/statusbar/BottomUnpin.svg"));
    QCOMPARE(floatButton->toolTip(), QStringLiteral("unpin"));
    // A screen reader hears what the button does to what.
    const auto heard = [floatButton] {
        return QAccessible::queryAccessibleInterface(floatButton)->text(QAccessible::Name);
    };
    QCOMPARE(heard(), QStringLiteral("Unpin Status Bar"));

    QTest::mouseClick(floatButton, Qt::LeftButton);
    QVERIFY(bar->isFloating());
    QCOMPARE(heard(), QStringLiteral("Pin Status Bar"));
    QCOMPARE(bar->geometry(), QRect(212, 620, 576, 40));
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().BottomBarPin, true);
    QCOMPARE(gaPlugin()->property("action").toString(), QStringLiteral("Pin"));
    QVERIFY(shows(":/img/ribbonbar/statusbar/BottomPin.svg"));
    QCOMPARE(floatButton->toolTip(), QStringLiteral("pin"));

    QTest::mouseClick(floatButton, Qt::LeftButton);
    QVERIFY(!bar->isFloating());
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().BottomBarPin, false);
    QCOMPARE(gaPlugin()->property("action").toString(), QStringLiteral("UnPin"));
    QTRY_COMPARE(bar->geometry().bottom(), tab.height() - 1);
    QCOMPARE(bar->width(), 1000);
    QVERIFY(shows(":/img/ribbonbar/statusbar/BottomUnpin.svg"));
    QCOMPARE(heard(), QStringLiteral("Unpin Status Bar"));
}

// The page-management page hides the bar; a tile's view request brings the document back with it.
void TestDocTabPage::pageManagementHidesTheBottomBar()
{
    auto tab = openTab(write("grid.pdf", TestPdf::simple(4)));
    QVERIFY(tab);
    QVERIFY(tab->bottomBar()->isVisible());
    tab->stackedWidget()->setCurrentWidget(tab->pageManageWidget().data());
    QVERIFY(!tab->bottomBar()->isVisible());
    emit tab->pageManageWidget()->pageManageView()->sigViewChange(3);
    QCOMPARE(tab->stackedWidget()->currentIndex(), 0);
    QVERIFY(tab->bottomBar()->isVisible());
    QTRY_COMPARE(tab->documentView()->currentPage(), 3);
}

// The sticker picked from the menu arms the comment mode with that picture.
void TestDocTabPage::chosenStickerIsArmed()
{
    auto tab = openTab(write("sticker.pdf", TestPdf::simple(1)));
    QVERIFY(tab);
    tab->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(tab.get()));
    emit tab->ribbonBar()->stickerMenu()->ToStickerSelected(QStringLiteral("/tmp/ok.png"));
    QCOMPARE(tab->controller()->modes().currentModeType(), ModeType::Comment);
    QCOMPARE(tab->controller()->modes().currentOperateType(), 6);
    const auto comment = tab->controller()->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    QVERIFY(comment);
    const auto sticker = comment->armedAnnotData().dynamicCast<ovd::StickerData>();
    QVERIFY(sticker);
    QCOMPARE(sticker->imageFile, QStringLiteral("/tmp/ok.png"));
    QCOMPARE(gaPlugin()->property("category").toString(), QStringLiteral("Comment"));
    QCOMPARE(gaPlugin()->property("action").toString(), QStringLiteral("Sticky"));
}

QTEST_MAIN(TestDocTabPage)
#include "tst_doctabpage.moc"
