/*
 * Drives a DocBusinessController through opening, editing, saving, auto-saving, permission prompts
 * and closing, and then judges the result by the files left on disk. plain.pdf, built once with
 * the title "Old", is the common baseline: tests that write work on a copy under another name and
 * often compare it with the baseline. Edits go through the undo stack and arrive later, so the
 * tests wait for the new title before they save. Dialogs are answered by a callback instead of a
 * user, and a guard is armed and disarmed around each test. The two permission tests share
 * restricted.pdf, which the first of them writes, so their order matters.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "app/FileReplace.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "widgets/BaseDialog.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file differs from one with
// content in the byte comparisons below.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstController : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    fixtures::UnexpectedDialogs m_dialogs;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QSharedPointer<DocBusinessController> open(const QString& file, const QString& password = {})
    {
        return fixtures::openController(file, password);
    }

    // Pushing runs the command's redo at once and hands the command to the stack. The new title
    // still shows up in documentInfo() only after events have run, which is why callers wait with
    // QTRY_COMPARE before going on. Both records are kept in the command so that undo can put the
    // old one back.
    static void editTitle(const QSharedPointer<DocBusinessController>& controller, const QString& title)
    {
        const DocumentInfo before = controller->documentInfo();
        DocumentInfo after = before;
        after.setInfo(DocumentInfo::Title, title);
        controller->undoStack()->push(new SetPropertiesCommand(before, after, controller));
    }

    static bool save(const QSharedPointer<DocBusinessController>& controller) { return fixtures::save(controller); }

private slots:
    void initTestCase()
    {
        // Test mode comes first, so that standard paths looked up from here on point to the test
        // locations and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf().setInfo("Title", "Old").addPage().build()));
    }
    void init() { m_dialogs.arm(); }
    // Runs after a failed test too. Tests that expect a dialog install their own answerer after
    // init() has armed the guard.
    void cleanup() { QCOMPARE(m_dialogs.disarm(), 0); }

    void saveWritesTheFileAtOnce()
    {
        QFile::copy(path("plain.pdf"), path("save.pdf"));
        auto controller = open(path("save.pdf"));
        QVERIFY(controller);
        editTitle(controller, "New");
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("New"));
        QVERIFY(controller->isModified());
        QVERIFY(save(controller));
        QVERIFY(!controller->isModified());
        // Read while the document is still open: the save itself must put the content in the
        // user's file, without waiting for the close.
        QCOMPARE(fixtures::titleOf(path("save.pdf")), QString("New"));
        const QString copy = tempCopyPath(path("save.pdf"), WorkingCopyPrefix);
        QVERIFY(!QFile::exists(copy));
        // The bytes are taken before the close and compared after it, which shows that closing a
        // saved document does not write the file again.
        const QByteArray saved = readAll(path("save.pdf"));
        controller->closeDocument();
        QCOMPARE(readAll(path("save.pdf")), saved);
    }

    void unchangedDocumentIsNotSaved()
    {
        QFile::copy(path("plain.pdf"), path("unchanged.pdf"));
        auto controller = open(path("unchanged.pdf"));
        QVERIFY(controller);
        // A task id of 0 means that no save was started; a save that is accepted returns a
        // positive id, as in readOnlyFileIsNotSaved().
        QCOMPARE(controller->saveRoute().save(SaveOnly), 0);
        QVERIFY(controller->pendingTaskIds().isEmpty());
        controller->closeDocument();
        QCOMPARE(readAll(path("unchanged.pdf")), readAll(path("plain.pdf")));
    }

    // Walks one property change through push, undo and redo, and checks both the controller's
    // record and the title held by the engine document.
    void propertiesUndoRedo()
    {
        auto controller = open(path("plain.pdf"));
        QVERIFY(controller);
        DocumentInfo before = controller->documentInfo();
        DocumentInfo after = before;
        after.setInfo(DocumentInfo::Title, "Redone");
        after.setInfo(DocumentInfo::Keywords, QString());
        after.setOpenPassword("stale"); // an edited record never carries passwords back
        controller->undoStack()->push(new SetPropertiesCommand(before, after, controller));
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Redone"));
        QCOMPARE(controller->documentInfo().openPassword(), QString());
        controller->undoStack()->undo();
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Old"));
        // No wait is needed here: once the record shows "Old" again, the engine must already hold
        // it.
        QCOMPARE(QString::fromStdString(controller->document()->engineDocument()->title()), QString("Old"));
        controller->undoStack()->redo();
        QTRY_COMPARE(QString::fromStdString(controller->document()->engineDocument()->title()), QString("Redone"));
        // Closed with the edit unsaved. Later tests copy plain.pdf and still expect "Old", so the
        // close must not write this change.
        controller->closeDocument();
    }

    void autoSaveWritesCopyOnlyAndGoesAtClose()
    {
        QFile::copy(path("plain.pdf"), path("auto.pdf"));
        auto controller = open(path("auto.pdf"));
        QVERIFY(controller);
        const QString autoCopy = tempCopyPath(path("auto.pdf"), AutoSaveCopyPrefix);
        // First call on an untouched document, to show that the timer's work is skipped when there
        // is nothing to keep.
        controller->saveRoute().onAutoSave(); // clean: nothing
        QVERIFY(controller->pendingTaskIds().isEmpty());
        controller->saveRoute().setModifiedWithoutUndo(true); // a change without an undo entry is auto-saved too
        // Created before the second auto-save, so that it would catch a finish signal. An
        // auto-save must not send one, since listeners would take it for a save of the user's
        // file.
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        controller->saveRoute().onAutoSave();
        QTRY_VERIFY(QFile::exists(autoCopy));
        // The copy can exist before its task has ended. Waiting for the queue to empty keeps the
        // checks below from running too early.
        QTRY_VERIFY(controller->pendingTaskIds().isEmpty());
        // Still modified, because the user's own file has not received the change yet.
        QVERIFY(controller->isModified());
        QCOMPARE(saved.size(), 0);
        controller->closeDocument();
        QVERIFY(!QFile::exists(autoCopy));
        QCOMPARE(readAll(path("auto.pdf")), readAll(path("plain.pdf")));
    }

    // Makes the replacement fail twice, first by an injected error during the save and then by a
    // missing or read-only folder during the close. Both times the user's file must stay as it was
    // and the edit must survive in the working copy.
    void failedReplacementKeepsBothAndTellsUser()
    {
        QDir().mkpath(path("ro"));
        QFile::copy(path("plain.pdf"), path("ro/doc.pdf"));
        auto controller = open(path("ro/doc.pdf"));
        QVERIFY(controller);
        editTitle(controller, "Kept");
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Kept"));
        int messages = 0;
        // Every dialog is answered with OK and counted. The count goes from 1 after the failed
        // save to 3 after the close, so the close brings two more.
        DialogMgr::setAnswerer([&messages](AbsDialogWidget*) {
            ++messages;
            return int(DialogMgr::BtnOk);
        });
        // The save cannot put its copy in place: the working copy keeps the work.
        FileReplace::injectFault(FileReplace::Stage::Rename, EROFS);
        QVERIFY(!save(controller));
        // Error 0 ends the injected fault, so the close below meets the real state of the folder
        // instead.
        FileReplace::injectFault(FileReplace::Stage::Rename, 0);
        QCOMPARE(messages, 1);
        // A read-only folder; root ignores that, so the folder is also moved away.
        QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The name changes within the same parent, so what is needed is write access to the
        // parent. If the rename fails, the read-only folder remains as the obstacle.
        const bool moved = QDir().rename(path("ro"), path("ro-moved"));
        controller->closeDocument();
        const QString folder = moved ? path("ro-moved") : path("ro");
        // Makes the folder writable again so that the temporary directory can be removed. The mode
        // comes from a plain file, which has no execute bit, and a folder cannot be entered
        // without one, hence ExeOwner.
        QFile::setPermissions(folder, QFile::permissions(path("plain.pdf")) | QFileDevice::ExeOwner);
        // The file is gone with its folder: the close asks before writing, then keeps the copy.
        QTRY_COMPARE(messages, 3);
        QCOMPARE(fixtures::titleOf(folder + "/doc.pdf"), QString("Old"));
        // The copy's name is derived from the path the document was opened by, not from the
        // folder's new name.
        const QString copy = tempCopyPath(path("ro/doc.pdf"), WorkingCopyPrefix);
        QCOMPARE(fixtures::titleOf(copy), QString("Kept"));
        // The controller keeps this copy on purpose after a failure, so the test has to remove it.
        QFile::remove(copy);
    }

    // The file put in place at close keeps the user's file as it was apart from the content: its
    // mode, its owner (when the super-user runs the test) and the link it was opened through.
    void replacementKeepsModeOwnerAndLink()
    {
        QDir().mkpath(path("real"));
        const QString real = path("real/kept.pdf");
        QFile::copy(path("plain.pdf"), real);
        const QByteArray native = QFile::encodeName(real);
        // 0640 differs from the 0644 that a new file usually gets, so a replacement that forgot to
        // carry the mode over would show.
        QCOMPARE(chmod(native.constData(), 0640), 0);
        // Giving a file to another user needs root, so the owner is set and checked only then.
        const bool root = geteuid() == 0;
        if (root)
            QCOMPARE(chown(native.constData(), 4321, 4321), 0);
        QCOMPARE(symlink(native.constData(), QFile::encodeName(path("link.pdf")).constData()), 0);

        auto controller = open(path("link.pdf"));
        QVERIFY(controller);
        editTitle(controller, "Through the link");
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Through the link"));
        QVERIFY(save(controller));
        controller->closeDocument();

        // A rename onto the link's own path would have turned the link into a regular file and
        // left the real one with its old title.
        QVERIFY(QFileInfo(path("link.pdf")).isSymLink());
        QCOMPARE(fixtures::titleOf(real), QString("Through the link"));
        struct stat after {};
        QCOMPARE(stat(native.constData(), &after), 0);
        // st_mode also holds the file type: a regular file with this mode reads 0100640, and the
        // mask 07777 leaves 0640.
        QCOMPARE(int(after.st_mode & 07777), 0640);
        if (root)
            QCOMPARE(after.st_uid, uid_t(4321));
        QProcess qpdf;
        qpdf.start("/usr/bin/qpdf", {"--check", real});
        QVERIFY(qpdf.waitForFinished(30000));
        // An independent reader judges the file's structure; qpdf exits with 0 when it found
        // neither errors nor warnings.
        QCOMPARE(qpdf.exitCode(), 0);
    }

    // Refusal of a file without write permission: editing is possible, but the save must end in
    // one message and a failed response, leaving file and modified state alone.
    void readOnlyFileIsNotSaved()
    {
        const QString file = path("readonly.pdf");
        QFile::copy(path("plain.pdf"), file);
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        auto controller = open(file);
        QVERIFY(controller);
        editTitle(controller, "Refused");
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Refused"));
        int messages = 0;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget*) {
            ++messages;
            return int(DialogMgr::BtnOk);
        });
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        // Calls the route directly instead of the save() helper, because the id is needed to match
        // the response. The id is positive even though the save will fail: the refusal is reported
        // through the signal.
        const TaskId taskId = controller->saveRoute().save(SaveOnly);
        QVERIFY(taskId > 0);
        QTRY_COMPARE(messages, 1);
        QVERIFY(fixtures::queueIdle(controller));
        // Whoever waits for the save hears that it failed, and why.
        QTRY_COMPARE(saved.size(), 1);
        const auto response = saved.first().first().value<DocSaveRspParam>();
        QCOMPARE(response.taskId, taskId);
        QVERIFY(response.result != 1);
        QVERIFY(!response.errorText.isEmpty());
        QVERIFY(controller->isModified());
        // Unlike a failed replacement, a refused save leaves no working copy behind, and the edit
        // lives on in the open document alone.
        QVERIFY(!QFile::exists(tempCopyPath(file, WorkingCopyPrefix)));
        controller->closeDocument();
        QCOMPARE(readAll(file), readAll(path("plain.pdf")));
    }

    // A wrong password keeps the one prompt on screen with its error; the right one then passes.
    void permissionPromptUntilRightPassword()
    {
        // The user password is empty, so the file opens without asking. -3900 is 0xFFFFF0C4, in
        // which the print bit (4) is set while those for changing (8), copying (16) and annotating
        // (32) are clear.
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("restricted.pdf"), -3900, "owner", ""),
                 1); // print only
        auto controller = open(path("restricted.pdf"));
        QVERIFY(controller);
        QVERIFY(controller->permissions().checkPermission(PermissionOperation::Print, {})); // print is allowed
        int shown = 0;
        QPointer<BaseDialog> firstFrame;
        bool frameStayed = true;
        QTimer retry;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* prompt = qobject_cast<CheckPermissionWidget*>(content);
            // Only the first permission prompt is worked on. Another dialog, or a second prompt,
            // is cancelled, so a design that reopened the prompt after an error could not pass.
            if (!prompt || ++shown > 1)
                return int(DialogMgr::BtnCancel);
            // A QPointer turns null when the frame is destroyed, which the test uses below to see
            // the prompt close.
            firstFrame = DialogMgr::frameOf(prompt->dialogId());
            prompt->passwordEdit()->setText("wrong");
            // Once the error shows, the same frame takes the right password.
            QObject::connect(&retry, &QTimer::timeout, prompt, [&, prompt] {
                // The timer polls every 10 ms. An empty error label means that the verdict on
                // "wrong" is not in yet.
                if (prompt->errorLabel()->text().trimmed().isEmpty())
                    return;
                // Stopped before the click, so that no later tick can submit the password a second
                // time.
                retry.stop();
                frameStayed = firstFrame && firstFrame->isVisible() &&
                              DialogMgr::frameOf(prompt->dialogId()) == firstFrame.data();
                prompt->passwordEdit()->setText("owner");
                firstFrame->button(DialogMgr::BtnOk)->click();
            });
            retry.start(10);
            return int(DialogMgr::BtnOk);
        });
        QSignalSpy passed(controller->signalCenter().data(), &SignalCenter::passEditPermission);
        QCOMPARE(fixtures::askPermission(*controller, PermissionOperation::Edit), 1);
        QCOMPARE(shown, 1);
        QVERIFY(frameStayed);
        QCOMPARE(passed.size(), 1);
        // The frame may be deleted by a later event, so its end is waited for.
        QTRY_VERIFY(!firstFrame); // closed once the password passed
        QVERIFY(controller->documentInfo().ownerAccess());
        // Comment was locked by the file's permissions and is open now, because the password gave
        // owner access and not just the one right asked for.
        QVERIFY(controller->permissions().checkPermission(PermissionOperation::Comment, {}));
        // A further prompt would be cancelled, as shown is already 1, so the answer 1 means that
        // none was needed.
        QCOMPARE(fixtures::askPermission(*controller, PermissionOperation::Print, true), 1);
        controller->closeDocument();
    }

    // Opens restricted.pdf as written by the test before; a fresh controller starts again without
    // owner access.
    void permissionPromptCancelRefuses()
    {
        auto controller = open(path("restricted.pdf"));
        QVERIFY(controller);
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnCancel); });
        QCOMPARE(fixtures::askPermission(*controller, PermissionOperation::Edit), 0);
        // Numbers outside the known operations are let through without a prompt, above the range
        // as well as below it.
        QVERIFY(controller->permissions().checkPermission(PermissionOperation(9), {}));
        QVERIFY(controller->permissions().checkPermission(PermissionOperation(-1), {}));
        QCOMPARE(DocPermissionGate::permissionPrompt(PermissionOperation::Edit, false),
                 QString("Please enter a password to edit on the file."));
        controller->closeDocument();
    }

    // Follows a pending security change through auto-save, save, a second save and reopening. The
    // applySecurity flag must outlive the auto-save and be cleared by the real save.
    void newSecuritySurvivesAutoSaveAndClose()
    {
        QFile::copy(path("plain.pdf"), path("secure.pdf"));
        auto controller = open(path("secure.pdf"));
        QVERIFY(controller);
        DocumentInfo info = controller->documentInfo();
        info.setOpenPassword("user1");
        info.setPermissionPassword("owner1");
        info.setNewPermission(-3904);
        info.setApplySecurity(true);
        controller->document()->setDocumentInfo(info);
        // The record was set directly on the document, with no undo entry, so the change has to be
        // flagged by hand for the saves to pick it up.
        controller->saveRoute().setModifiedWithoutUndo(true);
        controller->saveRoute().onAutoSave();
        QTRY_VERIFY(controller->pendingTaskIds().isEmpty());
        QVERIFY(controller->documentInfo().applySecurity()); // the auto-save did not consume it
        QVERIFY(save(controller));
        QVERIFY(!controller->documentInfo().applySecurity());
        editTitle(controller, "Second");
        QTRY_COMPARE(controller->documentInfo().info(DocumentInfo::Title).toString(), QString("Second"));
        QVERIFY(save(controller)); // a later save keeps the new security
        controller->closeDocument();
        // Without a password the load ends with code 3; with "user1" the title can be read.
        QCOMPARE(fixtures::loadCode(path("secure.pdf")), 3);
        QCOMPARE(fixtures::titleOf(path("secure.pdf"), "user1"), QString("Second"));
        auto reopened = open(path("secure.pdf"), "user1");
        QVERIFY(reopened);
        // Compares just the bits from 4 to 2048: -3904 is 0xFFFFF0C0, and masked with 0xFFC it
        // gives 0x0C0, or 192.
        QCOMPARE(reopened->documentInfo().permission() & 0xFFC, -3904 & 0xFFC);
        QVERIFY(!reopened->documentInfo().ownerAccess());
        reopened->closeDocument();
    }

    // Saves in a separate process and kills it, since a crash cannot be played out inside the
    // test's own process.
    void crashAfterSaveLeavesFileIntact()
    {
        QFile::copy(path("plain.pdf"), path("crash.pdf"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper program has to lie in the same directory as this test's executable.
        child.setProgram(QCoreApplication::applicationDirPath() + "/orv_crash_saver");
        child.setArguments(
            {path("crash.pdf"), QCoreApplication::organizationName(), QCoreApplication::applicationName()});
        child.start();
        QVERIFY(child.waitForStarted());
        // Collected, because the check is evaluated once more after it first holds.
        QByteArray output;
        // Also ends when the helper stops by itself, so a broken helper fails at the next check
        // instead of using up the 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += child.readAllStandardOutput()).contains("saved") || child.state() != QProcess::Running, 20000);
        QCOMPARE(child.state(), QProcess::Running);
        // On Unix this sends SIGKILL, so the helper gets no chance to close its document or tidy
        // up.
        child.kill();
        QVERIFY(child.waitForFinished());
        // The save itself put the file in place: a kill right after it loses nothing.
        QVERIFY(pdftools::qpdfCheck(path("crash.pdf")));
        QCOMPARE(fixtures::titleOf(path("crash.pdf")), QString("Crashed"));
        const QString copy = tempCopyPath(path("crash.pdf"), WorkingCopyPrefix);
        QVERIFY(!QFile::exists(copy));
        auto controller = open(path("crash.pdf"));
        QVERIFY(controller);
        controller->closeDocument();
        QCOMPARE(fixtures::titleOf(path("crash.pdf")), QString("Crashed"));
    }
};

// The class is defined in a .cpp file, so the moc output included below is needed for its signals
// and slots to link.
QTEST_MAIN(TstController)
#include "tst_controller.moc"
