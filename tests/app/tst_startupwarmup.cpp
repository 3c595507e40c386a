// The warm-up loads the image plugins only once the start has ended: before, they take processor
// time and memory from the way to the first page, which reads no picture that needs them.

#include "app/StartupPhase.h"
#include "app/StartupWarmup.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestStartupWarmup : public QObject {
    Q_OBJECT

private slots:
    void imagePluginsWaitForTheStartsEnd()
    {
        QVERIFY(!imagePluginLoaded());
        // As main() starts: a document opens with the program.
        StartupPhase::begin(true);
        StartupWarmup::start();
        StartupWarmup::loadImagePluginsAfterStart();
        // Every turn the start gives the event loop passes without them.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(StartupPhase::isRunning());
        QVERIFY(!StartupWarmup::imagePluginsBegun());
        QVERIFY(!imagePluginLoaded());
        StartupPhase::end();
        QTRY_VERIFY(StartupWarmup::imagePluginsBegun());
        QTRY_VERIFY_WITH_TIMEOUT(imagePluginLoaded(), 60000);
    }
};

QTEST_MAIN(TestStartupWarmup)
#include "tst_startupwarmup.moc"
