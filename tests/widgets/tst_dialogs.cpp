/*
 * Tests the two dialog families: contents that DialogMgr puts into a BaseDialog frame, and the
 * self-framed MessageDialog built on BaseModalDialog. A modal exec() blocks, so a test either
 * installs an answerer, which is called with the dialog up and returns the result, or lets it
 * return -1 and acts from a timer inside the running event loop. Frames are looked up by the
 * content's dialog id. The answerers are shared by the whole process and are cleared after each
 * test. Results are button ids such as 0x200 for OK, 0 for the first custom button, or any code
 * given to close.
 */
#include "WidgetTestUtil.h"

#include "widgets/AbsDialogWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"
#include "widgets/TextDialogWidget.h"
#include "app/GuiUtil.h"
#include "widgets/WindowAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

// A content that counts its dismissals and can carry a bottom widget.
class ProbeContent final : public AbsDialogWidget {
public:
    // The size is fixed so that the frame around it has a size that can be worked out. A bar
    // height of -1 leaves the bottom bar to the frame, and 0 asks for none.
    explicit ProbeContent(QSize size = QSize(400, 200), QWidget* bottom = nullptr, int barHeight = -1)
        : m_bottom(bottom), m_barHeight(barHeight)
    {
        setFixedSize(size);
        setWindowTitle("Probe");
    }
    QWidget* bottomWidget() override { return m_bottom; }
    int bottomBarHeight() override { return m_barHeight; }
    // Counts first and then lets the base class do its part, so that a counted dismissal still
    // goes the normal way.
    void dismiss() override
    {
        ++dismissed;
        AbsDialogWidget::dismiss();
    }
    int dismissed = 0;

private:
    // Not deleted here: whoever makes the bottom widget has to see to its end, as frameSize()
    // does.
    QWidget* m_bottom;
    int m_barHeight;
};

// Names of the buttons in the bottom bar, from left to right. Call it once the frame is shown,
// because the order comes from the positions the layout gave. Names have to be unique, since the
// sort finds each button again by its name.
QStringList visibleButtonNames(BaseDialog* frame)
{
    QStringList names;
    for (auto* btn : frame->bottomBar()->findChildren<QPushButton*>()) {
        // isHidden() asks for the button's own setting. isVisible() would also be false for each
        // button in a hidden bar and would empty the list for the -1 row.
        if (!btn->isHidden())
            names << btn->objectName();
    }
    std::sort(names.begin(), names.end(), [frame](const QString& a, const QString& b) {
        return frame->bottomBar()->findChild<QPushButton*>(a)->x() < frame->bottomBar()->findChild<QPushButton*>(b)->x();
    });
    return names;
}

} // namespace

// A _data slot feeds its namesake row by row; initTestCase() runs once before the rest, and
// cleanup() after each test function, for each row of a table too.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void frameButtons_data();
    void frameButtons();
    void buttonWidthFollowsText();
    void frameSize_data();
    void frameSize();
    void setDialogIdIgnoresEmpty();
    void contentSurvivesFrame();

    void execReturnsPressedButton_data();
    void execReturnsPressedButton();
    void keysAnswerTheDialog_data();
    void keysAnswerTheDialog();
    void windowSystemCloseReachesDismiss();
    void closeByIdEndsModalRun();
    void showTwiceRaisesOneFrame();
    void modelessMessageClosesOnAnyButton();
    void buttonEnableFromContent();
    void execWithoutContent();

    void messageHeights_data();
    void messageHeights();
    void messageIcon();

    void modalDialogKeys();
    void modalDialogSize_data();
    void modalDialogSize();
    void modalDialogCustomCodeAndHook();
    void modalDialogButtonWidths();
    void modalDialogIconStyle();

    void dialogsOpenCentredOverTheirWindow_data();
    void dialogsOpenCentredOverTheirWindow();
    void questionsReadAsAlertsWithTheirAnswerFocused();

    void screenshots();
};

void TestDialogs::initTestCase()
{
    WidgetTestUtil::applyStyleSheet();
}

// An answerer left behind would answer the dialogs of the next test, through references to local
// variables that no longer exist.
void TestDialogs::cleanup()
{
    DialogMgr::setAnswerer({});
    BaseModalDialog::setAnswerer({});
}

