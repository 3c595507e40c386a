/*
 * Drives an EditPropView through the SignalCenter of its DocBusinessController and checks both
 * directions: signals emitted on the hub must change the panel's widgets, and clicks, keys and
 * menu entries in the panel must come out as hub signals, which QSignalSpy counts. The panel is
 * also questioned directly through editAnswers().panel(), for its text property and its menus.
 * Each test gets a fresh controller and panel from init(), so no choice carries over between
 * tests. Several tests call settle() between steps, because a size choice leaves short-lived flags
 * in the panel that would otherwise affect the next step.
 */
#include "../widgets/WidgetTestUtil.h"

#include "app/SignalCenter.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/EditAngleValidator.h"
#include "doctab/EditPropView.h"
#include "engine/DocBusinessController.h"
#include "widgets/AdjustCombo.h"
#include "widgets/ColorSettingButton.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// Builds a report with the fixed colour 0xFF112233, which the colour checks in
// showsReportedProperties() expect. The defaulted arguments are 0, so a short call reports a plain
// style and alignment 0.
TextProperty textProperty(const QString& face, float size, int style = 0, int decoration = 0, int script = 0,
                      int alignment = 0)
{
    TextProperty p;
    p.face = face;
    p.size = size;
    p.fontColor = 0xFF112233;
    p.style = style;
    p.decoration = decoration;
    p.script = script;
    p.alignment = alignment;
    return p;
}

QString iconFile(const QString& name)
{
    return QStringLiteral(":/img/DocumentManager/EditMode/") + name;
}

// QIcon has no equality operator, so both icons are drawn at the same 28 by 28 size and their
// pixels compared. Copies loaded from the same file therefore match even though they are different
// QIcon objects.
bool sameIcon(const QIcon& shown, const QString& path)
{
    return shown.pixmap(28, 28).toImage() == QIcon(path).pixmap(28, 28).toImage();
}

// A page item's answers: the counts it holds, and how often the panel asked for blocks.
struct Selection final : QObject, EditSelectionAnswers {
    int blocks = 0;
    int images = 0;
    // Mutable because the const query below counts its own calls; entryKindReadWhenFired() reads
    // the count to see which kind a menu asked for.
    mutable int blocksAsked = 0;
    int selectedBlockCount() const override
    {
        ++blocksAsked;
        return blocks;
    }
    int selectedImageCount() const override { return images; }
};

} // namespace

// Qt Test calls the private slots in declaration order, with init() and cleanup() around every
// test and every data row. That order is why screenshots(), which leaves a style sheet applied, is
// declared last.
class TestEditPropView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installDocControllerServices();
        // Moves the QStandardPaths locations to test directories, so a run neither reads nor
        // changes the user's own settings files.
        QStandardPaths::setTestModeEnabled(true);
    }
    void init();
    void cleanup();
    void startsEmptyAndDisabled();
    void showsReportedProperties();
    void fullFaceReported();
    void lateReportAfterAChoiceSendsNothing();
    void sizeStepping_data();
    void sizeStepping();
    void typedSize_data();
    void typedSize();
    void listChoiceSendsOnce();
    void angleValidator_data();
    void angleValidator();
    void angleShownAndSent_data();
    void angleShownAndSent();
    void typeSwitching();
    void alignMenuEntries_data();
    void alignMenuEntries();
    void entryKindReadWhenFired();
    void boxShowsLastChoice();
    void boxEnabling();
    void buttonsPassClicksOn();
    void screenshots();

