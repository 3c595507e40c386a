/*
 * Tests the status bar under a document: its zoom box, page field, navigation buttons, layout and
 * fit menus, and dragging. Most tests open a real PDF in a tab, get the bar through barOf(), act
 * on the bar or on the view, and then check the other side. Fit and layout choices travel as
 * numbers through the tab's SignalCenter, which the tests both spy on and emit from. Effects that
 * may arrive through the event loop are awaited with QTRY macros. The last drag test covers a
 * second kind of bar, whose behaviour hangs on a stored preference.
 */
#include "../view/ViewFixtures.h"
#include "../widgets/WidgetTestUtil.h"

#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/CDocStatusBar.h"
#include "doctab/DocControllerWiring.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace viewtest;

namespace {

// As Qt draws the file: at rest, disabled (the first page's buttons) and on a 2x screen.
bool sameIcon(const QIcon& shown, const QString& path)
{
    // QIcon has no comparison of its own, so both icons are drawn at the same size and compared as
    // images. Two icons that draw nothing compare equal too, which is why layoutAndIcons() also
    // asks isNull().
    const QIcon qt(path);
    return shown.pixmap(20, 20).toImage() == qt.pixmap(20, 20).toImage() &&
           shown.pixmap(QSize(20, 20), QIcon::Disabled).toImage() == qt.pixmap(QSize(20, 20), QIcon::Disabled).toImage() &&
           shown.pixmap(QSize(20, 20), 2.0).toImage() == qt.pixmap(QSize(20, 20), 2.0).toImage();
}

} // namespace

class TestBottomStatusBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutAndIcons();
    void zoomFilter_data();
    void zoomFilter();
    void zoomTypedAndCommitted();
    void zoomPickedFromItsList();
    void zoomShown_data();
    void zoomShown();
    void zoomButtonsStep();
    void pageField();
    void navigationButtons();
    void pageModeMenuOnOnePage();
    void fitMenuAndAnnouncements();
    void shortcutsActOnlyInActiveWindow();
    void draggingOnlyWhileFloating();
    void ribbonStatusBarDragsUnlessPinned();
    void screenshot();

private:
    // The tab's own bar when it builds one, else one made for the test under the tab.
    static BottomStatusBar* barOf(OpenTab* open);
    // Holds the PDFs written by initTestCase(); the directory is deleted together with the test
    // object.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void TestBottomStatusBar::initTestCase()
{
    installDocControllerServices();
    // From here on QStandardPaths gives test locations instead of the user's own. A path asked for
    // earlier would keep its old value, so this comes before the preferences are touched.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(OVD_Init());
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    // Many tests open the same ten.pdf. With Restore on, a view saved by an earlier test could
    // decide the page and zoom at which the next one starts.
    prefs.Restore = false;
    preferences->setPreferParam(prefs);
    QVERIFY(writeBytes(path("ten.pdf"), colouredPages(10)));
    QVERIFY(writeBytes(path("one.pdf"), colouredPages(1)));
}

BottomStatusBar* TestBottomStatusBar::barOf(OpenTab* open)
{
    if (auto* bar = open->tab->findChild<BottomStatusBar*>())
        return bar;
    // The tab becomes the parent and deletes the bar, so callers must not use the pointer after
    // the OpenTab is gone.
    auto* bar = new BottomStatusBar(open->tab->controller(), open->tab.get());
    // A strip 40 pixels high along the bottom edge: in a tab 700 high it starts at y = 660.
    bar->setGeometry(0, open->tab->height() - 40, open->tab->width(), 40);
    bar->show();
    // The document was opened before this bar existed, so the bar heard none of the signals of
    // that opening and has to read the current state once.
    bar->refresh();
    return bar;
}

