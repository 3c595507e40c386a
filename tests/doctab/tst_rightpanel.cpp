/*
 * Drives a navigation bar and the stacked panel beside it through clicks, direct view selection
 * and controller signals, then checks which page shows, whether the panel is visible and whether
 * the property button is checked. Each test function, and each data row, starts from a new
 * controller, tab, bar and panel, so no page or button state carries over. View types are plain
 * numbers: 0 gives the property page, 2 the AI page, and -1 hides the panel. A separate
 * data-driven test loads the pictures from resources and checks their pixels.
 */
#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "doctab/AiFrame.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/EditPropView.h"
#include "doctab/RightNavigationBar.h"
#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "pages/SearchBar.h"

#include <QButtonGroup>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

class TestRightPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void propertyButtonTogglesPanel();
    void sameTypeTwiceAndRefresh();
    void aiViewFixesWidth();
    void searchKeepsButtonState();
    void typesWithoutPage();
    void closeRequestsHide();
    void preparedPageIsTheOneShown_data();
    void preparedPageIsTheOneShown();
    void panelIconsResolve_data();
    void panelIconsResolve();

private:
    // Shared with the panel; the tests also emit on its signal center to request pages without
    // touching the button.
    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<RightNavigationBar> m_bar;
    std::unique_ptr<QWidget> m_tab;
    // Not deleted here: the panel is handed the tab as its parent. The pointer is stale after
    // cleanup() until init() assigns it again.
    RightStackedView* m_panel = nullptr;

    QPushButton* propertyButton() const { return m_bar->findChild<QPushButton*>("propertyButton"); }
    // Null while the stack holds no page, so callers open a view first.
    QWidget* shownPage() const { return m_panel->findChild<QStackedWidget*>()->currentWidget(); }
};

void TestRightPanel::init()
{
    installDocControllerServices();
    m_controller = QSharedPointer<DocBusinessController>::create();
    m_tab = std::make_unique<QWidget>();
    m_bar.reset(new RightNavigationBar(m_tab.get()));
    m_panel = new RightStackedView(m_controller, m_bar, m_tab.get());
    // Differs from the 320 that the AI page sets, so aiViewFixesWidth() can see the change.
    m_panel->setFixedWidth(285);
    m_panel->hide();
    m_tab->resize(900, 700);
    // isVisible() is true only when the ancestors are shown as well, so without this the
    // visibility checks on the panel would fail.
    m_tab->show();
}

void TestRightPanel::cleanup()
{
    // The bar is held by this shared pointer and is also given the tab as parent. The pointer lets
    // go first, because a tab that had already deleted its child would leave it to delete the bar
    // again.
    m_bar.clear();
    m_tab.reset();
    m_controller.clear();
}

void TestRightPanel::propertyButtonTogglesPanel()
{
    QCOMPARE(m_bar->width(), 40);
    QPushButton* button = propertyButton();
    QVERIFY(button && button->isCheckable());
    // The button's id in the group doubles as the view type, which is why the click below reports
    // 0.
    QCOMPARE(m_bar->buttonGroup()->id(button), 0);
    QSignalSpy spy(m_bar.data(), &RightNavigationBar::switchView);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.takeFirst().at(0).toInt(), 0);
    QVERIFY(button->isChecked());
    QVERIFY(m_panel->isVisible());
    QVERIFY(qobject_cast<EditPropView*>(shownPage()));
    QTest::mouseClick(button, Qt::LeftButton);
    // takeFirst() removed the first click's entry, so this reads the second click: unchecking
    // sends -1 instead of the button's id.
    QCOMPARE(spy.takeFirst().at(0).toInt(), -1);
    QVERIFY(!button->isChecked());
    QVERIFY(m_panel->isHidden());

    // Mode switches go through the button column.
    m_panel->selectView(0);
    QVERIFY(button->isChecked());
    QVERIFY(m_panel->isVisible());
    m_panel->selectView(-1);
    QVERIFY(!button->isChecked());
    QVERIFY(m_panel->isHidden());
}