private:
    // Looks the widget up by its objectName, spelled as the panel spells it. Renaming a widget in
    // the panel makes findChild return null here, and the tests use the result without a check.
    AdjustCombo* box(const char* name) const { return m_view->findChild<AdjustCombo*>(name); }
    QLineEdit* sizeEdit() const { return box("fontSizeComboBox")->lineEdit(); }
    template <typename T> T* child(const char* name) const { return m_view->findChild<T*>(name); }
    // Plays the part of a page item announcing the properties at the caret; the panel hears it
    // through the hub.
    void report(const TextProperty& p) { emit m_hub->textPropertyFromItem(p); }
    // Waits out the 20 ms guards of a size choice.
    // Lets the panel's 20 ms flags clear: a timer started after theirs fires after theirs, however
    // late the loaded machine runs it (a wall-clock wait could end before they had run).
    static void settle()
    {
        QEventLoop loop;
        // The 25 ms must stay longer than the panel's 20 ms, and a precise timer keeps the margin,
        // where a coarse one may be off by some percent.
        QTimer::singleShot(25, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QSharedPointer<DocBusinessController> m_controller;
    // Not owned: it points into m_controller and is valid from init() until cleanup() lets the
    // controller go.
    SignalCenter* m_hub = nullptr;
    std::unique_ptr<EditPropView> m_view;
};

void TestEditPropView::init()
{
    m_controller = QSharedPointer<DocBusinessController>::create();
    m_hub = m_controller->signalCenter().data();
    m_view = std::make_unique<EditPropView>(m_controller);
    m_view->resize(285, 700);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // Lets flags set while the panel was built run out, so the first action of a test is not taken
    // for part of the start.
    settle();
}

void TestEditPropView::cleanup()
{
    // The view goes first, while the controller and hub it was built on still exist. m_hub dangles
    // from here until the next init() sets it again.
    m_view.reset();
    m_controller.clear();
}

void TestEditPropView::startsEmptyAndDisabled()
{
    QCOMPARE(m_view->visibleComponet(), VisibleNone);
    QCOMPARE(box("fontSizeComboBox")->currentText(), QString("16"));
    // Changes whenever an entry is added to or removed from the panel's size list; the rows of
    // sizeStepping_data() rest on the same list.
    QCOMPARE(box("fontSizeComboBox")->count(), 18);
    QVERIFY(!box("fontSizeComboBox")->isEnabled());
    QVERIFY(!box("objAlignCombo")->isEnabled());
    QVERIFY(!box("objDistributeCombo")->isEnabled());
    QVERIFY(!child<QLabel>("m_typeImage")->isVisible());
    QVERIFY(child<QPushButton>("m_replaceImageBtn")->isVisible());
    QCOMPARE(child<ColorSettingButton>("colorSetBtn")->color(), QColor(0, 0, 0, 255));
    QCOMPARE(child<QLineEdit>("m_angleLineEdit")->text(), QString("0"));
    // Unanswered before: nothing checked, alignment -1.
    TextProperty read;
    read = m_hub->editAnswers().panel()->newTextProperty();
    QCOMPARE(read.alignment, -1);
    // The size is read from the 16 the box starts with and the colour from the button's opaque
    // black, so a panel that has had no report still answers with usable values.
    QCOMPARE(read.size, 16.0f);
    QCOMPARE(read.fontColor, 0xFF000000u);
}

void TestEditPropView::showsReportedProperties()
{
    // Both spies exist before the report, so a signal sent back while the widgets are being filled
    // would be caught.
    QSignalSpy sizes(m_hub, &SignalCenter::editFontSizeChange);
    QSignalSpy faces(m_hub, &SignalCenter::editFontChange);
    // Style 3 checks bold and italic together, decoration 2 strikeout without underline, script 1
    // superscript, and alignment 2 the right button.
    report(textProperty("Liberation Serif", 12.5, 3, 2, 1, 2));
    QCOMPARE(box("fontSizeComboBox")->currentText(), QString("12.5"));
    QCOMPARE(box("fontComboBox")->currentText(), QString("Liberation Serif"));
    QVERIFY(child<QPushButton>("boldBtn")->isChecked());
    QVERIFY(child<QPushButton>("italicBtn")->isChecked());
    QVERIFY(!child<QPushButton>("underlineBtn")->isChecked());
    QVERIFY(child<QPushButton>("strikeoutBtn")->isChecked());
    QVERIFY(child<QPushButton>("supperScriptBtn")->isChecked());
    QVERIFY(!child<QPushButton>("subScriptBtn")->isChecked());
    QVERIFY(child<QPushButton>("rightAlignBtn")->isChecked());
    QCOMPARE(child<ColorSettingButton>("colorSetBtn")->color().rgba(), 0xFF112233u);
    QVERIFY(sizes.isEmpty() && faces.isEmpty()); // showing sends nothing back

    TextProperty read; // the caller passes zero bits
    read = m_hub->editAnswers().panel()->newTextProperty();
    // The round trip: the buttons checked by the report are turned back into the same numbers, 3,
    // 2, 1 and 2.
    QCOMPARE(read.style, 3);
    QCOMPARE(read.decoration, 2);
    QCOMPARE(read.script, 1);
    QCOMPARE(read.alignment, 2);
    QCOMPARE(read.size, 12.5f);
    QCOMPARE(read.fontColor, 0xFF112233u);

    report(textProperty(QString(), 20)); // an empty face leaves the face shown
    QCOMPARE(box("fontComboBox")->currentText(), QString("Liberation Serif"));
    QCOMPARE(box("fontSizeComboBox")->currentText(), QString("20"));
}

void TestEditPropView::fullFaceReported()
{
    const QString longFace = "Times New Roman Condensed Extra Bold Italic Display";
    report(textProperty(longFace, 12));
    const QString shown = box("fontComboBox")->currentText();
    // The box shows a shortened name ending in an ellipsis, so its text cannot serve as the face.
    // The panel has to keep the full name apart from what it displays, and newTextProperty() must
    // answer with that one.
    QVERIFY(shown != longFace);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    TextProperty read;
    read = m_hub->editAnswers().panel()->newTextProperty();
    QCOMPARE(read.face, longFace);

    // A choice in the list goes out by its full name.
    AdjustCombo* faces = box("fontComboBox");
    faces->addItem(longFace + " Two");
    // Created after addItem(), so that only the choice of the new entry is counted.
    QSignalSpy chosen(m_hub, &SignalCenter::editFontChange);
    faces->setCurrentIndex(faces->count() - 1);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toString(), longFace + " Two");
    read = m_hub->editAnswers().panel()->newTextProperty();
    QCOMPARE(read.face, longFace + " Two");
}

