/*
 * Drives the annotation colour menu through its button group, its colour pop-up and real mouse
 * clicks, and checks what it reports and which swatch it leaves checked. Each choice should arrive
 * as one ToColorChange signal holding the annotation kind and the colour. The tests build their
 * own menus, but they share the application's preferences, so the one that edits them puts the
 * earlier values back.
 */
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "annot/AnnotColorMenu.h"
#include "widgets/PopupColorMenu.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestAnnotColorMenu : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. Test mode moves the standard paths to
    // separate test locations, so it has to be on before a test touches the preferences.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void layoutAndLook();
    void opensOnTheKindsColour();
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
    // The swatches are made as the menu opens, or at once when asked for.
    QVERIFY(!menu.findChild<QWidget*>("colorPanelWidget"));
    // This getter has a side effect: it builds the swatches of a menu that was never opened. The
    // size is compared again because building them must not resize the menu.
    QVERIFY(menu.buttonGroup());
    QCOMPARE(menu.size(), QSize(326, 56));
    auto* panel = menu.findChild<QWidget*>("colorPanelWidget");
    QVERIFY(panel);
    QCOMPARE(panel->size(), QSize(316, 46));
    // Object names and group ids run in step from 1 to 8, and the other tests rely on those ids to
    // pick a swatch.
    for (int id = 1; id <= 8; ++id) {
        auto* button = menu.findChild<QPushButton*>(QString("colorPanelBtn%1").arg(id));
        QVERIFY(button);
        QCOMPARE(menu.buttonGroup()->id(button), id);
        QCOMPARE(button->size(), QSize(30, 30));
    }
    QVERIFY(menu.buttonGroup()->button(1)->isChecked());
    // Swatch 8 stands for a custom colour: it owns no preset and opens the colour pop-up as its
    // button menu.
    QCOMPARE(static_cast<QPushButton*>(menu.buttonGroup()->button(8))->menu(), menu.colorPopup());
    QVERIFY(menu.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(menu.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    // No compositor on the offscreen platform: a translucent pop-up would show black corners.
    QVERIFY(!menu.testAttribute(Qt::WA_TranslucentBackground));
}

// Opened before any choice, the menu marks the colour its kind is drawn in, and none when that
// colour is not a preset; once a colour is chosen there, that one.
void TestAnnotColorMenu::opensOnTheKindsColour()
{
    appConfig* config = PDFClientConfig::instance()->preferences;
    PreferParam prefs = config->preferParam();
    // The whole parameter set is copied before two colours change, so the last line can restore it
    // for the tests that follow.
    const PreferParam saved = prefs;
    prefs.UnderLine.Color = QColor("#FFA53D"); // the third preset
    prefs.Highlight.Color = QColor(Qt::yellow); // no preset
    config->setPreferParam(prefs);

    AnnotColorMenu underline(nullptr, 2);
    underline.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&underline));
    QCOMPARE(underline.buttonGroup()->checkedId(), 3);
    QTest::mouseClick(underline.buttonGroup()->button(6), Qt::LeftButton);
    // Retries for a while, since the menu need not be hidden yet when the click returns.
    QTRY_VERIFY(!underline.isVisible());
    underline.popup(QPoint(100, 100));
    QCOMPARE(underline.buttonGroup()->checkedId(), 6);

    AnnotColorMenu highlight(nullptr, 1);
    highlight.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&highlight));
    // QButtonGroup gives -1 when no button is checked; yellow matches no preset, so falling back
    // to swatch 1 would fail here.
    QCOMPARE(highlight.buttonGroup()->checkedId(), -1);
    config->setPreferParam(saved);
}

// Qt Test calls this first, then runs presetClick() once per row. Column names and types must
// match the QFETCH lines: the first row opens the menu for kind 2, clicks swatch 3 and expects
// #FFA53D.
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
    // The spy counts only from its creation, so a signal sent while the menu opened would not be
    // included in the single one expected.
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
    // Emitting the pop-up's own signal stands in for the user's choice without opening a dialog.
    // An invalid colour must be dropped: no signal goes out and swatch 1 stays checked.
    emit menu.colorPopup()->colorChange(QColor()); // the colour dialog was cancelled
    QCOMPARE(spy.count(), 0);
    QCOMPARE(menu.buttonGroup()->checkedId(), 1);
    emit menu.colorPopup()->colorChange(QColor(10, 20, 30));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), 2);
    QCOMPARE(spy.first().at(1).value<QColor>(), QColor(10, 20, 30));
    // A valid custom colour moves the check to swatch 8, whatever the colour is.
    QCOMPARE(menu.buttonGroup()->checkedId(), 8);
}

void TestAnnotColorMenu::kindChangesLater()
{
    AnnotColorMenu menu(nullptr, 1);
    // The kind is read when a colour is chosen, so the signals below carry 5 and not the 1 given
    // at construction.
    menu.setAnnotType(5);
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    menu.onColorChange(2);
    // Id 9 lies past the last swatch. It still sends a signal, but with an invalid colour, so
    // receivers have to check isValid().
    menu.onColorChange(9);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), 5);
    QCOMPARE(spy.at(0).at(1).value<QColor>(), QColor("#F76964"));
    QVERIFY(!spy.at(1).at(1).value<QColor>().isValid());
}

void TestAnnotColorMenu::uncheckableButtons()
{
    AnnotColorMenu menu(nullptr, 3);
    // Colours are still reported in this mode; only the check marks go. Preset 4 and the custom
    // red would otherwise leave swatch 4 and then 8 checked.
    menu.setButtonsUncheckable();
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QSignalSpy spy(&menu, &AnnotColorMenu::ToColorChange);
    QTest::mouseClick(menu.buttonGroup()->button(4), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).value<QColor>(), QColor("#FFE928"));
    emit menu.colorPopup()->colorChange(QColor(Qt::red));
    QCOMPARE(spy.count(), 2);
    for (QAbstractButton* button : menu.buttonGroup()->buttons())
        QVERIFY(!button->isChecked());
}

// Supplies main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAnnotColorMenu)
#include "tst_annotcolormenu.moc"
