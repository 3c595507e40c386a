// What assistive technology reads of a real window on a real manual, through the same
// accessible objects Qt hands to AT-SPI: every control named, the ribbon's pages as page tabs and
// its commands with their roles, states and actions; and the keyboard's road through the window.
#include "EngineFixtures.h"
#include "MainWindowTestUtil.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RibbonPageIndex.h"
#include "doctab/RightStackedView.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "pages/PageManageWidget.h"
#include "ribbon/RibbonAccessible.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "ribbon/RibbonTabBar.h"
#include "view/DocumentView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface* iface)
{
    QObject* object = iface->object();
    QString text = QStringLiteral("role 0x%1").arg(int(iface->role()), 0, 16);
    if (object)
        text += QStringLiteral(" %1 '%2'")
                    .arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
    return text;
}

// Every control under `iface` without a name, with the way down to it. A combo box's entries are
// its values, not controls of their own.
void collectUnnamed(QAccessibleInterface* iface, const QString& path, QStringList* unnamed, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 60)
        return;
    const QString here = path + QStringLiteral(" / ") + describe(iface);
    if (isControl(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed->append(here.split(QStringLiteral(" / ")).mid(-1).join(QString()) + QStringLiteral("  <- ") +
                        here.split(QStringLiteral(" / "))
                            .mid(qMax(0, int(here.count(QStringLiteral(" / "))) - 3), 3)
                            .join(QStringLiteral(" / ")));
    if (iface->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), here, unnamed, depth + 1);
}

// The ribbon button of a command on a page of the tab's ribbon; null when there is none.
Qtitan::RibbonButton* ribbonButton(DocTabPage* page, int pageIndex, const QString& name)
{
    for (auto* button : page->ribbonBar()->page(pageIndex)->findChildren<Qtitan::RibbonButton*>()) {
        if (Qtitan::commandName(button) == name)
            return button;
    }
    return nullptr;
}

// Clicks the tab of a ribbon page as the user does.
void showRibbonPage(DocTabPage* page, int pageIndex)
{
    auto* tabs = page->ribbonBar()->findChild<Qtitan::RibbonTabBar*>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(pageIndex).center());
}

QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), QString(), &unnamed);
    // The menus the window's buttons open are windows of their own.
    for (QMenu* menu : root->findChildren<QMenu*>())
        collectUnnamed(QAccessible::queryAccessibleInterface(menu), QStringLiteral("menu"), &unnamed);
    return unnamed;
}

} // namespace