void TestEditPropView::sizeStepping_data()
{
    QTest::addColumn<float>("reported");
    QTest::addColumn<bool>("up");
    QTest::addColumn<float>("sent"); // 0: nothing
    QTest::addColumn<QString>("shown");
    // A size between two list entries goes to the neighbour in the direction of the step: 12.5
    // goes up to 14, and 13 goes down to 12.
    QTest::newRow("12.5 up") << 12.5f << true << 14.0f << "14";
    QTest::newRow("13 down") << 13.0f << false << 12.0f << "12";
    // The steps end at 100 and at 4: past either end the text stays and nothing is sent. Typed
    // sizes may go higher, as typedSize_data() shows with 300.
    QTest::newRow("100 up") << 100.0f << true << 0.0f << "100";
    QTest::newRow("100 down") << 100.0f << false << 72.0f << "72";
    QTest::newRow("4 down") << 4.0f << false << 0.0f << "4";
    QTest::newRow("4 up") << 4.0f << true << 6.0f << "6";
    // The list's current item is 16 already: the step must still send.
    QTest::newRow("15 up to the current item") << 15.0f << true << 16.0f << "16";
}

void TestEditPropView::sizeStepping()
{
    QFETCH(float, reported);
    QFETCH(bool, up);
    QFETCH(float, sent);
    QFETCH(QString, shown);
    // The panel must serve text and be enabled first, since click() on a disabled button does
    // nothing.
    emit m_hub->editVisibleComponet(VisibleText);
    emit m_hub->editPropViewEnable(true);
    report(textProperty("Liberation Sans", reported));
    // Created after the report, so the count covers the step alone.
    QSignalSpy sizes(m_hub, &SignalCenter::editFontSizeChange);
    child<QPushButton>(up ? "fontZoomInBtn" : "fontZoomOutBtn")->click();
    settle();
    QCOMPARE(box("fontSizeComboBox")->currentText(), shown);
    if (sent == 0) {
        QVERIFY(sizes.isEmpty());
    } else {
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(sizes.first().first().toFloat(), sent);
    }
}

