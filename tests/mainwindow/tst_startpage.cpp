// The start page: its hub behaviour and sign-in handling, the tools cards with their flow layout,
// and the cloud quota, on real widgets with a real history file.
#include "../widgets/FileDialogAnswerer.h"
#include "../widgets/WidgetTestUtil.h"
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertInstance.h"
#include "convert/CreatePdfMenu.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/CloudListView.h"
#include "mainwindow/CloudStackedView.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/RecentStackedView.h"
#include "mainwindow/StarredStackedView.h"
#include "mainwindow/ToolsFlowLayout.h"
#include "mainwindow/ToolsView.h"
#include "mainwindow/nTabWidget.h"
#include "net/UserRightsCenter.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/ToolsItemButton.h"
#include "widgets/ToolsViewData.h"
#include "widgets/WidgetSignalsManager.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Runs the start page, its tools cards and its cloud list as real widgets, and reads the results
// from signals, widget states and the calls CloudManager has recorded. The helper here picks the
// recorded calls of one name, in their order, so a test can count requests and look at their
// arguments. The account, the history, the recorded calls, the batch dialog and the cloud list
// model are shared and outlive a single test. init() therefore empties the history and the call
// list and makes a new folder for documents, and cleanup() ends the session and deletes the main
// windows.
QList<CloudManager::Call> cloudCalls(const QString& name)
{
    QList<CloudManager::Call> found;
    for (const CloudManager::Call& call : CloudManager::instance()->calls()) {
        if (call.name == name)
            found.append(call);
    }
    return found;
}

} // namespace

