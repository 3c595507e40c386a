/*
 * Tests the prompts that ask for an encrypted file's password: their wording, their answers, the
 * error state and the button that reveals the typed text. Tests that need an answer show the
 * prompt through DialogMgr and block in waitForAnswer(), so they queue the key press or click with
 * a zero timer beforehand and it runs inside that loop. Tests that only read or click child
 * widgets build the prompt on the stack and never show it.
 */
#include "WidgetTestUtil.h"

#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"
#include "widgets/BaseDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

class TestPasswordPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { WidgetTestUtil::applyStyleSheet(); }
    // Qt Test calls this after each test function, failed ones too, so an answerer cannot carry
    // over into the next one.
    void cleanup() { DialogMgr::setAnswerer({}); }
    void promptTexts();
    void returnWithEmptyFieldAnswersOk();
    void titleCloseAbandons();
    void errorStaysUntilTheNextTry();
    void eyeTogglesEcho();
    void screenshot();
};

void TestPasswordPrompt::promptTexts()
{
    // The second argument picks the purpose named in the sentence: an empty one gives "open the
    // file", "print" gives "print the file".
    PasswordDialogWidget open("a.pdf", "");
    QCOMPARE(open.promptLabel()->text(), QString("a.pdf is an encrypted file. Please enter the password to open the file."));
    QCOMPARE(open.promptLabel()->objectName(), QString("PasswdInputLabel"));
    PasswordDialogWidget print("a.pdf", "print");
    QVERIFY(print.promptLabel()->text().contains("to print the file"));
    // This prompt takes the whole request sentence from its caller and puts "b.pdf is an encrypted
    // file." in front of it.
    CheckPermissionWidget check("b.pdf", "Please enter a password to print the file.");
    QCOMPARE(check.promptLabel()->text(), QString("b.pdf is an encrypted file. Please enter a password to print the file."));
    QCOMPARE(check.size(), QSize(480, 172));
    QCOMPARE(check.windowTitle(), QString("Encrypted File"));
}

// The callers' loop: show modelessly, wait on SigButtonClicked.
static int waitForAnswer(const QSharedPointer<AbsDialogWidget>& prompt)
{
    // The signal's button code becomes the exit code of the loop, and so the return value. Without
    // an answer the loop ends after 5 seconds with -99, which equals no expected code, so the
    // caller's comparison fails instead of hanging. The timer is bound to the loop and dies with
    // it.
    QEventLoop loop;
    QObject::connect(prompt.data(), &AbsDialogWidget::SigButtonClicked, &loop, &QEventLoop::exit);
    DialogMgr::show(prompt, 0x700);
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(-99); });
    return loop.exec();
}