class TestAccessibility final : public QObject {
    Q_OBJECT

private:
    QString copyManual()
    {
        const QString path = m_dir->filePath(QStringLiteral("R-intro.pdf"));
        QFile::copy(kManual, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // The window shown and active, a copy of the manual open and loaded in it; null when it is not.
    DocTabPage* showManual(MainWindow& window)
    {
        window.resize(1400, 900);
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return nullptr;
        return openLoadedPage(window, copyManual(), 0, 30000);
    }

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        skipDefaultAppQuestion();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    }
    void cleanup()
    {
        MainWindow::setSpareTabDelay(-1);
        deleteAllWindows();
    }

    // No control of the window, its menus included, goes unnamed: neither the start page nor a
    // document tab with every ribbon page.
    void everyControlIsNamed()
    {
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList unnamed = unnamedControls(&window);
        DocTabPage* page = openLoadedPage(window, copyManual(), 0, 30000);
        QVERIFY(page);
        unnamed += unnamedControls(&window);
        // The panels a command builds when first asked for: edit properties, search, page management.
        QTest::mouseClick(ribbonButton(page, ovd::HomePage, QStringLiteral("Edit")), Qt::LeftButton);
        QTRY_VERIFY(page->rightStackedView()->isVisible());
        unnamed += unnamedControls(&window);
        QTest::keyClick(page->documentView().data(), Qt::Key_Escape);
        QTest::keyClick(page->documentView().data(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(page->rightStackedView()->isVisible());
        unnamed += unnamedControls(&window);
        showRibbonPage(page, ovd::PagePage);
        QTRY_VERIFY(page->pageManageWidget()->isVisible());
        unnamed += unnamedControls(&window);
        showRibbonPage(page, ovd::HomePage);
        QTest::mouseClick(page->ribbonBar()->cornerButton(page->ribbonBar()->aiAction()), Qt::LeftButton);
        QTRY_VERIFY(page->rightStackedView()->isVisible());
        unnamed += unnamedControls(&window);
        // The start page again, its recent list holding the manual's row.
        QTest::mouseClick(window.tabWidget()->tabBar()->tabs().value(0)->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(window.homeTabPage()->isVisible());
        QCoreApplication::processEvents();
        unnamed += unnamedControls(&window);
        unnamed.removeDuplicates();
        for (const QString& line : unnamed)
            qWarning().noquote() << "unnamed:" << line;
        QVERIFY2(unnamed.isEmpty(), "controls without a name, listed above");
    }

    // Tab walks the window as it reads: the title bar, the quick-access bar, the ribbon's tabs and
    // corner, the shown page's commands, then the panes, the page view and the status bar; Shift+Tab
    // walks it back.
    void tabWalksTheWindowInReadingOrder()
    {
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE(QApplication::focusWidget(), page->documentView().data());
        const auto walk = [](Qt::Key key, int presses) {
            QStringList names;
            for (int i = 0; i < presses; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                names << QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name);
            }
            return names;
        };
        const QStringList forward = walk(Qt::Key_Tab, 60);
        // The parts in the order they read, each at its first stop.
        const QStringList order = {
            "Page Number", "Fit",       "Home",        "R-intro.pdf",         "New tab",     "Minimize", "Close",
            "File",        "Print",     "Ribbon tabs", "Collapse the Ribbon", "Orvendel AI", "Hand",     "Select",
            "Full Screen", "Thumbnail", "Pages"};
        qsizetype at = -1;
        for (const QString& name : order) {
            const qsizetype next = forward.indexOf(name, at + 1);
            QVERIFY2(next > at, qPrintable(name + QStringLiteral(" out of order in ") + forward.join(" > ")));
            at = next;
        }
        // Shift+Tab walks the same stops back.
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        const qsizetype pages = forward.indexOf(QStringLiteral("Pages"));
        QStringList backward = walk(Qt::Key_Backtab, int(pages));
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward.mid(0, pages));
    }

    // The keys a Linux desktop user reaches for, pressed where the focus is: Alt+V opens the View
    // page, Ctrl+F the search panel with its field focused and Escape closes it (the page view has
    // the keys again), F11 enters full screen and Escape leaves it.
    void desktopKeysDoWhatTheySay()
    {

        // With the tab the program builds in advance for the next open, as the program runs: its
        // hidden ribbon must not answer the keys too.
        MainWindow::setSpareTabDelay(0);
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        DocPageRibbonTabBar* ribbon = page->ribbonBar();
        QTRY_VERIFY(window.spareTab());
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        const auto press = [](int key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        };

        // Return presses a button as Space does: the status bar's Next Page, twice.
        QLineEdit* pageField = page->bottomBar()->pageNumberEdit();
        QTRY_VERIFY(pageField->text().startsWith(QLatin1String("1/")));
        auto* next = page->bottomBar()->findChild<QPushButton*>(QStringLiteral("bottomnext"));
        next->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QTRY_VERIFY2(pageField->text().startsWith(QLatin1String("2/")), qPrintable(pageField->text()));
        press(Qt::Key_Space);
        QTRY_VERIFY2(pageField->text().startsWith(QLatin1String("3/")), qPrintable(pageField->text()));
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));

        press(Qt::Key_V, Qt::AltModifier);
        QCOMPARE(ribbon->currentPageIndex(), int(ovd::ViewPage));
        press(Qt::Key_H, Qt::AltModifier);
        QCOMPARE(ribbon->currentPageIndex(), int(ovd::HomePage));
        // Comment and Convert share the C: the key walks them.
        press(Qt::Key_C, Qt::AltModifier);
        press(Qt::Key_C, Qt::AltModifier);
        QCOMPARE(ribbon->currentPageIndex(), int(ovd::ConvertPage));

        press(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(page->rightStackedView()->isVisible());
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(field && page->rightStackedView()->isAncestorOf(field));
        QTest::keyClicks(field, QStringLiteral("vector"));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!page->rightStackedView()->isVisible());
        QCOMPARE(QApplication::focusWidget(), page->documentView().data());

        for (const Qt::Key leave : {Qt::Key_Escape, Qt::Key_F11}) {
            press(Qt::Key_F11);
            QTRY_VERIFY(page->documentView()->motion()->isFullScreen());
            QTRY_VERIFY(window.isFullScreen());
            QVERIFY(!ribbon->isVisible());
            press(leave);
            QTRY_VERIFY(!page->documentView()->motion()->isFullScreen());
            QTRY_VERIFY(!window.isFullScreen());
            QVERIFY(ribbon->isVisible());
        }
    }

