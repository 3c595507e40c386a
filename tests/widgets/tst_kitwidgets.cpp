/*
 * Checks a set of small widgets one by one: validators, combo boxes, menus, progress rings,
 * floating panels and window frames. Each test builds its own widgets, drives them with simulated
 * or hand-made events and reads back sizes, texts, visibility and signal counts. The tests share
 * the application style sheet, which initTestCase() applies before the rest and on which the
 * expected row heights depend. Where the result comes through the event loop, as with animations
 * and window states, the checks wait with QTRY macros.
 */
#include "WidgetTestUtil.h"

#include "widgets/AdjustCombo.h"
#include "widgets/ClickableLineEdit.h"
#include "widgets/CustomIntValidator.h"
#include "widgets/FloatingWidget.h"
#include "widgets/ImageColorBtn.h"
#include "widgets/MoreTabMenu.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/ProcessingWithCancel.h"
#include "widgets/ProgressWidget.h"
#include "widgets/ScrollAreaWidget.h"
#include "widgets/ShowCenteredInParent.h"
#include "widgets/ViewFloatingWidget.h"
#include "widgets/WidgetSignalsManager.h"
#include "widgets/WindowBar.h"
#include "widgets/WindowButton.h"
#include "widgets/WindowWidthShadow.h"
#include "widgets/ListWidgetAction.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. A column name must match its QFETCH exactly.
class TestKitWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { WidgetTestUtil::applyStyleSheet(); }
    void validator_data();
    void validator();
    void validatorTakesTypedDigits();
    void adjustComboPopupWidth();
    void imageColorOutline_data();
    void imageColorOutline();
    void scrollBarsFollowHover();
    void progressAndOverlay();
    void centeredInParent();
    void floatingPanelClosesOnDeactivation();
    void viewPanelClosesOnOutsideActions();
    void clickableLineEditAndBus();
    void checkCombo();
    void checkComboSingleChoice();
    void moreMenuSizing_data();
    void moreMenuSizing();
    void moreMenuRows();
    void windowButtonIcons();
    void windowBarFollowsHost();
    void shadowWindowRegions_data();
    void shadowWindowRegions();
    void shadowWindowCommands();
};

void TestKitWidgets::validator_data()
{
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("fixed");
    // The last column is the text after fixup(). Text that is empty, not a number or below the
    // range becomes the bottom value, while a number above the range stays as typed: in 1 to 10,
    // "0" becomes "1" but "15" remains "15".
    QTest::newRow("empty") << 1 << 10 << "" << int(QValidator::Intermediate) << "1";
    QTest::newRow("above") << 1 << 10 << "11" << int(QValidator::Invalid) << "11";
    QTest::newRow("below") << 1 << 10 << "0" << int(QValidator::Invalid) << "1";
    QTest::newRow("inside") << 1 << 10 << "5" << int(QValidator::Acceptable) << "5";
    QTest::newRow("far above is left alone") << 1 << 10 << "15" << int(QValidator::Invalid) << "15";
    // A first digit below the range is the start of a number in it, lifted only when left so.
    QTest::newRow("first digit of 25") << 20 << 300 << "2" << int(QValidator::Intermediate) << "20";
    QTest::newRow("first digit of 40") << 20 << 300 << "4" << int(QValidator::Intermediate) << "20";
    // From 4 the next digit leads to 40 to 49, all above 30, so the digit is refused at once. With
    // a top of 300 the same 4 is a valid start.
    QTest::newRow("no way up") << 20 << 30 << "4" << int(QValidator::Invalid) << "20";
    QTest::newRow("leading zero") << 20 << 300 << "0" << int(QValidator::Invalid) << "20";
    QTest::newRow("not a number") << 20 << 300 << "x" << int(QValidator::Invalid) << "20";
}

void TestKitWidgets::validator()
{
    QFETCH(int, bottom);
    QFETCH(int, top);
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, fixed);
    CustomIntValidator v(bottom, top);
    int pos = 0;
    // validate() and fixup() both work on the string passed in, so a copy is used, and fixup()
    // sees whatever validate() left in it.
    QString text = input;
    QCOMPARE(int(v.validate(text, pos)), state);
    v.fixup(text);
    QCOMPARE(text, fixed);
}

