#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

// A slot that only takes pictures for a person to look at runs when scripts/screenshots asks for
// them (ORV_SCREEN_DIR set): a picture written is no test.
#define ORV_PICTURES_ONLY()                                                                                            \
    do {                                                                                                               \
        if (qEnvironmentVariableIsEmpty("ORV_SCREEN_DIR"))                                                             \
            QSKIP("takes pictures for a person to look at: scripts/screenshots runs it");                              \
    } while (false)

// Shared set-up of the widget tests: the application style sheet, no real home folder, and a
// folder for the screenshots a test run leaves behind.
namespace WidgetTestUtil {

inline void applyStyleSheet()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile qss(":/qss/docmarrow.qss");
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}

// Writes the widget's picture to $ORV_SCREEN_DIR or <build>/screens.
inline bool saveScreen(QWidget* widget, const QString& name)
{
    QString dir = qEnvironmentVariable("ORV_SCREEN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + "/../../screens";
    QDir().mkpath(dir);
    return widget->grab().save(QDir(dir).filePath(name + ".png"));
}

// The pop-up menu the window system has put on the screen: Qt marks a menu visible at once, the
// platform exposes and activates its window a moment later. A choice made before that is
// followed by the menu's late activation, which takes the focus from whatever the choice opened
// (a rename editor closes) — no user can choose before the menu is there. Null until then.
inline QMenu* shownMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed() ||
        QGuiApplication::focusWindow() != menu->windowHandle())
        return nullptr;
    return menu;
}

} // namespace WidgetTestUtil