// The field has the keyboard as soon as the prompt shows: typing and Return answer OK once.
void TestPasswordPrompt::returnWithEmptyFieldAnswersOk()
{
    auto* prompt = new CheckPermissionWidget("b.pdf", "Please enter a password to edit on the file.");
    // The holder owns the prompt; the raw pointer stays beside it for the accessors that
    // AbsDialogWidget lacks and is valid only as long as the holder.
    QSharedPointer<AbsDialogWidget> holder(prompt);
    QTimer::singleShot(0, prompt, [prompt] { QTest::keyClick(prompt->passwordEdit(), Qt::Key_Return); });
    QCOMPARE(waitForAnswer(holder), 0x200);
    QCOMPARE(prompt->password(), QString());
    DialogMgr::closeWidget(holder);

    auto* open = new PasswordDialogWidget("a.pdf");
    QSharedPointer<AbsDialogWidget> openHolder(open);
    int answers = 0;
    QObject::connect(open, &AbsDialogWidget::SigButtonClicked, open, [&answers] { ++answers; });
    QTimer::singleShot(0, open, [open] {
        // A failure here leaves only the lambda. No Return is sent then, and waitForAnswer() ends
        // with -99.
        QTRY_COMPARE(QApplication::focusWidget(), open->passwordEdit());
        QTest::keyClicks(QApplication::focusWidget(), "pw");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(waitForAnswer(openHolder), 0x200);
    QCOMPARE(open->password(), QString("pw"));
    // Counted on a separate connection, since the loop stops at the first answer and would not
    // show a second one.
    QCOMPARE(answers, 1);
    DialogMgr::closeWidget(openHolder);
}

void TestPasswordPrompt::titleCloseAbandons()
{
    QSharedPointer<AbsDialogWidget> prompt(new PasswordDialogWidget("a.pdf"));
    // The frame is looked up inside the lambda because it exists only once waitForAnswer() has
    // shown the prompt.
    QTimer::singleShot(0, [prompt] { QTest::mouseClick(DialogMgr::frameOf(prompt->dialogId())->closeButton(), Qt::LeftButton); });
    QCOMPARE(waitForAnswer(prompt), 0x100);
    DialogMgr::closeWidget(prompt);
    QVERIFY(!DialogMgr::frameOf(prompt->dialogId()));
}

void TestPasswordPrompt::errorStaysUntilTheNextTry()
{
    auto* prompt = new PasswordDialogWidget("a.pdf");
    QSharedPointer<AbsDialogWidget> holder(prompt);
    DialogMgr::show(holder, 0x700);
    QTRY_COMPARE(QApplication::focusWidget(), prompt->passwordEdit());
    QCOMPARE(prompt->inputFrame()->property("type").toString(), QString("normal"));
    prompt->showPasswordError();
    const QString error("Incorrect password. Please try again.");
    QCOMPARE(prompt->errorLabel()->text(), error);
    QCOMPARE(prompt->inputFrame()->property("type").toString(), QString("warming"));
    // The field tells why it is marked.
    QCOMPARE(QAccessible::queryAccessibleInterface(prompt->passwordEdit())->text(QAccessible::Description), error);
    // It once went after 3 s on a timer of the prompt's own: none runs now, however long it is read.
    for (const QTimer* timer : prompt->findChildren<QTimer*>())
        QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
    // Looking at the password and leaving the field are no new try.
    QTest::mouseClick(prompt->eyeButton(), Qt::LeftButton);
    QCOMPARE(prompt->passwordEdit()->echoMode(), QLineEdit::Normal);
    // Sent to whichever widget has the focus after the click on the eye, so the check below holds
    // whether or not that click moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != prompt->passwordEdit());
    prompt->passwordEdit()->setFocus(Qt::MouseFocusReason);
    QCOMPARE(prompt->errorLabel()->text(), error);
    // The next try begins with the first key.
    QTest::keyClick(prompt->passwordEdit(), Qt::Key_X);
    // The cleared label holds one space, not an empty string. The accessible description does
    // become empty, while the frame keeps its "warming" type.
    QCOMPARE(prompt->errorLabel()->text(), QString(" "));
    QVERIFY(prompt->passwordEdit()->accessibleDescription().isEmpty());
    QCOMPARE(prompt->inputFrame()->property("type").toString(), QString("warming"));
    DialogMgr::closeWidget(holder);
}

void TestPasswordPrompt::eyeTogglesEcho()
{
    PasswordDialogWidget prompt("a.pdf");
    QCOMPARE(prompt.passwordEdit()->echoMode(), QLineEdit::Password);
    prompt.eyeButton()->click();
    QCOMPARE(prompt.passwordEdit()->echoMode(), QLineEdit::Normal);
    // Remembered to prove at the end that the second click really replaced the icon.
    const qint64 shown = prompt.eyeButton()->icon().cacheKey();
    prompt.eyeButton()->click();
    QCOMPARE(prompt.passwordEdit()->echoMode(), QLineEdit::Password);
    // QIcon has no equality operator, so both icons are rendered at 20 x 20 and compared pixel by
    // pixel.
    const QImage icon = prompt.eyeButton()->icon().pixmap(20, 20).toImage();
    const QImage prohibit = QIcon(":/img/common/prohibitEye.svg").pixmap(20, 20).toImage();
    QCOMPARE(icon, prohibit);
    QVERIFY(prompt.eyeButton()->icon().cacheKey() != shown);
}

void TestPasswordPrompt::screenshot()
{
    ORV_PICTURES_ONLY();
    QSharedPointer<AbsDialogWidget> prompt(new PasswordDialogWidget("Quarterly report.pdf"));
    DialogMgr::show(prompt, 0x700);
    static_cast<PasswordDialogWidget*>(prompt.data())->showPasswordError();
    // Valid only after show(); the picture is taken of this outer frame so that it includes the
    // title bar.
    BaseDialog* frame = DialogMgr::frameOf(prompt->dialogId());
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QVERIFY(WidgetTestUtil::saveScreen(frame, "password-prompt"));
    DialogMgr::closeWidget(prompt);
}

// The class is declared in a .cpp file, so its moc output has to be included below for the slots
// to be found.
QTEST_MAIN(TestPasswordPrompt)
#include "tst_passwordprompt.moc"
