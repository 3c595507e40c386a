// Roads through a document window that the keyboard alone takes, on a real manual: along the
// ribbon's page tabs without opening them, from part to part with F6, and through the bookmarks
// pane, whose bookmark is renamed and another deleted by keys, the saved outline read by mutool.
#include "MainWindowTestUtil.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"
#include "navigation/BookmarkTreeView.h"
#include "doctab/RightStackedView.h"
#include "navigation/NavigationBar.h"
#include "ribbon/RibbonTabBar.h"
#include "view/DocumentView.h"

#include <QAccessible>
#include <QApplication>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

void press(int key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

QString outline(const QString& file)
{
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("show"), file, QStringLiteral("outline")});
    mutool.waitForFinished(60000);
    return QString::fromUtf8(mutool.readAllStandardOutput());
}

} // namespace

class TestKeyboardRoads final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;

    DocTabPage* showManual(MainWindow& window)
    {
        m_file = m_dir->filePath(QStringLiteral("R-intro.pdf"));
        QFile::copy(kManual, m_file);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
        window.resize(1400, 900);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return nullptr;
        return openLoadedPage(window, m_file, 0, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        skipDefaultAppQuestion();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    }
    void cleanup() { deleteAllWindows(); }

    // The arrows look along the page tabs; only Space or Return opens one: Right on Home
    // neither opens the Edit page nor starts its mode.
    void ribbonTabsAreWalkedWithoutOpening()
    {
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        auto* tabs = page->ribbonBar()->findChild<Qtitan::RibbonTabBar*>();
        QVERIFY(tabs);
        tabs->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tabs->hasFocus());
        QCOMPARE(page->ribbonBar()->currentPageIndex(), int(ovd::HomePage));
        press(Qt::Key_Right);
        QCOMPARE(tabs->focusIndex(), int(ovd::EditPage));
        QCOMPARE(page->ribbonBar()->currentPageIndex(), int(ovd::HomePage));
        QCOMPARE(page->documentView()->currentModeNumber(), ModeType::Read);
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(tabs);
        QVERIFY(row->child(int(ovd::EditPage))->state().focused);
        QVERIFY(!row->child(int(ovd::HomePage))->state().focused);
        for (int i = 0; i < 3; ++i)
            press(Qt::Key_Right);
        QCOMPARE(tabs->focusIndex(), int(ovd::ViewPage));
        press(Qt::Key_Return);
        QTRY_COMPARE(page->ribbonBar()->currentPageIndex(), int(ovd::ViewPage));
        QCOMPARE(page->documentView()->currentModeNumber(), ModeType::Read);
    }

    // Typing in the search field stays there while the hits come in; Down takes the keys to the
    // results.
    void searchFieldKeepsTheKeys()
    {
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        page->documentView()->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), page->documentView().data());
        press(Qt::Key_F, Qt::ControlModifier);
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) &&
                    page->rightStackedView()->isAncestorOf(field));
        QTest::keyClicks(field, QStringLiteral("vec"));
        auto* label = page->rightStackedView()->findChild<QLabel*>(QStringLiteral("searchResultLabel"));
        QVERIFY(label);
        QTRY_VERIFY_WITH_TIMEOUT(label->isVisible() && !label->text().startsWith(QLatin1String("Result 0")), 30000);
        QCOMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_T);
        press(Qt::Key_O);
        press(Qt::Key_R);
        QCOMPARE(field->text(), QStringLiteral("vector"));
        QTRY_VERIFY_WITH_TIMEOUT(label->isVisible() && !label->text().startsWith(QLatin1String("Result 0")), 30000);
        QCOMPARE(QApplication::focusWidget(), field);
        press(Qt::Key_Down);
        QVERIFY(qobject_cast<QAbstractItemView*>(QApplication::focusWidget()));
    }

    // F6 goes from part to part; the bookmarks pane, shown by its button, is reached with its list
    // first; there F2 renames a bookmark, Delete deletes one, and the saved outline says so.
    void bookmarksPaneByKeysAlone()
    {
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        DocumentView* view = page->documentView().data();
        view->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), view);
        // From the page view back: the navigation pane's buttons (no pane shows yet).
        press(Qt::Key_F6, Qt::ShiftModifier);
        QTRY_VERIFY(page->navigationBar()->isAncestorOf(QApplication::focusWidget()));
        auto* bookmarks = page->navigationBar()->findChild<QPushButton*>(QStringLiteral("bookmarkBtn"));
        QVERIFY(bookmarks);
        // The pane's buttons are one stop; the arrows move along them.
        for (int i = 0; i < 6 && QApplication::focusWidget() != bookmarks; ++i)
            press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), bookmarks);
        if (!bookmarks->isChecked())
            press(Qt::Key_Space);
        BookmarkTreeView* tree = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tree = page->findChild<BookmarkTreeView*>()) && tree->isVisible() &&
                                     tree->model() && tree->model()->rowCount() > 5,
                                 20000);
        // Round the window once: title bar, ribbon, the pane, which gives its list the keys.
        for (int i = 0; i < 8 && QApplication::focusWidget() != tree; ++i)
            press(Qt::Key_F6);
        QCOMPARE(QApplication::focusWidget(), tree);

        press(Qt::Key_Down);
        QVERIFY(tree->currentIndex().isValid());
        const QString first = tree->currentIndex().data().toString();
        press(Qt::Key_F2);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) && editor->hasFocus());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Renamed by keys"));
        const QPersistentModelIndex renamed = tree->currentIndex();
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(renamed.data().toString(), QStringLiteral("Renamed by keys"));
        QTRY_COMPARE(QApplication::focusWidget(), tree);
        press(Qt::Key_Down);
        const QString deleted = tree->currentIndex().data().toString();
        QVERIFY(deleted != first && !deleted.isEmpty());
        const int before = tree->model()->rowCount();
        press(Qt::Key_Delete);
        QTRY_COMPARE(tree->model()->rowCount(), before - 1);
        // Enter on a bookmark goes to its page.
        tree->setCurrentIndex(tree->model()->index(tree->model()->rowCount() - 1, 0));
        press(Qt::Key_Return);
        QTRY_VERIFY(view->currentPage() > 50);

        // The bookmark commands reach the engine one after the other; a save asked before the last
        // is there writes without it (a fault of its own, reported apart): the test waits for them.
        QTRY_VERIFY(page->controller()->pendingTaskIds().isEmpty());
        const QDateTime saved = QFileInfo(m_file).lastModified();
        press(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_file).lastModified() != saved, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(outline(m_file).contains(QStringLiteral("\"Renamed by keys\"")), 30000);
        const QString written = outline(m_file);
        QVERIFY2(!written.contains(QStringLiteral("\"%1\"").arg(deleted)), qPrintable(deleted + QStringLiteral(" in ") + written.left(600)));
        QVERIFY(!written.contains(QStringLiteral("\"%1\"").arg(first)));
    }
};

QTEST_MAIN(TestKeyboardRoads)
#include "tst_keyboardroads.moc"
