// The keys a Linux reader's hands know, pressed where the keyboard is in a window holding R
// manuals: Alt+F opens the File menu, Ctrl+Tab and Ctrl+Shift+Tab go round the tabs, Alt+Left
// and Alt+Right go back and forward through the places read, Return opens the chosen row of the
// start page's recent list; and File > Open Recent lists the files most recently opened first,
// without the user guide that was never read. Checked where the reader sees it: the menu that
// comes up, the tab shown, the page box, the rows of the list.
#include "MainWindowTestUtil.h"
#include "app/HistoryConfig.h"
#include "app/UserGuidePath.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomeTabPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "widgets/ListWidgetAction.h"
#include "widgets/MoreTabMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

void press(MainWindow& window, int key, Qt::KeyboardModifiers modifiers)
{
    (void)QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 5000);
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == &window ? target : &window, Qt::Key(key), modifiers);
}

QString shownFile(MainWindow& window)
{
    auto* page = window.docTabPage(window.tabWidget()->currentPageId());
    return page ? page->controller()->documentInfo().path() : QString();
}

} // namespace

class TestReaderKeys final : public QObject {
    Q_OBJECT

private:
    QString copyManual(const QString& name)
    {
        const QString path = m_dir->filePath(name);
        QFile::copy(kManual, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    static void typeInto(QLineEdit* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void clearHistory()
    {
        HistoryConfig* history = PDFClientConfig::instance()->history;
        for (const PdfConfigPtr& record : history->historyList())
            history->removeHistory(record);
    }

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        skipDefaultAppQuestion();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        clearHistory();
    }
    void cleanup() { deleteAllWindows(); }

    void fileMenuTabsAndViewHistoryByKeys()
    {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString first = copyManual(QStringLiteral("first.pdf"));
        const QString second = copyManual(QStringLiteral("second.pdf"));
        QVERIFY(openLoadedPage(window, first, 0, 30000));
        DocTabPage* page = openLoadedPage(window, second, 0, 30000);
        QVERIFY(page);
        QCOMPARE(shownFile(window), second);

        // Round the tabs, both ways.
        press(window, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(shownFile(window), first);
        press(window, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(shownFile(window), second);
        press(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(shownFile(window), first);
        press(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(shownFile(window), second);

        // Alt+F: the shown tab's File menu comes up.
        QMenu* fileMenu = page->ribbonBar()->fileMenu();
        bool shown = false;
        QTimer::singleShot(0, fileMenu, [&] {
            shown = QTest::qWaitFor([fileMenu] { return fileMenu->isVisible(); }, 10000);
            fileMenu->close();
        });
        press(window, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(shown);

        // Two places read, then back and forward between them.
        QLineEdit* pageBox = page->bottomBar()->pageNumberEdit();
        typeInto(pageBox, QStringLiteral("10"));
        QTRY_COMPARE(page->documentView()->currentPage(), 9);
        typeInto(pageBox, QStringLiteral("20"));
        QTRY_COMPARE(page->documentView()->currentPage(), 19);
        QWidget* viewport = page->documentView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 10, viewport->height() / 2));
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        press(window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(page->documentView()->currentPage(), 9);
        QCOMPARE(pageBox->text(), QStringLiteral("10/%1").arg(page->documentView()->pageCount()));
        press(window, Qt::Key_Right, Qt::AltModifier);
        QTRY_COMPARE(page->documentView()->currentPage(), 19);
    }

    void openRecentIsMostRecentFirstWithoutTheUnreadGuide()
    {
        // A first start lists the user guide; it is never opened here.
        Framework::instance()->addUserGuideToHistory();
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QStringList names{"b-older.pdf", "c-middle.pdf", "a-newest.pdf"};
        DocTabPage* page = nullptr;
        for (const QString& name : names) {
            page = openLoadedPage(window, copyManual(name), 0, 30000);
            QVERIFY(page);
            QTRY_VERIFY(PDFClientConfig::instance()->history->history(m_dir->filePath(name))->openTime.isValid());
        }
        DocPageRibbonTabBar* bar = page->ribbonBar();
        QStringList rows;
        QTimer::singleShot(0, bar, [&] {
            QMenu* file = bar->fileMenu();
            if (!QTest::qWaitFor([file] { return file->isVisible(); }, 10000))
                return;
            for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
                QTest::keyClick(file->windowHandle(), key);
            MoreTabMenu* recent = bar->recentList();
            if (QTest::qWaitFor([recent] { return recent->isVisible(); }, 10000)) {
                QListWidget* list = recent->listAction()->list();
                for (int i = 0; i < list->count(); ++i)
                    rows << list->item(i)->text();
            }
            recent->close();
            file->close();
        });
        auto* fileButton = bar->findChild<QToolButton*>(QStringLiteral("FileButton"));
        QVERIFY(fileButton);
        QTest::mouseClick(fileButton, Qt::LeftButton);
        QCOMPARE(rows, (QStringList{"a-newest.pdf", "c-middle.pdf", "b-older.pdf"}));
        QVERIFY(!rows.contains(QFileInfo(userGuidePath()).fileName()));
    }

    void returnOpensTheChosenRowOfTheStartPage()
    {
        const QString file = copyManual(QStringLiteral("listed.pdf"));
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        DocTabPage* page = openLoadedPage(window, file, 0, 30000);
        QVERIFY(page);
        // Closed again: the start page shows with the file in its recent list.
        window.OnCloseTab(window.tabWidget()->pageIdOf(page));
        QTRY_COMPARE(window.tabWidget()->count(), 0);
        auto* list = window.homeTabPage()->findChild<RecentListView*>();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible() && list->model()->rowCount() >= 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window.tabWidget()->count(), 1, 30000);
        QTRY_COMPARE(shownFile(window), file);
    }
};

QTEST_MAIN(TestReaderKeys)
#include "tst_readerkeys.moc"
