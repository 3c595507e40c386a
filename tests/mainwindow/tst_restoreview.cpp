// A reader leaves a manual on a page at a zoom, quits with Ctrl+Q and starts again: the document
// opens where it was left, on documents whose pages are not all of one size (their sizes are
// read after the first page shows) and on a long one, in the scrolling and the page-at-a-time
// layouts. Checked where the reader sees it: the status bar's page and zoom, and the spot of the
// page at the view's corner, before and after every page size has come in.
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "doctab/BottomStatusBar.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kIntro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
const QString kRefman = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");

bool allSizesKnown(const DocTabPage* page)
{
    const auto controller = page->controller();
    const int count = page->documentView()->pageCount();
    for (int i = 0; i < count; ++i) {
        const PDFPage* wrapper = controller->page(i);
        if (!wrapper || !wrapper->sizeKnown())
            return false;
    }
    return count > 0;
}

// The view's corner on its current page, in page units.
QPointF cornerOnPage(const DocTabPage* page)
{
    return page->documentView()->currentViewState().areaOnPage().topLeft();
}

} // namespace

class TestRestoreView final : public QObject {
    Q_OBJECT

private:
    // The entry of the page-layout menu with this text, clicked as the user clicks it.
    static void chooseLayout(DocTabPage* page, const QString& text)
    {
        QMenu* menu = page->bottomBar()->pageModeMenu();
        QAction* wanted = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                wanted = action;
        }
        QVERIFY2(wanted, qPrintable(text));
        QTimer::singleShot(0, menu, [menu, wanted] {
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000))
                return;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
        });
        auto* button = page->bottomBar()->findChild<QToolButton*>(QStringLiteral("bottompageMode"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (menu->isVisible())
            menu->close();
    }

    static void typeInto(QLineEdit* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        if (!QFile::exists(kIntro) || !QFile::exists(kRefman))
            QSKIP("the R manuals (r-doc-pdf) are not installed");
        skipDefaultAppQuestion();
        PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
        prefs.Restore = true;
        PDFClientConfig::instance()->preferences->setPreferParam(prefs);
    }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { deleteAllWindows(); }

    void reopensWhereTheReaderQuit_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("turned");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("viewType");
        const QString scrolling = QStringLiteral("Single Page Scrolling");
        const QString single = QStringLiteral("Single Page");
        QTest::newRow("two sizes, scrolling") << kIntro << true << scrolling << 1;
        QTest::newRow("two sizes, page at a time") << kIntro << true << single << 0;
        QTest::newRow("2415 pages, scrolling") << kRefman << false << scrolling << 1;
        QTest::newRow("2415 pages, page at a time") << kRefman << false << single << 0;
    }
    void reopensWhereTheReaderQuit()
    {
        QFETCH(QString, source);
        QFETCH(bool, turned);
        QFETCH(QString, layout);
        QFETCH(int, viewType);
        const QString file = m_dir->filePath(QStringLiteral("manual.pdf"));
        if (turned) {
            // Pages 2 to 20 on their side: wider and lower than the rest.
            QProcess qpdf;
            qpdf.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--rotate=+90:2-20"), source, file});
            QVERIFY(qpdf.waitForFinished(60000));
            QVERIFY(qpdf.exitCode() == 0 || qpdf.exitCode() == 3);
        } else {
            QVERIFY(QFile::copy(source, file));
        }

        QPointF leftAt;
        {
            auto* window = new MainWindow;
            window->resize(1200, 800);
            window->show();
            QVERIFY(QTest::qWaitForWindowActive(window));
            DocTabPage* page = openLoadedPage(*window, file, 0, 60000);
            QVERIFY(page);
            chooseLayout(page, layout);
            QTRY_COMPARE(page->documentView()->layout()->viewType(), viewType);
            typeInto(page->bottomBar()->zoomEdit(), QStringLiteral("75"));
            QTRY_COMPARE(page->documentView()->scale(), 0.75);
            typeInto(page->bottomBar()->pageNumberEdit(), QStringLiteral("30"));
            QTRY_COMPARE(page->documentView()->currentPage(), 29);
            // Down a little into the page, as a reader scrolls.
            QWidget* viewport = page->documentView()->viewport();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 10, viewport->height() / 2));
            // The click gives the keyboard to the tab, which moves its view.
            QTRY_VERIFY(QApplication::focusWidget() &&
                        (QApplication::focusWidget() == page || page->isAncestorOf(QApplication::focusWidget())));
            // Keys within 20 ms of the last one (the page number's Return) are dropped.
            for (int i = 0; i < 2; ++i) {
                QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            }
            QTRY_VERIFY(cornerOnPage(page).y() > 0);
            QCOMPARE(page->documentView()->currentPage(), 29);
            leftAt = cornerOnPage(page);

            // Where the keyboard is: the page view.
            QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window);
            const QPointer<MainWindow> guard(window);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            // The window goes once its tabs are closed.
            QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->isVisible(), 20000);
            delete guard.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        // The next start opens the file it is given.
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.openFile(file);
        DocTabPage* page = window.docTabPage(window.tabWidget()->findTabByTip(file, Qt::CaseSensitive));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->document(), 60000);
        DocumentView* view = page->documentView().data();
        const auto shown = [&] {
            QCOMPARE(view->currentPage(), 29);
            QCOMPARE(view->layout()->viewType(), viewType);
            QCOMPARE(view->scale(), 0.75);
            QCOMPARE(page->bottomBar()->pageNumberEdit()->text(), QStringLiteral("30/%1").arg(view->pageCount()));
            QCOMPARE(page->bottomBar()->zoomEdit()->text(), QStringLiteral("75%"));
            const QPointF corner = cornerOnPage(page);
            QVERIFY2(qAbs(corner.x() - leftAt.x()) <= 2 && qAbs(corner.y() - leftAt.y()) <= 2,
                     qPrintable(QStringLiteral("left at %1,%2, shown at %3,%4")
                                    .arg(leftAt.x())
                                    .arg(leftAt.y())
                                    .arg(corner.x())
                                    .arg(corner.y())));
        };
        QTRY_COMPARE(view->currentPage(), 29);
        shown();
        if (QTest::currentTestFailed())
            return;
        // The sizes read after the first page move nothing the reader sees.
        QTRY_VERIFY_WITH_TIMEOUT(allSizesKnown(page), 120000);
        QCoreApplication::processEvents();
        shown();
    }
};

QTEST_MAIN(TestRestoreView)
#include "tst_restoreview.moc"