void TestEditPropView::typedSize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("sent");
    // Typed sizes are corrected before they are sent, and the box shows the corrected number too:
    // 0 becomes 16 and 450 becomes 300, while 300 itself passes unchanged.
    QTest::newRow("0 falls back to 16") << "0" << "16" << 16.0f;
    QTest::newRow("450 is cut to 300") << "450" << "300" << 300.0f;
    QTest::newRow("300") << "300" << "300" << 300.0f;
    QTest::newRow("decimal") << "10.5" << "10.5" << 10.5f;
}

void TestEditPropView::typedSize()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(float, sent);
    AdjustCombo* sizes = box("fontSizeComboBox");
    emit m_hub->editVisibleComponet(VisibleText);
    emit m_hub->editPropViewEnable(true);
    // Starts from 24, a size no row ends on, so every row is a real change. Without it the first
    // row would go from the initial 16 to 16.
    sizes->setCurrentIndex(sizes->findText("24"));
    // The choice of 24 has to be over before typing starts, or its flags could swallow the typed
    // size. The spy comes afterwards and does not count the 24.
    settle();
    QSignalSpy spy(m_hub, &SignalCenter::editFontSizeChange);
    sizeEdit()->setFocus();
    sizeEdit()->clear();
    QTest::keyClicks(sizeEdit(), typed);
    QTest::keyClick(sizeEdit(), Qt::Key_Return);
    QCOMPARE(sizes->currentText(), shown);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toFloat(), sent);
    // The focus leaving at once after Return is the same edit.
    emit sizeEdit()->editingFinished();
    QCOMPARE(spy.count(), 1);
}

void TestEditPropView::listChoiceSendsOnce()
{
    AdjustCombo* sizes = box("fontSizeComboBox");
    QSignalSpy spy(m_hub, &SignalCenter::editFontSizeChange);
    sizes->setCurrentIndex(sizes->findText("24"));
    // Emitted before settle(), so it arrives while the flags of the choice are still set; it must
    // not send 24 a second time.
    emit sizeEdit()->editingFinished(); // the list's close hands the focus back
    settle();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toFloat(), 24.0f);
}

// A report of the caret's old size arriving after a list choice, then the focus leaving the
// box: the size chosen stays the one command.
void TestEditPropView::lateReportAfterAChoiceSendsNothing()
{
    AdjustCombo* sizes = box("fontSizeComboBox");
    emit m_hub->editVisibleComponet(VisibleText);
    emit m_hub->editPropViewEnable(true);
    report(textProperty(QStringLiteral("Liberation Sans"), 12));
    QSignalSpy spy(m_hub, &SignalCenter::editFontSizeChange);
    sizeEdit()->setFocus();
    sizes->setCurrentIndex(sizes->findText("18"));
    settle();
    report(textProperty(QStringLiteral("Liberation Sans"), 12)); // from the task started before
    // Waits again so that no flag is left to hide a mistake: the editingFinished below must be
    // recognised as no new edit by the panel's own record of what was chosen.
    settle();
    emit sizeEdit()->editingFinished();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toFloat(), 18.0f);
    // Typed and Return, then a late report and the focus leaving: one command again.
    sizeEdit()->clear();
    QTest::keyClicks(sizeEdit(), QStringLiteral("20"));
    QTest::keyClick(sizeEdit(), Qt::Key_Return);
    settle();
    report(textProperty(QStringLiteral("Liberation Sans"), 18));
    settle();
    emit sizeEdit()->editingFinished();
    // The spy is not cleared between the two rounds, so 2 means the 18 from the list and the 20
    // from the keys, one command each.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().first().toFloat(), 20.0f);
}

void TestEditPropView::angleValidator_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    // A digit typed after a lone 0 replaces it: 0, then 4, then 45.
    QTest::newRow("0 4 5") << "045" << "45";
    // A third digit that goes past the top is cut to it: 4, 40, then 359 instead of 400.
    QTest::newRow("4 0 0") << "400" << "359";
    QTest::newRow("0") << "0" << "0";
    // A fourth digit is refused, not cut to 359: the field stays at 100.
    QTest::newRow("1 0 0 0") << "1000" << "100";
    QTest::newRow("letters") << "a-" << "";
    QTest::newRow("359") << "359" << "359";
}

