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
        BaseModalDialog::setAnswerer([&dialog, act](BaseModalDialog* shown) {
            if (shown == &dialog)
                QTimer::singleShot(0, &dialog, act);
            return -1;
        });
        const int result = dialog.exec();
        BaseModalDialog::setAnswerer({});
        return result;
    }

private slots:
    void cleanup() { QToolTip::hideText(); }

    void confirmGivesTheTrimmedNameWithTheExtension_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::newRow("file") << "report.pdf"
                              << "report"
                              << "  new name  "
                              << "new name.pdf";
        QTest::newRow("dots in the name") << "a.b.pdf"
                                          << "a.b"
                                          << "c.d"
                                          << "c.d.pdf";
        QTest::newRow("folder") << "Invoices"
                                << "Invoices"
                                << "Bills "
                                << "Bills";
        QTest::newRow("no initial name") << ""
                                         << ""
                                         << "246"
                                         << "246";
    }

    void confirmGivesTheTrimmedNameWithTheExtension()
    {
        QFETCH(QString, initial);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        RenameDialog dialog(nullptr, initial);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Rename"));
        QCOMPARE(dialog.nameEdit()->text(), shown);
        QSignalSpy renamed(&dialog, &RenameDialog::getRename);
        const int result = run(dialog, [&dialog, typed] {
            dialog.nameEdit()->clear();
            QTest::keyClicks(dialog.nameEdit(), typed);
            QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
        });
        QCOMPARE(result, int(BaseModalDialog::Confirmed));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), answer);
    }

    void forbiddenCharactersAreDroppedAsTyped()
    {
        RenameDialog dialog(nullptr, "x.pdf");
        dialog.show();
        dialog.nameEdit()->clear();
        QTest::keyClicks(dialog.nameEdit(), "ab");
        QVERIFY(!QToolTip::isVisible());
        QTest::keyClicks(dialog.nameEdit(), "\\/:*\"|?<>c");
        QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("abc"));
        QCOMPARE(dialog.nameEdit()->cursorPosition(), 3);
        QTRY_VERIFY(QToolTip::isVisible());
        for (const QChar c : RenameDialog::forbiddenCharacters())
            QVERIFY2(QToolTip::text().contains(c), qPrintable(QString(c)));
        // A pasted text goes through the same filter.
        dialog.nameEdit()->selectAll();
        dialog.nameEdit()->insert("d/e");
        QCOMPARE(dialog.nameEdit()->text(), QStringLiteral("de"));
    }

    void anEmptyNameIsRefused()
    {
        RenameDialog dialog(nullptr, "x.pdf");
        QSignalSpy renamed(&dialog, &RenameDialog::getRename);
        const int result = run(dialog, [&dialog] {
            dialog.nameEdit()->selectAll();
            QTest::keyClick(dialog.nameEdit(), Qt::Key_Backspace);
            QTRY_COMPARE(QToolTip::text(), QStringLiteral("Name can not be empty"));
            QVERIFY(!dialog.confirmButton()->isEnabled());
            QTest::keyClicks(dialog.nameEdit(), "   ");
            QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            dialog.cancelButton()->click();
        });
        QCOMPARE(result, int(BaseModalDialog::Cancelled));
        QCOMPARE(renamed.count(), 0);
    }
};

QTEST_MAIN(TstRenameDialog)
#include "tst_renamedialog.moc"
