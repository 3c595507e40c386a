// Selecting and highlighting text with the keyboard alone, in the real window on R-intro: Ctrl+F
// and the word typed, Return; Escape back to the page, Shift and the arrows move the selection's
// end; Shift+F10 opens the selection's pop-up, the arrows walk it and Return chooses Highlight (or
// Shift+Tab reaches the ribbon's Highlight and Space presses it); Ctrl+S. Checked where the user
// meets it: the clipboard after Ctrl+C, the saved file through mutool, qpdf and pdftotext.
#include "EngineFixtures.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "annot/SelectFloatBar.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "view/DocumentView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

// Keys to whatever has the keyboard, as the window delivers them.
void press(const QString& keys)
{
    const QKeyCombination key = QKeySequence(keys)[0];
    QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
}

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name) : QString();
}

QString copied()
{
    QApplication::clipboard()->clear();
    press(QStringLiteral("Ctrl+C"));
    return QApplication::clipboard()->text();
}

} // namespace

// A copy of the manual open in a window of its own, shown and active, its page view holding the
// keyboard; every window goes with it.
struct ManualWindow {
    QTemporaryDir dir;
    DocTabPage* page = nullptr;

    ManualWindow()
    {
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
        const QString path = dir.filePath(QStringLiteral("R-intro.pdf"));
        QFile::copy(kManual, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        auto* window = new MainWindow;
        window->resize(1400, 900);
        window->show();
        if (QTest::qWaitForWindowActive(window))
            page = openLoadedPage(*window, path, 0, 30000);
        if (page && !QTest::qWaitFor([this] { return QApplication::focusWidget() == view(); }, 10000))
            page = nullptr;
    }
    ~ManualWindow()
    {
        deleteAllWindows();
        QApplication::clipboard()->clear();
    }
    Q_DISABLE_COPY_MOVE(ManualWindow)

    DocumentView* view() const { return page ? page->documentView().data() : nullptr; }

    // Ctrl+F, the word typed and Return; once the search has shown its hit, Escape back to the page.
    bool findWord(const QString& word) const
    {
        press(QStringLiteral("Ctrl+F"));
        if (!QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }, 10000))
            return false;
        auto* bar = page->findChild<SearchBar*>();
        if (!bar)
            return false;
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        QTest::keyClicks(QApplication::focusWidget(), word);
        press(QStringLiteral("Return"));
        if (!done.wait(30000) && done.isEmpty())
            return false;
        press(QStringLiteral("Escape"));
        return QTest::qWaitFor([this] { return QApplication::focusWidget() == view(); }, 10000);
    }
};