void TestEditPropView::angleValidator()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QLineEdit field;
    field.setValidator(new EditAngleValidator(0, 359, &field));
    // Keys arrive one by one, so the validator judges each intermediate text; setText() with the
    // whole string would not go through it.
    QTest::keyClicks(&field, keys);
    QCOMPARE(field.text(), shown);
}

void TestEditPropView::angleShownAndSent_data()
{
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sent"); // 1000: nothing
    // The panel counts the angle the other way round. A reported angle is shown as (360 - angle)
    // modulo 360, so 90 shows 270 and -90 shows 90. A typed angle is sent negated up to 180, and
    // as 360 minus the angle above that: 90 sends -90, 180 sends -180, 181 sends 179.
    QTest::newRow("90") << 90 << "270" << "90" << -90;
    QTest::newRow("-90") << -90 << "90" << "270" << 90;
    QTest::newRow("0") << 0 << "0" << "180" << -180;
    QTest::newRow("179") << 179 << "181" << "181" << 179;
    QTest::newRow("empty") << 45 << "315" << "" << 1000;
}

void TestEditPropView::angleShownAndSent()
{
    QFETCH(int, reported);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(int, sent);
    emit m_hub->editVisibleComponet(VisibleImage);
    emit m_hub->editPropViewEnable(true);
    emit m_hub->editImageEnable(true);
    auto* field = child<QLineEdit>("m_angleLineEdit");
    emit m_hub->editImageAngle(reported);
    QCOMPARE(field->text(), shown);
    QSignalSpy spy(m_hub, &SignalCenter::signalEditImageAngle);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    // 1000 lies outside the angles that can be sent, so it can stand for no signal; 0 could not,
    // being a real angle.
    if (sent == 1000) {
        QVERIFY(spy.isEmpty());
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toInt(), sent);
    }
    // Return gives up the focus in every row, also when the field was empty and nothing was sent.
    QVERIFY(!field->hasFocus());
}

void TestEditPropView::typeSwitching()
{
    auto* fontBox = box("fontComboBox");
    auto* typeValue = child<QLabel>("m_typeImage");
    auto* rotate = child<QPushButton>("m_leftRatotionImageBtn");
    auto* angle = child<QLineEdit>("m_angleLineEdit");
    emit m_hub->editPropViewEnable(true);

    emit m_hub->editVisibleComponet(VisibleText);
    QVERIFY(fontBox->isVisible() && !typeValue->isVisible() && !rotate->isVisible() && !angle->isVisible());
    QVERIFY(box("objAlignCombo")->isEnabled());

    emit m_hub->editVisibleComponet(VisibleImage);
    QVERIFY(!fontBox->isVisible() && typeValue->isVisible() && rotate->isVisible() && angle->isVisible());

    emit m_hub->editVisibleComponet(VisibleTextAndImage);
    // A mixed selection hides the widgets of both kinds. The align and distribute boxes stay
    // visible but disabled.
    QVERIFY(!fontBox->isVisible() && !typeValue->isVisible() && !rotate->isVisible() && !angle->isVisible());
    QVERIFY(box("objAlignCombo")->isVisible() && box("objDistributeCombo")->isVisible());
    QVERIFY(!box("objAlignCombo")->isEnabled() && !box("objDistributeCombo")->isEnabled());
    // Reaches the section by going up two parents from the rotate button, so another layer of
    // nesting in the panel's layout breaks this check.
    QVERIFY(!rotate->parentWidget()->parentWidget()->isEnabled()); // the object section
    QCOMPARE(m_hub->editAnswers().panel()->shownComponent(), VisibleTextAndImage);

    // Which distribute announcement the box follows depends on the kind served.
    emit m_hub->editVisibleComponet(VisibleImage);
    // This is the announcement for text. With images served the box must ignore it and follow
    // editImageDistribute, and the other way round below.
    emit m_hub->editDistributeEnableChange(true);
    QVERIFY(!box("objDistributeCombo")->isEnabled());
    emit m_hub->editImageDistribute(true);
    QVERIFY(box("objDistributeCombo")->isEnabled());
    emit m_hub->editVisibleComponet(VisibleText);
    emit m_hub->editImageDistribute(false);
    QVERIFY(box("objDistributeCombo")->isEnabled());
    emit m_hub->editDistributeEnableChange(false);
    QVERIFY(!box("objDistributeCombo")->isEnabled());
}