// Typed into a field whose range starts above 9, the digits of a number in the range all go in;
// a start left short of the range is lifted to its bottom when the field is committed.
void TestKitWidgets::validatorTakesTypedDigits()
{
    QLineEdit field;
    // The field is the validator's parent and deletes it; QLineEdit itself does not take
    // ownership.
    field.setValidator(new CustomIntValidator(20, 300, &field));
    field.show();
    field.setFocus();
    // QLineEdit drops a key that would make the text Invalid. So 2 has to count as Intermediate
    // here, or 25 and 250 could never be typed.
    QTest::keyClicks(&field, QStringLiteral("250"));
    QCOMPARE(field.text(), QStringLiteral("250"));
    // Selecting everything makes the next digit replace the text instead of being appended to it.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, QStringLiteral("9"));
    QCOMPARE(field.text(), QStringLiteral("9"));
    QTest::keyClicks(&field, QStringLiteral("9"));
    QCOMPARE(field.text(), QStringLiteral("99"));
    QTest::keyClicks(&field, QStringLiteral("9"));
    QCOMPARE(field.text(), QStringLiteral("99")); // 999 is above the range
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, QStringLiteral("7"));
    QSignalSpy committed(&field, &QLineEdit::editingFinished);
    // On Return QLineEdit passes text that is not yet acceptable to fixup(), and emits
    // editingFinished only if the result is acceptable. The 7 becomes 20, hence one signal.
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(field.text(), QStringLiteral("20"));
    QCOMPARE(committed.count(), 1);
}

void TestKitWidgets::adjustComboPopupWidth()
{
    AdjustCombo combo;
    combo.setFixedWidth(60);
    QCOMPARE(combo.popupWidth(), 60); // no items: max(40, own width)
    const QString longText = QString("W").repeated(80);
    combo.addItems({"a", longText});
    // Guards the next check: if the font drew the text narrower than 200 pixels, the cap on the
    // width would not be tested.
    QVERIFY(combo.fontMetrics().horizontalAdvance(longText) > 200);
    QCOMPARE(combo.popupWidth(), 200);
    // The cap of 200 applies to the item text only. A combo that is itself wider, here 260, gets a
    // popup as wide as itself.
    combo.setFixedWidth(260);
    QCOMPARE(combo.popupWidth(), 260);
    QSignalSpy shown(&combo, &AdjustCombo::showItemView);
    QSignalSpy hidden(&combo, &AdjustCombo::hideItemView);
    combo.show();
    combo.showPopup();
    combo.hidePopup();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(hidden.count(), 1);
}

void TestKitWidgets::imageColorOutline_data()
{
    QTest::addColumn<QColor>("bar");
    QTest::addColumn<QColor>("outline");
    // Both rows fit a factor of 0.85: 200 gives exactly 170, while 255 gives 216.75, which is cut
    // to 216 and not rounded to 217.
    QTest::newRow("default") << QColor(200, 0, 0) << QColor(170, 0, 0);
    QTest::newRow("blue truncates") << QColor(0, 0, 255) << QColor(0, 0, 216);
}

void TestKitWidgets::imageColorOutline()
{
    QFETCH(QColor, bar);
    QFETCH(QColor, outline);
    ImageColorBtn btn(QIcon(":/img/common/moreColor.svg"));
    btn.setColor(bar);
    QCOMPARE(btn.outlineColor(), outline);
}

void TestKitWidgets::scrollBarsFollowHover()
{
    ScrollAreaWidget area;
    QScrollBar* bar = area.scrollArea()->verticalScrollBar();
    QVERIFY(!bar->isEnabled());
    // The hover events are sent straight to the widget, so the result does not depend on where the
    // real pointer is.
    QEvent enter(QEvent::HoverEnter);
    QApplication::sendEvent(&area, &enter);
    QVERIFY(bar->isEnabled() && area.scrollArea()->horizontalScrollBar()->isEnabled());
    QEvent leave(QEvent::HoverLeave);
    QApplication::sendEvent(&area, &leave);
    QVERIFY(!bar->isEnabled());
}