// The flags are a sum of button ids: 0x300 is 0x100, the title-bar close button, plus 0x200, OK.
// Custom buttons come on top of the flags and stand to the right of the standard ones.
void TestDialogs::frameButtons_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("custom");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("closeButton");
    QTest::addColumn<bool>("bottomBar");
    QTest::newRow("0x300") << 0x300 << QStringList() << QStringList{"OK"} << true << true;
    // 0x600 is OK and Cancel without 0x100, so the title bar has no close button.
    QTest::newRow("0x600") << 0x600 << QStringList() << QStringList{"OK", "Cancel"} << false << true;
    QTest::newRow("0x3100") << 0x3100 << QStringList() << QStringList{"Yes", "No"} << true << true;
    QTest::newRow("0x8500") << 0x8500 << QStringList() << QStringList{"Retry", "Cancel"} << true << true;
    QTest::newRow("all") << 0xff00 << QStringList()
                         << QStringList{"OK", "Yes", "Apply", "Retry", "Rename", "Cancel", "No"} << true << true;
    QTest::newRow("custom after Cancel") << 0x500 << QStringList{"Confirm"} << QStringList{"Cancel", "Confirm"}
                                         << true << true;
    QTest::newRow("close only") << 0x100 << QStringList() << QStringList() << true << false;
    // -1 shares a bit with every id: the buttons stay, but the bar holding them is hidden.
    QTest::newRow("-1") << -1 << QStringList()
                        << QStringList{"OK", "Yes", "Apply", "Retry", "Rename", "Cancel", "No"} << false << false;
}

void TestDialogs::frameButtons()
{
    QFETCH(int, flags);
    QFETCH(QStringList, custom);
    QFETCH(QStringList, expected);
    QFETCH(bool, closeButton);
    QFETCH(bool, bottomBar);
    BaseDialog frame;
    frame.setContent(QSharedPointer<AbsDialogWidget>(new ProbeContent()));
    frame.setButtons(flags, custom);
    frame.show();
    QCOMPARE(visibleButtonNames(&frame), expected);
    QCOMPARE(frame.closeButton()->isVisible(), closeButton);
    QCOMPARE(frame.isBottomBarShown(), bottomBar);
    if (!custom.isEmpty()) {
        QSignalSpy pressed(&frame, &BaseDialog::SigDialogBtn);
        QTest::mouseClick(frame.bottomBar()->findChild<QPushButton*>("Confirm"), Qt::LeftButton);
        // Custom buttons have no bit of their own; the first one reports 0.
        QCOMPARE(pressed.value(0).value(0).toInt(), 0);
    }
}

void TestDialogs::buttonWidthFollowsText()
{
    BaseDialog frame;
    const QFontMetrics fm(frame.font());
    // The caption is narrow enough for the minimum width of 88 to win.
    QCOMPARE(frame.addButton("Go", 0)->width(), 88);
    const QString longText = "A considerably longer button caption";
    // Beyond the minimum, a button is as wide as its text in the frame's font plus 32.
    QCOMPARE(frame.addButton(longText, 1)->width(), qMax(88, fm.boundingRect(longText).width() + 32));
    QCOMPARE(frame.addButton(longText, 2)->height(), 32);
}

// The expected height is content plus 32 for the title bar plus the bottom bar, if there is one.
// The bar is 58 high, or as high as a taller bottom widget: 200 + 32 + 70 = 302.
void TestDialogs::frameSize_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("bottomHeight"); // 0: no bottom widget
    QTest::addColumn<int>("barHeight");    // the content's wish
    QTest::addColumn<QSize>("expected");
    QTest::newRow("default bar") << 0x300 << 0 << -1 << QSize(400, 200 + 32 + 58);
    QTest::newRow("content asks for no bar") << 0x300 << 0 << 0 << QSize(400, 232);
    QTest::newRow("hidden bar takes no room") << 0x100 << 0 << -1 << QSize(400, 232);
    QTest::newRow("low bottom widget keeps 58") << 0x300 << 40 << -1 << QSize(400, 290);
    QTest::newRow("tall bottom widget widens bar") << 0x300 << 70 << -1 << QSize(400, 302);
    // With 0x100 alone there is no button for the bar, yet the bottom widget keeps it: 200 + 32 +
    // 58 = 290.
    QTest::newRow("bottom widget keeps bar with close only") << 0x100 << 40 << -1 << QSize(400, 290);
}