void TestEditPropView::alignMenuEntries_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("alignEnabled");      // enabled entries among the first six
    QTest::addColumn<bool>("distributeEnabled");
    // Aligning needs at least two objects and distributing at least three. The three entries that
    // centre on the page stay enabled even for one.
    QTest::newRow("one image") << 2 << 1 << 0 << false;
    QTest::newRow("two text blocks") << 1 << 2 << 6 << false;
    QTest::newRow("three images") << 2 << 3 << 6 << true;
    // A count of -1 registers no responder at all, so the menu is built with nobody to ask and
    // must disable the entries that depend on a count.
    QTest::newRow("nothing answers") << 1 << -1 << 0 << false;
}

void TestEditPropView::alignMenuEntries()
{
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, alignEnabled);
    QFETCH(bool, distributeEnabled);
    emit m_hub->editVisibleComponet(VisibleComponetType(type));
    // The page item answers the count of its own kind only.
    Selection responder;
    if (count >= 0 && type == 2)
        m_hub->editAnswers().setImageSelection(&responder, &responder);
    if (count >= 0 && type == 1)
        m_hub->editAnswers().setBlockSelection(&responder, &responder);
    // The other kind's holder answers a count the menu must not take.
    responder.blocks = type == 1 ? count : 9;
    // 9 is enough to enable everything, so a menu that took the wrong kind's count would fail the
    // rows with one image and with two text blocks.
    responder.images = type == 2 ? count : 9;

    const QSharedPointer<QMenu> align = m_hub->editAnswers().panel()->alignMenu();
    QVERIFY(align);
    QStringList texts;
    QStringList data;
    int enabled = 0;
    for (int i = 0; i < align->actions().size(); ++i) {
        QAction* action = align->actions().at(i);
        texts << action->text();
        // The action's data is a path to its icon; the part after the last slash is the file name.
        data << action->data().toString().section('/', -1);
        QVERIFY(!action->icon().isNull());
        if (i < 6)
            enabled += action->isEnabled() ? 1 : 0;
        else
            QVERIFY(action->isEnabled());
    }
    // Order matters as well as wording: other tests pick entries by position, such as 8 for
    // "Center Page".
    QCOMPARE(texts, (QStringList{"Align Left", "Align Right", "Align Top", "Align Bottom", "Align Horizontal Center",
                                 "Align Vertical Center", "Center Page Horizontally", "Center Page Vertically",
                                 "Center Page"}));
    QCOMPARE(data.last(), QString("hobjPageCenterAlign.png"));
    QCOMPARE(enabled, alignEnabled);

    const QSharedPointer<QMenu> distribute = m_hub->editAnswers().panel()->distributeMenu();
    QVERIFY(distribute);
    QCOMPARE(distribute->actions().size(), 2);
    QCOMPARE(distribute->actions().at(0)->text(), QString("Horizontally"));
    QCOMPARE(distribute->actions().at(1)->isEnabled(), distributeEnabled);
}

