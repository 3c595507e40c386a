/*
 * Checks a colour pop-up in which eight buttons choose the colour of an annotation. The tests that
 * choose a colour do so by mouse click, by direct call or by a signal from the nested colour
 * pop-up. They read the outcome from ToColorChange, which carries the annotation kind and the
 * colour, and some also from the button group's checked state. Each spy is attached before the
 * choice, since it records only later emissions.
 */
#include "doctab/AnnotColorMenu.h"
#include "widgets/PopupColorMenu.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestAnnotColorMenu : public QObject {
    Q_OBJECT

private slots:
    void layoutAndLook();
    void presetClick_data();
    void presetClick();
    void customColour();
    void kindChangesLater();
    void uncheckableButtons();
};

void TestAnnotColorMenu::layoutAndLook()
{
    AnnotColorMenu menu(nullptr, 1);
    QCOMPARE(menu.objectName(), QString("annotColorMenu"));
    QCOMPARE(menu.size(), QSize(326, 56));
    auto* panel = menu.findChild<QWidget*>("colorPanelWidget");
    QVERIFY(panel);
    QCOMPARE(panel->size(), QSize(316, 46));
    // Ids start at 1, and the same number appears in the object name and in the button group, so
    // the other tests can pick a button by id.
    for (int id = 1; id <= 8; ++id) {
        auto* button = menu.findChild<QPushButton*>(QString("colorPanelBtn%1").arg(id));
        QVERIFY(button);
        QCOMPARE(menu.buttonGroup()->id(button), id);
        QCOMPARE(button->size(), QSize(30, 30));
    }
    QVERIFY(menu.buttonGroup()->button(1)->isChecked());
    // Button 8 is no preset: it opens the nested colour pop-up, whose choice customColour() feeds
    // in by signal.
    QCOMPARE(static_cast<QPushButton*>(menu.buttonGroup()->button(8))->menu(), menu.colorPopup());
    QVERIFY(menu.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(menu.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    // No compositor on the offscreen platform: a translucent pop-up would show black corners.
    QVERIFY(!menu.testAttribute(Qt::WA_TranslucentBackground));
}

void TestAnnotColorMenu::presetClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("button");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("underline, third") << 2 << 3 << QColor("#FFA53D");
    QTest::newRow("highlight, first") << 1 << 1 << QColor("#BBBFC4");
    QTest::newRow("strikeout, seventh") << 3 << 7 << QColor("#C4A4FA");
    QTest::newRow("tilde, fifth") << 4 << 5 << QColor("#62D256");
}

void TestAnnotColorMenu::presetClick()
{
    QFETCH(int, kind);
    QFETCH(int, button);
    QFETCH(QColor, colour);
    AnnotColorMenu menu(nullptr, kind);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    QTest::mouseClick(menu.buttonGroup()->button(button), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), kind);
    QCOMPARE(spy.first().at(1).value<QColor>(), colour);
    QTRY_VERIFY(!menu.isVisible());
    // Reopened, the menu shows the last choice.
    menu.popup(QPoint(100, 100));
    QVERIFY(menu.buttonGroup()->button(button)->isChecked());
    QCOMPARE(menu.buttonGroup()->checkedId(), button);
}

void TestAnnotColorMenu::customColour()
{
    AnnotColorMenu menu(nullptr, 2);
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    emit menu.colorPopup()->colorChange(QColor()); // the colour dialog was cancelled
    QCOMPARE(spy.count(), 0);
    // A cancelled choice also leaves the check mark where a new menu has it, on button 1; the
    // valid colour below moves it to button 8.
    QCOMPARE(menu.buttonGroup()->checkedId(), 1);
    emit menu.colorPopup()->colorChange(QColor(10, 20, 30));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), 2);
    QCOMPARE(spy.first().at(1).value<QColor>(), QColor(10, 20, 30));
    QCOMPARE(menu.buttonGroup()->checkedId(), 8);
}

void TestAnnotColorMenu::kindChangesLater()
{
    AnnotColorMenu menu(nullptr, 1);
    // The kind given to the constructor is only a starting value: the signals after this call
    // carry 5, not 1.
    menu.setAnnotType(5);
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    menu.onColorChange(2);
    // Id 9 lies past the last button, yet it still emits: the count reaches 2 and the second
    // colour is invalid.
    menu.onColorChange(9);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), 5);
    QCOMPARE(spy.at(0).at(1).value<QColor>(), QColor("#F76964"));
    QVERIFY(!spy.at(1).at(1).value<QColor>().isValid());
}

void TestAnnotColorMenu::uncheckableButtons()
{
    AnnotColorMenu menu(nullptr, 3);
    menu.setButtonsUncheckable();
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    QTest::mouseClick(menu.buttonGroup()->button(4), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).value<QColor>(), QColor("#FFE928"));
    // The custom colour path checks button 8 in customColour(); here it has to emit without doing
    // so.
    emit menu.colorPopup()->colorChange(QColor(Qt::red));
    QCOMPARE(spy.count(), 2);
    // The loop covers button 1 too, which a new menu starts with checked.
    for (QAbstractButton* button : menu.buttonGroup()->buttons())
        QVERIFY(!button->isChecked());
}

QTEST_MAIN(TestAnnotColorMenu)
#include "tst_annotcolormenu.moc"