void TestKitWidgets::progressAndOverlay()
{
    ProcessingWithCancel determinate(1);
    QCOMPARE(determinate.size(), QSize(320, 280));
    // The fraction becomes a whole percentage by truncation: 0.257 is 25.7 percent and shows as
    // 25.
    determinate.setProgress(0.257);
    QCOMPARE(determinate.ring()->value(), 25);
    determinate.setProgress(1.0);
    QCOMPARE(determinate.ring()->value(), 100);
    QVERIFY(determinate.ring()->showText());

    QWidget parent;
    parent.resize(500, 400);
    // With a parent the overlay takes the parent's size, 500 by 400, instead of the 320 by 280 it
    // has alone. The parent owns it and deletes it at the end of the test.
    auto* spinning = new ProcessingWithCancel(0, &parent);
    QCOMPARE(spinning->size(), QSize(500, 400));
    QVERIFY(!spinning->ring()->showText() && !spinning->ring()->isDeterminate());
    const int before = spinning->ring()->value();
    QTRY_VERIFY(spinning->ring()->value() != before); // the animation turns the arc
    QSignalSpy cancelled(spinning, &ProcessingWithCancel::cancelClicked);
    // A child is visible only when its parent is shown. Without this line the last visibility
    // check would pass even if Cancel did not hide the overlay.
    parent.show();
    QTest::mouseClick(spinning->cancelButton(), Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!spinning->isVisible());
    WidgetTestUtil::saveScreen(&determinate, "progress-overlay");
}

void TestKitWidgets::centeredInParent()
{
    QWidget parent;
    parent.resize(400, 300);
    auto* child = new QWidget(&parent);
    child->resize(100, 50);
    showCenteredInParent(child);
    // Half of the free space on each axis: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
    QCOMPARE(child->pos(), QPoint(150, 125));
}

void TestKitWidgets::floatingPanelClosesOnDeactivation()
{
    // Another window is active: an activation change closes the panel unless told not to.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    FloatingWidget keep;
    // The counterpart to the panel: both get the same event, so only this setting can explain why
    // one stays and the other goes.
    keep.setCloseOnDeactivate(false);
    FloatingWidget panel;
    QSignalSpy released(&panel, &FloatingWidget::releaseFinished);
    panel.show();
    keep.show();
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(&keep, &change);
    QApplication::sendEvent(&panel, &change);
    QVERIFY(!panel.isVisible());
    QCOMPARE(released.count(), 1);
    QVERIFY(keep.isVisible());
}

void TestKitWidgets::viewPanelClosesOnOutsideActions()
{
    QWidget page;
    page.setGeometry(0, 0, 600, 400);
    page.show();
    // The bar is a window without a parent, and the clicks further down go to the page. It can
    // close only if it notices events meant for other widgets.
    ViewFloatingWidget bar(nullptr);
    bar.setGeometry(100, 100, 120, 40);
    auto* button = new QPushButton("B", bar.visiblePanel());
    button->setGeometry(0, 0, 40, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(bar.isVisible()); // a click inside keeps it
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(500, 300));
    QVERIFY(!bar.isVisible());

    bar.show();
    // A click inside leaves the bar open, but a wheel turn closes it wherever it happens.
    QWheelEvent wheel(QPointF(110, 110), QPointF(110, 110), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&bar, &wheel); // also over the bar itself
    QVERIFY(!bar.isVisible());
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(500, 300)); // hidden: nothing happens
    QVERIFY(!bar.isVisible());
}

