// The keys a Linux reader's hands know, pressed where the keyboard is in a window holding R
// manuals: Alt+F opens the File menu, Ctrl+Tab and Ctrl+Shift+Tab go round the tabs, Alt+Left
// and Alt+Right go back and forward through the places read, Return opens the chosen row of the
// start page's recent list, Left and Right scroll a page wider than the view; and File > Open
// Recent lists the files most recently opened first, without the user guide that was never read.
// Checked where the reader sees it: the menu that comes up, the tab shown, the page box, the rows
// of the list, the painted page.
#include "MainWindowTestUtil.h"
#include "app/HistoryConfig.h"
#include "app/UserGuidePath.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "dunmoor/DocumentLayout.h"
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
#include <QScrollBar>
#include <QStyleOptionSlider>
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

// The pointer on the handle of a bar across, dragged to x and let go.
void dragHandleTo(QScrollBar* bar, int x)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QPoint from = handle.center();
    const QPoint to(x, from.y());
    QTest::mouseMove(bar, from);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(bar, from + (to - from) * step / 4);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

// What the view paints at its left and right edges, half-way down: the view's grey ("grey") or
// a page ("white", R-intro's margins).
QString paintedAcross(QWidget* viewport)
{
    const QImage shot = viewport->grab().toImage();
    const int y = shot.height() / 2;
    auto at = [&](int x) {
        const QColor colour = shot.pixelColor(x, y);
        return colour == QColor(QStringLiteral("#F2F3F5")) ? QStringLiteral("grey")
               : colour == Qt::white                      ? QStringLiteral("white")
                                                          : colour.name();
    };
    return at(3) + QLatin1Char('|') + at(shot.width() - 4);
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

    // The bar across the page shows only when something scrolls across: not for the whole page or
    // its width, nor at a zoom where the page fits; zoomed past the view's width it shows, Left and
    // Right scroll across instead of turning the page, and the painted page follows the bar.
    void horizontalBarOnlyWhenThePageIsWiderThanTheView()
    {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        DocTabPage* page = openLoadedPage(window, copyManual(QStringLiteral("wide.pdf")), 0, 30000);
        QVERIFY(page);
        DocumentView* view = page->documentView().data();
        QScrollBar* across = view->horizontalScrollBar();
        QWidget* viewport = view->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 10, viewport->height() / 2));
        const struct {
            Qt::Key key;
            int fit;
        } fits[] = {{Qt::Key_0, 3}, {Qt::Key_2, 1}, {Qt::Key_3, 0}, {Qt::Key_1, 2}};
        for (const auto& step : fits) {
            press(window, step.key, Qt::ControlModifier);
            QTRY_COMPARE(view->layout()->fitViewType(), step.fit);
            QTRY_VERIFY2(!across->isVisible(),
                         qPrintable(QStringLiteral("fit %1: %2 across").arg(step.fit).arg(across->maximum())));
            // The room of a hidden bar goes to the page.
            QCOMPARE(viewport->height(), view->maximumViewportSize().height());
            QVERIFY(view->verticalScrollBar()->isVisible());
        }

        typeInto(page->bottomBar()->zoomEdit(), QStringLiteral("300"));
        QTRY_COMPARE(view->scale(), 3.0);
        QTRY_VERIFY(across->isVisible() && across->maximum() > across->minimum());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() / 2));
        const int page0 = view->currentPage();
        const int before = across->value();
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        press(window, Qt::Key_Right, Qt::NoModifier);
        QTRY_VERIFY(across->value() > before);
        QCOMPARE(view->currentPage(), page0);

        // The bar's handle dragged to either end takes the page with it: the view's grey shows on
        // that side of the page and the page's white margin on the other.
        dragHandleTo(across, across->rect().left());
        QTRY_COMPARE(across->value(), across->minimum());
        QTRY_VERIFY2(paintedAcross(viewport) == QStringLiteral("grey|white"), qPrintable(paintedAcross(viewport)));
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        press(window, Qt::Key_Right, Qt::NoModifier);
        QTRY_VERIFY(across->value() > across->minimum());
        QTRY_COMPARE(paintedAcross(viewport), QStringLiteral("white|white"));
        dragHandleTo(across, across->rect().right());
        QTRY_COMPARE(across->value(), across->maximum());
        QTRY_COMPARE(paintedAcross(viewport), QStringLiteral("white|grey"));
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        press(window, Qt::Key_Left, Qt::NoModifier);
        QTRY_VERIFY(across->value() < across->maximum());
        QTRY_COMPARE(paintedAcross(viewport), QStringLiteral("white|white"));
        QCOMPARE(view->currentPage(), page0);

        // Back to the page's width: the bar goes, and Right turns the page.
        press(window, Qt::Key_2, Qt::ControlModifier);
        QTRY_VERIFY(!across->isVisible());
        QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
        press(window, Qt::Key_Right, Qt::NoModifier);
        QTRY_COMPARE(view->currentPage(), page0 + 1);

        // Ctrl+= from the whole page until the page is wider than the view: the bar comes and the
        // zoom stays (the fit once took it back as the bar took its room).
        press(window, Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(view->layout()->fitViewType(), 3);
        const double whole = view->scale();
        for (int step = 0; step < 12 && !across->isVisible(); ++step) {
            QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
            const double before = view->scale();
            press(window, Qt::Key_Equal, Qt::ControlModifier);
            QTRY_VERIFY(view->scale() > before);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(across->isVisible());
        QCOMPARE(view->layout()->fitViewType(), 4);
        QVERIFY2(view->scale() > whole * 2, qPrintable(QString::number(view->scale())));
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
