// The name prompt asked from the preferences (the service access code) as a user reaches it:
// Ctrl+K, the entry at the foot of the preferences' page list, then a refused character and an
// emptied field typed: both tips come up under the field, where the user looks. (On X with a
// window manager the tip once came up far off after a tip of a tool window of the page view; that
// fault shows only there and was checked by hand: see the note.)
#include "MainWindowTestUtil.h"
#include "TestPdf.h"
#include "cloud/RenameDialog.h"
#include "view/DocumentView.h"
#include "widgets/PreferencesDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

class TestPromptTips final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        skipDefaultAppQuestion();
    }
    void cleanup()
    {
        BaseModalDialog::setAnswerer({});
        deleteAllWindows();
    }

    void tipsComeUpUnderTheField_data()
    {
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("tip");
        QTest::newRow("refused character")
            << false << QStringLiteral("Filename can not contain characters:/ \\ : * ? \" < > |");
        QTest::newRow("empty name") << true << QStringLiteral("Name can not be empty");
    }
    void tipsComeUpUnderTheField()
    {
        QFETCH(bool, emptied);
        QFETCH(QString, tip);
        MainWindow window;
        window.resize(1200, 800);
        window.move(60, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The preferences are the File menu's, in a document's tab.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("two.pdf"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(TestPdf::simple(2)) > 0);
        out.close();
        QVERIFY(openLoadedPage(window, file, 0, 30000));
        // A tip shown before for a button of a tool window over the page view (the selection's
        // and the annotations' bars are such windows).
        QWidget bar(window.docTabPage(window.tabWidget()->currentPageId())->documentView().data(),
                    Qt::Tool | Qt::FramelessWindowHint);
        auto* button = new QPushButton(QStringLiteral("C"), &bar);
        button->setToolTip(QStringLiteral("Copy Text"));
        button->setGeometry(10, 10, 30, 30);
        bar.resize(200, 60);
        bar.move(window.geometry().center());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QHelpEvent hover(QEvent::ToolTip, QPoint(15, 15), button->mapToGlobal(QPoint(15, 15)));
        QApplication::sendEvent(button, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        bar.hide();

        QRect field;
        QRect shown;
        QString text;
        BaseModalDialog::setAnswerer([&](BaseModalDialog* dialog) {
            auto* prompt = qobject_cast<RenameDialog*>(dialog);
            if (!prompt)
                return -1;
            QTimer::singleShot(0, prompt, [&, prompt] {
                QToolTip::hideText();
                // The user types once the prompt is on screen and has the keyboard.
                QLineEdit* edit = prompt->nameEdit();
                edit->setFocus();
                QTest::keyClicks(edit, QStringLiteral("ab"));
                if (emptied) {
                    QTest::keyClick(edit, Qt::Key_Backspace);
                    QTest::keyClick(edit, Qt::Key_Backspace);
                } else {
                    QTest::keyClicks(edit, QStringLiteral(":"));
                }
                if (QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) {
                    text = QToolTip::text();
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (top->inherits("QTipLabel") && top->isVisible())
                            shown = top->geometry();
                    }
                }
                field = QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size());
                prompt->closeButton()->click();
            });
            return -1;
        });
        DialogMgr::setAnswerer([](AbsDialogWidget* content) {
            auto* preferences = qobject_cast<PreferencesDlg*>(content);
            if (!preferences)
                return int(DialogMgr::BtnClose);
            QTimer::singleShot(0, preferences, [preferences] {
                auto* entry = preferences->findChild<QPushButton*>(QStringLiteral("serviceEntryBtn"));
                if (entry)
                    QTest::mouseClick(entry, Qt::LeftButton);
                // Back from the prompt: the preferences go without a change.
                QTimer::singleShot(0, preferences, [preferences] {
                    if (auto* cancel = preferences->findChild<QPushButton*>(QStringLiteral("PreferCancelBtn")))
                        cancel->click();
                });
            });
            return -1;
        });
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(keys, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(!field.isNull());
        QCOMPARE(text, tip);
        QVERIFY(!shown.isNull());
        // The tip's corner is the field's, 5 px left and 20 px down, where the platform shows it.
        QVERIFY2(qAbs(shown.left() - field.left()) < 24 && shown.top() > field.top() &&
                     shown.top() < field.bottom() + 48,
                 qPrintable(QStringLiteral("tip at %1,%2, field at %3,%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(field.x())
                                .arg(field.y())));
    }
};

QTEST_MAIN(TestPromptTips)
#include "tst_prompttips.moc"