void TestKitWidgets::clickableLineEditAndBus()
{
    ClickableLineEdit edit;
    QSignalSpy clicked(&edit, &ClickableLineEdit::clicked);
    // The signal is not limited to the left button; a right click counts as well.
    QTest::mouseClick(&edit, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);

    // The bus is a single object shared by the whole process. It emits for every name, known to a
    // listener or not, so both sends are counted; the name is the second argument of the signal.
    QSignalSpy bus(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
    WidgetSignalsManager::instance()->sendWidget("", "openOCRFile", QString("/tmp/a_OCR.pdf"));
    WidgetSignalsManager::instance()->sendWidget("", "nobodyListens", {});
    QCOMPARE(bus.count(), 2);
    QCOMPARE(bus.value(0).value(1).toString(), QString("openOCRFile"));
}

void TestKitWidgets::checkCombo()
{
    OvdComboBoxCheck combo;
    combo.addCheckItems({"Old English", "English", "French"});
    QSignalSpy lastOne(&combo, &OvdComboBoxCheck::checkOneLanguages);
    // The slot is called by name through the meta-object. If it were renamed this would still
    // compile, but the call would do nothing and the checks below would fail.
    const auto press = [&combo](int row) {
        QMetaObject::invokeMethod(&combo, "slotCurrentIndexPressed", Q_ARG(QModelIndex, combo.model()->index(row, 0)));
    };
    press(0);
    press(1); // "English" is inside "Old English" but is a different entry
    QCOMPARE(combo.currentText(), QString("Old English,English"));
    // Pressing toggles: row 2 is added and row 0 taken out, which leaves "English,French" and the
    // rows 1 and 2.
    press(2);
    press(0);
    QCOMPARE(combo.currentText(), QString("English,French"));
    QCOMPARE(combo.checkedIndexes(), (QStringList{"1", "2"}));
    press(1);
    QCOMPARE(combo.currentText(), QString("French"));
    press(2); // the last checked item stays checked
    QCOMPARE(lastOne.count(), 1);
    QCOMPARE(combo.checkedIndexes(), QStringList{"2"});
    QCOMPARE(combo.currentText(), QString("French"));

    combo.setCurrentIndex(0); // the box keeps showing the checked list
    QCOMPARE(combo.currentText(), QString("French"));
    // Pressing can never uncheck the last item, but clearChecks() can empty the list from code.
    combo.clearChecks();
    QVERIFY(combo.checkedIndexes().isEmpty());
    // The text follows the order in which items were checked, French before Old English, while
    // checkedIndexes() follows the row order, 0 before 2.
    combo.setItemChecked(2);
    combo.setItemChecked(0);
    QCOMPARE(combo.currentText(), QString("French,Old English"));
    QCOMPARE(combo.checkedIndexes(), (QStringList{"0", "2"}));

    combo.setEnabled(false);
    combo.show();
    QTest::mouseClick(combo.lineEdit(), Qt::LeftButton);
    QVERIFY(!combo.view()->isVisible());
}

void TestKitWidgets::checkComboSingleChoice()
{
    OvdComboBoxCheck combo;
    // With the check mark shown the combo holds a single choice: pressing a checked row again
    // keeps it instead of toggling it, and pressing another row moves the mark there.
    combo.setShowCheckMark(true);
    combo.addCheckItems({"A4", "Letter", "Legal"});
    const auto press = [&combo](int row) {
        QMetaObject::invokeMethod(&combo, "slotCurrentIndexPressed", Q_ARG(QModelIndex, combo.model()->index(row, 0)));
    };
    press(1);
    press(1);
    QCOMPARE(combo.checkedIndexes(), QStringList{"1"});
    QCOMPARE(combo.currentText(), QString("Letter"));
    press(2);
    QCOMPARE(combo.checkedIndexes(), QStringList{"2"});
    combo.setItemChecked(0); // set from outside: still one checked row, and it is current
    QCOMPARE(combo.checkedIndexes(), QStringList{"0"});
    QCOMPARE(combo.currentIndex(), 0);
}

void TestKitWidgets::moreMenuSizing_data()
{
    QTest::addColumn<QList<int>>("limits");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("textChars"); // rows of 'i' (narrow) or 'W' (wide) texts
    QTest::addColumn<QSize>("list");
    QTest::addColumn<QSize>("menu");
    const QList<int> none;
    // Each row adds 34 to the list's height, up to 500: 14 rows take 476, while 15 would need 510
    // and scroll. The menu is 16 larger than the list in both directions, except that a scrolling
    // list adds only 10 to the width, 254 to 264.
    QTest::newRow("empty") << none << 0 << 1 << QSize(146, 0) << QSize(162, 16);
    QTest::newRow("one short row") << none << 1 << 1 << QSize(254, 34) << QSize(270, 50);
    QTest::newRow("wide text elided") << none << 1 << 60 << QSize(318, 34) << QSize(334, 50);
    QTest::newRow("14 rows") << none << 14 << 1 << QSize(254, 476) << QSize(270, 492);
    QTest::newRow("15 rows scroll") << none << 15 << 1 << QSize(254, 500) << QSize(264, 516);
    QTest::newRow("recent list short") << QList<int>{550, 600, 0, 550} << 1 << 1 << QSize(220, 34) << QSize(236, 50);
    QTest::newRow("recent list wide") << QList<int>{550, 600, 0, 550} << 1 << 120 << QSize(570, 34)
                                      << QSize(586, 50);
}

void TestKitWidgets::moreMenuSizing()
{
    QFETCH(QList<int>, limits);
    QFETCH(int, rows);
    QFETCH(int, textChars);
    QFETCH(QSize, list);
    QFETCH(QSize, menu);
    MoreTabMenu more;
    more.setObjectName("MoreTabMenu");
    if (!limits.isEmpty())
        more.setListSizeLimits(limits[0], limits[1], limits[2], limits[3]);
    // One character stands for the short text "a.pdf"; any larger count gives that many wide
    // letters.
    const QString text = textChars > 1 ? QString("W").repeated(textChars) : QString("a.pdf");
    for (int i = 0; i < rows; ++i)
        more.addItem(text);
    // Lays the rows out directly, so the sizes can be read without opening the menu.
    more.listAction()->layoutRows();
    QCOMPARE(more.listAction()->list()->size(), list);
    QCOMPARE(more.size(), menu);
    if (textChars > 1) {
        QListWidgetItem* row = more.listAction()->list()->item(0);
        // U+2026 is the ellipsis. A row that had to be shortened shows it and keeps the full text
        // in its tool tip.
        QVERIFY(row->text().contains(QChar(0x2026)));
        QCOMPARE(row->toolTip(), text);
    }
}

void TestKitWidgets::moreMenuRows()
{
    MoreTabMenu more;
    QListWidgetItem* first = more.addItem("one.pdf");
    more.addItem("two.pdf");
    more.addItem("three.pdf");
    // Index 3 equals the number of rows at this point, so the new row goes to the end.
    more.insertItem(3, "four.pdf");
    // ignoreMessage() also demands the warning: the test fails if the text does not appear. A bad
    // index must therefore warn, return null and add nothing.
    QTest::ignoreMessage(QtWarningMsg, "no such before action -1");
    QVERIFY(!more.insertItem(-1, "x"));
    more.removeItem(first);
    QTest::ignoreMessage(QtWarningMsg, "no such action");
    more.removeItem(nullptr);
    more.setListName("Recent Files");
    // The list is made as the menu opens, with the rows added before it in their order.
    QVERIFY(!more.findChild<QListWidget*>());

    QSignalSpy triggered(&more, &MoreTabMenu::ToTriggered);
    more.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&more));
    auto* list = more.findChild<QListWidget*>("MoreMenuList");
    QVERIFY(list);
    QCOMPARE(more.listAction()->list(), list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->accessibleName(), QString("Recent Files"));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    QCOMPARE(texts, (QStringList{"two.pdf", "three.pdf", "four.pdf"}));
    QCOMPARE(list->size(), QSize(298 - 264 + 20 + 200, 3 * 34));
    // Rows take the style's height: the list is styled before its rows are laid out.
    const QRect r = list->visualItemRect(list->item(1));
    QCOMPARE(r.height(), 34);
    QCOMPARE(r.top() - list->visualItemRect(list->item(0)).top(), 34);
    WidgetTestUtil::saveScreen(&more, "more-tab-menu");
    // Item rectangles are in the coordinates of the viewport, which is also the widget that
    // receives the clicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(triggered.count(), 1);
    // The signal carries the clicked item as an untyped pointer, so it is cast back and compared
    // with the row that was hit.
    QCOMPARE(static_cast<QListWidgetItem*>(triggered.value(0).value(0).value<void*>()), list->item(1));
    QTRY_VERIFY(!more.isVisible());

    // By keyboard: the list has the menu's focus, the first arrow picks the first row, Return
    // opens the picked one; the next opening starts afresh.
    more.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&more));
    // Keys are sent to the popup's window rather than to the list, so they reach the list only if
    // the menu really gives it the focus.
    QWindow* popup = more.windowHandle();
    QTRY_VERIFY(list->hasFocus());
    // The mouse picked row 1 last time; reopening must have dropped that selection.
    QVERIFY(list->selectedItems().isEmpty());
    QTest::keyClick(popup, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(list->currentItem()->isSelected());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(triggered.count(), 2);
    QCOMPARE(static_cast<QListWidgetItem*>(triggered.value(1).value(0).value<void*>()), list->item(2));
    QTRY_VERIFY(!more.isVisible());
    more.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&more));
    QVERIFY(list->selectedItems().isEmpty());
    QTest::keyClick(more.windowHandle(), Qt::Key_Return); // nothing picked: nothing opens
    QTest::keyClick(more.windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!more.isVisible());
    QCOMPARE(triggered.count(), 2);

    more.clearItems();
    // The list made at the first opening stays in use after clearItems(), so the pointer remains
    // valid for the checks that follow.
    QCOMPARE(list->count(), 0);

    // Opened from a parent menu by keyboard, the list takes the keys; Left goes back.
    QMenu parentMenu;
    parentMenu.addAction("Open");
    QAction* recent = parentMenu.addAction("Open Recent");
    // setMenu() does not take ownership. Both menus live on the stack, and the parent, declared
    // later, is destroyed first.
    recent->setMenu(&more);
    more.addItem("a.pdf");
    more.addItem("b.pdf");
    parentMenu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&parentMenu));
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
        QTest::keyClick(parentMenu.windowHandle(), key);
    QTRY_VERIFY(more.isVisible());
    QTRY_VERIFY(list->hasFocus());
    // With nothing picked, Up starts from the end, which is row 1 of the two.
    QTest::keyClick(more.windowHandle(), Qt::Key_Up);
    QCOMPARE(list->currentRow(), 1);
    QTest::keyClick(more.windowHandle(), Qt::Key_Left);
    QTRY_VERIFY(!more.isVisible());
    QVERIFY(parentMenu.isVisible());
    QCOMPARE(triggered.count(), 2);
    parentMenu.close();
}