class TstKeyboardMarkup final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY2(QFile::exists(kManual), "R-intro.pdf (r-doc-pdf) is needed");
        skipDefaultAppQuestion();
    }

    // The found word is the selection Ctrl+C copies; Shift and the arrows move its end by a
    // character (a line end is one step), Ctrl with them by a word, Up and Down by a line, back
    // over its start too. "copious" starts the line after "... SPSS will give".
    void keysMoveTheSelectionEnd_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("found") << QStringList{} << "copious";
        QTest::newRow("Shift+Right twice") << QStringList{"Shift+Right", "Shift+Right"} << "copious o";
        QTest::newRow("Shift+Left") << QStringList{"Shift+Left"} << "copiou";
        QTest::newRow("Ctrl+Shift+Right") << QStringList{"Ctrl+Shift+Right"} << "copious output";
        QTest::newRow("Ctrl+Shift+Right twice, Shift+Left")
            << QStringList{"Ctrl+Shift+Right", "Ctrl+Shift+Right", "Shift+Left"} << "copious output fro";
        QTest::newRow("back over the start and the line end")
            << QStringList{"Ctrl+Shift+Left", "Shift+Left", "Shift+Left"} << "e\\n";
        QTest::newRow("back a word over the line end")
            << QStringList{"Ctrl+Shift+Left", "Ctrl+Shift+Left"} << "give\\n";
        QTest::newRow("Shift+Up") << QStringList{"Shift+Up"}
                                  << "[a-z]+ results being stored in objects\\. Thus whereas SAS and SPSS will give\\n";
        QTest::newRow("Shift+Down") << QStringList{"Shift+Down"}
                                    << "copious output from a regression or discriminant analysis, R will give minimal "
                                       "output and\\nstore [a-z]{0,3}";
    }
    void keysMoveTheSelectionEnd()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, pattern);
        ManualWindow open;
        QVERIFY(open.page);
        QVERIFY(open.findWord(QStringLiteral("copious")));
        for (const QString& key : std::as_const(keys))
            press(key);
        const QString text = copied();
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch(),
                 qPrintable(text));
    }

    // The found word and the next one highlighted with the keys alone, through the selection's
    // pop-up or the ribbon; saved with Ctrl+S, the file holds one highlight over those two words.
    void keyboardHighlightIsSaved_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::newRow("pop-up") << true;
        QTest::newRow("ribbon") << false;
    }
    void keyboardHighlightIsSaved()
    {
        QFETCH(bool, popup);
        ManualWindow open;
        QVERIFY(open.page);
        QVERIFY(open.findWord(QStringLiteral("copious")));
        press(QStringLiteral("Ctrl+Shift+Right"));
        const auto undo = open.page->controller()->undoStack();
        if (popup) {
            const auto barShown = [&open] {
                auto* bar = open.view()->findChild<SelectFloatBar*>();
                return bar && bar->isVisible() && bar->isActiveWindow() ? bar : nullptr;
            };
            // Escape closes the pop-up and gives the page its keys back, the selection kept.
            press(QStringLiteral("Shift+F10"));
            QTRY_VERIFY(barShown());
            QTRY_COMPARE(focusName(), QStringLiteral("Copy Text"));
            // A screen reader names each of its buttons.
            for (QAbstractButton* button : barShown()->findChildren<QAbstractButton*>())
                QVERIFY2(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty(),
                         qPrintable(button->objectName()));
            press(QStringLiteral("Escape"));
            QTRY_VERIFY(!open.view()->findChild<SelectFloatBar*>()->isVisible());
            QTRY_COMPARE(QApplication::focusWidget(), open.view());
            QCOMPARE(copied(), QStringLiteral("copious output"));

            press(QStringLiteral("Shift+F10"));
            QTRY_VERIFY(barShown());
            QTRY_COMPARE(focusName(), QStringLiteral("Copy Text"));
            press(QStringLiteral("Right"));
            QCOMPARE(focusName(), QStringLiteral("Highlight"));
            press(QStringLiteral("Return"));
            QTRY_COMPARE(undo->count(), 1);
            QTRY_VERIFY(!open.view()->findChild<SelectFloatBar*>()->isVisible());
            QTRY_COMPARE(QApplication::focusWidget(), open.view());
        } else {
            for (int i = 0; i < 30 && focusName() != QLatin1String("Highlight"); ++i)
                press(QStringLiteral("Shift+Tab"));
            QCOMPARE(focusName(), QStringLiteral("Highlight"));
            press(QStringLiteral("Space"));
            QTRY_COMPARE(undo->count(), 1);
        }
        QSignalSpy saved(&open.page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        press(QStringLiteral("Ctrl+S"));
        QVERIFY(saved.wait(30000) || !saved.isEmpty());

        const QString file = open.page->controller()->documentInfo().path();
        QString report;
        QVERIFY2(pdftools::qpdfCheck(file, &report), qPrintable(report));
        const QStringList subtypes = pdftools::mutoolShow(file, QStringLiteral("pages/9/Annots/*/Subtype")).split('\n');
        QCOMPARE(subtypes.count(QStringLiteral("/Highlight")), 1);
        // mutool counts array entries from 1.
        const QString annot =
            QStringLiteral("pages/9/Annots/%1/").arg(subtypes.indexOf(QStringLiteral("/Highlight")) + 1);
        const QList<double> quad =
            pdftools::numbersOf(pdftools::mutoolShow(file, annot + QStringLiteral("QuadPoints")));
        QCOMPARE(quad.size(), 8);
        double height = 0;
        const QList<pdftools::TextBox> words = pdftools::wordBoxes(file, 9, &height);
        QVERIFY(height > 0);
        // The quadrilateral top-down, as pdftotext measures.
        QRectF marked;
        for (int i = 0; i < 8; i += 2)
            marked |= QRectF(quad[i], height - quad[i + 1], 0.01, 0.01);
        QStringList covered;
        for (const pdftools::TextBox& word : words) {
            if (marked.contains(QPointF((word.x0 + word.x1) / 2, (word.y0 + word.y1) / 2)))
                covered << word.text;
        }
        QCOMPARE(covered, QStringList({QStringLiteral("copious"), QStringLiteral("output")}));
    }
};

QTEST_MAIN(TstKeyboardMarkup)
#include "tst_keyboardmarkup.moc"
