// The application style hands out Qt's standard icons unread: the menu bar and the tool bars made
// on the way to the first page load no image plugin, and their extension buttons, shown in a
// window too narrow for them, draw what Qt's own style draws.

#include "app/LazyIconStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

struct Bars {
    QMainWindow window;
    QToolBar* tools = nullptr;

    Bars()
    {
        for (int i = 0; i < 12; ++i)
            window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
        tools = window.addToolBar(QStringLiteral("Tools"));
        for (int i = 0; i < 12; ++i)
            tools->addAction(QStringLiteral("Action %1").arg(i));
        window.resize(160, 120);
    }

    // The two extension buttons as painted, once the narrow window shows them.
    QList<QImage> extensions()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        QList<QImage> shots;
        for (const char* name : {"qt_menubar_ext_button", "qt_toolbar_ext_button"}) {
            auto* button = window.findChild<QToolButton*>(QLatin1String(name));
            if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }))
                return {};
            shots << button->grab().toImage();
        }
        return shots;
    }
};

} // namespace

class TestStandardIcons : public QObject {
    Q_OBJECT

private slots:
    void barsLoadNoImagePluginAndDrawAsQtsOwnStyle()
    {
        auto* lazy = new LazyIconStyle;
        QApplication::setStyle(lazy);
        const QString base = lazy->baseStyle()->name();
        QVERIFY(!imagePluginLoaded());
        QList<QImage> ours;
        {
            Bars bars;
            QVERIFY(!imagePluginLoaded());
            QVERIFY(!bars.tools->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))->icon().isNull());
            ours = bars.extensions();
        }
        QCOMPARE(ours.size(), 2);

        QApplication::setStyle(QStyleFactory::create(base));
        Bars bars;
        const QList<QImage> qts = bars.extensions();
        QCOMPARE(qts.size(), 2);
        QCOMPARE(ours.at(0), qts.at(0));
        QCOMPARE(ours.at(1), qts.at(1));
    }
};

QTEST_MAIN(TestStandardIcons)
#include "tst_standardicons.moc"