void TestBottomStatusBar::layoutAndIcons()
{
    auto controller = QSharedPointer<DocBusinessController>::create();
    BottomStatusBar bar(controller);
    QCOMPARE(bar.objectName(), QString("BottomStatusBar"));
    QCOMPARE(bar.palette().color(QPalette::Inactive, QPalette::Window), QColor(249, 250, 251));
    // Pairs each button's object name with the resource its icon is compared against.
    const QList<QPair<QString, QString>> buttons{
        {"bottomhome", ":/firstpage_svg"},   {"bottomprevious", ":/prepage_svg"}, {"bottomnext", ":/nextpage_svg"},
        {"bottomlast", ":/lastpage_svg"},    {"bottomzoomout", ":/zoomout_svg"},  {"bottomzoomin", ":/zoomin_svg"},
    };
    for (const auto& [name, icon] : buttons) {
        auto* button = bar.findChild<QPushButton*>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->size(), QSize(20, 20));
        QVERIFY2(!button->icon().isNull() && sameIcon(button->icon(), icon), qPrintable(name));
    }
    QCOMPARE(bar.findChild<QPushButton*>("bottomfloatBtu")->toolTip(), QString("Unpin"));
    // Rows run from 0 to 18 in rising order of zoom. Later tests rely on the numbers: row 0 is 1%,
    // row 10 is 150%, row 11 is 200%.
    QCOMPARE(bar.zoomBox()->count(), 19);
    QCOMPARE(bar.zoomBox()->itemText(1), QString("8.33%"));
    QCOMPARE(bar.zoomBox()->itemText(18), QString("6400%"));
    // The zoom field is the combo box's own line edit, so typing into it and picking from the list
    // act on one text.
    QCOMPARE(bar.zoomBox()->lineEdit(), bar.zoomEdit());
    QVERIFY(!bar.zoomEdit()->isReadOnly());
    QStringList pageModes, readModes, shortcuts;
    for (QAction* action : bar.pageModeMenu()->actions()) {
        pageModes << action->text();
        QVERIFY(!action->icon().isNull());
    }
    for (QAction* action : bar.readModeMenu()->actions()) {
        readModes << action->text();
        shortcuts << action->shortcut().toString();
        QVERIFY(!action->icon().isNull());
    }
    // The order matters beyond the look: other tests trigger these actions by position, such as
    // row 2 for Two Page and row 1 of the fit menu for Fit Width.
    QCOMPARE(pageModes, (QStringList{"Single Page", "Single Page Scrolling", "Two Page", "Two Page Scrolling"}));
    QCOMPARE(readModes, (QStringList{"Fit Height", "Fit Width", "Actual Size", "Fit Window"}));
    // The digits run against the rows: row 0, Fit Height, has Ctrl+3 and row 3, Fit Window, has
    // Ctrl+0.
    QCOMPARE(shortcuts, (QStringList{"Ctrl+3", "Ctrl+2", "Ctrl+1", "Ctrl+0"}));
    // Before a document opened the page field is empty and every button enabled.
    QVERIFY(bar.pageNumberEdit()->text().isEmpty());
    QVERIFY(bar.findChild<QPushButton*>("bottomhome")->isEnabled());
}

void TestBottomStatusBar::zoomFilter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("cursor");
    // The cursor ends up before the percent sign: "6400%" has five characters and the cursor
    // stands at 4.
    QTest::newRow("pasted above the top") << "7000%" << false << "6400%" << 4;
    QTest::newRow("typed 0") << "0" << true << "1" << 1;
    QTest::newRow("typed 8 then a point") << "8." << true << "8" << 1;
    // A fraction is filled up to two decimals, and the cursor again stops before the percent sign,
    // at 5 of 6.
    QTest::newRow("pasted decimal") << "12.5%" << false << "12.50%" << 5;
    QTest::newRow("pasted integer") << "150" << false << "150" << 3;
    // Text made of percent signs alone is left as it is, while other text without a number turns
    // into the lowest zoom, "1".
    QTest::newRow("percent signs only") << "%%" << false << "%%" << 2;
    QTest::newRow("not a number") << "abc" << false << "1" << 1;
}

void TestBottomStatusBar::zoomFilter()
{
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, shown);
    QFETCH(int, cursor);
    auto controller = QSharedPointer<DocBusinessController>::create();
    BottomStatusBar bar(controller);
    bar.show();
    QLineEdit* field = bar.zoomEdit();
    field->clear();
    // Typing sends one key at a time, so each intermediate text goes through the filter: "8." is
    // seen first as "8" and then with the point. setText() hands over the whole input at once, as
    // a paste does.
    if (typed)
        QTest::keyClicks(field, input);
    else
        field->setText(input);
    QCOMPARE(field->text(), shown);
    QCOMPARE(field->cursorPosition(), cursor);
}