void TestRightPanel::sameTypeTwiceAndRefresh()
{
    m_panel->selectView(0);
    QWidget* first = shownPage();
    // A direct hide() leaves the current view at 0, so the next selectView(0) sees no change of
    // type.
    m_panel->hide(); // hidden behind the panel's back, as full screen does
    m_panel->selectView(0);
    QVERIFY(m_panel->isHidden()); // the same type again does nothing
    m_panel->refreshView(m_panel->currentView());
    QVERIFY(m_panel->isVisible()); // refresh always shows again
    QCOMPARE(shownPage(), first);
    // Still one page after selecting and refreshing: the existing page is reused.
    QCOMPARE(m_panel->findChild<QStackedWidget*>()->count(), 1);
}

void TestRightPanel::aiViewFixesWidth()
{
    QCOMPARE(m_panel->widgetOfType(2), nullptr); // no page at all yet
    m_panel->selectView(0);
    QVERIFY(qobject_cast<EditPropView*>(m_panel->widgetOfType(2))); // the first page stands in
    emit m_controller->signalCenter()->aiFrameShow();
    auto* ai = qobject_cast<AiFrame*>(m_panel->widgetOfType(2));
    QVERIFY(ai);
    QCOMPARE(shownPage(), ai);
    // The minimum and maximum must match too, otherwise a layout could still resize the panel from
    // 320.
    QCOMPARE(m_panel->width(), 320);
    QCOMPARE(m_panel->minimumWidth(), 320);
    QCOMPARE(m_panel->maximumWidth(), 320);
    QVERIFY(propertyButton()->isChecked()); // the AI request leaves the button alone
}

void TestRightPanel::searchKeepsButtonState()
{
    m_panel->selectView(0);
    emit m_controller->signalCenter()->searchBarShow();
    QVERIFY(qobject_cast<SearchBar*>(shownPage()));
    QVERIFY(propertyButton()->isChecked());
    // The button stayed checked under the search page, so this click unchecks it and sends -1
    // rather than reopening the property page.
    QTest::mouseClick(propertyButton(), Qt::LeftButton); // the next click hides the panel
    QVERIFY(m_panel->isHidden());
    QVERIFY(!propertyButton()->isChecked());

    // Now the button is unchecked, which shows that search opens and closes the panel
    // independently of it.
    emit m_controller->signalCenter()->searchBarShow();
    QVERIFY(m_panel->isVisible());
    emit m_controller->signalCenter()->searchBarHide();
    QVERIFY(m_panel->isHidden());
}

void TestRightPanel::typesWithoutPage()
{
    // -2 means no view was chosen yet, distinct from -1, which is a request to hide.
    QCOMPARE(m_panel->currentView(), -2);
    m_panel->refreshView(-2); // leaving full screen before any view was chosen
    QVERIFY(m_panel->isHidden());
    QCOMPARE(m_panel->createView(1), nullptr);
    QCOMPARE(m_panel->createView(-2), nullptr);
    QCOMPARE(m_panel->findChild<QStackedWidget*>()->count(), 0);
}

void TestRightPanel::closeRequestsHide()
{
    m_panel->selectView(0);
    auto* props = qobject_cast<EditPropView*>(shownPage());
    QVERIFY(props);
    // The page only emits the signal; the panel hides itself and the button is released as well.
    emit props->closeView();
    QVERIFY(m_panel->isHidden());
    QVERIFY(!propertyButton()->isChecked());
    emit m_controller->signalCenter()->aiFrameShow();
    emit qobject_cast<AiFrame*>(shownPage())->closeView();
    QVERIFY(m_panel->isHidden());
}

void TestRightPanel::preparedPageIsTheOneShown_data()
{
    QTest::addColumn<bool>("waitForTurn");
    QTest::newRow("pressed before it joined the panel") << false;
    QTest::newRow("pressed after") << true;
}