void TestDialogs::frameSize()
{
    QFETCH(int, flags);
    QFETCH(int, bottomHeight);
    QFETCH(int, barHeight);
    QFETCH(QSize, expected);
    QCheckBox* check = bottomHeight ? new QCheckBox("Don't ask again") : nullptr;
    if (check)
        check->setFixedHeight(bottomHeight);
    QSharedPointer<AbsDialogWidget> content(new ProbeContent(QSize(400, 200), check, barHeight));
    QSize seen;
    // The size is read here because the frame exists while exec() runs; returning a button id then
    // ends the run without a click.
    DialogMgr::setAnswerer([&seen](AbsDialogWidget* c) {
        seen = DialogMgr::frameOf(c->dialogId())->size();
        return int(DialogMgr::BtnClose);
    });
    DialogMgr::exec(content, flags);
    QCOMPARE(seen, expected);
    // The check box is still the test's to delete after the run. In the rows without one the
    // pointer is null and the delete does nothing.
    delete check;
}

void TestDialogs::setDialogIdIgnoresEmpty()
{
    ProbeContent content;
    const QString id = content.dialogId();
    // A content starts with an id of its own, a UUID in braces with lower-case digits, so that two
    // contents are not taken for one another.
    QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$").match(id).hasMatch());
    content.setDialogId("");
    QCOMPARE(content.dialogId(), id);
    content.setDialogId("AddImageDialog");
    QCOMPARE(content.dialogId(), QString("AddImageDialog"));
}

// The shared pointer owns the content. A frame that went away with the content still as its child
// would delete it a second time, so the content must come out without a parent and be fit for
// another run.
void TestDialogs::contentSurvivesFrame()
{
    QSharedPointer<AbsDialogWidget> content(new ProbeContent());
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnOk); });
    QCOMPARE(DialogMgr::exec(content, 0x300), 0x200);
    // Polled, because the frame may go only when further events are handled.
    QTRY_VERIFY(!DialogMgr::frameOf(content->dialogId()));
    QVERIFY(!content->parent());
    QCOMPARE(DialogMgr::exec(content, 0x600), 0x200); // shown again in a new frame
}

void TestDialogs::execReturnsPressedButton_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("custom");
    QTest::addColumn<int>("press");
    QTest::newRow("Cancel") << 0x600 << QStringList() << 0x400;
    QTest::newRow("title close") << 0x100 << QStringList() << 0x100;
    QTest::newRow("Yes") << 0x3100 << QStringList() << 0x1000;
    QTest::newRow("Retry") << 0x8500 << QStringList() << 0x8000;
    // The result 0 is the first custom button, not a dialog that was closed; closing gives 0x100.
    QTest::newRow("custom Confirm") << 0x500 << QStringList{"Confirm"} << 0;
}

void TestDialogs::execReturnsPressedButton()
{
    QFETCH(int, flags);
    QFETCH(QStringList, custom);
    QFETCH(int, press);
    QString seenId;
    // Press through the real widgets: the bottom button or the title-bar close button.
    DialogMgr::setAnswerer([&](AbsDialogWidget* c) {
        seenId = c->dialogId();
        // The timer fires only when exec() runs its event loop, after the answerer has returned.
        // The id is copied since the parameter c is gone by then.
        QTimer::singleShot(0, [id = seenId, press] {
            BaseDialog* frame = DialogMgr::frameOf(id);
            QVERIFY(frame);
            // 0x100 belongs to the title bar; the other ids, 0 for a custom button included, are
            // looked up among the frame's buttons.
            QAbstractButton* btn = press == 0x100 ? frame->closeButton() : frame->button(press);
            QVERIFY(btn && btn->isVisible());
            QTest::mouseClick(btn, Qt::LeftButton);
        });
        // -1 means no answer: the dialog stays up and waits for the press from the timer.
        return -1;
    });
    QCOMPARE(DialogMgr::execMessage("Orvendel PDF", "Question?", 1, flags, custom), press);
    QVERIFY(!DialogMgr::frameOf(seenId));
}

// Return presses the default (affirmative) button, Escape backs out through Cancel or the
// title-bar close, never through No.
void TestDialogs::keysAnswerTheDialog_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("custom");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    const int ret = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    QTest::newRow("Open Failed!, Return") << 0x300 << QStringList() << ret << 0x200;
    QTest::newRow("Open Failed!, Escape") << 0x300 << QStringList() << esc << 0x100;
    QTest::newRow("keypad Enter") << 0x300 << QStringList() << int(Qt::Key_Enter) << 0x200;
    QTest::newRow("OK Cancel, Return") << 0x700 << QStringList() << ret << 0x200;
    // 0x700 has both Cancel and the title-bar close, and Escape takes Cancel: 0x400, not 0x100.
    QTest::newRow("OK Cancel, Escape") << 0x700 << QStringList() << esc << 0x400;
    QTest::newRow("Yes No, Return") << 0x3100 << QStringList() << ret << 0x1000;
    // 0x3100 has no Cancel, so Escape falls back to the close button's 0x100 and does not answer
    // 0x2000, which is No.
    QTest::newRow("Yes No, Escape closes") << 0x3100 << QStringList() << esc << 0x100;
    QTest::newRow("Retry, Return") << 0x8500 << QStringList() << ret << 0x8000;
    QTest::newRow("one custom button, Return") << 0x100 << QStringList{"Confirm"} << ret << 0;
}