void TestBottomStatusBar::zoomTypedAndCommitted()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    QSignalSpy fit(open->hub(), &SignalCenter::sigChangeFitViewType);
    QLineEdit* field = bar->zoomEdit();
    field->setFocus();
    // Selecting everything makes the typed digits replace the zoom shown instead of being added to
    // it.
    field->selectAll();
    QTest::keyClicks(field, "150");
    // Return makes the line edit emit editingFinished, the signal emitted by hand further down.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(open->view()->scale(), 1.5);
    QCOMPARE(bar->zoomBox()->currentIndex(), 10);
    QVERIFY(bar->zoomBox()->isItemChecked(10));
    QVERIFY(!fit.isEmpty());
    // Fit type 4 stands for a zoom given by number, as opposed to one of the fit modes. The last
    // emission counts, as the number of earlier ones is not fixed.
    QCOMPARE(fit.last().first().toInt(), 4);
    QCOMPARE(field->text(), QString("150%"));

    // 250 % is no entry of the list: 150 % is no longer ticked.
    field->selectAll();
    QTest::keyClicks(field, "250");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(open->view()->scale(), 2.5);
    QCOMPARE(bar->zoomBox()->checkedIndexes(), QStringList());
    QCOMPARE(field->text(), QString("250%"));
    field->selectAll();
    QTest::keyClicks(field, "150");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(open->view()->scale(), 1.5);

    // A second commit of the same zoom changes nothing.
    fit.clear();
    // The field still holds 150% and the view is at 1.5, so this commit asks for nothing new and
    // must not be announced.
    emit field->editingFinished();
    QVERIFY(fit.isEmpty());
    // An empty field committed gives the lowest zoom.
    field->clear();
    emit field->editingFinished();
    // The result is 1%, the same value as the first row of the list.
    QTRY_COMPARE(open->view()->scale(), 0.01);
}

void TestBottomStatusBar::zoomPickedFromItsList()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    open->tab->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(open->tab->window()));
    QLineEdit* field = bar->zoomEdit();
    field->setFocus();
    // Alt+Down opens the list, as on any combo box.
    QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
    // The list shown is the box's own, made as it first opens.
    auto* list = qobject_cast<QListView*>(bar->zoomBox()->view());
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->objectName(), QString("OvdComboBoxCheckMenu"));
    QCOMPARE(bar->zoomBox()->listView(), list);
    QCOMPARE(list->width(), 128);
    QCOMPARE(list->model()->rowCount(), 19);
    const QModelIndex twoHundred = list->model()->index(11, 0);
    QCOMPARE(twoHundred.data().toString(), QString("200%"));
    // visualRect() gives viewport coordinates, and a row scrolled out of sight lies outside the
    // viewport. Row 11 of 19 is therefore brought into view before its centre is computed.
    list->scrollTo(twoHundred);
    const QPoint at = list->visualRect(twoHundred).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(open->view()->scale(), 2.0);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(field->text(), QString("200%"));
    QVERIFY(bar->zoomBox()->isItemChecked(11));
    // Ticked rows are reported as strings holding row numbers, not as the zoom texts.
    QCOMPARE(bar->zoomBox()->checkedIndexes(), QStringList{"11"});
}

void TestBottomStatusBar::zoomShown_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("shown");
    // Row of the list expected to be ticked; -1 means that the zoom is no entry and nothing is
    // ticked.
    QTest::addColumn<int>("tickedRow");
    QTest::addColumn<bool>("zoomOut");
    QTest::addColumn<bool>("zoomIn");
    QTest::newRow("12.5 %") << 0.125 << "12.50%" << 2 << true << true;
    QTest::newRow("110 %, no entry") << 1.1 << "110%" << -1 << true << true;
    // At either end of the range one button is disabled: 1% cannot be zoomed out of, and 6400% in
    // the next row cannot be zoomed into further.
    QTest::newRow("1 %") << 0.01 << "1%" << 0 << false << true;
    QTest::newRow("6400 %") << 64.0 << "6400%" << 18 << true << false;
}