// A page prepared ahead joins the panel on a later turn; the property button shows that very
// page, made once, whenever it is pressed.
void TestRightPanel::preparedPageIsTheOneShown()
{
    QFETCH(bool, waitForTurn);
    // The stack exists before any page does, so this pointer can be taken now and used throughout.
    auto* stack = m_panel->findChild<QStackedWidget*>();
    m_panel->prepareView(0);
    QPointer<EditPropView> prepared;
    // Until it joins the stack the page has no parent, so findChild() on the panel cannot reach
    // it. Searching all widgets for a parentless property page finds it.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* view = qobject_cast<EditPropView*>(widget); view && !view->parent())
            prepared = view;
    }
    QVERIFY(prepared);
    QCOMPARE(stack->count(), 0);
    if (waitForTurn)
        QTRY_COMPARE(stack->count(), 1);
    QTest::mouseClick(propertyButton(), Qt::LeftButton);
    QVERIFY(m_panel->isVisible());
    // A second page built by the click would differ from the prepared one here.
    QCOMPARE(shownPage(), prepared.data());
    QCOMPARE(stack->count(), 1);
    // A turn queued now runs after the join the preparation queued.
    bool turned = false;
    StartupPhase::nextTurn(m_panel, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    // If the click had already added the page, the queued join must not add it or another one; the
    // count would then be 2.
    QCOMPARE(stack->count(), 1);
    m_panel->prepareView(0);
    QCOMPARE(stack->count(), 1);
}

// Every picture the panels, the status bar and their style rules name is there and draws.
void TestRightPanel::panelIconsResolve_data()
{
    QTest::addColumn<QString>("path");
    const QStringList paths{
        ":/firstpage_svg", ":/prepage_svg", ":/nextpage_svg", ":/lastpage_svg", ":/zoomout_svg", ":/zoomin_svg"};
    for (const QString& path : paths)
        QTest::newRow(qPrintable(path)) << path;
    for (const char* name : {"SinglePage", "SinglepageScrolling", "TwoPage", "TwopageScrolling", "FitHeight", "FitWidth",
                             "ActualSize", "FitWindow", "AdjustScale", "BottomPin", "BottomUnpin"})
        QTest::newRow(name) << QString(":/img/ribbonbar/statusbar/%1.svg").arg(name);
    for (const char* kind : {"LeftAlign", "RightAlign", "TopAlign", "BottomAlign", "HCenterAlign", "VCenterAlign",
                             "PageHAlign", "PageVAlign", "PageCenterAlign"}) {
        // Two rows per kind: LeftAlign gives objLeftAlign.png and, with the h prefix,
        // hobjLeftAlign.png.
        QTest::newRow(kind) << QString(":/img/DocumentManager/EditMode/obj%1.png").arg(kind);
        QTest::newRow(qPrintable(QString("h") + kind)) << QString(":/img/DocumentManager/EditMode/hobj%1.png").arg(kind);
    }
    for (const char* name : {"averageHSpace.png", "averageVSpace.png", "haverageHSpace.png", "haverageVSpace.png",
                             "hobjLeftAlign-disabled.png", "haverageHSpace-disabled.png"})
        QTest::newRow(name) << QString(":/img/DocumentManager/EditMode/%1").arg(name);
    // The pictures the style rules name.
    QFile rules(":/qss/panels.qss");
    QVERIFY(rules.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(rules.readAll());
    // Captures the resource path between the brackets: url(:/a.png) yields :/a.png. Paths that do
    // not start with a colon are skipped.
    QRegularExpression url(R"(url\((:[^)]+)\))");
    QSet<QString> seen;
    for (auto match = url.globalMatch(text); match.hasNext();) {
        const QString path = match.next().captured(1);
        // Rules may name one picture several times; the set keeps it to one row.
        if (!seen.contains(path)) {
            seen.insert(path);
            QTest::newRow(qPrintable(path)) << path;
        }
    }
    // Guards against a pattern or style file that yields almost nothing, which would otherwise
    // pass with few rows.
    QVERIFY(seen.size() > 20);
}

void TestRightPanel::panelIconsResolve()
{
    QFETCH(QString, path);
    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // An icon loads its file on demand, so a missing picture may only show up here, as a null
    // image.
    const QImage image = icon.pixmap(20, 20).toImage();
    QVERIFY(!image.isNull());
    // Something is drawn: not every pixel transparent.
    bool drawn = false;
    // Uses the image's own size, since the pixmap can differ from the 20 by 20 requested. Both
    // loops stop at the first pixel with alpha above 0.
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY(drawn);
}

QTEST_MAIN(TestRightPanel)
#include "tst_rightpanel.moc"