void TestKitWidgets::windowButtonIcons()
{
    const auto solid = [](Qt::GlobalColor c) {
        QPixmap p(16, 16);
        p.fill(c);
        return QIcon(p);
    };
    const QIcon normal = solid(Qt::red), checked = solid(Qt::green), disabled = solid(Qt::gray);
    QWK::WindowButton only;
    only.setCheckable(true);
    only.setIconNormal(normal);
    only.setChecked(true);
    // Icons are compared by cache key, since QIcon has no equality operator and copies share the
    // key. Without a checked icon the button falls back to the normal one.
    QCOMPARE(only.icon().cacheKey(), normal.cacheKey());

    QWK::WindowButton btn;
    btn.setCheckable(true);
    btn.setIconNormal(normal);
    btn.setIconChecked(checked);
    btn.setChecked(true);
    QCOMPARE(btn.icon().cacheKey(), checked.cacheKey());
    btn.setChecked(false);
    QCOMPARE(btn.icon().cacheKey(), normal.cacheKey());
    btn.setIconDisabled(disabled);
    btn.setEnabled(false); // enabling alone does not reload
    QCOMPARE(btn.icon().cacheKey(), normal.cacheKey());
    // The disabled icon was set while the button was enabled and setEnabled() keeps the old
    // picture, so a caller has to ask for the reload.
    btn.reloadIcon();
    QCOMPARE(btn.icon().cacheKey(), disabled.cacheKey());

    QSignalSpy doubled(&btn, &QWK::WindowButton::doubleClicked);
    QSignalSpy clicked(&btn, &QWK::WindowButton::clicked);
    btn.setEnabled(true);
    btn.show();
    // A double click must be reported once as such and not also as a click, or both actions of the
    // button would run.
    QTest::mouseDClick(&btn, Qt::LeftButton);
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestKitWidgets::windowBarFollowsHost()
{
    QWidget host;
    QWK::WindowBar bar(&host);
    auto* title = new QLabel();
    auto* maxBtn = new QPushButton();
    // Without this, setChecked() would have no effect and the button could not show the maximized
    // state.
    maxBtn->setCheckable(true);
    bar.setWidgetAt(QWK::WindowBar::TitleLabel, title);
    bar.setWidgetAt(QWK::WindowBar::MaximizeButton, maxBtn);
    bar.setHostWidget(&host);
    host.setWindowTitle("Orvendel PDF");
    QCOMPARE(title->text(), QString("Orvendel PDF"));
    host.showMaximized();
    // The window system may report the new state later, so the check waits for it rather than
    // reading it at once.
    QTRY_VERIFY(maxBtn->isChecked());
    host.showNormal();
    QTRY_VERIFY(!maxBtn->isChecked());
}

void TestKitWidgets::shadowWindowRegions_data()
{
    QTest::addColumn<QPoint>("inside"); // offset from the contents' top-left
    QTest::addColumn<int>("region");
    // Region 8 means no sizing, 2 the left edge, 0 the top and 4 the top-left corner. The corner
    // reaches further in than the edges: 3 pixels from the left is nothing at mid-height but still
    // the corner when the top is 3 pixels away too.
    QTest::newRow("3 px in at mid-height") << QPoint(3, 100) << 8;
    QTest::newRow("2 px in at mid-height") << QPoint(2, 100) << 2;
    QTest::newRow("3 px from left and top") << QPoint(3, 3) << 4;
    QTest::newRow("top edge") << QPoint(100, 1) << 0;
    QTest::newRow("middle") << QPoint(100, 100) << 8;
}

void TestKitWidgets::shadowWindowRegions()
{
    QFETCH(QPoint, inside);
    QFETCH(int, region);
    WindowWidthShadow win;
    win.setGeometry(50, 50, 300, 200);
    win.setResizeable(true);
    win.show();
    win.updateResizeRegion(win.mapToGlobal(inside));
    QCOMPARE(win.resizeRegion(), region);

    WindowWidthShadow fixed; // not resizeable: never a sizing region
    fixed.setGeometry(50, 50, 300, 200);
    fixed.show();
    // One pixel from the left would be the left edge on a resizeable window, so the 8 comes from
    // the missing setting and not from the position.
    fixed.updateResizeRegion(fixed.mapToGlobal(QPoint(1, 100)));
    QCOMPARE(fixed.resizeRegion(), 8);
}

void TestKitWidgets::shadowWindowCommands()
{
    WindowWidthShadow win;
    win.resizeWinSize(280, 246);
    // The requested size is that of the contents; the window adds 8 in each direction for the
    // border around them.
    QCOMPARE(win.size(), QSize(288, 254));
    QSignalSpy hidden(&win, &WindowWidthShadow::isHideAsCloseChanged);
    win.show();
    win.winHideAsClose();
    QVERIFY(!win.isVisible() && win.isHideAsClose());
    win.setWinVisible(true);
    QVERIFY(win.isVisible() && !win.isHideAsClose());
    // One signal for hiding and one for showing again: setWinVisible(true) also resets the
    // hide-as-close state.
    QCOMPARE(hidden.count(), 2);

    // Moving from a handle.
    auto* handle = new QWidget(win.centralWidget());
    handle->setGeometry(0, 0, 200, 30);
    handle->show();
    win.setMoveWidgets({handle});
    win.move(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), win.mapToGlobal(QPointF(20, 10)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&win, &press);
    // The global position is computed while the window is still at (100, 100). The pointer goes
    // from (20, 10) to (60, 30), a shift of (40, 20), so the window must end at (140, 120).
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 30), win.mapToGlobal(QPointF(60, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&win, &move);
    QTest::mouseRelease(&win, Qt::LeftButton, {}, QPoint(60, 30));
    QTRY_COMPARE(win.pos(), QPoint(140, 120));

    QSignalSpy dpi(&win, &WindowWidthShadow::dpiChanged);
    win.setDpi(1.0);
    win.setDpi(1.5);
    // Two calls give one signal: setting a value that changes nothing is not announced.
    QCOMPARE(dpi.count(), 1);
}

// A class with Q_OBJECT that is defined in a .cpp file needs its moc code included there, after
// the class, or the program does not link.
QTEST_MAIN(TestKitWidgets)
#include "tst_kitwidgets.moc"