void TestBottomStatusBar::zoomShown()
{
    QFETCH(double, scale);
    QFETCH(QString, shown);
    QFETCH(int, tickedRow);
    QFETCH(bool, zoomOut);
    QFETCH(bool, zoomIn);
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    // Starts from 75%, which no data row uses. The wait for the row's own text therefore cannot be
    // met by a leftover from before the change.
    open->view()->motion()->setScale(0.75, false);
    QTRY_COMPARE(bar->zoomEdit()->text(), QString("75%"));
    open->view()->motion()->setScale(scale, false);
    QTRY_COMPARE(bar->zoomEdit()->text(), shown);
    // Between two entries none is ticked.
    QCOMPARE(bar->zoomBox()->checkedIndexes(),
             tickedRow < 0 ? QStringList() : QStringList{QString::number(tickedRow)});
    QCOMPARE(bar->findChild<QPushButton*>("bottomzoomout")->isEnabled(), zoomOut);
    QCOMPARE(bar->findChild<QPushButton*>("bottomzoomin")->isEnabled(), zoomIn);
}

void TestBottomStatusBar::zoomButtonsStep()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    // 110% is no entry of the list. Zooming in goes to the next entry above it, 125%, rather than
    // adding a fixed amount.
    open->view()->motion()->setScale(1.1, false);
    QSignalSpy fit(open->hub(), &SignalCenter::sigChangeFitViewType);
    QTest::mouseClick(bar->findChild<QPushButton*>("bottomzoomin"), Qt::LeftButton);
    QTRY_COMPARE(bar->zoomEdit()->text(), QString("125%"));
    QCOMPARE(fit.last().first().toInt(), 4);
    // The two clicks follow each other without a wait, so the second has to step on from the
    // result of the first. Together they lead from 125% to 75%.
    QTest::mouseClick(bar->findChild<QPushButton*>("bottomzoomout"), Qt::LeftButton);
    QTest::mouseClick(bar->findChild<QPushButton*>("bottomzoomout"), Qt::LeftButton);
    QTRY_COMPARE(bar->zoomEdit()->text(), QString("75%"));
}

void TestBottomStatusBar::pageField()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    // Pages are counted from 0 in the view and from 1 in the field: index 2 is shown as "3/10".
    open->view()->motion()->gotoPage(2, true);
    QLineEdit* field = bar->pageNumberEdit();
    QTRY_COMPARE(field->text(), QString("3/10"));
    QTest::mouseClick(field, Qt::LeftButton);
    // A click drops the page count and selects the bare number, so that what is typed next
    // replaces it.
    QCOMPARE(field->text(), QString("3"));
    QCOMPARE(field->selectedText(), QString("3"));
    // Page 12 of 10 is refused: the view stays at index 2 and the field returns to its resting
    // form.
    QTest::keyClicks(field, "12");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(open->view()->currentPage(), 2);
    QCOMPARE(field->text(), QString("3/10"));
    QTest::mouseClick(field, Qt::LeftButton);
    // Spaces around the number are ignored, so " 7 " leads to index 6.
    QTest::keyClicks(field, " 7 ");
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(open->view()->currentPage(), 6);
    QTRY_COMPARE(field->text(), QString("7/10"));
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(open->view()->currentPage(), 6);
    QCOMPARE(field->text(), QString("7/10"));
}

void TestBottomStatusBar::navigationButtons()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    auto* first = bar->findChild<QPushButton*>("bottomhome");
    auto* previous = bar->findChild<QPushButton*>("bottomprevious");
    auto* next = bar->findChild<QPushButton*>("bottomnext");
    auto* last = bar->findChild<QPushButton*>("bottomlast");
    open->view()->motion()->gotoPage(0, true);
    // Only the first check waits; once the bar has taken in the page change, the other buttons
    // must be right as well.
    QTRY_VERIFY(!first->isEnabled());
    QVERIFY(!previous->isEnabled());
    QVERIFY(next->isEnabled());
    QTest::mouseClick(last, Qt::LeftButton);
    QTRY_COMPARE(open->view()->currentPage(), 9);
    // Waits for the bar as well as the view, because the button states below belong to the bar.
    QTRY_COMPARE(bar->pageNumberEdit()->text(), QString("10/10"));
    QVERIFY(!next->isEnabled() && !last->isEnabled());
    QVERIFY(first->isEnabled() && previous->isEnabled());
    QTest::mouseClick(previous, Qt::LeftButton);
    QTRY_COMPARE(open->view()->currentPage(), 8);
    QTest::mouseClick(first, Qt::LeftButton);
    QTRY_COMPARE(open->view()->currentPage(), 0);
    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_COMPARE(bar->pageNumberEdit()->text(), QString("2/10"));
}

