// The main window with real document tabs, the real engine and real dialogs on the offscreen
// platform; saved files are checked with qpdf and pdftotext.
#include "../doctab/RibbonFixture.h"
#include "../widgets/FileDialogAnswerer.h"
#include "EngineFixtures.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/SingleApplication.h"
#include "app/StartupPhase.h"
#include "app/TempCopyRegistry.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertInstance.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RibbonPageIndex.h"
#include "doctab/RightStackedView.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MacOpenMethod.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationBar.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "ravelith/Ravelith.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "view/DocumentView.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"
#include "widgets/ToolsViewData.h"
#include "widgets/WidgetSignalsManager.h"

#include <QFileDialog>
#include <QFileOpenEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// The file is sound and its title, as pdftotext reads it, is the expected one.
bool savedWithTitle(const QString& path, const QString& title)
{
    return pdftools::qpdfCheck(path) && pdftools::pdftotextTitle(path) == title;
}

} // namespace

class TestMainWindow final : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString writeDoc(const QString& name, const QString& title = QStringLiteral("Old")) const
    {
        TestPdf pdf;
        pdf.setInfo("Title", title).addPage().addText(72, 720, 14, QStringLiteral("Body text"));
        pdf.write(path(name));
        return path(name);
    }
    // A window with the file opened and loaded; its page.
    DocTabPage* openLoaded(MainWindow& window, const QString& file, int tag = 0)
    {
        return openLoadedPage(window, file, tag, 10000);
    }
    int pageIdOf(MainWindow& window, DocTabPage* page) { return window.tabWidget()->pageIdOf(page); }
    void answerDialogs(int button)
    {
        m_messages.clear();
        DialogMgr::setAnswerer([this, button](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            return button;
        });
    }

    // Whether the user went on with a close (the question's answer, given without a loop): none
    // when no answer came.
    using Closing = std::function<void(MainWindow::CloseThen)>;
    static std::optional<bool> answered(const Closing& close)
    {
        auto goOn = std::make_shared<std::optional<bool>>();
        close([goOn](bool answer) { *goOn = answer; });
        QTest::qWaitFor([goOn] { return goOn->has_value(); }, 10000);
        return *goOn;
    }
    static std::optional<bool> closeTab(MainWindow& window, int pageId)
    {
        return answered([&](MainWindow::CloseThen then) { window.askToCloseTab(pageId, then); });
    }
    static std::optional<bool> closeAllDocumentTabs(MainWindow& window)
    {
        return answered([&](MainWindow::CloseThen then) { window.closeAllDocumentTabs(then); });
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        answerDialogs(DialogMgr::BtnClose);
    }
    void cleanup() { deleteAllWindows(); }

    // Missing and oversized files are refused with their message; a file of exactly 2 GiB is not.
    void openRefusesMissingAndOversizedFiles_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << qint64(-1) << "Opening \"doc.pdf\" failed because the file does not exist.";
        QTest::newRow("2 GiB") << qint64(0x80000000LL) << QString();
        QTest::newRow("2 GiB + 1") << qint64(0x80000001LL)
                                   << "Oops, the file is too large. We can't open files larger than 2G.";
    }
    void openRefusesMissingAndOversizedFiles()
    {
        QFETCH(qint64, size);
        QFETCH(QString, message);
        const QString file = path("doc.pdf");
        if (size >= 0) {
            QFile sparse(file);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(size));
        }
        MainWindow window;
        window.openFile(file);
        if (!message.isEmpty()) {
            QTRY_COMPARE(m_messages, QStringList{message});
            QCOMPARE(window.tabTips(), QStringList());
            return;
        }
        // A file that passes the checks gets its tab; it then fails to load as a PDF and goes.
        QCOMPARE(window.tabTips(), QStringList{file});
        QTRY_VERIFY_WITH_TIMEOUT(window.tabTips().isEmpty(), 60000);
        QVERIFY(!m_messages.contains("Oops, the file is too large. We can't open files larger than 2G."));
    }

    // The same file reached through ".." or a link is the open tab, brought forward in its window;
    // files whose names differ in letter case are two files.
    void sameFileIsFoundExactly()
    {
        const QString file = writeDoc("a.pdf");
        writeDoc("A.pdf");
        QDir().mkpath(path("sub"));
        QVERIFY(QFile::link(file, path("link.pdf")));
        MainWindow first;
        MainWindow second;
        first.openFile(file);
        QCOMPARE(first.tabTips(), QStringList{file});
        second.openFile(path("sub/../a.pdf"));
        second.openFile(path("link.pdf"));
        QCOMPARE(second.tabTips(), QStringList());
        QCOMPARE(first.tabTips(), QStringList{file});
        QTRY_VERIFY(first.isVisible());
        first.openFile(path("A.pdf"));
        QCOMPARE(first.tabTips(), (QStringList{file, path("A.pdf")}));
    }

    void dropOpensThePdfFilesInOrder()
    {
        const QString upper = writeDoc("a.PDF");
        QFile(path("b.txt")).open(QIODevice::WriteOnly);
        const QString lower = writeDoc("c.pdf");
        MainWindow window;
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(upper), QUrl::fromLocalFile(path("b.txt")), QUrl::fromLocalFile(lower)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QCOMPARE(window.tabTips(), (QStringList{upper, lower}));

        QMimeData text;
        text.setUrls({QUrl::fromLocalFile(path("b.txt"))});
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        refused.setAccepted(false);
        QApplication::sendEvent(&window, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A document named at the start shows before its tab has made the navigation pane and the
    // page-management page; the first press on a navigation button or on the Page ribbon tab makes
    // them, holding the opened document's pages.
    void startDocumentPanelsWorkWhenFirstUsed()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        const QString file = path("R-intro.pdf");
        QVERIFY(QFile::copy(manual, file));
        StartupPhase::begin(true);
        const auto ended = qScopeGuard([] { StartupPhase::end(); });
        MainWindow window;
        window.hideStartPageForDocuments();
        window.show();
        window.openStartDocuments({file});
        QCOMPARE(window.tabPages().size(), 1);
        DocTabPage* page = window.tabPages().first();
        QSignalSpy shown(page, &DocTabPage::documentShown);
        QVERIFY(shown.wait(10000));
        const int pages = page->documentView()->pageCount();
        QVERIFY(pages > 100);
        // The start lasts until page 1 is painted: nothing after it has been made yet.
        QVERIFY(!page->findChild<NavigationView*>());
        QVERIFY(!page->findChild<PageManageWidget*>());

        auto* thumbnails = page->findChild<QAbstractButton*>(QStringLiteral("thumbnailBtn"));
        QVERIFY(thumbnails && thumbnails->isVisible());
        QTest::mouseClick(thumbnails, Qt::LeftButton);
        auto* pane = page->findChild<NavigationView*>();
        QVERIFY(pane);
        ThumbGraphics* tiles = pane->thumbnailView()->graphics();
        QTRY_VERIFY(pane->isVisible() && tiles->isVisible());
        QTRY_COMPARE(tiles->tileCount(), pages);
        QVERIFY(thumbnails->isChecked());
        // The same button closes the pane again, and opens it once more.
        QTest::mouseClick(thumbnails, Qt::LeftButton);
        QTRY_VERIFY(!pane->isVisible());
        QVERIFY(!thumbnails->isChecked());
        QTest::mouseClick(thumbnails, Qt::LeftButton);
        QTRY_VERIFY(pane->isVisible() && tiles->isVisible());

        ribbontest::clickTab(page->ribbonBar(), ovd::PagePage);
        auto* grid = page->findChild<PageManageView*>();
        QVERIFY(grid);
        QTRY_VERIFY(grid->isVisible());
        QTRY_COMPARE(grid->tileCount(), pages);
        QVERIFY(!page->bottomBar()->isVisible());
        ribbontest::clickTab(page->ribbonBar(), ovd::HomePage);
        QTRY_VERIFY(page->documentView()->isVisible());
        QVERIFY(page->bottomBar()->isVisible());
    }

    // An idle window keeps one tab ready: the next open takes that very tab and shows it, another
    // is made, and a changed preference replaces the ready one.
    void spareTabIsTakenByTheNextOpen()
    {
        MainWindow::setSpareTabDelay(0);
        const auto restore = qScopeGuard([] { MainWindow::setSpareTabDelay(-1); });
        const QString file = writeDoc("spare.pdf");
        MainWindow window;
        window.show();
        QTRY_VERIFY(window.spareTab());
        const QPointer<DocTabPage> spare = window.spareTab();
        QVERIFY(spare->isHidden());
        QVERIFY(window.tabPages().isEmpty());

        window.openFile(file);
        QCOMPARE(window.tabPages(), QList<DocTabPage*>{spare.data()});
        QCOMPARE(window.tabTips(), QStringList{file});
        QTRY_VERIFY(spare->isVisible());
        QTRY_COMPARE(spare->documentView()->pageCount(), 1);
        // Complete: its navigation pane shows the document's page from its button.
        auto* thumbnails = spare->findChild<QAbstractButton*>(QStringLiteral("thumbnailBtn"));
        QVERIFY(thumbnails);
        QTest::mouseClick(thumbnails, Qt::LeftButton);
        QTRY_COMPARE(spare->navigationView()->thumbnailView()->graphics()->tileCount(), 1);
        QTRY_VERIFY(window.spareTab());
        const QPointer<DocTabPage> next = window.spareTab();
        QVERIFY(next != spare);

        // A comment default is read when used: the spare tab stays; a view default drops it.
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Highlight.Opacity = prefs.Highlight.Opacity > 0.5 ? 0.4 : 0.8;
        preferences->setPreferParam(prefs);
        QTest::qWait(50);
        QCOMPARE(window.spareTab(), next.data());
        prefs.PageLay = prefs.PageLay == 0 ? 1 : 0;
        preferences->setPreferParam(prefs);
        QTRY_VERIFY(!next);
        QTRY_VERIFY(window.spareTab());
        QCOMPARE(window.tabPages().size(), 1);
    }

    // "openOCRFile" marks a temporary OCR result, which goes with its tab only when it lies in the
    // program's OCR folder; a path in the cloud cache gets the cloud bit.
    void widgetCommandsOpenWithTheirTags()
    {
        const QString ocrFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/ocrTemp";
        QDir().mkpath(ocrFolder);
        const QString ocrResult = ocrFolder + "/result.pdf";
        QVERIFY(QFile::copy(writeDoc("r.pdf"), ocrResult));
        const QString elsewhere = writeDoc("mine.pdf");
        const QString cloudFile = CloudManager::cloudCacheFolder() + "f1/cloud.pdf";
        QDir().mkpath(QFileInfo(cloudFile).path());
        QFile::remove(cloudFile);
        QVERIFY(QFile::copy(elsewhere, cloudFile));

        MainWindow window;
        auto* bus = WidgetSignalsManager::instance();
        bus->sendWidget({}, "openOCRFile", ocrResult);
        bus->sendWidget({}, "openOCRFile", elsewhere);
        bus->sendWidget({}, "openFile", cloudFile);
        bus->sendWidget({}, "openFileWithOperator", QStringLiteral("not a record"));
        nTabWidget* tabs = window.tabWidget();
        QCOMPARE(window.tabTips(), (QStringList{ocrResult, elsewhere, cloudFile}));
        QCOMPARE(tabs->tabState(tabs->findTabByTip(ocrResult, Qt::CaseSensitive)), TabState(TabStateBit::OcrResult));
        QCOMPARE(tabs->tabState(tabs->findTabByTip(cloudFile, Qt::CaseSensitive)), TabState(TabStateBit::CloudFile));
        answerDialogs(DialogMgr::BtnNo);
        for (int pageId : tabs->pageIds())
            window.OnCloseTab(pageId);
        QTRY_VERIFY(!QFile::exists(ocrResult));
        QVERIFY(QFile::exists(elsewhere));
    }

    void operatorAppliesOnceLoaded()
    {
        const QString file = writeDoc("edit.pdf");
        MainWindow window;
        WidgetSignalsManager::instance()->sendWidget({}, "openFileWithOperator",
                                                     QVariant::fromValue(ToolsViewData{file, OpenFollowUp::EditMode}));
        DocTabPage* page = window.docTabPage(window.tabWidget()->currentPageId());
        QVERIFY(page);
        QTRY_COMPARE(page->ribbonBar()->currentPageIndex(), 1);
        QCOMPARE(page->controller()->modes().currentModeType(), ModeType::Edit);
    }

    // Closing asks by the state bits and saves the way they say; the saved file is sound and holds
    // the change.
    void closeSavesByStateBits_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("undoable");
        QTest::newRow("0x01 plain save") << 0 << true;
        QTest::newRow("0x40 plain save") << 0 << false;
        QTest::newRow("0x04 save as") << 4 << true;
        QTest::newRow("0x02 save as") << 2 << true;
    }
    void closeSavesByStateBits()
    {
        QFETCH(int, tag);
        QFETCH(bool, undoable);
        const QString file = writeDoc("doc.pdf");
        MainWindow window;
        DocTabPage* page = openLoaded(window, file, tag);
        QVERIFY(page);
        const int pageId = pageIdOf(window, page);
        if (undoable)
            editTitle(page, "Changed");
        else
            page->controller()->saveRoute().setModifiedWithoutUndo(true);
        QTRY_VERIFY(window.tabWidget()->tabState(pageId).testFlag(undoable ? TabStateBit::Modified
                                                                           : TabStateBit::ModifiedWithoutUndo));

        answerDialogs(DialogMgr::BtnYes);
        const QString target = path("saved-as.pdf");
        std::unique_ptr<FileDialogAnswerer> files;
        if (tag)
            files = std::make_unique<FileDialogAnswerer>(QStringList{target});
        QCOMPARE(closeTab(window, pageId), std::optional<bool>(true));
        QCOMPARE(m_messages, QStringList{"Do you want to save changes to \"doc.pdf\" before closing?"});
        QTRY_VERIFY_WITH_TIMEOUT(window.tabTips().isEmpty(), 10000);
        QTRY_VERIFY(window.homeTabPage()->isVisible() || !window.isVisible());
        if (tag) {
            // Proposed on the desktop under the document's name.
            // No desktop folder here: the home folder stands in for it.
            QCOMPARE(files->proposed(), QDir::homePath() + "/doc.pdf");
            QTRY_VERIFY_WITH_TIMEOUT(savedWithTitle(target, undoable ? "Changed" : "Old"), 10000);
        } else {
            // The working copy is put in place once the document has closed.
            QTRY_VERIFY_WITH_TIMEOUT(savedWithTitle(file, undoable ? "Changed" : "Old"), 10000);
        }
    }

    // The save question shows the question mark and Yes, No and Cancel; Cancel keeps the tab and
    // its changes.
    void saveQuestionCancelKeepsTheTab()
    {
        const QString file = writeDoc("asked.pdf");
        MainWindow window;
        DocTabPage* page = openLoaded(window, file, 0);
        QVERIFY(page);
        const int pageId = pageIdOf(window, page);
        editTitle(page, "Changed");
        QTRY_VERIFY(window.tabWidget()->tabState(pageId).testFlag(TabStateBit::Modified));
        DialogMgr::setAnswerer({});
        QStringList buttons;
        bool question = false;
        QTimer::singleShot(0, &window, [&] {
            BaseDialog* box = nullptr;
            const bool found = QTest::qWaitFor([&box] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if ((box = qobject_cast<BaseDialog*>(top)) && box->isVisible())
                        return true;
                }
                box = nullptr;
                return false;
            }, 5000);
            if (!found || !box)
                return;
            for (const char* name : {"Yes", "No", "Cancel"}) {
                if (auto* button = box->findChild<QPushButton*>(QLatin1String(name)); button && button->isVisible())
                    buttons << QLatin1String(name);
            }
            auto* text = box->findChild<TextDialogWidget*>();
            // A blue disc with a white question mark: the arc's left end and the dot are white,
            // the inside of the arc is not (there the warning and information signs have their bar).
            const QImage icon = text ? text->iconLabel()->pixmap().toImage() : QImage();
            auto at = [&icon](double x, double y) {
                return icon.pixelColor(QPointF(x, y).toPoint() * icon.width() / 48);
            };
            auto white = [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
            const QColor disc = icon.isNull() ? QColor() : at(12, 24);
            question = disc.isValid() && disc.blue() > 200 && disc.red() < 100 && white(at(18.8, 18.5)) &&
                       white(at(24, 34)) && !white(at(24, 21));
            if (auto* cancel = box->findChild<QPushButton*>(QStringLiteral("Cancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
            else
                box->close();
        });
        QCOMPARE(closeTab(window, pageId), std::optional<bool>(false));
        QCOMPARE(buttons, (QStringList{"Yes", "No", "Cancel"}));
        QVERIFY(question);
        QCOMPARE(window.tabTips().size(), 1);
        QVERIFY(window.tabWidget()->tabState(pageId).testFlag(TabStateBit::Modified));
        page->controller()->saveRoute().setModifiedWithoutUndo(false);
        answerDialogs(DialogMgr::BtnNo);
    }

    // Save As from the File menu reopens the tab on the new file where the reader stood: the
    // same page, zoom, layout and open side panels (bookmarks, search).
    void saveAsKeepsTheView()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        const QString file = path("intro.pdf");
        QVERIFY(QFile::copy(manual, file));
        MainWindow window;
        window.resize(1400, 1000);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        DocumentView* view = page->documentView().data();
        BottomStatusBar* status = page->bottomBar();
        QVERIFY(status);

        QLineEdit* pageBox = status->pageNumberEdit();
        QTest::mouseClick(pageBox, Qt::LeftButton);
        QTest::keyClicks(pageBox, "12");
        QTest::keyClick(pageBox, Qt::Key_Return);
        QTRY_COMPARE(view->currentPage(), 11);
        QLineEdit* zoomBox = status->zoomEdit();
        QTest::mouseClick(zoomBox, Qt::LeftButton);
        zoomBox->selectAll();
        QTest::keyClicks(zoomBox, "150");
        QTest::keyClick(zoomBox, Qt::Key_Return);
        QTRY_COMPARE(view->scale(), 1.5);

        DocPageRibbonTabBar* bar = page->ribbonBar();
        const QPoint tabAt = bar->tabRect(ovd::ViewPage).center();
        QWidget* tab = bar->childAt(tabAt);
        QVERIFY(tab);
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->mapFrom(bar, tabAt));
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::ViewPage));
        Qtitan::RibbonButton* modes = nullptr;
        for (Qtitan::RibbonGroup* group : bar->page(ovd::ViewPage)->groups()) {
            if ((modes = group->buttonByAction(bar->viewModeButtonAction())))
                break;
        }
        QVERIFY(modes && modes->menu());
        QTRY_COMPARE(QApplication::widgetAt(modes->mapToGlobal(modes->rect().center())), modes);
        // A button with a menu runs it in a loop of its own: the entry is clicked from a timer.
        auto clickEntry = [](QMenu* menu, std::function<bool(QAction*)> which) {
            QTimer::singleShot(0, menu, [menu, which] {
                if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000))
                    return;
                for (QAction* action : menu->actions()) {
                    if (which(action)) {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                        break;
                    }
                }
                if (menu->isVisible())
                    menu->close();
            });
        };
        clickEntry(modes->menu(), [menu = modes->menu()](QAction* a) { return a == menu->actions().value(2); });
        QTest::mouseClick(modes, Qt::LeftButton, {}, modes->rect().center());
        QTRY_VERIFY(view->layout()->isTwoPage());

        auto* bookmarks = page->navigationBar()->findChild<QPushButton*>(QStringLiteral("bookmarkBtn"));
        QVERIFY(bookmarks);
        if (page->navigationView()->isVisible() && page->navigationView()->currentNaviPage() == PdfCommon::NaviBookmark)
            QTest::mouseClick(bookmarks, Qt::LeftButton); // the preference may open it already
        QTest::mouseClick(bookmarks, Qt::LeftButton);
        QTRY_VERIFY(page->navigationView()->isVisible());
        QCOMPARE(page->navigationView()->currentNaviPage(), int(PdfCommon::NaviBookmark));
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(page->rightStackedView()->isVisible());
        QCOMPARE(page->rightStackedView()->currentView(), 3);
        QTest::qWait(50);
        const ViewState before = view->currentViewState();
        QVERIFY(before.currentPage >= 10 && before.currentPage <= 11);

        const QString target = path("intro-saved.pdf");
        FileDialogAnswerer files{QStringList{target}};
        auto* fileButton = bar->findChild<QToolButton*>(QStringLiteral("FileButton"));
        QVERIFY(fileButton && fileButton->menu());
        clickEntry(fileButton->menu(), [](QAction* a) { return a->text() == QLatin1String("Save as"); });
        QTest::mouseClick(fileButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.tabTips(), QStringList{target}, 20000);
        QCOMPARE(files.shown(), 1);

        DocTabPage* saved = window.docTabPage(window.tabWidget()->findTabByTip(target, Qt::CaseSensitive));
        QVERIFY(saved && saved != page);
        QTRY_VERIFY_WITH_TIMEOUT(saved->controller()->document() && saved->documentView()->pageCount() == 113, 10000);
        DocumentView* reopened = saved->documentView().data();
        QTRY_COMPARE(reopened->currentPage(), before.currentPage);
        QCOMPARE(reopened->scale(), 1.5);
        QVERIFY(reopened->layout()->isTwoPage());
        QCOMPARE(reopened->currentViewState().viewRect.topLeft().toPoint(), before.viewRect.topLeft().toPoint());
        QTRY_VERIFY(saved->navigationView()->isVisible());
        QCOMPARE(saved->navigationView()->currentNaviPage(), int(PdfCommon::NaviBookmark));
        QVERIFY(saved->navigationBar()->findChild<QPushButton*>(QStringLiteral("bookmarkBtn"))->isChecked());

        QTRY_VERIFY(saved->rightStackedView()->isVisible());
        QCOMPARE(saved->rightStackedView()->currentView(), 3);
        QCOMPARE(saved->bottomBar()->zoomEdit()->text(), QString("150%"));
        QVERIFY(pdftools::qpdfCheck(target));
    }

    // An auto-save copy is saved over the file it was made from without a dialog, and the copy
    // goes half a second later.
    void autoSaveCopyIsSavedOverItsSource()
    {
        const QString source = writeDoc("source.pdf", "Old");
        QDir().mkpath(tempCopyFolder());
        const QString copy = registerTempCopy(source, AutoSaveCopyPrefix);
        QFile::remove(copy);
        QVERIFY(QFile::copy(writeDoc("recovered.pdf", "Recovered"), copy));
        MainWindow window;
        DocTabPage* page = openLoaded(window, copy, 8);
        QVERIFY(page);
        // The tab is named after the file the copy was made from.
        QCOMPARE(window.tabWidget()->tabState(pageIdOf(window, page)), TabState(TabStateBit::AutoSaveCopy));
        answerDialogs(DialogMgr::BtnYes);
        QCOMPARE(closeTab(window, pageIdOf(window, page)), std::optional<bool>(true));
        QCOMPARE(m_messages, QStringList{"Do you want to save changes to \"source.pdf\" before closing?"});
        QTRY_VERIFY_WITH_TIMEOUT(window.tabTips().isEmpty(), 10000);
        QVERIFY(savedWithTitle(source, "Recovered"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(copy), 3000);
    }

    // A registry entry that is not an absolute path in an existing folder is no save target: the
    // user is asked where to save instead; cancelling keeps the tab.
    void autoSaveCopyWithoutUsableSourceAsks()
    {
        const QString copy = tempCopyFolder() + AutoSaveCopyPrefix + "0123456789abcdef0123456789abcdef";
        QDir().mkpath(tempCopyFolder());
        QFile::remove(copy);
        QVERIFY(QFile::copy(writeDoc("orphan.pdf"), copy));
        MainWindow window;
        DocTabPage* page = openLoaded(window, copy, 8);
        QVERIFY(page);
        answerDialogs(DialogMgr::BtnYes);
        FileDialogAnswerer cancel{QStringList()};
        QSignalSpy failed(&window, &MainWindow::tabsCloseFailed);
        QCOMPARE(closeAllDocumentTabs(window), std::optional<bool>(true));
        QTRY_COMPARE(cancel.shown(), 1);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(window.tabTips(), QStringList{copy});
        QVERIFY(QFile::exists(copy));
        QFile::remove(copy);
    }

    // A close whose save never ran leaves nothing waiting behind: a later save of the document
    // keeps the tab.
    void saveAfterACancelledCloseKeepsTheTab()
    {
        const QString file = writeDoc("extract.pdf");
        MainWindow window;
        DocTabPage* page = openLoaded(window, file, 4);
        QVERIFY(page);
        answerDialogs(DialogMgr::BtnYes);
        QSignalSpy failed(&window, &MainWindow::tabsCloseFailed);
        {
            FileDialogAnswerer cancel{QStringList()};
            QCOMPARE(closeAllDocumentTabs(window), std::optional<bool>(true));
            QCOMPARE(cancel.shown(), 1);
        }
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(window.tabTips(), QStringList{file});

        QSignalSpy finished(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QVERIFY(page->controller()->saveRoute().saveAs(QString(), path("copy.pdf"), SaveAsFollowUp::None) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().first().value<DocSaveRspParam>().result, 1);
        QTest::qWait(200);
        QCOMPARE(window.tabTips(), QStringList{file});
        QVERIFY(savedWithTitle(path("copy.pdf"), "Old"));
    }

    // The close button with one modified tab: Yes saves, then the window goes by itself.
    void closeButtonSavesAndTheWindowGoes()
    {
        const QString file = writeDoc("doc.pdf");
        QPointer<MainWindow> window = new MainWindow();
        window->show();
        DocTabPage* page = openLoaded(*window, file);
        QVERIFY(page);
        editTitle(page, "Closed");
        QTRY_VERIFY(window->tabWidget()->tabState(pageIdOf(*window, page)).testFlag(TabStateBit::Modified));
        answerDialogs(DialogMgr::BtnYes);
        QSignalSpy gone(window.data(), &MainWindow::tabsClosed);
        window->OnCloseBtnClicked();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 3000);
        QVERIFY(savedWithTitle(file, "Closed"));
    }

    // Several tabs: "Close all tabs" stops at the first cancelled prompt; all closed reports so.
    void closeAllTabsStopsAtTheFirstCancel()
    {
        MainWindow window;
        DocTabPage* first = openLoaded(window, writeDoc("one.pdf"));
        DocTabPage* second = openLoaded(window, writeDoc("two.pdf"));
        QVERIFY(first && second);
        editTitle(first, "x");
        editTitle(second, "y");
        QTRY_VERIFY(window.tabWidget()->tabState(pageIdOf(window, second)).testFlag(TabStateBit::Modified));
        QList<int> answers{0, DialogMgr::BtnNo, DialogMgr::BtnClose};
        DialogMgr::setAnswerer([&answers](AbsDialogWidget*) { return answers.takeFirst(); });
        window.OnCloseBtnClicked();
        QTRY_COMPARE(answers.size(), 0);
        QTRY_COMPARE(window.tabTips(), QStringList{path("two.pdf")});
        // The answered question goes in a later turn of the event loop than its tab.
        QTRY_VERIFY(!DialogMgr::hasShownDialog());

        answerDialogs(DialogMgr::BtnNo);
        QSignalSpy gone(&window, &MainWindow::tabsClosed);
        QCOMPARE(closeAllDocumentTabs(window), std::optional<bool>(true));
        QTRY_COMPARE(gone.size(), 1);
        QVERIFY(window.tabTips().isEmpty());
        QVERIFY(window.homeTabPage()->isVisibleTo(&window));
    }

    // The save-before-closing question waits without a loop of its own: its tab killed under it
    // takes it away and the next tab is asked; its window destroyed under it takes it away. Nothing
    // is saved that the user did not confirm.
    void closeQuestionOutlivedByItsTabOrWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab killed") << "tab";
        QTest::newRow("window destroyed") << "window";
    }
    void closeQuestionOutlivedByItsTabOrWindow()
    {
        QFETCH(QString, how);
        const QString one = writeDoc("one.pdf");
        const QString two = writeDoc("two.pdf");
        const QByteArray before = pdftools::md5Of(one);
        QCOMPARE(pdftools::md5Of(two), before);
        QPointer<MainWindow> window = new MainWindow();
        window->show();
        DocTabPage* first = openLoaded(*window, one);
        DocTabPage* second = openLoaded(*window, two);
        QVERIFY(first && second);
        editTitle(first, "Not confirmed");
        editTitle(second, "Not confirmed");
        QTRY_VERIFY(window->tabWidget()->tabState(pageIdOf(*window, second)).testFlag(TabStateBit::Modified));
        QStringList questions;
        QList<QPointer<AbsDialogWidget>> asked;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* box = qobject_cast<TextDialogWidget*>(content);
            const QString text = box ? box->textLabel()->text() : QString();
            if (text.contains("close all tabs or the current tab"))
                return 0; // "Close all tabs"
            questions << text;
            asked << content;
            return -1;
        });
        auto* cross = window->findChild<QAbstractButton*>(QStringLiteral("TitleCloseBtn"));
        QVERIFY(cross);
        cross->click();
        QTRY_COMPARE(questions.size(), 1);
        QCOMPARE(questions.first(), "Do you want to save changes to \"one.pdf\" before closing?");
        const QPointer<BaseDialog> frame = DialogMgr::frameOf(asked.first()->dialogId());
        QVERIFY(frame && frame->isVisible());

        if (how == "tab") {
            // Another road takes the tab away (as a cancelled open does).
            window->OnCloseTab(pageIdOf(*window, first));
            QTRY_VERIFY(!frame);
            QTRY_COMPARE(questions.size(), 2);
            QCOMPARE(questions.last(), "Do you want to save changes to \"two.pdf\" before closing?");
            const QPointer<BaseDialog> next = DialogMgr::frameOf(asked.last()->dialogId());
            QVERIFY(next);
            QAbstractButton* no = next->button(DialogMgr::BtnNo);
            QVERIFY(no);
            QTest::mouseClick(no, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
        } else {
            delete window.data();
            QTRY_VERIFY(!frame);
            QCOMPARE(questions.size(), 1);
        }
        QVERIFY(!DialogMgr::hasShownDialog());
        QTRY_VERIFY(Framework::instance()->mainWindows().isEmpty());
        QCOMPARE(pdftools::md5Of(one), before);
        QCOMPARE(pdftools::md5Of(two), before);
    }

    // After a plain save the follow-up runs with the saved file; a failed save runs none.
    void plainSaveRunsItsFollowUp()
    {
        const QString file = writeDoc("doc.pdf");
        MainWindow window;
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        // The batch dialog stays up: nobody answers it.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return -1; });
        const auto batch = ConvertInstance::instance()->batchDialog();
        const auto rowsOf = [batch] {
            QStringList files;
            for (const ConvertItem* item : batch->items())
                files.append(item->filePath());
            return files;
        };
        const QStringList before = rowsOf();
        CloudManager::instance()->clearCalls();
        editTitle(page, "Convert");
        QTRY_VERIFY(page->controller()->isModified());
        emit page->controller()->signalCenter()->saveFile(SaveThenConvert);
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(), before + QStringList{file}, 10000);
        QVERIFY(batch->isVisible());
        DialogMgr::closeWidget(batch);
        DialogMgr::setAnswerer({});
        QVERIFY(CloudManager::instance()->calls().isEmpty());
    }

    // A cloud file saved outside the cache is copied to its save place before the upload; a save
    // place named by the service is only a plain file name in an existing folder.
    void cloudSaveCopiesOnlyIntoItsFolder_data()
    {
        QTest::addColumn<QString>("saveName");
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("plain name") << "up.pdf" << true;
        QTest::newRow("parent folder") << "../up.pdf" << false;
        QTest::newRow("sub-folder") << "a/up.pdf" << false;
    }
    void cloudSaveCopiesOnlyIntoItsFolder()
    {
        QFETCH(QString, saveName);
        QFETCH(bool, uploaded);
        const QString file = writeDoc("doc.pdf");
        QDir().mkpath(path("out/a"));
        MainWindow window;
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        CloudFilePropInfo record;
        record.fileId = "cloud7";
        record.localPath = file;
        record.fileDir = "/docs";
        record.saveDir = path("out") + "/";
        record.saveFileName = saveName;
        emit CloudManager::instance()->bindTabFile(record);
        CloudManager::instance()->addTabBinding(record);
        CloudManager::instance()->clearCalls();
        editTitle(page, "Uploaded");
        QTRY_VERIFY(page->controller()->isModified());
        QSignalSpy finished(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        emit page->controller()->signalCenter()->saveFile(SaveOnly);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        const QString target = path("out/up.pdf");
        if (uploaded) {
            QCOMPARE(CloudManager::instance()->calls().size(), 1);
            QCOMPARE(CloudManager::instance()->calls().first().arguments, (QStringList{target, "/docs", "cloud7"}));
            QVERIFY(savedWithTitle(target, "Uploaded"));
        } else {
            QVERIFY(CloudManager::instance()->calls().isEmpty());
            QVERIFY(!QFile::exists(path("up.pdf")));
            QVERIFY(!QFile::exists(path("out/a/up.pdf")));
        }
        emit CloudManager::instance()->unbindTabFile(record);
    }

    // The file-open filter drops a repeat of the same path within 400 ms.
    void fileOpenEventsOpenOnceEach()
    {
        const QString file = writeDoc("event.pdf");
        const QString other = writeDoc("Event.pdf");
        MainWindow window;
        MacOpenMethod filter;
        QFileOpenEvent first(file);
        QVERIFY(!filter.eventFilter(qApp, &first));
        QCOMPARE(window.openedFiles(), QStringList{file});
        QFileOpenEvent repeat(file);
        filter.eventFilter(qApp, &repeat);
        QFileOpenEvent differentCase(other);
        filter.eventFilter(qApp, &differentCase);
        QCOMPARE(window.openedFiles(), (QStringList{file, other}));
        QTest::qWait(450);
        QFileOpenEvent later(file);
        filter.eventFilter(qApp, &later);
        QCOMPARE(window.openedFiles(), (QStringList{file, other, file}));
        QCOMPARE(window.tabTips(), (QStringList{file, other}));
    }

    void logoShowsTheStartPageAndTheTabReturns()
    {
        MainWindow window;
        window.resize(1000, 600);
        window.show();
        QCOMPARE(window.homeTabPage()->geometry(), QRect(0, 40, 1000, 564));
        QCOMPARE(window.tabWidget()->size(), QSize(1000, 600));
        DocTabPage* page = openLoaded(window, writeDoc("doc.pdf"));
        QVERIFY(page);
        QVERIFY(!window.homeTabPage()->isVisible());
        window.OnLogoBtnClicked();
        QVERIFY(window.homeTabPage()->isVisible());
        window.tabWidget()->selectTab(pageIdOf(window, page));
        QVERIFY(!window.homeTabPage()->isVisible());
    }
};

int main(int argc, char* argv[])
{
    // A home of its own: the desktop folder and the file dialogs stay inside it.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // The file-open filter acts only for the single-instance application object.
    SingleApplication app(argc, argv, true, SingleApplication::User, 1000);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
