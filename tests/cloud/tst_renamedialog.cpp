/*
 * Works a rename dialog through its own widgets and checks what the user sees and what the caller
 * gets: texts, size, tooltip, result code and the name sent with the getRename signal. Tests that
 * need a modal answer go through run(), which blocks in exec() while a callback presses the keys
 * and buttons. The others call show() and edit the field directly. Tooltips are shared by the
 * whole application, so they are hidden between tests and before a check that depends on a new
 * one.
 */
#include "cloud/RenameDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

class TstRenameDialog : public QObject {
    Q_OBJECT

    // Runs the prompt modally; `act` works it once it is on screen.
    static int run(RenameDialog& dialog, const std::function<void()>& act)
    {
        // The callback is posted with a zero timer, so it runs from the dialog's event loop after
        // this hook has returned. The tests rely on -1 leaving the dialog open for their own
        // clicks.
        BaseModalDialog::setAnswerer([&dialog, act](BaseModalDialog* shown) {
            if (shown == &dialog)
                QTimer::singleShot(0, &dialog, act);
            return -1;
        });
        const int result = dialog.exec();
        // The hook is static and holds a reference to this dialog, so it must not outlive the
        // call.
        BaseModalDialog::setAnswerer({});
        return result;
    }

    static void hideTip()
    {
        // The tip can stay up briefly after hideText(), hence the wait that follows.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
    }

private slots:
    // Qt Test calls this after every test function and every data row.
    void cleanup() { hideTip(); }

    void theDialogAsBuilt()
    {
        RenameDialog dialog;
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Rename"));
        QCOMPARE(dialog.messageLabel()->text(), QStringLiteral("The file already exists, you need to rename it."));
        QCOMPARE(dialog.size(), QSize(480 + 16, 204 + 16));
        QCOMPARE(dialog.confirmButton()->objectName(), QStringLiteral("fillBtn"));
        QCOMPARE(dialog.confirmButton()->text(), QStringLiteral("OK"));
        QVERIFY(dialog.nameEdit()->text().isEmpty());
    }

    void okGivesTheTrimmedNameWithThePresetExtension_data()
    {
        // `preset` goes to setFileName, `shown` is what the field then displays, `typed` replaces
        // it, and `answer` is the name the signal must carry.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::newRow("file") << "report.pdf"
                              << "report"
                              << "summary"
                              << "summary.pdf";
        QTest::newRow("blanks around") << "report.pdf"
                                       << "report"
                                       << "  summary  "
                                       << "summary.pdf";
        // Only the last suffix is split off: "annual.report" stays editable and ".pdf" is put back
        // after "c.d".
        QTest::newRow("dots in the name") << "annual.report.pdf"
                                          << "annual.report"
                                          << "c.d"
                                          << "c.d.pdf";
        QTest::newRow("no extension") << "notes"
                                      << "notes"
                                      << "draft"
                                      << "draft";
        QTest::newRow("no preset") << ""
                                   << ""
                                   << " 246 "
                                   << "246";
        QTest::newRow("slashes typed") << "report.pdf"
                                       << "report"
                                       << "a/b\\c"
                                       << "abc.pdf";
    }

    void okGivesTheTrimmedNameWithThePresetExtension()
    {
        QFETCH(QString, preset);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        RenameDialog dialog;
        // An empty preset means setFileName is never called, so no extension is added to the
        // answer.
        if (!preset.isEmpty())
            dialog.setFileName(preset);
        QCOMPARE(dialog.nameEdit()->text(), shown);
        QSignalSpy renamed(&dialog, &RenameDialog::getRename);
        const int result = run(dialog, [&dialog, typed] {
            dialog.nameEdit()->clear();
            // Sends one key event per character, so a slash is refused on its own while the
            // letters after it still arrive.
            QTest::keyClicks(dialog.nameEdit(), typed);
            dialog.confirmButton()->click();
        });
        QCOMPARE(result, int(BaseModalDialog::Confirmed));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), answer);
    }

    // Forbidden characters go as they are typed or pasted, the cursor stays where the first one was.
    void forbiddenCharactersAreDropped_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursorAfter");
        // The colon would move the cursor to 2; dropping it puts the cursor back at 1, between the
        // letters.
        QTest::newRow("colon typed between") << "ab" << 1 << ":"
                                             << "ab" << 1;
        // The first slash sits at index 1, so the cursor ends there and not at the end of "abc".
        QTest::newRow("slashes pasted") << "" << 0 << "a/b/c"
                                        << "abc" << 1;
        // The text becomes "xa" plus nine forbidden characters and "b"; the first forbidden one is
        // at index 2.
        QTest::newRow("every kind pasted") << "x" << 1 << "a\\/:*\"|?<>b"
                                           << "xab" << 2;
    }

    void forbiddenCharactersAreDropped()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QFETCH(int, cursorAfter);
        RenameDialog dialog;
        dialog.show();
        dialog.nameEdit()->setText(before);
        // With no tip left over, the one awaited below must come from the insert.
        hideTip();
        dialog.nameEdit()->setCursorPosition(cursor);
        // Inserts the whole string in one step, as a paste does.
        dialog.nameEdit()->insert(inserted);
        QCOMPARE(dialog.nameEdit()->text(), after);
        QCOMPARE(dialog.nameEdit()->cursorPosition(), cursorAfter);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Filename can not contain characters:/ \\ : * ? \" < > |"));
    }

    void oneTipAtATime()
    {
        RenameDialog dialog;
        dialog.setFileName("ab.pdf");
        dialog.show();
        hideTip();
        // Cursor 2 is the end of "ab", so the first Backspace leaves "a" and the second empties
        // the field.
        dialog.nameEdit()->setCursorPosition(2);
        QTest::keyClick(dialog.nameEdit(), Qt::Key_Backspace);
        QVERIFY(!QToolTip::isVisible());
        QTest::keyClick(dialog.nameEdit(), Qt::Key_Backspace);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Name can not be empty"));
        // The empty-name tip is still up: the refused character goes, the tip stays.
        QTest::keyClicks(dialog.nameEdit(), "?");
        QVERIFY(dialog.nameEdit()->text().isEmpty());
        QCOMPARE(QToolTip::text(), QStringLiteral("Name can not be empty"));
    }

    // OK on a blank field sends nothing (it would be the extension alone); Enter never confirms;
    // the close button gives 0.
    void onlyOkConfirmsAndNeverABlankName()
    {
        RenameDialog dialog;
        // Leaves "x" in the field, so a blank name cannot be the reason Return and Enter are
        // ignored.
        dialog.setFileName("x.pdf");
        QSignalSpy renamed(&dialog, &RenameDialog::getRename);
        const int result = run(dialog, [&dialog] {
            QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
            QTest::keyClick(dialog.nameEdit(), Qt::Key_Enter);
            QVERIFY(dialog.isVisible());
            // Three blanks are not an empty text, but nothing remains after trimming.
            dialog.nameEdit()->setText("   ");
            dialog.confirmButton()->click();
            QVERIFY(dialog.isVisible());
            // Ends exec(), which lets run() return.
            dialog.closeButton()->click();
        });
        QCOMPARE(result, int(BaseModalDialog::Closed));
        QCOMPARE(renamed.count(), 0);
    }
};

QTEST_MAIN(TstRenameDialog)
#include "tst_renamedialog.moc"