void TestBottomStatusBar::pageModeMenuOnOnePage()
{
    for (const auto& [file, twoPagesEnabled] : {std::pair{QString("one.pdf"), false}, {QString("ten.pdf"), true}}) {
        auto open = openTab(path(file));
        QVERIFY(open);
        BottomStatusBar* bar = barOf(open.get());
        QMenu* menu = bar->pageModeMenu();
        // Announces the opening without putting a pop-up on screen, which gives the bar the moment
        // to settle the state of its actions.
        emit menu->aboutToShow();
        // Rows 2 and 3 are the two-page layouts, which a document of one page cannot fill.
        QCOMPARE(menu->actions().at(2)->isEnabled(), twoPagesEnabled);
        QCOMPARE(menu->actions().at(3)->isEnabled(), twoPagesEnabled);
        QVERIFY(menu->actions().at(0)->isEnabled());
    }
}

void TestBottomStatusBar::fitMenuAndAnnouncements()
{
    auto open = openTab(path("ten.pdf"));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    auto* readButton = bar->findChild<QToolButton*>("bottomreadMode");
    auto* pageButton = bar->findChild<QToolButton*>("bottompageMode");
    QSignalSpy fit(open->hub(), &SignalCenter::sigChangeFitViewType);
    QSignalSpy layout(open->hub(), &SignalCenter::sigChangeViewType);
    bar->readModeMenu()->actions().at(1)->trigger();
    QCOMPARE(fit.first().first().toInt(), 1);
    QCOMPARE(readButton->toolTip(), QString("Fit Width"));
    QVERIFY(sameIcon(readButton->icon(), ":/img/ribbonbar/statusbar/FitWidth.svg"));
    // The icon follows the announcement but the tooltip keeps the last fit mode chosen, here Fit
    // Width.
    emit open->hub()->sigChangeFitViewType(4); // a zoom by number
    QVERIFY(sameIcon(readButton->icon(), ":/img/ribbonbar/statusbar/AdjustScale.svg"));
    QCOMPARE(readButton->toolTip(), QString("Fit Width"));
    emit open->hub()->sigChangeFitViewType(7); // out of range: ignored
    QVERIFY(sameIcon(readButton->icon(), ":/img/ribbonbar/statusbar/AdjustScale.svg"));

    bar->pageModeMenu()->actions().at(2)->trigger();
    QCOMPARE(layout.first().first().toInt(), 2);
    QCOMPARE(pageButton->toolTip(), QString("Two Page"));
    // Nobody used the menu here: the button follows the announcement alone, so a layout changed
    // elsewhere is shown too.
    emit open->hub()->sigChangeViewType(0);
    QVERIFY(sameIcon(pageButton->icon(), ":/img/ribbonbar/statusbar/SinglePage.svg"));
}

void TestBottomStatusBar::shortcutsActOnlyInActiveWindow()
{
    auto a = openTab(path("ten.pdf"));
    auto b = openTab(path("ten.pdf"));
    QVERIFY(a && b);
    BottomStatusBar* barA = barOf(a.get());
    // Called for its effect only: the second tab needs a bar with the same shortcuts, or the test
    // could not show that it stays quiet.
    barOf(b.get());
    a->view()->motion()->gotoPage(0, true);
    b->view()->motion()->gotoPage(0, true);
    // Qt matches shortcuts against the active window, so the keys are sent only once the first tab
    // is known to be active.
    QApplication::setActiveWindow(a->tab.get());
    QTRY_VERIFY(a->tab->isActiveWindow());
    QSignalSpy fitA(a->hub(), &SignalCenter::sigChangeFitViewType);
    QSignalSpy fitB(b->hub(), &SignalCenter::sigChangeFitViewType);

    QTest::keyClick(a->tab.get(), Qt::Key_Right, Qt::ControlModifier);
    QTRY_COMPARE(a->view()->currentPage(), 1);
    QTest::keyClick(a->tab.get(), Qt::Key_End);
    QTRY_COMPARE(a->view()->currentPage(), 9);
    // Ctrl+2 is Fit Width, which is announced as fit type 1.
    QTest::keyClick(a->tab.get(), Qt::Key_2, Qt::ControlModifier);
    QTRY_VERIFY(!fitA.isEmpty());
    QCOMPARE(fitA.first().first().toInt(), 1);
    QCOMPARE(b->view()->currentPage(), 0);
    QVERIFY(fitB.isEmpty());

    // A hidden bar does not take the keys.
    barA->hide();
    QTest::keyClick(a->tab.get(), Qt::Key_Home);
    // Something that must not happen cannot be awaited, so the event loop gets a fixed 50 ms in
    // which a jump to the first page would show.
    QTest::qWait(50);
    QCOMPARE(a->view()->currentPage(), 9);
}

