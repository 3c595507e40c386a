/*
 * Drives the document properties dialog against PDF files on disk and checks what it shows and
 * what it changes. One sample PDF is written at the start; the tests open it, a plain copy or an
 * encrypted copy through a controller. Tests that work the dialog go through run(), which sets the
 * answers for dialogs, loads the fields and stays in DialogMgr::exec until the queued action ends
 * the dialog. Applied changes reach the undo stack at once but the engine only later, so the tests
 * wait for the engine's title and then for an idle queue before they read the controller's record.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "WidgetTestUtil.h"

#include "app/TempCopyRegistry.h"
#include "widgets/BaseDialog.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/ProPertiesWidget.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>

namespace {

using Controller = QSharedPointer<DocBusinessController>;

// One text for each row of the security page, in row order; its length has to match the loop in
// securityTexts(), since whole lists are compared.
const QStringList AllAllowed(9, "Allowed");

// Reads the title from the engine rather than from the controller's record, so QTRY_COMPARE can
// poll it to see when an applied, undone or redone change has arrived.
QString engineTitle(const Controller& controller)
{
    return QString::fromStdString(controller->document()->engineDocument()->title());
}

} // namespace

class TstPropertiesDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Armed before and disarmed after each test function; a result other than 0 fails that test.
    fixtures::UnexpectedDialogs m_dialogs;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QStringList securityTexts(const ProPertiesWidget& dialog)
    {
        QStringList texts;
        for (int row = 0; row < 9; ++row)
            texts << dialog.securityValue(row)->text();
        return texts;
    }

    // Runs the dialog through the dialog manager as the File menu does; `act` works the dialog
    // once it is on screen (it must end it), `prompt` answers permission prompts.
    static int run(const QSharedPointer<ProPertiesWidget>& dialog, const std::function<void()>& act,
                   const std::function<int(CheckPermissionWidget*)>& prompt = {})
    {
        // The lambda holds its own copies of the dialog pointer and both callbacks, so it does not
        // depend on the parameters of run() staying alive.
        DialogMgr::setAnswerer([dialog, act, prompt](AbsDialogWidget* content) {
            // A test that passes no prompt callback has permission prompts cancelled.
            if (auto* check = qobject_cast<CheckPermissionWidget*>(content))
                return prompt ? prompt(check) : int(DialogMgr::BtnCancel);
            // exec() blocks, so the action is queued with a zero timer and runs from the event
            // loop. With the dialog as context object, the call is dropped if the dialog is
            // destroyed first.
            if (content == dialog.data())
                QTimer::singleShot(0, dialog.data(), act);
            // The dialog itself gets no button answer here, which leaves the action to end it;
            // exec() would otherwise keep waiting.
            return -1;
        });
        // Reloading before each showing makes a reused dialog start from the document's current
        // values, not from edits left by an earlier run.
        dialog->loadDocumentInfo();
        return DialogMgr::exec(dialog, DialogMgr::BtnClose);
    }

    // Expects four texts in the order title, subject, author, keywords. They are typed as key
    // events, so the fields react as they do to a user; an empty text just leaves its field
    // cleared.
    static void setEdits(ProPertiesWidget* dialog, const QStringList& texts)
    {
        const char* names[] = {"d_titleEdit", "d_subjectEdit", "d_authorEdit", "d_keyWordsEdit"};
        for (int i = 0; i < 4; ++i) {
            // keyClicks inserts into what is already there, so the loaded text has to go first.
            dialog->field(names[i])->clear();
            QTest::keyClicks(dialog->field(names[i]), texts.at(i));
        }
    }

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a started engine or the sample file.
        QVERIFY(OVD_Init());
        // The sample has no ModDate on purpose: showsTheDocument() expects an empty field for it,
        // and applyIsOneUndoStep() expects undo to bring back an invalid date. The two pages
        // differ in size so that a test can tell which one is reported.
        QVERIFY(TestPdf()
                    .setVersion("1.4")
                    .setInfo("Title", "Quarterly report")
                    .setInfo("Subject", "Figures")
                    .setInfo("Author", "R. Hale")
                    .setInfo("Keywords", "money, time")
                    .setInfo("Producer", "Test producer")
                    .setInfo("Creator", "Test writer")
                    .setInfo("CreationDate", "D:20240102030405")
                    .addPage(595, 842)
                    .addPage(612, 792)
                    .write(path("report.pdf")));
    }
    void init() { m_dialogs.arm(); }
    void cleanup() { QCOMPARE(m_dialogs.disarm(), 0); }

    void showsTheDocument()
    {
        Controller controller = fixtures::openController(path("report.pdf"));
        QVERIFY(controller);
        ProPertiesWidget dialog(controller);
        dialog.loadDocumentInfo();
        // The page size is that of the first page: 595 x 842 points at 25.4/72 mm each give 209.9
        // x 297.0, shown as 210mm x 297mm. The second page would give about 216 x 279.
        const QList<QPair<const char*, QString>> expected = {
            {"d_fileNameEdit", "report.pdf"},
            {"d_filePathEdit", path("report.pdf")},
            {"d_fileSizeEdit", ProPertiesWidget::fileSizeText(QFileInfo(path("report.pdf")).size())},
            {"d_pageSizeEdit", "210mm x 297mm"},
            {"d_numberEdit", "2"},
            {"d_titleEdit", "Quarterly report"},
            {"d_subjectEdit", "Figures"},
            {"d_keyWordsEdit", "money, time"},
            {"d_authorEdit", "R. Hale"},
            {"d_createdEdit", "2024/01/02 03:04:05"},
            {"d_produceEdit", "Test producer"},
            {"d_versionEdit", "PDF-1.4"},
            {"d_applicationEdit", "Test writer"},
        };
        for (const auto& [name, text] : expected)
            QCOMPARE(dialog.field(name)->text(), text);
        // The expected size above comes from the same function the dialog may use, so the unit is
        // also checked against a literal.
        QVERIFY(dialog.field("d_fileSizeEdit")->text().endsWith(" KB"));
        QVERIFY(dialog.field("d_modifyEdit")->text().isEmpty()); // the file has no date
        QVERIFY(dialog.field("d_createdEdit")->isReadOnly());
        QVERIFY(!dialog.field("d_titleEdit")->isReadOnly());
        QCOMPARE(securityTexts(dialog), AllAllowed);
        controller->closeDocument();
    }

    // The unit is chosen from the byte count before rounding. 1048575 / 1024 is 1023.999, which
    // rounds to 1024.00 but stays in KB; one byte more switches to 1.00 MB. The last row needs
    // more than 32 bits, hence qint64 throughout.
    void fileSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0.00 KB";
        QTest::newRow("one byte below 1 MiB") << qint64(1048575) << "1024.00 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00 MB";
        QTest::newRow("one byte below 1 GiB") << qint64(1073741823) << "1024.00 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("5.5 GiB") << qint64(5905580032) << "5.50 GB";
    }
    void fileSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ProPertiesWidget::fileSizeText(bytes), text);
    }

    // A working copy shows the document it stands for; another file under the program's
    // temporary folders shows no path.
    void temporaryFilesShowTheirDocument()
    {
        const QString document = path("own.pdf");
        QFile::copy(path("report.pdf"), document);
        QDir().mkpath(tempCopyFolder()); // made at start-up; the registry lives there
        // Only the path is obtained here; the file is made by the next line. QFile::copy refuses
        // to overwrite, so nothing may exist at that path yet.
        const QString copy = registerTempCopy(document, WorkingCopyPrefix);
        QVERIFY(QFile::copy(document, copy));
        Controller fromCopy = fixtures::openController(copy);
        QVERIFY(fromCopy);
        ProPertiesWidget copyDialog(fromCopy);
        copyDialog.loadDocumentInfo();
        // The controller was opened with the path of the copy, yet both fields have to name the
        // registered document.
        QCOMPARE(copyDialog.field("d_fileNameEdit")->text(), QString("own.pdf"));
        QCOMPARE(copyDialog.field("d_filePathEdit")->text(), document);
        fromCopy->closeDocument();
        QFile::remove(copy);

        const QString ocrFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/ocrTemp";
        QDir().mkpath(ocrFolder);
        const QString ocrResult = ocrFolder + "/scan_OCR.pdf";
        // This folder outlives the test's own temporary directory, so a file left by an aborted
        // run would make the copy below fail.
        QFile::remove(ocrResult);
        QVERIFY(QFile::copy(path("report.pdf"), ocrResult));
        Controller temporary = fixtures::openController(ocrResult);
        QVERIFY(temporary);
        ProPertiesWidget ocrDialog(temporary);
        ocrDialog.loadDocumentInfo();
        QCOMPARE(ocrDialog.field("d_fileNameEdit")->text(), QString("scan_OCR.pdf"));
        QVERIFY(ocrDialog.field("d_filePathEdit")->text().isEmpty());
        temporary->closeDocument();
        QFile::remove(ocrResult);
    }

    void securitySummary_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QStringList>("texts");
        // Extraction needs all of 0xe1c, so forbidding print forbids it too.
        QStringList printForbidden = AllAllowed;
        // Row 0 is print and row 5 is extraction. 0xFFFFFFF8 lacks bit 0x4, and 0xFFFFFFF8 & 0xe1c
        // is 0xe18, not the full 0xe1c, so both rows change.
        printForbidden[0] = printForbidden[5] = "Not allowed";
        QTest::newRow("print forbidden") << int(0xFFFFFFF8u) << printForbidden;
        // Of the bits in 0xe1c, 0xFFFFF0C4 has only 0x4 set, so print stays allowed while
        // extraction, which needs them all, does not.
        QStringList printOnly(9, "Not allowed");
        printOnly[0] = "Allowed";
        QTest::newRow("print only") << int(0xFFFFF0C4u) << printOnly;
        // In 0xFFFFF1C0 bit 0x100 is set while 0x4, 0x8, 0x10, 0x20 and 0x200 to 0x800 are clear;
        // that one bit allows rows 7 and 8.
        QStringList formsOnly(9, "Not allowed");
        formsOnly[7] = formsOnly[8] = "Allowed";
        QTest::newRow("forms only") << int(0xFFFFF1C0u) << formsOnly;
    }
    void securitySummary()
    {
        QFETCH(int, word);
        QFETCH(QStringList, texts);
        // Each data row writes this file anew. The empty password lets it open without asking, and
        // since the owner password is not given, the restrictions apply.
        const QString file = path("restricted.pdf");
        QCOMPARE(fixtures::writeEncrypted(path("report.pdf"), file, word, "owner", ""), 1);
        Controller controller = fixtures::openController(file);
        QVERIFY(controller);
        ProPertiesWidget dialog(controller);
        dialog.loadDocumentInfo();
        QCOMPARE(securityTexts(dialog), texts);
        controller->closeDocument();
    }

    // Apply pushes one command; undo and redo change only the information entries, never the
    // pending passwords; the saved file carries both.
    void applyIsOneUndoStep()
    {
        // This test saves, so it works on its own copy and leaves the shared sample as the other
        // tests expect it.
        const QString file = path("apply.pdf");
        QFile::remove(file);
        QFile::copy(path("report.pdf"), file);
        Controller controller = fixtures::openController(file);
        QVERIFY(controller);
        auto dialog = QSharedPointer<ProPertiesWidget>::create(controller);
        // PDF dates carry whole seconds: a change made at 12:00:00.700 is stored as 12:00:00 and
        // would look older than a start time of 12:00:00.500. One second of slack prevents that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        run(dialog, [&dialog] {
            setEdits(dialog.data(), {"New title", " New subject ", "New author", ""});
            QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        });
        QCOMPARE(controller->undoStack()->count(), 1);
        QTRY_COMPARE(engineTitle(controller), QString("New title"));
        QVERIFY(fixtures::queueIdle(controller)); // the record follows the engine in the same task
        // The record is held by value here, so it is fetched again after the undo instead of being
        // expected to update.
        DocumentInfo info = controller->documentInfo();
        QCOMPARE(info.info(DocumentInfo::Subject).toString(), QString(" New subject ")); // untrimmed
        QCOMPARE(info.info(DocumentInfo::Author).toString(), QString("New author"));
        QCOMPARE(info.info(DocumentInfo::Keywords).toString(), QString());
        QVERIFY(info.info(DocumentInfo::ModDate).toDateTime() >= before);

        // New security is set after the properties change; undo must not take it back.
        controller->document()->setPendingSecurity("user1", "owner1", -3904);
        // Undo has to restore all the entries, including the emptied keywords and the missing
        // modification date, while the security set just above stays pending.
        controller->undoStack()->undo();
        QTRY_COMPARE(engineTitle(controller), QString("Quarterly report"));
        QVERIFY(fixtures::queueIdle(controller)); // the record follows the engine in the same task
        info = controller->documentInfo();
        QCOMPARE(info.info(DocumentInfo::Author).toString(), QString("R. Hale"));
        QCOMPARE(info.info(DocumentInfo::Keywords).toString(), QString("money, time"));
        QVERIFY(!info.info(DocumentInfo::ModDate).toDateTime().isValid());
        QVERIFY(info.applySecurity());
        QCOMPARE(info.openPassword(), QString("user1"));
        QCOMPARE(info.permissionPassword(), QString("owner1"));
        QCOMPARE(info.pageCount(), 2);
        controller->undoStack()->redo();
        QTRY_COMPARE(engineTitle(controller), QString("New title"));
        QVERIFY(fixtures::queueIdle(controller)); // the record follows the engine in the same task
        QVERIFY(controller->documentInfo().applySecurity());

        // Apply without changes is still one step.
        run(dialog, [&dialog] { dialog->applyButton()->click(); });
        QCOMPARE(controller->undoStack()->count(), 2);

        QVERIFY(fixtures::save(controller));
        // Closing first means that the checks below read the saved file, not the state this
        // controller held in memory.
        controller->closeDocument();
        QCOMPARE(fixtures::loadCode(file), 3);
        // Opening with the password that was only pending before the save shows that it was
        // written along with the new entries.
        Controller reopened = fixtures::openController(file, "user1");
        QVERIFY(reopened);
        QCOMPARE(reopened->documentInfo().info(DocumentInfo::Title).toString(), QString("New title"));
        QCOMPARE(reopened->documentInfo().info(DocumentInfo::Author).toString(), QString("New author"));
        reopened->closeDocument();
    }

    // Without edit permission Apply asks for the permission password; a refusal writes nothing.
    void applyNeedsEditPermission()
    {
        const QString file = path("noedit.pdf");
        // 0xFFFFFFF4 clears bit 0x8, which is editing, and keeps 0x4, which is print.
        QCOMPARE(fixtures::writeEncrypted(path("report.pdf"), file, int(0xFFFFFFF4u), "owner", ""), 1);
        Controller controller = fixtures::openController(file);
        QVERIFY(controller);
        auto dialog = QSharedPointer<ProPertiesWidget>::create(controller);
        QStringList prompts;
        // Nothing here presses Cancel, so Apply has to close the dialog itself even when the
        // prompt is refused; otherwise run() would not return.
        const auto apply = [&dialog] {
            setEdits(dialog.data(), {"Changed", "s", "a", "k"});
            dialog->applyButton()->click();
        };
        const auto cancelPrompt = [&prompts](CheckPermissionWidget* prompt) {
            prompts << prompt->promptLabel()->text();
            return int(DialogMgr::BtnCancel);
        };
        run(dialog, apply, cancelPrompt);
        QCOMPARE(prompts.size(), 1);
        QVERIFY(prompts.first().contains("Please enter a password to edit on the file."));
        QVERIFY(!DialogMgr::frameOf(dialog->dialogId()));
        QCOMPARE(controller->undoStack()->count(), 0);
        QCOMPARE(engineTitle(controller), QString("Quarterly report"));

        // The same dialog is shown again with a new answerer, this time giving the owner password,
        // so the same edits now go through as one command.
        run(dialog, apply, [](CheckPermissionWidget* prompt) {
            prompt->passwordEdit()->setText("owner");
            return int(DialogMgr::BtnOk);
        });
        QCOMPARE(controller->undoStack()->count(), 1);
        QTRY_COMPARE(engineTitle(controller), QString("Changed"));
        controller->closeDocument();
    }

    // Cancel writes nothing; the next opening drops unapplied edits and keeps the shown page.
    void cancelDiscardsEditsAndKeepsPage()
    {
        // Nothing is saved in this test, so the shared sample can be opened directly.
        Controller controller = fixtures::openController(path("report.pdf"));
        QVERIFY(controller);
        auto dialog = QSharedPointer<ProPertiesWidget>::create(controller);
        QCOMPARE(dialog->pages()->currentIndex(), 0);
        run(dialog, [&dialog] {
            setEdits(dialog.data(), {"Unapplied", "s", "a", "k"});
            QTest::mouseClick(dialog->securityButton(), Qt::LeftButton);
            QCOMPARE(dialog->pages()->currentIndex(), 1);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        });
        QCOMPARE(controller->undoStack()->count(), 0);
        // Stands for the next opening, as run() makes the same call before showing the dialog. It
        // resets the fields but must leave page 1 and its checked button alone.
        dialog->loadDocumentInfo();
        QCOMPARE(dialog->field("d_titleEdit")->text(), QString("Quarterly report"));
        QCOMPARE(dialog->pages()->currentIndex(), 1);
        QVERIFY(dialog->securityButton()->isChecked());
        controller->closeDocument();
    }

    void screenshots()
    {
        ORV_PICTURES_ONLY();
        Controller controller = fixtures::openController(path("report.pdf"));
        QVERIFY(controller);
        auto dialog = QSharedPointer<ProPertiesWidget>::create(controller);
        run(dialog, [&dialog] {
            // The frame is looked up inside the action because it exists only while the dialog is
            // shown; applyNeedsEditPermission() checks that it is gone afterwards.
            BaseDialog* frame = DialogMgr::frameOf(dialog->dialogId());
            QVERIFY(frame);
            QVERIFY(WidgetTestUtil::saveScreen(frame, "propertiesdialog-description"));
            dialog->securityButton()->click();
            QVERIFY(WidgetTestUtil::saveScreen(frame, "propertiesdialog-security"));
            dialog->cancelButton()->click();
        });
        controller->closeDocument();
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TstPropertiesDialog)
#include "tst_propertiesdialog.moc"