void TestEditPropView::entryKindReadWhenFired()
{
    QSignalSpy textAlign(m_hub, &SignalCenter::editObjAlignChange);
    QSignalSpy imageAlign(m_hub, &SignalCenter::signalImageAlign);
    QSignalSpy textDistribute(m_hub, &SignalCenter::editObjDistributeChange);
    QSignalSpy imageDistribute(m_hub, &SignalCenter::signalImageDistribute);
    Selection responder;
    // Three blocks enable every entry, which matters because trigger() on a disabled action sends
    // nothing.
    responder.blocks = 3;
    m_hub->editAnswers().setBlockSelection(&responder, &responder);

    emit m_hub->editVisibleComponet(VisibleTextAndImage);
    const QSharedPointer<QMenu> align = m_hub->editAnswers().panel()->alignMenu();
    const QSharedPointer<QMenu> distribute = m_hub->editAnswers().panel()->distributeMenu();
    // One question for each of the two menus.
    QCOMPARE(responder.blocksAsked, 2); // a mixed selection counts the text blocks
    // Fired while the selection is still mixed, the entries send nothing, although they are
    // enabled.
    align->actions().at(8)->trigger();
    distribute->actions().at(1)->trigger();
    QVERIFY(textAlign.isEmpty() && imageAlign.isEmpty() && textDistribute.isEmpty() && imageDistribute.isEmpty());

    // The menus built above are kept and fired again under another kind. The entry looks up the
    // kind at the moment it fires, so the same action now sends the text signal.
    emit m_hub->editVisibleComponet(VisibleText);
    align->actions().at(8)->trigger(); // "Center Page"
    align->actions().at(6)->trigger();
    distribute->actions().at(1)->trigger();
    QCOMPARE(textAlign.count(), 2);
    // The number sent is not the position in the menu: entry 8, "Center Page", sends 6 and entry
    // 6, "Center Page Horizontally", sends 7.
    QCOMPARE(textAlign.at(0).first().toInt(), 6);
    QCOMPARE(textAlign.at(1).first().toInt(), 7);
    QCOMPARE(textDistribute.first().first().toInt(), 1);

    emit m_hub->editVisibleComponet(VisibleImage);
    align->actions().at(3)->trigger();
    distribute->actions().at(0)->trigger();
    QCOMPARE(imageAlign.first().first().toInt(), 3);
    QCOMPARE(imageDistribute.first().first().toInt(), 0);
    // Still 2 from the text round: with images served, nothing goes out on the text signal.
    QCOMPARE(textAlign.count(), 2);
}

void TestEditPropView::boxShowsLastChoice()
{
    emit m_hub->editVisibleComponet(VisibleImage);
    emit m_hub->editPropViewEnable(true);
    emit m_hub->editImageAlign(true, 1);
    AdjustCombo* alignBox = box("objAlignCombo");
    QVERIFY(alignBox->isEnabled());
    QVERIFY(sameIcon(alignBox->lineEdit()->actions().value(0)->icon(), iconFile("hobjLeftAlign.png")));
    QCoreApplication::processEvents(); // the layout settles before anyone can click
    const int boxTop = alignBox->mapToGlobal(QPoint(0, 0)).y();
    QSignalSpy imageAlign(m_hub, &SignalCenter::signalImageAlign);
    QRect menuGeometry;
    // Queued before the click because the click opens the menu and does not return until the menu
    // has closed. The timer fires inside the menu's own event loop and picks the entry from there.
    QTimer::singleShot(0, this, [&menuGeometry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a popup nothing is clicked, and the count check after the click fails the test.
        if (!menu)
            return;
        // Taken now because the menu is gone once the entry is clicked. QRect::bottom() is the
        // last row inside the rectangle, so a menu whose bottom is 149 touches a box whose top is
        // 150; hence the + 1 in the comparison.
        menuGeometry = menu->geometry();
        QAction* centre = menu->actions().at(8);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(centre).center());
    });
    QTest::mouseClick(alignBox->lineEdit(), Qt::LeftButton);
    QCOMPARE(imageAlign.count(), 1);
    QCOMPARE(imageAlign.first().first().toInt(), 6);
    // The new icon replaces the old one; a second action here would mean icons pile up in the
    // field.
    QCOMPARE(alignBox->lineEdit()->actions().size(), 1);
    QVERIFY(sameIcon(alignBox->lineEdit()->actions().first()->icon(), iconFile("hobjPageCenterAlign.png")));
    // No main window's screen to check against here: the menu opens above the box.
    QCOMPARE(menuGeometry.bottom() + 1, boxTop);

    // Disabled and enabled again, the box comes back with the last choice.
    emit m_hub->editImageAlign(false, 0);
    // While disabled the box shows the greyed default icon, not the last choice, which comes back
    // with the next enabling.
    QVERIFY(sameIcon(alignBox->lineEdit()->actions().first()->icon(), iconFile("hobjLeftAlign-disabled.png")));
    emit m_hub->editImageAlign(true, 2);
    QVERIFY(sameIcon(alignBox->lineEdit()->actions().first()->icon(), iconFile("hobjPageCenterAlign.png")));
}

