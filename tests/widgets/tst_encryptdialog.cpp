/*
 * Drives the encryption dialog with simulated clicks and keys, then checks what reaches the
 * controller's document info and the file on disk. Data rows describe the controls as an Input;
 * enter() turns one into clicks and typing, and run() wraps that in a modal exec with a prepared
 * answer. Tests work on copies of plain.pdf, which initTestCase() writes to a shared temporary
 * directory and which therefore has to exist first. Warning texts collect in m_messages, and
 * init() and cleanup() reset that list and the dialog guard around each test.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "WidgetTestUtil.h"

#include "app/TempCopyRegistry.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/EncryptWidget.h"
#include "widgets/MessageDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using Controller = QSharedPointer<DocBusinessController>;

// The texts are compared whole with the label of the warning box, so a change of wording or
// punctuation in the dialog has to be made here too.
const QString EmptyText = "Password cannot be empty, please enter a password.";
const QString SameText = "The open password and the permission password must be different.";

// The controls a user sets before pressing Save.
struct Input {
    // An Input{} with no values set means that Save is pressed with the controls left as they
    // were.
    QString openPassword;       // empty: the box stays unchecked
    QString permissionPassword; // empty: the box stays unchecked
    QList<int> restrictions;
    bool openBoxOnly = false; // check the open box but leave its edit empty
    bool editBoxOnly = false; // the same for the permission box
};

// Clicks toggle, so this expects a dialog whose boxes are still unchecked; on a preset dialog the
// same calls would switch protection off. Each box is clicked before its edit is typed into,
// because the edit is disabled until then.
void enter(EncryptWidget* dialog, const Input& input)
{
    if (!input.openPassword.isEmpty() || input.openBoxOnly) {
        dialog->openPasswordBox()->click();
        // With openBoxOnly the password is an empty string, so no key is sent and the box stays
        // checked beside an empty edit.
        QTest::keyClicks(dialog->openPasswordEdit(), input.openPassword);
    }
    if (!input.permissionPassword.isEmpty() || input.editBoxOnly) {
        dialog->permissionPasswordBox()->click();
        QTest::keyClicks(dialog->permissionPasswordEdit(), input.permissionPassword);
    }
    // This has to follow the permission box: the restriction boxes are disabled while it is
    // unchecked, and click() on a disabled button does nothing.
    for (int restriction : input.restrictions)
        dialog->restrictionBox(restriction)->click();
}

} // namespace

// Input travels through QTest columns and QFETCH as a QVariant, which needs this declaration. The
// macro specializes a Qt template, so it must stand outside the unnamed namespace and ahead of the
// first addColumn<Input>.
Q_DECLARE_METATYPE(Input)

class TstEncryptDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QStringList m_messages; // texts of the warning boxes the dialog showed
    fixtures::UnexpectedDialogs m_dialogs;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Gives each data row a fresh document under the same name. QFile::copy refuses to overwrite,
    // so without the remove a second row would open the file that the row before had saved.
    Controller openCopy(const QString& name)
    {
        QFile::remove(path(name));
        QFile::copy(path("plain.pdf"), path(name));
        return fixtures::openController(path(name));
    }

    // Runs the dialog as the ribbon command does: the current controls become the state to
    // return to, then exec. `fill` sets the controls; `answer` is pressed afterwards. A refused
    // Save is answered with OK on the warning and Cancel on the dialog.
    int run(EncryptWidget& dialog, const std::function<void(EncryptWidget*)>& fill, int answer)
    {
        // One answerer serves both dialogs, since the warning opens while the exec of the
        // encryption dialog is still running. It captures locals by reference, so it must be taken
        // out again before run() returns.
        BaseModalDialog::setAnswerer([&](BaseModalDialog* shown) {
            if (auto* box = qobject_cast<MessageDialog*>(shown)) {
                m_messages << box->tipLabel()->text();
                // The click on Cancel is queued so that it arrives after the warning has closed
                // and control is back in the encryption dialog, which would otherwise stay open
                // and keep exec() from returning.
                connect(box, &BaseModalDialog::closeDialog, dialog.cancelButton(), &QPushButton::click,
                        Qt::QueuedConnection);
                return int(BaseModalDialog::Confirmed);
            }
            if (shown == &dialog && fill)
                fill(&dialog);
            return answer;
        });
        // Whatever the controls hold here is what a cancel restores, so it must precede exec(),
        // during which `fill` changes them.
        dialog.collectInput();
        const int code = dialog.exec();
        BaseModalDialog::setAnswerer({});
        return code;
    }

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        QVERIFY(OVD_Init());
        // The title serves as a witness: saveHandsSecurityToDocument() reads it back to see that
        // setting security leaves the other document properties alone.
        QVERIFY(TestPdf()
                    .setInfo("Title", "Plain")
                    .setInfo("CreationDate", "D:20240301120000Z")
                    .setInfo("ModDate", "D:20240301120000Z")
                    .addPage()
                    .addText(72, 720, 12, "Hello")
                    .write(path("plain.pdf")));
    }
    // A dialog of the dialog manager nobody expected would otherwise wait forever.
    void init()
    {
        m_messages.clear();
        m_dialogs.arm();
    }
    // QtTest calls this even when a check has ended the test early, so no answerer leaks into the
    // next test. A disarm() result other than 0 fails a test whose own checks all passed.
    void cleanup()
    {
        BaseModalDialog::setAnswerer({});
        QCOMPARE(m_dialogs.disarm(), 0);
    }

    // The words start from 0xFFFFFFFC. A permission password alone clears 0x8; on top of that
    // Print clears 0x4, Copy 0x10, Comment 0x20, Pages 0x400 and Forms both 0x100 and 0x20. Print
    // with Forms is thus 0xFFFFFFF4 less 0x4, 0x100 and 0x20, which gives 0xFFFFFED0. With all
    // five, the shared 0x20 is cleared once, giving 0xFFFFFAC0.
    void saveHandsSecurityToDocument_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<quint32>("word");
        QTest::newRow("nothing set") << Input{} << 0xFFFFFFFCu;
        QTest::newRow("open password only") << Input{"user1", {}, {}} << 0xFFFFFFFCu;
        QTest::newRow("permission, nothing restricted") << Input{{}, "owner1", {}} << 0xFFFFFFF4u;
        QTest::newRow("print and forms") << Input{"user1", "owner1", {EncryptWidget::PrintBox, EncryptWidget::FormsBox}}
                                         << 0xFFFFFED0u;
        QTest::newRow("comment") << Input{{}, "owner1", {EncryptWidget::CommentBox}} << 0xFFFFFFD4u;
        QTest::newRow("all five") << Input{{},
                                           "owner1",
                                           {EncryptWidget::PrintBox, EncryptWidget::CopyBox, EncryptWidget::CommentBox,
                                            EncryptWidget::PagesBox, EncryptWidget::FormsBox}}
                                  << 0xFFFFFAC0u;
    }
    void saveHandsSecurityToDocument()
    {
        QFETCH(Input, input);
        QFETCH(quint32, word);
        Controller controller = openCopy("word.pdf");
        QVERIFY(controller);
        EncryptWidget dialog(controller);
        QCOMPARE(run(
                     dialog, [&input](EncryptWidget* d) { enter(d, input); }, BaseModalDialog::Confirmed),
                 1);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(dialog.isHidden());
        const DocumentInfo info = controller->documentInfo();
        // This holds for the row "nothing set" as well: an accepted Save always leaves a pending
        // request, and that is how a save with both boxes clear can remove protection.
        QVERIFY(info.applySecurity());
        QCOMPARE(quint32(info.newPermission()), word);
        QCOMPARE(info.openPassword(), input.openPassword);
        QCOMPARE(info.permissionPassword(), input.permissionPassword);
        QCOMPARE(info.info(DocumentInfo::Title).toString(), QString("Plain")); // the rest is left alone
        QVERIFY(controller->isModified());
        controller->closeDocument();
    }

    // Saved, tab closed, file reopened: the passwords and the permission word hold.
    void securityHoldsAfterSaveAndClose_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<quint32>("word");
        QTest::newRow("both passwords") << Input{"user1", "owner1", {EncryptWidget::PrintBox, EncryptWidget::CopyBox}}
                                        << 0xFFFFFFE0u;
        QTest::newRow("permission password only")
            << Input{{}, "owner1", {EncryptWidget::CommentBox, EncryptWidget::PagesBox}} << 0xFFFFFBD4u;
        QTest::newRow("open password only") << Input{"user1", {}, {}} << 0xFFFFFFFCu;
    }
    void securityHoldsAfterSaveAndClose()
    {
        QFETCH(Input, input);
        QFETCH(quint32, word);
        const QString file = path("roundtrip.pdf");
        Controller controller = openCopy("roundtrip.pdf");
        QVERIFY(controller);
        EncryptWidget dialog(controller);
        QCOMPARE(run(
                     dialog, [&input](EncryptWidget* d) { enter(d, input); }, BaseModalDialog::Confirmed),
                 1);
        QVERIFY(fixtures::save(controller));
        // A successful save uses up the pending request; refusedEncryptionFailsTheSave() checks
        // the opposite, that a failed one keeps it.
        QVERIFY(!controller->documentInfo().applySecurity());
        // The save itself writes the protected file; the tab keeps reading the one it opened.
        const bool needsOpen = !input.openPassword.isEmpty();
        // A load without a password gives 3 when the file asks for one and 0 when it opens. A
        // permission password alone does not stop the file from opening, so that row expects 0.
        QCOMPARE(fixtures::loadCode(file), needsOpen ? 3 : 0);
        controller->closeDocument();
        QVERIFY(!QFile::exists(tempCopyPath(file, WorkingCopyPrefix)));

        // Asked again after the close, to show that closing the tab did not write an unprotected
        // version over the saved file.
        QCOMPARE(fixtures::loadCode(file), needsOpen ? 3 : 0);
        if (needsOpen)
            QCOMPARE(fixtures::loadCode(file, "wrong"), 3);
        Controller reopened = fixtures::openController(file, input.openPassword);
        QVERIFY(reopened);
        // The mask keeps bits 2 to 11, where the restrictions lie, and ignores the rest. For
        // 0xFFFFFFE0 both sides must come to 0xFE0.
        QCOMPARE(reopened->documentInfo().permission() & 0xFFC, int(word) & 0xFFC);
        if (!input.permissionPassword.isEmpty()) {
            // The order counts here. Opening without the permission password gives no owner
            // access, a wrong password is turned down, and the right one grants access as a side
            // effect of the check, so the first line could not hold after the last.
            QVERIFY(!reopened->documentInfo().ownerAccess());
            QVERIFY(!reopened->permissions().checkPermission(PermissionOperation::Edit, "wrong"));
            QVERIFY(reopened->permissions().checkPermission(PermissionOperation::Edit, input.permissionPassword));
            QVERIFY(reopened->documentInfo().ownerAccess());
        }
        reopened->closeDocument();
    }

    // A file protected with both passwords and the word 0xFFFFFFF0 presets the dialog; clearing
    // both boxes and saving removes the protection from the file.
    void presetFromProtectedFileThenRemoveProtection()
    {
        const QString file = path("protected.pdf");
        // 0xFFFFFFF0 lacks 0x4 and 0x8. The first is the Print restriction; the second goes with
        // having a permission password at all and has no box of its own, so only one box is
        // expected to be checked below.
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), file, int(0xFFFFFFF0u), "o0", "u0"), 1);
        Controller controller = fixtures::openController(file, "u0");
        QVERIFY(controller);
        // The ribbon command first passes the all-permissions check, which asks for "o0".
        DialogMgr::setAnswerer([](AbsDialogWidget* content) {
            auto* prompt = qobject_cast<CheckPermissionWidget*>(content);
            if (!prompt)
                return int(DialogMgr::BtnCancel);
            prompt->passwordEdit()->setText("o0");
            return int(DialogMgr::BtnOk);
        });
        QCOMPARE(fixtures::askPermission(*controller, PermissionOperation::Print, true), 1);
        // The test has given DialogMgr its own answerer, so the guard is armed again for the steps
        // that follow.
        init();

        EncryptWidget dialog(controller);
        dialog.loadCurrentSecurity();
        QVERIFY(dialog.openPasswordBox()->isChecked());
        QCOMPARE(dialog.openPasswordEdit()->text(), QString("u0"));
        QVERIFY(dialog.permissionPasswordBox()->isChecked());
        QCOMPARE(dialog.permissionPasswordEdit()->text(), QString("o0"));
        QVERIFY(dialog.restrictionBox(EncryptWidget::PagesBox)->isEnabled());
        QList<bool> checked;
        for (int i = 0; i < EncryptWidget::RestrictionCount; ++i)
            checked << dialog.restrictionBox(i)->isChecked();
        QCOMPARE(checked, (QList<bool>{true, false, false, false, false}));

        // Both boxes are checked by the preset, so one click each unchecks them. The word then
        // returns to 0xFFFFFFFC, with the 0x4 and 0x8 bits set again.
        const auto clearBoth = [](EncryptWidget* d) {
            d->openPasswordBox()->click();
            d->permissionPasswordBox()->click();
        };
        QCOMPARE(run(dialog, clearBoth, BaseModalDialog::Confirmed), 1);
        QCOMPARE(quint32(controller->documentInfo().newPermission()), 0xFFFFFFFCu);
        QVERIFY(fixtures::save(controller));
        controller->closeDocument();
        QCOMPARE(fixtures::loadCode(file), 0);
    }

    void refusedInputReachesNothing_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("message"); // empty: accepted
        Input emptyOpen;
        emptyOpen.openBoxOnly = true;
        // The open password is valid here, so the empty permission edit is the only thing that can
        // cause the refusal.
        Input emptyPermission{"user1", {}, {}};
        emptyPermission.editBoxOnly = true;
        QTest::newRow("open box, empty password") << emptyOpen << EmptyText;
        QTest::newRow("permission box, empty password") << emptyPermission << EmptyText;
        QTest::newRow("same passwords") << Input{"Secret1", "Secret1", {}} << SameText;
        // Passwords are compared with regard to case, so "Secret1" and "secret1" count as
        // different and the Save goes through.
        QTest::newRow("differ only in case") << Input{"Secret1", "secret1", {}} << QString();
    }
    void refusedInputReachesNothing()
    {
        QFETCH(Input, input);
        QFETCH(QString, message);
        Controller controller = openCopy("refused.pdf");
        QVERIFY(controller);
        EncryptWidget dialog(controller);
        const int code = run(
            dialog, [&input](EncryptWidget* d) { enter(d, input); }, BaseModalDialog::Confirmed);
        // In an accepted row the dialog closes by itself with 1. In a refused one the code comes
        // from the Cancel click that run() queues after the warning, and nothing may have reached
        // the document.
        if (message.isEmpty()) {
            QCOMPARE(code, 1);
            QVERIFY(m_messages.isEmpty());
            QVERIFY(controller->documentInfo().applySecurity());
        } else {
            QCOMPARE(code, int(BaseModalDialog::Cancelled)); // the dialog stayed open until cancelled
            QCOMPARE(m_messages, QStringList{message});
            QVERIFY(!controller->documentInfo().applySecurity());
            QVERIFY(controller->documentInfo().permissionPassword().isEmpty());
            QVERIFY(!controller->isModified());
            // Cancel went back to the state the dialog was opened with.
            QVERIFY(!dialog.openPasswordBox()->isChecked());
            QVERIFY(!dialog.permissionPasswordBox()->isChecked());
            QVERIFY(dialog.openPasswordEdit()->text().isEmpty());
        }
        controller->closeDocument();
    }

    void controlsFollowTheBoxes()
    {
        // A null controller is enough, as nothing is saved here. The braces matter: Controller()
        // in parentheses would make this line declare a function.
        EncryptWidget dialog(Controller{});
        QVERIFY(!dialog.openPasswordEdit()->isEnabled());
        QVERIFY(!dialog.restrictionBox(EncryptWidget::PrintBox)->isEnabled());
        QVERIFY(dialog.openPasswordBox()->isEnabled() && dialog.saveButton()->isEnabled());

        dialog.permissionPasswordBox()->click();
        QVERIFY(dialog.permissionPasswordEdit()->isEnabled());
        QTest::keyClicks(dialog.permissionPasswordEdit(), "owner1");
        dialog.restrictionBox(EncryptWidget::CopyBox)->click();
        dialog.restrictionBox(EncryptWidget::FormsBox)->click();
        // The second click unchecks the box, which must empty the password and both clear and
        // disable the restrictions, so that no hidden choice survives.
        dialog.permissionPasswordBox()->click();
        QVERIFY(dialog.permissionPasswordEdit()->text().isEmpty());
        for (int i = 0; i < EncryptWidget::RestrictionCount; ++i) {
            QVERIFY(!dialog.restrictionBox(i)->isChecked());
            QVERIFY(!dialog.restrictionBox(i)->isEnabled());
        }

        // Space, backslash, tilde, backquote and non-ASCII letters cannot be typed.
        dialog.openPasswordBox()->click();
        QLineEdit* edit = dialog.openPasswordEdit();
        QTest::keyClicks(edit, "a b\\c~d`e@\"!");
        // The accented letter is sent as a hand-made key event that carries its text, and the edit
        // must still hold only what was accepted from the typed string.
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
        QApplication::sendEvent(edit, &letter);
        QCOMPARE(edit->text(), QString("abcde@\"!"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(!edit->isClearButtonEnabled());
        edit->clear();
        // The 200 characters only need to exceed the limit; the edit must cut them to
        // MaxPasswordLength.
        QTest::keyClicks(edit, QString(200, 'x'));
        QCOMPARE(edit->text().size(), EncryptWidget::MaxPasswordLength);

        dialog.openPasswordEye()->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        dialog.openPasswordEye()->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(!dialog.openPasswordEye()->icon().isNull());
    }

    // Cancel and the title-bar close discard what changed since the last accepted Save.
    void cancelAndCloseReturnToSavedState()
    {
        Controller controller = openCopy("cancel.pdf");
        QVERIFY(controller);
        EncryptWidget dialog(controller);
        const Input accepted{"user1", "owner1", {EncryptWidget::PrintBox}};
        QCOMPARE(run(
                     dialog, [&](EncryptWidget* d) { enter(d, accepted); }, BaseModalDialog::Confirmed),
                 1);
        // The clicks are toggles, so the second pass of the loop makes the same changes only
        // because the first one restored the accepted state.
        const auto change = [](EncryptWidget* d) {
            d->openPasswordBox()->click();
            d->restrictionBox(EncryptWidget::CopyBox)->click();
            QTest::keyClicks(d->permissionPasswordEdit(), "more");
        };
        for (int answer : {int(BaseModalDialog::Cancelled), int(BaseModalDialog::Closed)}) {
            QCOMPARE(run(dialog, change, answer), answer);
            QVERIFY(dialog.openPasswordBox()->isChecked());
            QCOMPARE(dialog.openPasswordEdit()->text(), QString("user1"));
            QCOMPARE(dialog.permissionPasswordEdit()->text(), QString("owner1"));
            QVERIFY(dialog.restrictionBox(EncryptWidget::PrintBox)->isChecked());
            QVERIFY(!dialog.restrictionBox(EncryptWidget::CopyBox)->isChecked());
        }
        // The discarded edits must not have touched the document, which still carries the request
        // from the accepted Save.
        QCOMPARE(controller->documentInfo().permissionPassword(), QString("owner1"));
        controller->closeDocument();
    }

    // The engine keeps passwords of 127 bytes at most: a longer one must fail the save rather
    // than leave the file without the protection the user asked for.
    void refusedEncryptionFailsTheSave()
    {
        const QString file = path("toolong.pdf");
        Controller controller = openCopy("toolong.pdf");
        QVERIFY(controller);
        // The request goes straight to the document, past the dialog. 128 letters of one byte each
        // are one byte over the limit, and -4 is the word 0xFFFFFFFC, so the password length is
        // the only obstacle.
        controller->document()->setPendingSecurity(QString(128, 'a'), QString(), -4);
        controller->saveRoute().setModifiedWithoutUndo(true);
        int messages = 0;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget*) {
            ++messages;
            return int(DialogMgr::BtnOk);
        });
        // The spy is made before save() so that no signal can be missed. The save finishes later
        // through the event loop, hence the QTRY checks, which wait for the message, the task list
        // and the signal in turn.
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        controller->saveRoute().save(SaveOnly);
        QTRY_COMPARE(messages, 1);
        QTRY_VERIFY(controller->pendingTaskIds().isEmpty());
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(saved.first().first().value<DocSaveRspParam>().result != 1);
        // After the failure the request and the modified mark both remain, so the user's changes
        // are not taken for saved.
        QVERIFY(controller->documentInfo().applySecurity());
        QVERIFY(controller->isModified());
        controller->closeDocument();
        QVERIFY(!QFile::exists(tempCopyPath(file, WorkingCopyPrefix)));
    }

    void screenshot()
    {
        ORV_PICTURES_ONLY();
        Controller controller = openCopy("shot.pdf");
        QVERIFY(controller);
        EncryptWidget dialog(controller);
        // Nothing is executed modally here, so enter() is called directly and the dialog is merely
        // shown; the picture is taken once the window is exposed.
        enter(&dialog, Input{"user1", "owner1", {EncryptWidget::PrintBox, EncryptWidget::CommentBox}});
        dialog.openPasswordEye()->click(); // one shown, one hidden
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(WidgetTestUtil::saveScreen(&dialog, "encryptdialog"));
        dialog.hide();
        controller->closeDocument();
    }
};

QTEST_MAIN(TstEncryptDialog)
#include "tst_encryptdialog.moc"