void TestBottomStatusBar::draggingOnlyWhileFloating()
{
    QWidget parent;
    parent.resize(800, 600);
    auto controller = QSharedPointer<DocBusinessController>::create();
    auto* bar = new BottomStatusBar(controller, &parent);
    bar->setGeometry(100, 500, 576, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const auto drag = [bar](QPoint from, QPoint by) {
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        // The move is built by hand so that it carries the held button and a global position that
        // matches the local one. For a move, Qt puts the held button in the buttons argument, and
        // the single button is NoButton.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), bar->mapToGlobal(QPointF(from + by)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, from + by);
    };
    drag(QPoint(5, 5), QPoint(-40, -100));
    QCOMPARE(bar->pos(), QPoint(100, 500)); // docked: stays
    bar->setFloating(true);
    drag(QPoint(5, 5), QPoint(-40, -100));
    // The bar moves by exactly the drag: (100, 500) plus (-40, -100) is (60, 400).
    QCOMPARE(bar->pos(), QPoint(60, 400));
    QVERIFY(bar->isFloating());
}

// The ribbon status bar follows a left-button drag, unless "BottomBarPin" was set when the last
// such bar was made; the flag is shared by every bar.
void TestBottomStatusBar::ribbonStatusBarDragsUnlessPinned()
{
    appConfig* config = PDFClientConfig::instance()->preferences;
    // The preferences are shared by the whole process, so the stored values are kept here and put
    // back at the end.
    const SaveParam stored = config->saveParam();
    QWidget parent;
    parent.resize(800, 600);
    SaveParam pin = stored;
    pin.BottomBarPin = false;
    config->setSaveParam(pin);
    auto* bar = new CDocStatusBar(&parent);
    QVERIFY(bar->hasMouseTracking());
    bar->setGeometry(100, 500, 400, 30);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const auto drag = [](QWidget* widget, Qt::MouseButton button, QPoint from, QPoint by) {
        QTest::mousePress(widget, button, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), widget->mapToGlobal(QPointF(from + by)), Qt::NoButton,
                         button, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, button, {}, from + by);
    };
    drag(bar, Qt::LeftButton, QPoint(10, 10), QPoint(-50, -200));
    // (100, 500) moved by (-50, -200). The right-button drag that follows must leave the bar at
    // this place.
    QCOMPARE(bar->pos(), QPoint(50, 300));
    drag(bar, Qt::RightButton, QPoint(10, 10), QPoint(30, 30));
    QCOMPARE(bar->pos(), QPoint(50, 300));

    pin.BottomBarPin = true;
    config->setSaveParam(pin);
    auto* pinned = new CDocStatusBar(&parent);
    QVERIFY(CDocStatusBar::pinned());
    // The drag goes to the older bar, made while the flag was off: creating the second bar has
    // pinned it as well.
    drag(bar, Qt::LeftButton, QPoint(10, 10), QPoint(20, 20));
    QCOMPARE(bar->pos(), QPoint(50, 300));
    delete pinned;
    config->setSaveParam(stored);
}

// A picture for a look by eye, with the program's style sheet (last: it stays applied).
void TestBottomStatusBar::screenshot()
{
    ORV_PICTURES_ONLY();
    WidgetTestUtil::applyStyleSheet();
    auto open = openTab(path("ten.pdf"), QSize(1000, 700));
    QVERIFY(open);
    BottomStatusBar* bar = barOf(open.get());
    open->view()->motion()->gotoPage(2, true);
    open->view()->motion()->setScale(1.25, false);
    // Waits on the bar's own text, so that the picture is not taken before the new zoom has
    // reached it.
    QTRY_COMPARE(bar->zoomEdit()->text(), QString("125%"));
    QVERIFY(WidgetTestUtil::saveScreen(bar, "bottomstatusbar"));
}

QTEST_MAIN(TestBottomStatusBar)
#include "tst_bottomstatusbar.moc"