void TestEditPropView::boxEnabling()
{
    AdjustCombo* distributeBox = box("objDistributeCombo");
    emit m_hub->editVisibleComponet(VisibleImage);
    emit m_hub->editImageDistribute(true);
    QVERIFY(distributeBox->isEnabled());
    QVERIFY(sameIcon(distributeBox->lineEdit()->actions().first()->icon(), iconFile("haverageHSpace.png")));
    // Disabling the whole panel must also switch the icon to its greyed file, not just the widget
    // state.
    emit m_hub->editPropViewEnable(false);
    QVERIFY(sameIcon(distributeBox->lineEdit()->actions().first()->icon(), iconFile("haverageHSpace-disabled.png")));
    QVERIFY(!box("objAlignCombo")->isEnabled());
    emit m_hub->editImageDistribute(false); // keeps its icon
    QVERIFY(!distributeBox->isEnabled());
    QCOMPARE(distributeBox->lineEdit()->actions().size(), 1);
}

void TestEditPropView::buttonsPassClicksOn()
{
    emit m_hub->editVisibleComponet(VisibleImage);
    emit m_hub->editPropViewEnable(true);
    emit m_hub->editImageEnable(true);
    QSignalSpy rotateLeft(m_hub, &SignalCenter::signalRotateLeft);
    QSignalSpy replace(m_hub, &SignalCenter::signalReplaceImage);
    child<QPushButton>("m_leftRatotionImageBtn")->click();
    child<QPushButton>("m_replaceImageBtn")->click();
    QCOMPARE(rotateLeft.count(), 1);
    QCOMPARE(replace.count(), 1);
    emit m_hub->editImageReplaceEnable(false);
    QVERIFY(!child<QPushButton>("m_replaceImageBtn")->isEnabled());
    // Enabling the image section switches the replace button on again, even after it was disabled
    // on its own.
    emit m_hub->editImageEnable(true);
    QVERIFY(child<QPushButton>("m_replaceImageBtn")->isEnabled());

    emit m_hub->editVisibleComponet(VisibleText);
    QSignalSpy bold(m_hub, &SignalCenter::editTextBoldChange);
    QSignalSpy align(m_hub, &SignalCenter::editTextAlignChange);
    child<QPushButton>("boldBtn")->click();
    child<QPushButton>("adjustAlignBtn")->click();
    QCOMPARE(bold.count(), 1);
    // The fourth alignment button sends 3, in the same numbering in which a reported 2 checks the
    // right button.
    QCOMPARE(align.first().first().toInt(), 3);
    // closeView is a signal of the panel itself, not of the hub, so the spy watches the view.
    QSignalSpy closed(m_view.get(), &EditPropView::closeView);
    child<QPushButton>("closeBtn")->click();
    QCOMPARE(closed.count(), 1);
}

// Pictures for a look by eye, with the program's style sheet (last: it stays applied).
void TestEditPropView::screenshots()
{
    ORV_PICTURES_ONLY();
    WidgetTestUtil::applyStyleSheet();
    m_view->setFixedWidth(285);
    emit m_hub->editVisibleComponet(VisibleText);
    emit m_hub->editPropViewEnable(true);
    emit m_hub->editDistributeEnableChange(true);
    report(textProperty("Liberation Serif", 12, 1, 1, 0, 0));
    // Lets the layout and the repaint run before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY(WidgetTestUtil::saveScreen(m_view.get(), "editprop_text"));
    emit m_hub->editVisibleComponet(VisibleImage);
    emit m_hub->editImageEnable(true);
    emit m_hub->editImageAlign(true, 2);
    // Shows as 30 in the field, by the same conversion as in angleShownAndSent_data().
    emit m_hub->editImageAngle(-30);
    QCoreApplication::processEvents();
    QVERIFY(WidgetTestUtil::saveScreen(m_view.get(), "editprop_image"));
}

// Creates the QApplication the widgets need and runs the class. The moc include after it is
// required because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEditPropView)
#include "tst_editpropview.moc"
