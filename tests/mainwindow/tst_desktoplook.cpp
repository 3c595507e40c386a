// How the program looks whatever the desktop: its icon on every window, its own light colours
// under a dark theme.
#include "../widgets/WidgetTestUtil.h"
#include "MainWindowTestUtil.h"
#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/MainWindow.h"
#include "ravelith/Ravelith.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonPage.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/KeyboardFocusFrame.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {

// A palette as a dark desktop theme (Adwaita-dark, Breeze Dark) hands it to Qt.
QPalette darkPalette()
{
    QPalette dark(QColor(0xEE, 0xEE, 0xEE), QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    return dark;
}

// Share of the picture's pixels that are dark.
double darkShare(const QImage& image)
{
    qint64 dark = 0;
    qint64 all = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
            ++all;
        }
    }
    return all ? double(dark) / double(all) : 1.0;
}

} // namespace

class TestDesktopLook final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
    }

    void startPageStaysLightUnderADarkTheme()
    {
        QApplication::setPalette(darkPalette());
        auto* window = new MainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WidgetTestUtil::saveScreen(window, QStringLiteral("startpage-dark-desktop"));
        // The title bar's buttons (account, menu, minimise, maximise, close) stay light.
        const QImage titleBar = window->grab(QRect(0, 0, window->width(), 40)).toImage();
        QVERIFY2(darkShare(titleBar) < 0.05, qPrintable(QString::number(darkShare(titleBar))));
        // Text stays dark on light, as the style sheets were drawn.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 200);
        QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() < 60);
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(label->palette().color(QPalette::WindowText).lightness() < 160, qPrintable(label->text()));
        }
        delete window;
    }

    // The desktop entry's icon on the main window and on the dialogs it opens.
    void windowsCarryTheApplicationIcon()
    {
        auto* window = new MainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(48, 48)));
        const QImage icon = window->windowIcon().pixmap(QSize(48, 48)).toImage();
        QCOMPARE(icon.pixelColor(24, 40).rgb(), QColor(0xE2, 0x43, 0x3A).rgb());
        QIcon dialogIcon;
        DialogMgr::setAnswerer([&dialogIcon](AbsDialogWidget* content) {
            dialogIcon = DialogMgr::frameOf(content->dialogId())->windowIcon();
            return int(DialogMgr::BtnClose);
        });
        DialogMgr::execMessage(QStringLiteral("Orvendel PDF"), QStringLiteral("The file does not exist."), 1, 0x300);
        DialogMgr::setAnswerer({});
        QCOMPARE(dialogIcon.pixmap(QSize(48, 48)).toImage(), icon);
        delete window;
    }

    // On a real manual's tab: every button that shows only an icon is named by its tip, or by a
    // name of its own (the status bar's float button says what it unpins).
    void iconButtonsAreNamedByTheirTips()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        auto* window = new MainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->openFile(manual);
        QTRY_VERIFY_WITH_TIMEOUT(!window->tabPages().isEmpty(), 20000);
        QStringList named;
        int iconOnly = 0;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || !button->text().isEmpty())
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            if (!button->toolTip().isEmpty()) {
                ++iconOnly;
                // A name of its own where the tip alone would not say enough.
                QCOMPARE(name, button->accessibleName().isEmpty() ? button->toolTip().simplified()
                                                                  : button->accessibleName());
            }
            named << name;
        }
        QVERIFY(iconOnly >= 7);
        for (const char* expected : {"First Page", "Previous Page", "Next Page", "Last Page", "Zoom In", "Zoom Out",
                                     "Minimize", "Maximize", "Close", "Unpin Status Bar"})
            QVERIFY2(named.contains(QLatin1String(expected)), expected);

        // Tab walks the status bar left to right, as it reads.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* pageBox = window->findChild<QLineEdit*>(QStringLiteral("bottompageNumber"));
        QVERIFY(pageBox && pageBox->isVisible());
        pageBox->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), pageBox);
        QStringList walked;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            walked << (focused ? focused->objectName() : QString());
        }
        QCOMPARE(walked, (QStringList{QStringLiteral("bottomnext"), QStringLiteral("bottomlast"),
                                      QStringLiteral("bottomzoomout"), QStringLiteral("zoomComBox"),
                                      QStringLiteral("bottomzoomin")}));
        delete window;
    }

    // Protect, then Encrypt, clicked on a real manual's tab: the box opens over the window's
    // middle as its dialog.
    void encryptBoxOpensOverTheWindow()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(manual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        auto* window = new MainWindow();
        // Wide enough for every ribbon tab, its middle on the test screen (800 x 600, smaller than
        // a desktop's), so that the box needs no pulling onto the screen.
        window->setGeometry(-283, -84, 1366, 768);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        DialogMgr::setAnchor([window] { return window; });
        // Nothing but the box under test may wait for an answer.
        QStringList messages;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget* content) {
            messages << content->metaObject()->className();
            return int(DialogMgr::BtnClose);
        });
        window->openFile(manual);
        QTRY_VERIFY_WITH_TIMEOUT(!window->tabPages().isEmpty(), 20000);
        DocTabPage* page = window->tabPages().first();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->document() != nullptr, 20000);
        // The shown tab's ribbon, not the one of a tab kept ready.
        Qtitan::RibbonBar* ribbon = nullptr;
        const auto shownRibbon = [&ribbon, window] {
            for (auto* bar : window->findChildren<Qtitan::RibbonBar*>())
                ribbon = bar->isVisible() ? bar : ribbon;
            return ribbon != nullptr;
        };
        QTRY_VERIFY(shownRibbon());
        int protect = -1;
        for (int i = 0; i < ribbon->pageCount(); ++i) {
            if (ribbon->page(i)->title() == QStringLiteral("Protect"))
                protect = i;
        }
        QVERIFY(protect >= 0);
        // On the tab strip under the tab, where the user's click lands.
        const QPoint at = ribbon->tabRect(protect).center();
        QWidget* strip = ribbon->childAt(at);
        QVERIFY(strip);
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->mapFrom(ribbon, at));
        QTRY_COMPARE(ribbon->currentPageIndex(), protect);
        QToolButton* encrypt = nullptr;
        for (QToolButton* button : ribbon->currentPage()->findChildren<QToolButton*>()) {
            if (button->isVisible() && button->text() == QStringLiteral("Encrypt"))
                encrypt = button;
        }
        QVERIFY(encrypt);
        QRect shown;
        QWindow* owner = nullptr;
        BaseModalDialog::setAnswerer([&shown, &owner](BaseModalDialog* dialog) {
            shown = dialog->frameGeometry();
            owner = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            return int(BaseModalDialog::Closed);
        });
        QTest::mouseClick(encrypt, Qt::LeftButton);
        QTRY_VERIFY2(!shown.isEmpty(), qPrintable(messages.join(QLatin1Char(','))));
        DialogMgr::setAnswerer({});
        BaseModalDialog::setAnswerer({});
        DialogMgr::setAnchor({});
        QCOMPARE(owner, window->windowHandle());
        QVERIFY((shown.center() - window->frameGeometry().center()).manhattanLength() <= 3);
        delete window;
    }

    // About, chosen from the title bar's Help menu and closed, then Tab: the box left the
    // window's own widgets alone (no native window of their own, which on the offscreen platform
    // take the keyboard from the window as they show), and the keyboard's frame shows in the
    // window while the window keeps the keyboard.
    void aboutBoxLeavesTheWindowWhole()
    {
        auto* window = new MainWindow();
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto nativeWidgets = [window] {
            QStringList found;
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                if (!widget->isWindow() && widget->internalWinId())
                    found << QString::fromLatin1(widget->metaObject()->className());
            }
            return found;
        };
        QVERIFY(nativeWidgets().isEmpty());

        QStringList boxes;
        QWindow* owner = nullptr;
        DialogMgr::setAnswerer([&boxes, &owner](AbsDialogWidget* content) {
            boxes << content->metaObject()->className();
            const QWindow* shown = content->window()->windowHandle();
            owner = shown ? shown->transientParent() : nullptr;
            return int(DialogMgr::BtnClose);
        });
        // The menu runs a loop of its own: About is clicked from inside it, once it shows.
        QTimer pick;
        connect(&pick, &QTimer::timeout, this, [&pick] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String("About")) {
                    pick.stop();
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                }
            }
        });
        pick.start(20);
        auto* help = window->findChild<QAbstractButton*>(QStringLiteral("TitleMenuBtn"));
        QVERIFY(help);
        QTest::mouseClick(help, Qt::LeftButton);
        QTRY_COMPARE(boxes, QStringList{QStringLiteral("AboutWidget")});
        DialogMgr::setAnswerer({});
        // Still the window's own dialog for the window system.
        QCOMPARE(owner, window->windowHandle());
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(nativeWidgets(), QStringList());

        QTRY_COMPARE(QApplication::activeWindow(), window);
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        QTRY_VERIFY(KeyboardFocusFrame::framedWidget() && KeyboardFocusFrame::framedWidget()->isVisible());
        QWidget* framed = KeyboardFocusFrame::framedWidget();
        QCOMPARE(framed->window(), window);
        // Whatever showing the frame asked of the window system has been handled by now.
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::focusWindow(), window->windowHandle());
        QCOMPARE(QApplication::focusWidget(), framed);
        delete window;
    }
};

QTEST_MAIN(TestDesktopLook)
#include "tst_desktoplook.moc"