class TestStartPage final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    // Declared after the service it refers to, so it is destroyed before it.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    std::unique_ptr<QTemporaryDir> m_dir;

    // The file lands in m_dir, which init() renews, so the same name can be used again in another
    // test.
    QString writeDoc(const QString& name)
    {
        TestPdf pdf;
        pdf.addPage().addText(72, 720, 14, QStringLiteral("Body"));
        const QString path = m_dir->filePath(name);
        pdf.write(path);
        return path;
    }
    void addHistory(const QString& path, const QDateTime& opened, int flags)
    {
        HistoryConfig* history = PDFClientConfig::instance()->history;
        PdfConfigPtr record = history->history(path);
        record->openTime = opened;
        record->fileFlags = flags;
        // The mask names exactly the two fields set above.
        record->writeMask = PdfHistoryConfig::OpenTimeMask | PdfHistoryConfig::FileFlagsMask;
        history->saveHistory(record);
    }
    // The default total is 2 GiB (2 * 1024^3 bytes). A HomePage that already exists reacts to the
    // sign-in by itself, so tests of that reaction create the page first.
    void signIn(qint64 total = 2147483648LL, qint64 used = 0)
    {
        const auto account = UserRightsCenter::instance();
        QVERIFY(account->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        account->applyUserData(QJsonObject{{"user_id", "u1"}, {"total_flow", total}, {"use_flow", used}});
    }

private slots:
    void initTestCase()
    {
        // The local service environment points the home and data folders at its own folder,
        // so the history, the copies and the Trash are the test's.
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        WidgetTestUtil::applyStyleSheet();
        // Qt's test mode would replace the standard paths with its own test folders; switched off,
        // they follow the environment set up above. This has to come before OVD_Init(), which
        // starts the framework.
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        CloudManager::instance()->clearCalls();
        // A record left by an earlier test would show up as an extra row on the next start page.
        for (const PdfConfigPtr& record : PDFClientConfig::instance()->history->historyList())
            PDFClientConfig::instance()->history->removeHistory(record);
    }
    void cleanup()
    {
        UserRightsCenter::instance()->clearSession();
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        // Objects waiting in deleteLater() go now and do not live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The Convert section wraps two cards a row at the 720 px minimum and one a row when narrow;
    // indexes outside the items give nothing and take nothing.
    void flowLayoutWraps()
    {
        ToolsView view;
        ToolsFlowLayout* convert = view.sectionLayout(2);
        QVERIFY(convert);
        QCOMPARE(convert->count(), 4);
        // A card is 299 wide and 96 high, with 18 between columns and 16 between rows. Two cards
        // need 299 + 18 + 299 = 616, so four cards make two rows: 96 + 16 + 96 = 208.
        QCOMPARE(convert->heightForWidth(720), 208);
        // Three cards with their gaps add up to 3 * 299 + 2 * 18 = 933, so this width and the next
        // lie at the edge of a third column. Split 2 + 2 or 3 + 1, four cards take two rows and
        // the height stays 208.
        QCOMPARE(convert->heightForWidth(933), 208);
        QCOMPARE(convert->heightForWidth(934), 96 + 16 + 96); // three then one
        // 400 is less than the 616 two cards need, so there are four rows: 4 * 96 + 3 * 16 = 432.
        QCOMPARE(convert->heightForWidth(400), 432);
        QCOMPARE(convert->heightForWidth(100), 432); // a card wider than the room keeps its row
        QCOMPARE(convert->itemAt(-1), nullptr);
        // count() is the first index past the end.
        QCOMPARE(convert->takeAt(convert->count()), nullptr);
        QCOMPARE(convert->count(), 4);

        // Places the cards directly, without showing the view.
        convert->setGeometry(QRect(0, 0, 720, 208));
        const QList<ToolsItemButton*> cards = view.cards();
        // cards() also holds the cards of the sections before Convert. Index 4 is Convert's second
        // card, at x = 299 + 18 = 317; index 5 is the third and starts the second row at y = 96 +
        // 16 = 112.
        QCOMPARE(cards.at(4)->geometry(), QRect(317, 0, 299, 96));
        QCOMPARE(cards.at(5)->geometry(), QRect(0, 112, 299, 96));
    }

    // Each card asks for files and hands them to the right place; a cancelled dialog does nothing.
    void cardsHandFilesOn_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("operatorType"); // -1: not an open
        QTest::addColumn<int>("target");       // -1: not a conversion
        QTest::newRow("chat") << "pChatWithPDFButton" << 1 << 2 << -1;
        QTest::newRow("edit") << "pPDFEditButton" << 1 << 1 << -1;
        QTest::newRow("ocr") << "pOCRButton" << 1 << 3 << -1;
        // With no files the dialog is cancelled, so both expectations are -1: neither an open nor
        // a conversion may follow.
        QTest::newRow("ocr cancelled") << "pOCRButton" << 0 << -1 << -1;
        QTest::newRow("word") << "pPDFToWordButton" << 1 << -1 << 0;
        QTest::newRow("excel") << "pPDFToExcelButton" << 1 << -1 << 2;
        QTest::newRow("ppt") << "pPDFToPPTButton" << 1 << -1 << 4;
        QTest::newRow("image") << "pPDFToImageButton" << 1 << -1 << 6;
        QTest::newRow("image cancelled") << "pPDFToImageButton" << 0 << -1 << -1;
    }
    void cardsHandFilesOn()
    {
        QFETCH(QString, card);
        QFETCH(int, files);
        QFETCH(int, operatorType);
        QFETCH(int, target);
        QStringList chosen;
        // The names f0.pdf, f1.pdf and so on keep the list in ascending order, which the sorted
        // comparison below relies on.
        for (int i = 0; i < files; ++i)
            chosen.append(writeDoc(QStringLiteral("f%1.pdf").arg(i)));
        ToolsView view;
        auto* button = view.findChild<ToolsItemButton*>(card);
        QVERIFY(button);
        // The open cards don't open anything themselves; they send a command through this shared
        // signal.
        QSignalSpy commands(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        const auto batch = ConvertInstance::instance()->batchDialog();
        // The batch dialog is shared by all data rows and may still hold files of earlier ones, so
        // only the items after this count belong to this click.
        const qsizetype rowsBefore = batch->items().size();
        // Must exist before the click, which brings up the file dialog. An empty list stands for a
        // cancelled dialog.
        FileDialogAnswerer answerer(chosen);
        button->click();
        QCOMPARE(answerer.shown(), 1);

        if (operatorType >= 0) {
            QCOMPARE(commands.size(), 1);
            // Argument 1 is the command's name and argument 2 its data.
            QCOMPARE(commands.at(0).at(1).toString(), QStringLiteral("openFileWithOperator"));
            const auto data = commands.at(0).at(2).value<ToolsViewData>();
            QCOMPARE(data.filePath, chosen.first());
            QCOMPARE(int(data.operatorType), operatorType);
        } else {
            // A conversion card or a cancelled dialog sends no command.
            QCOMPARE(commands.size(), 0);
        }
        if (target >= 0) {
            QVERIFY(batch->isVisible());
            QCOMPARE(batch->outputFormat, target);
            QStringList got;
            for (const ConvertItem* item : batch->items().mid(rowsBefore))
                got.append(item->filePath());
            // Only the set of files matters here, not the order in which the dialog took them.
            got.sort();
            QCOMPARE(got, chosen);
            // Closed again, so that isVisible() in the next data row speaks for that row's click.
            DialogMgr::closeWidget(batch);
        } else {
            QCOMPARE(batch->items().size(), rowsBefore);
        }
    }

    // The file dialog gets no file, so this covers only that the card brings it up, with the right
    // title and the Word filter among its filters.
    void createPdfCardRunsTheCreateJob()
    {
        ToolsView view;
        FileDialogAnswerer answerer({});
        view.findChild<ToolsItemButton*>("pCreatePDFButton")->click();
        QCOMPARE(answerer.shown(), 1);
        // value(0) gives an empty string when nothing was recorded, so a missing title fails the
        // comparison instead of reading past the end.
        QCOMPARE(answerer.titles().value(0), QStringLiteral("Open File"));
        QVERIFY(answerer.filters().value(0).contains(QStringLiteral("Word files")));
    }

    // The PDF Edit card goes through the main window: the file opens in a tab in edit mode.
    void editCardOpensInEditMode()
    {
        const QString file = writeDoc("edit.pdf");
        // Not deleted here: cleanup() deletes every window the framework lists.
        auto* window = new MainWindow;
        window->show();
        auto* card = window->homeTabPage()->homePage()->toolsView()->findChild<ToolsItemButton*>("pPDFEditButton");
        FileDialogAnswerer answerer({file});
        card->click();
        DocTabPage* page = nullptr;
        // The assignment is part of the condition, so the lookup is repeated until the tab exists
        // and page then points to it.
        QTRY_VERIFY_WITH_TIMEOUT((page = window->docTabPage(window->tabWidget()->findTabByPath(file))), 10000);
        // The tab can be there before its mode has changed, so the mode gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(page->controller()->modes().currentModeType(), ModeType::Edit, 10000);
    }

    // Sizes go in as bytes while the bar counts MiB: a total of 2147483648 bytes is 2 GiB and
    // gives a maximum of 2048.
    void quotaTexts_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value"); // -1: the bar is empty
        QTest::newRow("nothing used") << 2147483648LL << 0LL << "0.00 KB / 2 GB" << 2048 << -1;
        // 536870912 bytes are 512 MiB, which is only 2.5 per cent of 20480. The bar is raised to
        // five per cent, 1024, while the text keeps the true amount.
        QTest::newRow("five per cent at least") << 21474836480LL << 536870912LL << "512.00 MB / 20 GB" << 20480 << 1024;
        // 1127428915 bytes are a hair under 1.05 GiB, so cutting gives 1.04 where rounding would
        // give 1.05. In MiB that is 1075.2, cut to 1075 and above the five per cent floor of 1024.
        QTest::newRow("hundredths cut") << 21474836480LL << 1127428915LL << "1.04 GB / 20 GB" << 20480 << 1075;
        // One MiB is far below the floor; five per cent of 2048 is 102.4, cut to 102.
        QTest::newRow("one MiB") << 2147483648LL << 1048576LL << "1.00 MB / 2 GB" << 2048 << 102;
        // Exactly one GiB is still written in MB; the previous row, a little above it, is already
        // in GB.
        QTest::newRow("one GiB in MB") << 2147483648LL << 1073741824LL << "1024.00 MB / 2 GB" << 2048 << 1024;
    }
    void quotaTexts()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, used);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(int, value);
        HomePage page;
        signIn(total, used);
        page.progressChange();
        QCOMPARE(page.findChild<QLabel*>("progressBarText")->text(), text);
        auto* bar = page.findChild<QProgressBar*>("progressBar");
        QCOMPARE(bar->maximum(), maximum);
        // A QProgressBar that was reset holds minimum - 1, which differs from a real value of 0.
        QCOMPARE(bar->value(), value == -1 ? bar->minimum() - 1 : value);
        // The page is never shown, so isVisible() would be false for all its children; isHidden()
        // tells whether the button itself was hidden.
        QVERIFY(!page.findChild<QPushButton*>("goCloudBtn")->isHidden());

        // progressChange() is not called again: the page has to follow the sign-out by itself.
        UserRightsCenter::instance()->clearSession();
        QCOMPARE(page.findChild<QLabel*>("progressBarText")->text(), QStringLiteral("0GB / 0GB"));
        QVERIFY(page.findChild<QPushButton*>("goCloudBtn")->isHidden());
        QCOMPARE(bar->value(), bar->minimum() - 1);
    }

    // The first showing hands the history rows, newest first, to the lists once; later showings
    // and an empty history hand nothing.
    void firstShowingHandsHistoryOnce()
    {
        {
            // The block destroys this page before any history is written, so it can't react to the
            // records below.
            HomePage empty;
            // The spy is connected before show(), because the rows are handed over during the
            // first showing.
            QSignalSpy rows(&empty, &HomePage::getHisConfig);
            empty.show();
            QVERIFY(QTest::qWaitForWindowExposed(&empty));
            QCOMPARE(rows.size(), 0);
        }
        const QDateTime now = QDateTime::currentDateTime();
        // The records are added in the order old, new, gone, which differs from the expected order
        // by time: 10 seconds, one day, three days ago.
        addHistory(writeDoc("old.pdf"), now.addDays(-3), 0x01);
        addHistory(writeDoc("new.pdf"), now.addSecs(-10), 0x03);
        // This file is never written. Its row must appear all the same, with a size of 0.
        addHistory(m_dir->filePath("gone.pdf"), now.addDays(-1), 0x06);
        HomePage page;
        QSignalSpy rows(&page, &HomePage::getHisConfig);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(rows.size(), 1);
        const auto list = rows.at(0).at(0).value<CloudFilePropInfos>();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).fileName, QStringLiteral("new.pdf"));
        QCOMPARE(list.at(1).fileName, QStringLiteral("gone.pdf"));
        // The flags 0x06 given above come back as starred and pinned but not in the recent list.
        QVERIFY(list.at(1).starred && list.at(1).pinned && !list.at(1).inRecent);
        QCOMPARE(list.at(1).fileSize, 0);
        QCOMPARE(list.at(2).fileName, QStringLiteral("old.pdf"));
        // Hiding and showing again must leave the count at 1.
        page.hide();
        page.show();
        QCOMPARE(rows.size(), 1);
    }

    // Page buttons: the cloud page signed out shows its sign-in prompt and asks nothing; clear
    // works only on the recent page; new folder only on the cloud page.
    void listButtonsSignedOut()
    {
        HomePage page;
        page.show();
        auto* clear = page.findChild<QPushButton*>("clear");
        auto* newFolder = page.findChild<QPushButton*>("newFolderBtn");
        QSignalSpy refresh(&page, &HomePage::refreshCloudDir);
        page.findChild<QToolButton*>("cloudFiles")->click();
        QCOMPARE(page.cloudView()->currentPage(), int(CloudStackedView::SignInFace));
        QCOMPARE(refresh.size(), 0);
        // Stays enabled while signed out, because a click on it is what leads to the sign-in.
        QVERIFY(newFolder->isEnabled());
        QVERIFY(!clear->isEnabled());
        // init() emptied the call list before the page was made, so this also covers the page's
        // construction and first showing.
        QVERIFY(CloudManager::instance()->calls().isEmpty());
        page.findChild<QToolButton*>("starredFiles")->click();
        QVERIFY(!newFolder->isEnabled());
        QVERIFY(!clear->isEnabled());

        // Back and refresh do nothing signed out.
        QSignalSpy previous(&page, &HomePage::previousCloudDir);
        page.findChild<QPushButton*>("previousDirBtn")->click();
        page.findChild<QPushButton*>("refreshDirBtn")->click();
        // Neither count can be negative, so a sum of 0 means that both signals stayed silent.
        QCOMPARE(previous.size() + refresh.size(), 0);
    }

    // One pair of list requests per sign-in, and one transfer resume; sign-out takes the cloud
    // rows away and the next sign-in asks again.
    void signInRequestsOncePerSignIn()
    {
        HomePage page;
        page.show();
        // Connected before the sign-in, which sends the refresh while signIn() is still running;
        // that is why the counts below need no waiting.
        QSignalSpy refresh(&page, &HomePage::refreshCloudDir);
        signIn();
        QCOMPARE(cloudCalls("getRecentList").size(), 1);
        QCOMPARE(cloudCalls("getStarList").size(), 1);
        QCOMPARE(refresh.size(), 1);
        // A repeated notice of the same sign-in, with no sign-out in between, must not send the
        // list requests again.
        page.onLoginStateChange(true);
        QCOMPARE(cloudCalls("getRecentList").size(), 1);
        // The resume comes later through the event loop, unlike the list requests.
        QTRY_COMPARE(cloudCalls("resumeUploads").size(), 1);
        QCOMPARE(cloudCalls("loadWaitingUploads").size(), 1);

        UserRightsCenter::instance()->clearSession();
        QTRY_COMPARE(page.cloudView()->currentPage(), int(CloudStackedView::SignInFace));
        // The calls were not cleared in between, so the second sign-in brings each count from 1 to
        // 2.
        signIn();
        QCOMPARE(cloudCalls("getRecentList").size(), 2);
        QTRY_COMPARE(cloudCalls("resumeUploads").size(), 2);

        // Signed in, the cloud page filters and lists its folder.
        CloudManager::instance()->clearCalls();
        page.findChild<QToolButton*>("cloudFiles")->click();
        const QList<CloudManager::Call> listings = cloudCalls("getDirectoryFile");
        // Checked first, because last() on an empty list is not allowed.
        QVERIFY(!listings.isEmpty());
        QCOMPARE(listings.last().arguments, (QStringList{QString(), QString()}));
    }

    // The search filters the cloud rows live with the trimmed text, and the clear button brings
    // them all back.
    void searchIsLiveAndTrimmed()
    {
        HomePage page;
        page.show();
        page.findChild<QToolButton*>("cloudFiles")->click();
        CloudFilePropInfo ab;
        ab.fileId = QStringLiteral("f1");
        ab.fileName = QStringLiteral("lab.pdf");
        // A copy that differs only in its id and name, so the name alone decides which row the
        // filter keeps.
        CloudFilePropInfo other = ab;
        other.fileId = QStringLiteral("f2");
        other.fileName = QStringLiteral("other.pdf");
        // The rows are put straight into the shared model, so the list can be searched without
        // signing in.
        CloudListModel::shared()->setItems({ab, other});
        auto* edit = page.findChild<QLineEdit*>("search_lineEdit");
        auto* clear = page.findChild<QPushButton*>("search_clear");
        // Untrimmed, the text with its blanks would match neither name. Trimmed to "ab" it is
        // found in lab.pdf but not in other.pdf, which leaves one row.
        QTest::keyClicks(edit, "  ab ");
        QCOMPARE(page.searchText(), QStringLiteral("ab"));
        QTRY_COMPARE(page.cloudView()->listView()->model()->rowCount(), 1);
        QCOMPARE(page.cloudView()->currentPage(), int(CloudStackedView::ListFace));
        QVERIFY(clear->isVisible());
        clear->click();
        QCOMPARE(page.searchText(), QString());
        QTRY_COMPARE(page.cloudView()->listView()->model()->rowCount(), 2);
        QVERIFY(!clear->isVisible());
        // The model is shared by all pages, and its rows would otherwise still be there in the
        // next test.
        CloudListModel::shared()->clear();
    }

    // New folder asks for a sign-in first and does nothing while still signed out; signed in it
    // waits for the answer before it can be used again.
    void newFolderOneAtATime()
    {
        HomePage page;
        page.show();
        page.findChild<QToolButton*>("cloudFiles")->click();
        auto* newFolder = page.findChild<QPushButton*>("newFolderBtn");
        signIn();
        // The sign-in has caused calls of its own; from here on only the click's are recorded.
        CloudManager::instance()->clearCalls();
        newFolder->click();
        QCOMPARE(cloudCalls("createDirectory").size(), 1);
        QCOMPARE(cloudCalls("createDirectory").first().arguments.at(1), QStringLiteral("My Folder"));
        // The disabled button keeps a second click from asking for another folder before the first
        // answer is in.
        QVERIFY(!newFolder->isEnabled());
        // The answer is sent by hand with false and no data, and it has to free the button as
        // well.
        emit CloudManager::instance()->createDirectoryFinish(false, {});
        QVERIFY(newFolder->isEnabled());
    }

    // The upload menu: Upload File always, Transfer Records only signed in.
    void uploadMenuEntries()
    {
        HomePage page;
        page.show();
        QStringList seen;
        // The open menu keeps click() from returning, so the timer is set beforehand and fires
        // inside the menu's own event loop.
        QTimer::singleShot(0, this, [&seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a menu the list stays empty and the comparison after the click fails.
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                seen << action->text() + (action->isEnabled() ? "" : " (off)");
            menu->actions().first()->trigger();
            // trigger() runs the action but leaves the popup open; closing it lets click() return.
            menu->close();
        });
        page.findChild<QPushButton*>("uploadBtn")->click();
        QCOMPARE(seen, (QStringList{"Upload File", "Transfer Records (off)"}));
        // The one call comes from triggering the first entry, Upload File, while signed out.
        QCOMPARE(cloudCalls("selectAndUploadFiles").size(), 1);
    }

    // Pictures of the pages a new user meets first: the empty lists and the tools.
    void screenshots()
    {
        ORV_PICTURES_ONLY();
        HomePage page;
        page.resize(1280, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The empty-list label must exist before the picture is taken, since the picture is meant
        // to show it.
        QVERIFY(page.findChild<QWidget*>("emptyFileLabel"));
        QVERIFY(WidgetTestUtil::saveScreen(&page, "startpage-recent-empty"));
        page.findChild<QAbstractButton*>("starredFiles")->click();
        QVERIFY(WidgetTestUtil::saveScreen(&page, "startpage-starred-empty"));
        page.findChild<QAbstractButton*>("convert")->click();
        // Waits for the tools page to come up, so the picture doesn't catch the page before it.
        QTRY_VERIFY(page.toolsView()->isVisible());
        QVERIFY(WidgetTestUtil::saveScreen(&page, "startpage-tools"));
    }
};

QTEST_MAIN(TestStartPage)
#include "tst_startpage.moc"