    // The focus shows where the keys go: a frame around the title bar's Close and around a
    // ribbon command, in the accent colour, and none once the mouse takes over.
    void focusFrameShowsWhereTheKeysGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("window button (framed around)") << QStringLiteral("Close");
        QTest::newRow("ribbon command (paints its own)") << QStringLiteral("Full Screen");
    }
    void focusFrameShowsWhereTheKeysGo()
    {
        QFETCH(QString, name);
        MainWindow window;
        DocTabPage* page = showManual(window);
        QVERIFY(page);
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QWidget* target = nullptr;
        for (int i = 0; i < 60 && !target; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            if (QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name) == name)
                target = focus;
        }
        QVERIFY(target);
        const QRect around = QRect(target->mapTo(&window, QPoint(-2, -2)), target->size() + QSize(4, 4));
        const auto accentPixels = [&] {
            QCoreApplication::processEvents();
            const QImage image = window.grab(around).toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += qAbs(c.red() - 0x1F) < 40 && qAbs(c.green() - 0x6F) < 40 && qAbs(c.blue() - 0xEB) < 40;
                }
            }
            return count;
        };
        const int framed = accentPixels();
        QVERIFY2(framed > 2 * (target->width() + target->height()) / 2, qPrintable(QString::number(framed)));
        // A click elsewhere: the mouse works now, no frame.
        QTest::mouseClick(page->documentView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY(accentPixels() < framed / 4);
    }

    // Every dialog a ribbon command opens names its controls, its title-bar close button
    // included, and Escape closes it; so do the password prompt of a locked document and the
    // question before an edited document's tab closes.
    void dialogsOfTheRibbonNameTheirControls_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("keys");
        QTest::newRow("password prompt") << -1 << QStringLiteral("locked") << QString();
        QTest::newRow("save question") << -1 << QStringLiteral("close edited") << QString();
        QTest::newRow("properties") << int(ovd::HomePage) << QString() << QStringLiteral("Ctrl+D");
        QTest::newRow("preferences") << int(ovd::HomePage) << QString() << QStringLiteral("Ctrl+K");
        QTest::newRow("encrypt") << int(ovd::ProtectPage) << QStringLiteral("Encrypt") << QString();
        QTest::newRow("extract") << int(ovd::PagePage) << QStringLiteral("Extract") << QString();
        QTest::newRow("to image") << int(ovd::HomePage) << QStringLiteral("To Image") << QString();
        QTest::newRow("ocr") << int(ovd::HomePage) << QStringLiteral("OCR") << QString();
    }
    void dialogsOfTheRibbonNameTheirControls()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, command);
        QFETCH(QString, keys);
        // The dialogs stay open for the check; Escape closes them.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return -1; });
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString manual = copyManual();
        QString locked;
        if (command == QLatin1String("locked")) {
            locked = m_dir->filePath(QStringLiteral("locked.pdf"));
            QCOMPARE(fixtures::writeEncrypted(manual, locked, -4, "owner", "user"), 1);
        }
        DocTabPage* page = locked.isEmpty() ? openLoadedPage(window, manual, 0, 30000) : nullptr;
        QVERIFY(page || !locked.isEmpty());
        if (pageIndex > ovd::HomePage)
            showRibbonPage(page, pageIndex);
        if (command == QLatin1String("close edited"))
            editTitle(page, QStringLiteral("Edited"));
        Qtitan::RibbonButton* button =
            command.isEmpty() || pageIndex < 0 ? nullptr : ribbonButton(page, pageIndex, command);
        QVERIFY(command.isEmpty() || pageIndex < 0 || button);
        // Laid out and on screen before it is clicked.
        QTRY_VERIFY(!button || (button->isVisible() && button->width() > 0));

        const QWidgetList before = QApplication::topLevelWidgets();
        QStringList unnamed;
        QString title;
        QPointer<QWidget> dialog;
        QElapsedTimer sinceEscape;
        QElapsedTimer sinceFound;
        bool escapeClosed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!title.isEmpty() && sinceEscape.isValid()) {
                // The dialog's own loop ends only once this call has returned: it is watched from here.
                if (!dialog || !dialog->isVisible()) {
                    escapeClosed = true;
                    poll.stop();
                } else if (sinceEscape.elapsed() > 10000) {
                    dialog->close();
                    poll.stop();
                }
                return;
            }
            if (title.isEmpty()) {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    // Tool tips and pop-ups come and go on their own: the dialog is the window asked for.
                    if (before.contains(top) || !top->isVisible() || qobject_cast<QMenu*>(top) ||
                        top->windowType() == Qt::ToolTip || top->windowType() == Qt::Popup)
                        continue;
                    dialog = top;
                    title = top->windowTitle().isEmpty() ? QString::fromLatin1(top->metaObject()->className())
                                                         : top->windowTitle();
                    unnamed = unnamedControls(top);
                    sinceFound.start();
                    break;
                }
                if (title.isEmpty())
                    return;
            }
            if (!dialog) {
                escapeClosed = true;
                poll.stop();
                return;
            }
            // As the window manager gives a new dialog the keyboard; Escape goes once it has it
            // (a busy machine may take some turns).
            if (!dialog->isActiveWindow() && sinceFound.elapsed() < 5000) {
                dialog->activateWindow();
                return;
            }
            QWidget* keys = QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog
                                ? QApplication::focusWidget()
                                : dialog.data();
            QTest::keyClick(keys, Qt::Key_Escape);
            sinceEscape.start();
        });
        poll.start(20);
        if (!locked.isEmpty()) {
            window.OnOpenFileWithTag(locked, {});
        } else if (command == QLatin1String("close edited")) {
            nTabButton* tab = window.tabWidget()->tabBar()->tabs().value(0);
            QVERIFY(tab && tab->closeButton());
            QTest::mouseClick(tab->closeButton(), Qt::LeftButton);
        } else if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            const QKeySequence sequence(keys);
            QTest::keyClick(page->documentView().data(), sequence[0].key(), sequence[0].keyboardModifiers());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty() && !poll.isActive(), 30000);
        for (const QString& line : unnamed)
            qWarning().noquote() << "unnamed:" << line;
        QVERIFY2(unnamed.isEmpty(), qPrintable(title + QStringLiteral(": controls without a name, listed above")));
        QVERIFY2(escapeClosed, qPrintable(title + QStringLiteral(" did not close on Escape")));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