void TestDialogs::keysAnswerTheDialog()
{
    QFETCH(int, flags);
    QFETCH(QStringList, custom);
    QFETCH(int, key);
    QFETCH(int, expected);
    DialogMgr::setAnswerer([key](AbsDialogWidget* c) {
        QTimer::singleShot(0, [id = c->dialogId(), key] {
            BaseDialog* frame = DialogMgr::frameOf(id);
            QVERIFY(frame);
            // Sent where the keyboard is, as a user's key would be.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame;
            QVERIFY(target->window() == frame);
            // Enter on the keypad comes with the keypad modifier, so the test sends it that way.
            QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        // -99 is no button id, so a run ended by this timer fails the comparison. When the dialog
        // has long been answered, the late call finds no frame for the id and changes nothing.
        QTimer::singleShot(5000, [id = c->dialogId()] { DialogMgr::close(id, -99); }); // never hang the run
        return -1;
    });
    QCOMPARE(DialogMgr::execMessage("Orvendel PDF", "Question?", 1, flags, custom), expected);
}

void TestDialogs::windowSystemCloseReachesDismiss()
{
    // The plain pointer is kept to read the counter; the shared pointer below owns the object.
    auto* probe = new ProbeContent();
    QSharedPointer<AbsDialogWidget> content(probe);
    DialogMgr::setAnswerer([](AbsDialogWidget* c) {
        QTimer::singleShot(0, [id = c->dialogId()] { DialogMgr::frameOf(id)->close(); }); // as Alt+F4 does
        return -1;
    });
    // The flags have no close button, yet a close from the window system still gives 0x100.
    QCOMPARE(DialogMgr::exec(content, 0x600), 0x100);
    QVERIFY(probe->dismissed >= 1);
}

void TestDialogs::closeByIdEndsModalRun()
{
    QSharedPointer<AbsDialogWidget> content(new ProbeContent());
    content->setDialogId("AddImageDialog");
    // Started before exec(), the timer waits for the event loop that exec() runs, so the frame is
    // up when it is closed by its id.
    QTimer::singleShot(0, [] {
        QCOMPARE(DialogMgr::close("AddImageDialog", 0x100), 0x100);
        QCOMPARE(DialogMgr::close("AddImageDialog", 0x100), 0x100); // second close does nothing
    });
    QCOMPARE(DialogMgr::exec(content, 0x100), 0x100);
    // For an id that has no frame, close() just hands back the code it was given.
    QCOMPARE(DialogMgr::close("NeverShown", 7), 7);
}

void TestDialogs::showTwiceRaisesOneFrame()
{
    QSharedPointer<AbsDialogWidget> content(new ProbeContent());
    DialogMgr::show(content, 0x700);
    BaseDialog* first = DialogMgr::frameOf(content->dialogId());
    QVERIFY(first);
    QVERIFY(content->isVisible());
    // The second call names other flags, but the frame that is already up stays and keeps its
    // buttons: Cancel from 0x700 is still there although 0x300 has none.
    DialogMgr::show(content, 0x300);
    QCOMPARE(DialogMgr::frameOf(content->dialogId()), first);
    QCOMPARE(visibleButtonNames(first), (QStringList{"OK", "Cancel"}));

    // Modeless presses go to the content; the frame stays until the content closes it.
    QSignalSpy clicked(content.data(), &AbsDialogWidget::SigButtonClicked);
    QTest::mouseClick(first->button(0x200), Qt::LeftButton);
    QCOMPARE(clicked.value(0).value(0).toInt(), 0x200);
    QCOMPARE(DialogMgr::frameOf(content->dialogId()), first);
    DialogMgr::closeWidget(content);
    // The manager forgets the frame at once, while the content may take some more events to
    // disappear.
    QVERIFY(!DialogMgr::frameOf(content->dialogId()));
    QTRY_VERIFY(!content->isVisible());
}

void TestDialogs::modelessMessageClosesOnAnyButton()
{
    QString id;
    DialogMgr::setAnswerer([&id](AbsDialogWidget* c) {
        id = c->dialogId();
        return int(DialogMgr::BtnOk);
    });
    DialogMgr::showMessage("Orvendel PDF", "Saved.", 0, 0x300);
    // showMessage() returns with the frame still up; the answer takes effect when events are
    // handled, which the next line waits for.
    QVERIFY(DialogMgr::frameOf(id));
    QTRY_VERIFY(!DialogMgr::frameOf(id));
}

void TestDialogs::buttonEnableFromContent()
{
    QSharedPointer<AbsDialogWidget> content(new ProbeContent());
    DialogMgr::show(content, 0x700);
    BaseDialog* frame = DialogMgr::frameOf(content->dialogId());
    // The content addresses buttons by id, and 0x100 reaches the close button in the title bar.
    // The checks follow directly, so the change must have been made when emit returns.
    emit content->SigButtonEnable(0x200, false);
    emit content->SigButtonEnable(0x100, false);
    emit content->SigButtonEnable(0x4000, false); // removed by the flags: ignored
    QVERIFY(!frame->button(0x200)->isEnabled());
    QVERIFY(!frame->closeButton()->isEnabled());
    QSignalSpy clicked(content.data(), &AbsDialogWidget::SigButtonClicked);
    emit content->SigDialogBtn(0x400); // the content presses a frame button itself
    QCOMPARE(clicked.value(0).value(0).toInt(), 0x400);
    DialogMgr::closeWidget(content);
}

void TestDialogs::execWithoutContent()
{
    // The expected warning has to be announced before the call. It also becomes a condition: the
    // test fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "DialogExec Error, pWidget is NULL!");
    // A missing content gives -2, which differs from each button id and from the -1 of an answerer
    // that leaves the dialog open.
    QCOMPARE(DialogMgr::exec({}, 0x300), -2);
    QTest::ignoreMessage(QtWarningMsg, "DialogShow Error, pWidget is NULL!");
    DialogMgr::show({}, 0x300);
}

void TestDialogs::messageHeights_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<int>("expected");
    const QString line = "One line.";
    const QString longText = QString("word ").repeated(60);
    const QString longTip = QString("tip ").repeated(80);
    // Both texts wrap at 370 and count for at least 24; the tip brings 12 more.
    const int textH = qMax(GuiUtil::textHeightPx(longText, 14, 370), 24);
    const int tipH = qMax(GuiUtil::textHeightPx(longTip, 13, 370), 24) + 12;
    // 24 for the text, 36 for the empty tip (24 + 12) and 52 make 112.
    QTest::newRow("one line, no tip") << line << QString() << 112;
    QTest::newRow("long text") << longText << QString() << textH + 36 + 52;
    QTest::newRow("long text and tip") << longText << longTip << textH + tipH + 52;
}

void TestDialogs::messageHeights()
{
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(int, expected);
    const auto box = DialogMgr::createTextDialog("Orvendel PDF", text, tip, 1);
    QCOMPARE(box->width(), 480);
    QCOMPARE(box->height(), expected);
    // The box is never shown, so isVisible() would be false with or without a tip; isHidden()
    // tells the two apart.
    QCOMPARE(box->tipLabel()->isHidden(), tip.isEmpty());
    QCOMPARE(box->windowTitle(), QString("Orvendel PDF"));
}

void TestDialogs::messageIcon()
{
    for (int type : {0, 1, 2, 3}) {
        const auto box = DialogMgr::createTextDialog("T", "x", {}, type);
        const QImage icon = box->iconLabel()->pixmap().toImage();
        // The pixel at (24, 24) must not be fully transparent, which catches an icon that loaded
        // but drew nothing there.
        QVERIFY2(!icon.isNull() && icon.pixelColor(24, 24).alpha() > 0, qPrintable(QString::number(type)));
    }
    // A type outside 0 to 3 gives no icon here, whereas MessageDialog falls back to its info icon.
    const auto none = DialogMgr::createTextDialog("T", "x", {}, 5);
    QVERIFY(none->iconLabel()->pixmap().isNull());
}

void TestDialogs::modalDialogKeys()
{
    const struct {
        int key;
        // Escape ends the box with 0 and Enter on the keypad with 1; the Cancel button, used
        // further down, gives 2.
        int expected;
    } cases[] = {{Qt::Key_Escape, 0}, {Qt::Key_Enter, 1}};
    for (const auto& c : cases) {
        MessageDialog box;
        box.setContent("Delete the file?", 1);
        QTimer::singleShot(0, &box, [&box, key = c.key] {
            box.activateWindow();
            // The key is sent once the box is the active window, as it would be for a user.
            QVERIFY(QTest::qWaitForWindowActive(&box));
            QTest::keyClick(&box, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        // The box as context object ends the timer with it, so it can't fire on a box from an
        // earlier pass of the loop.
        QTimer::singleShot(5000, &box, [&box] { emit box.closeDialog(-99); }); // never hang the run
        QCOMPARE(box.exec(), c.expected);
    }
    // Return is not bound to OK.
    MessageDialog box;
    box.setContent("Delete the file?", 1);
    QSignalSpy confirmed(&box, &MessageDialog::confirmClicked);
    QTimer::singleShot(0, &box, [&box] {
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QTest::keyClick(&box, Qt::Key_Return);
        // Had Return confirmed, the box would have ended with 1 before this click; the 2 shows
        // that the click ended it.
        QTest::mouseClick(box.cancelButton(), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), 2);
    QCOMPARE(confirmed.count(), 0);
}

void TestDialogs::modalDialogSize_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("info");
    const QString longTip = QString("Three lines of tip text. ").repeated(6);
    QTest::newRow("one line") << "Delete the file?" << QString();
    QTest::newRow("one line and info") << "Delete the file?" << "It cannot be undone.";
    QTest::newRow("long tip, short info") << longTip << "Short.";
    QTest::newRow("short tip, long info") << "Delete?" << QString("A long explanation. ").repeated(20);
}

void TestDialogs::modalDialogSize()
{
    QFETCH(QString, tip);
    QFETCH(QString, info);
    MessageDialog box;
    box.setContent(tip, 0, info);
    // Measured with the label's own font, because the style sheet may set another one than the
    // application's.
    const int t = GuiUtil::textHeight(tip, box.tipLabel()->font(), 380);
    // The tip counts for at least 64 and an info text for at least 40 more. One line without info
    // gives 64 + 140 = 204, plus 16 makes 220; with a short info it is 64 + 40 + 140 + 16 = 260.
    int b = qMax(t, 64);
    if (!info.isEmpty())
        b += qMax(GuiUtil::textHeight(info, box.infoLabel()->font(), 380), 40);
    QCOMPARE(box.size(), QSize(496, qMax(204, b + 140) + 16));
    // The space above the tip shrinks as the tip grows: 16 up to a height of 24, 10 up to 36, then
    // none.
    QCOMPARE(box.topSpacerLabel()->height(), t <= 24 ? 16 : (t <= 36 ? 10 : 0));
    if (info.isEmpty() && t <= 24)
        QCOMPARE(box.size(), QSize(496, 220));
    // The info text gets the room it needs, so it is never clipped.
    if (!info.isEmpty())
        QVERIFY(box.size().height() - 16 - 140 >= t + GuiUtil::textHeight(info, box.infoLabel()->font(), 380));
}

void TestDialogs::modalDialogCustomCodeAndHook()
{
    BaseModalDialog plain;
    // Any code passes through closeDialog() to the caller of exec(), not just those of the
    // buttons.
    QTimer::singleShot(0, &plain, [&plain] { emit plain.closeDialog(5); });
    QCOMPARE(plain.exec(), 5);

    // Set only after the plain dialog has run, because it answers each BaseModalDialog and would
    // have given 1 there instead of 5.
    BaseModalDialog::setAnswerer([](BaseModalDialog*) { return 1; });
    MessageDialog box;
    box.setContent("Remove from list?", 1);
    QSignalSpy confirmed(&box, &MessageDialog::confirmClicked);
    QCOMPARE(box.exec(), 1);
    // An answer of 1 from the hook has to send the same signal as a press of the confirm button,
    // so that code listening for it works under test.
    QCOMPARE(confirmed.count(), 1);
    QVERIFY(!box.isVisible());
}

void TestDialogs::modalDialogButtonWidths()
{
    MessageDialog box;
    const QFont f = box.confirmButton()->font();
    // The short text comes first, so the second pass also shows that a button already set to 88
    // grows with a longer text.
    for (const QString& text : {QString("Go"), QString("Remove from the recent list")}) {
        box.setConfirmText(text);
        box.setCancelText(text);
        // The margin is 24 here, not the 32 of the buttons in a BaseDialog frame; the minimum of
        // 88 is the same.
        const int expected = qMax(88, GuiUtil::textWidth(text, f) + 24);
        QCOMPARE(box.confirmButton()->width(), expected);
        QCOMPARE(box.cancelButton()->width(), expected);
    }
}

void TestDialogs::modalDialogIconStyle()
{
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "info"}, {1, "warn"}, {2, "error"}, {3, "checked"}, {7, "info"}};
    for (const auto& c : cases) {
        MessageDialog box;
        box.setContent("x", c.type);
        // The kind of icon is held as a dynamic property on the label. Type 7 is unknown and ends
        // up as info.
        QCOMPARE(box.iconLabel()->property("type").toString(), QString(c.name));
    }
}

void TestDialogs::dialogsOpenCentredOverTheirWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QPoint>("windowAt");
    QTest::newRow("frame of the manager") << QStringLiteral("frame") << QPoint(300, 200);
    QTest::newRow("modal box") << QStringLiteral("modal") << QPoint(300, 200);
    QTest::newRow("modal box, no anchor") << QStringLiteral("modal, active window") << QPoint(300, 200);
    // The box stays on the screen although its window's middle is near the screen's edge.
    QTest::newRow("window partly off screen") << QStringLiteral("modal") << QPoint(-300, -250);
}

// Wherever the window is, a dialog it opens comes up over its middle, transient for it.
void TestDialogs::dialogsOpenCentredOverTheirWindow()
{
    QFETCH(QString, kind);
    QFETCH(QPoint, windowAt);
    QWidget window;
    window.setGeometry(QRect(windowAt, QSize(420, 320)));
    window.show();
    window.activateWindow();
    // In the row without an anchor the active window is all the box can go by, so it must be
    // active before the dialog opens.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (kind != QStringLiteral("modal, active window"))
        DialogMgr::setAnchor([&window] { return &window; });
    const QRect screen = window.screen()->availableGeometry();

    QRect shown;
    QWindow* transientFor = nullptr;
    Qt::WindowFlags flags;
    // Called while the dialog is up, since a frame and its window handle can be gone once the run
    // has ended. The handle is null for a widget without a native window, hence the checks.
    const auto look = [&shown, &transientFor, &flags](QWidget* dialog) {
        shown = dialog->frameGeometry();
        transientFor = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
        flags = dialog->windowHandle() ? dialog->windowHandle()->flags() : Qt::WindowFlags();
    };
    if (kind == QStringLiteral("frame")) {
        DialogMgr::setAnswerer([&look](AbsDialogWidget* c) {
            look(DialogMgr::frameOf(c->dialogId()));
            return int(DialogMgr::BtnClose);
        });
        DialogMgr::execMessage("Orvendel PDF", "The file does not exist.", 1, 0x300);
    } else {
        BaseModalDialog::setAnswerer([&look](BaseModalDialog* d) {
            look(d);
            return int(BaseModalDialog::Closed);
        });
        MessageDialog box;
        box.setContent("Do you want to delete the selected page(s)?", MessageDialog::Warn);
        box.exec();
    }
    // The anchor refers to the local window and cleanup() does not reset it. It is cleared before
    // the first check below, because a failed check leaves the slot at once.
    DialogMgr::setAnchor({});
    QVERIFY(!shown.isEmpty());
    QCOMPARE(transientFor, window.windowHandle());
    // A dialog to the window manager (which keeps it over its window), drawing its own title bar.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY2(
        screen.contains(shown),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    const QPoint middle = window.frameGeometry().center();
    // A window 420 by 320 placed at (-300, -250) has its middle near (-90, -90). Where that is off
    // the screen the dialog can't be centred on it, and being fully on the screen is all that is
    // asked.
    if (screen.contains(middle)) {
        // Two pixels of play cover the halves lost when centres are rounded to whole pixels.
        QVERIFY(qAbs(shown.center().x() - middle.x()) <= 2);
        QVERIFY(qAbs(shown.center().y() - middle.y()) <= 2);
    }
}

void TestDialogs::screenshots()
{
    ORV_PICTURES_ONLY();
    DialogMgr::setAnswerer([](AbsDialogWidget* c) {
        QWidget* frame = DialogMgr::frameOf(c->dialogId());
        // The last word of the title names the picture: Orvendel PDF Warning becomes
        // message-Warning.png.
        WidgetTestUtil::saveScreen(frame, "message-" + c->windowTitle().section(' ', -1));
        return int(DialogMgr::BtnClose);
    });
    DialogMgr::execMessageWithTip("Orvendel PDF Warning", "The document has unsaved changes. Save them before closing?",
                                  "Your changes will be lost if you don't save them.", 1, 0x3100);
    DialogMgr::execMessage("Orvendel PDF Error", "The file could not be opened because it is damaged.", 2, 0x8500);
    DialogMgr::execMessage("Orvendel PDF Custom", "Keep both files?", 0, 0x500, {"Keep both"});

    MessageDialog box;
    box.setContent("Delete the selected file?", MessageDialog::Warn, "The file will be removed from this device.");
    // Shown without exec(), because DialogMgr's answerer does not serve this box and a modal run
    // would wait for a user.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(WidgetTestUtil::saveScreen(&box, "messagedialog"));
}

// What a screen reader reads of a window as it opens: its role (a question is an alert), its
// name, its message as description, modal, and the keyboard on the answer Return gives.
void TestDialogs::questionsReadAsAlertsWithTheirAnswerFocused()
{
    struct Seen {
        QAccessible::Role role = QAccessible::NoRole;
        QString name, description, focused, focusedDescription;
        bool modal = false;
    };
    // Copies what an accessibility client would be told into plain values, so that they can be
    // compared after the window is gone.
    auto look = [](QWidget* window) {
        Seen seen;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        seen.role = iface->role();
        seen.name = iface->text(QAccessible::Name);
        seen.description = iface->text(QAccessible::Description);
        seen.modal = iface->state().modal;
        // The window's own focusWidget() names the child that has the focus or gets it on
        // activation, so it works even when another window is active.
        seen.focused = window->focusWidget() ? window->focusWidget()->objectName() : QString();
        if (window->focusWidget())
            seen.focusedDescription =
                QAccessible::queryAccessibleInterface(window->focusWidget())->text(QAccessible::Description);
        return seen;
    };
    Seen question;
    DialogMgr::setAnswerer([&](AbsDialogWidget* c) {
        // Looked at from the event loop, when the dialog is up and has given its focus. The outer
        // variables are still alive then, as exec() has not returned.
        QTimer::singleShot(0, [&, id = c->dialogId()] {
            question = look(DialogMgr::frameOf(id));
            DialogMgr::close(id, 0x2000);
        });
        return -1;
    });
    const QString text = QStringLiteral("Do you want to save changes to \"a.pdf\" before closing?");
    // close() with 0x2000 makes the run end as if No had been pressed.
    QCOMPARE(DialogMgr::execMessage("Orvendel PDF", text, 0, 0x3100), 0x2000);
    QCOMPARE(question.role, QAccessible::AlertMessage);
    QCOMPARE(question.name, QStringLiteral("Orvendel PDF"));
    QCOMPARE(question.description, text);
    QVERIFY(question.modal);
    QCOMPARE(question.focused, QStringLiteral("Yes"));
    // The answer carries the question, for a reader that meets the button first.
    QCOMPARE(question.focusedDescription, text);

    // A dialog that asks for settings is a dialog; a content's own name wins over its title.
    Seen dialog;
    DialogMgr::setAnswerer([&](AbsDialogWidget* c) {
        QTimer::singleShot(0, [&, id = c->dialogId()] {
            dialog = look(DialogMgr::frameOf(id));
            DialogMgr::close(id, 0x400);
        });
        return -1;
    });
    QSharedPointer<AbsDialogWidget> probe(new ProbeContent());
    probe->setAccessibleName(QStringLiteral("Print"));
    QCOMPARE(DialogMgr::exec(probe, 0x700), 0x400);
    QCOMPARE(dialog.role, QAccessible::Dialog);
    QCOMPARE(dialog.name, QStringLiteral("Print"));
    // The title is not lost when the accessible name replaces it: it is found in the description.
    QVERIFY(dialog.description.contains(QStringLiteral("Probe")));
    QCOMPARE(dialog.focused, QStringLiteral("OK"));
    DialogMgr::setAnswerer({});

    // The self-framed confirm box: an alert whose Cancel has the keys, Return being no yes.
    MessageDialog box;
    box.setContent("Delete the file?", 1);
    Seen confirm;
    QTimer::singleShot(0, &box, [&] {
        confirm = look(&box);
        // Ends the box with the Cancel code; without it exec() would wait for a user.
        emit box.closeDialog(2);
    });
    QCOMPARE(box.exec(), 2);
    QCOMPARE(confirm.role, QAccessible::AlertMessage);
    QVERIFY(confirm.description.contains(QStringLiteral("Delete the file?")));
    QVERIFY(confirm.modal);
    // borderBtn is the object name of the button that has the focus, not a caption.
    QCOMPARE(confirm.focused, QStringLiteral("borderBtn"));
    QVERIFY(confirm.focusedDescription.contains(QStringLiteral("Delete the file?")));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
