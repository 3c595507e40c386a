/*
 * Checks that the navigation bar and the view beside it stay in step. A page can be chosen by a
 * mouse press, by selectNaviPage(), or closed by a panel's own signal; after each route the tests
 * compare some or all of three things: the current page number, the checked buttons and the widget
 * in sight. Every test function builds its own Pane, so no selection carries over between tests or
 * data rows. initTestCase() has to succeed first, since Qt Test runs it before the others.
 */
#include "NavigationFixtures.h"

#include "doctab/DocControllerWiring.h"
#include "navigation/BookmarkView.h"
#include "navigation/CommentList.h"
#include "navigation/NavigationBar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStandardPaths>

using namespace PdfCommon;

namespace {

// A bar and a pane side by side, as the document tab holds them.
struct Pane {
    // Owns bar and view: adding them to its layout makes them its children, so they are deleted
    // with it and need no delete here.
    QWidget host;
    NavigationBar* bar;
    NavigationView* view;
    QSharedPointer<DocBusinessController> controller = QSharedPointer<DocBusinessController>::create();

    Pane()
    {
        auto* layout = new QHBoxLayout(&host);
        bar = new NavigationBar(&host);
        view = new NavigationView(controller, bar, &host);
        layout->addWidget(bar);
        layout->addWidget(view);
        host.resize(400, 600);
        // isVisible() is true only while the parents are shown too, so without this the visibility
        // checks on the buttons and the view could not pass.
        host.show();
    }
    // Gives null for an object name the bar does not have, and callers use the result unchecked,
    // so a misspelt name crashes the test.
    QAbstractButton* button(const char* name) const { return bar->findChild<QAbstractButton*>(QLatin1String(name)); }
    // Lists every checked button instead of one, so a button left checked beside the new one fails
    // the comparison.
    QStringList checked() const
    {
        QStringList names;
        for (auto* b : bar->findChildren<QAbstractButton*>()) {
            if (b->isChecked())
                names << b->objectName();
        }
        return names;
    }
    // Null stands for a hidden view. Rows that end on page 0 compare this with pageWidget(0), so
    // that has to be null as well.
    QWidget* shown() const { return view->isVisible() ? view->stackedWidget()->currentWidget() : nullptr; }
};

} // namespace

class TstNavigationPane : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installDocControllerServices();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
    }

    void formAndStart()
    {
        Pane pane;
        QCOMPARE(pane.view->currentNaviPage(), int(NaviBookmark));
        QCOMPARE(pane.view->stackedWidget()->currentWidget(), pane.view->bookmarkView().data());
        QVERIFY(QTest::qWaitForWindowExposed(&pane.host));
        for (const char* name : {"thumbnailBtn", "bookmarkBtn", "annotBtn"})
            QVERIFY2(pane.button(name)->isVisible(), name);
        for (const char* name : {"annexBtn", "layoutBtn"})
            QVERIFY2(!pane.button(name)->isVisible(), name);
        QCOMPARE(pane.button("annotBtn")->toolTip(), QStringLiteral("Comment List"));
        // The stack: the form's two pages, then bookmarks, thumbnails, empty, comments, empty.
        QCOMPARE(pane.view->stackedWidget()->count(), 7);
        // The stack index is the page number plus one: thumbnails are page 2 at index 3, comments
        // page 4 at index 5.
        QCOMPARE(pane.view->stackedWidget()->widget(3), pane.view->thumbnailView().data());
        QCOMPARE(pane.view->stackedWidget()->widget(5), pane.view->commentList().data());
    }

    void presses_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("thumbnails from hidden") << QStringList{"thumbnailBtn"} << 2 << QStringList{"thumbnailBtn"};
        QTest::newRow("same button hides") << QStringList{"thumbnailBtn", "thumbnailBtn"} << 0 << QStringList{};
        QTest::newRow("other button switches")
            << QStringList{"thumbnailBtn", "bookmarkBtn"} << 1 << QStringList{"bookmarkBtn"};
        QTest::newRow("comments") << QStringList{"bookmarkBtn", "annotBtn"} << 4 << QStringList{"annotBtn"};
        QTest::newRow("hide then show") << QStringList{"annotBtn", "annotBtn", "annotBtn"} << 4
                                        << QStringList{"annotBtn"};
    }

    // Real clicks: the handler runs on the press, the release toggles the button.
    void presses()
    {
        QFETCH(QStringList, presses);
        QFETCH(int, page);
        QFETCH(QStringList, checked);
        Pane pane;
        // A new pane starts on the bookmarks, so it is hidden first to let each row begin from a
        // closed view.
        pane.view->selectNaviPage(0);
        for (const QString& name : presses)
            QTest::mouseClick(pane.button(name.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(pane.view->currentNaviPage(), page);
        QCOMPARE(pane.checked(), checked);
        QCOMPARE(pane.shown(), pane.view->pageWidget(page));
    }

    void selectNaviPage_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("shownPage");
        QTest::addColumn<QStringList>("checked");
        // Unlike a second press on the same button, a second call with the same page must not
        // close it.
        QTest::newRow("again keeps it") << 2 << 2 << 2 << QStringList{"thumbnailBtn"};
        QTest::newRow("0 hides") << 2 << 0 << 0 << QStringList{};
        QTest::newRow("unknown hides") << 1 << 7 << 0 << QStringList{};
        // annexBtn is not visible in the bar, yet its page can be selected from code and the
        // button is then checked.
        QTest::newRow("hidden empty page") << 4 << 3 << 3 << QStringList{"annexBtn"};
    }

    void selectNaviPage()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, shownPage);
        QFETCH(QStringList, checked);
        Pane pane;
        pane.view->selectNaviPage(first);
        pane.view->selectNaviPage(second);
        QCOMPARE(pane.checked(), checked);
        QCOMPARE(pane.shown(), pane.view->pageWidget(shownPage));
        QCOMPARE(pane.view->currentNaviPage(), shownPage);
    }

    void panelAsksToHide()
    {
        Pane pane;
        pane.view->selectNaviPage(2);
        emit pane.view->thumbnailView()->toHideNaviView();
        QCOMPARE(pane.view->currentNaviPage(), 0);
        QVERIFY(!pane.view->isVisible());
        QCOMPARE(pane.checked(), QStringList{});
        // The pane is shown again before each signal; otherwise it would still be hidden from the
        // last one and the check would prove nothing.
        pane.view->selectNaviPage(1);
        emit pane.view->bookmarkView()->toHideNaviView();
        QVERIFY(!pane.view->isVisible());
        pane.view->selectNaviPage(4);
        emit pane.view->commentList()->toHideNaviView();
        QVERIFY(!pane.view->isVisible());
    }
};

QTEST_MAIN(TstNavigationPane)
#include "tst_navigationpane.moc"
