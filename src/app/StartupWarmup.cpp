#include "app/StartupWarmup.h"

#include "app/StartupPhase.h"
#include "app/UiFonts.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QPointer>
#include <QThread>

#include <utility>

namespace {

void loadImagePlugins()
{
    // Any format that is not a plugin's own has every plugin asked first, which loads them all.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    QImageReader reader(&empty, "png");
    reader.canRead();
}

void loadFonts()
{
    const QFont font(UiFonts::yaHei(), 10);
    QFontDatabase::families();
    // The family's fallbacks are worked out once for every thread.
    QFontMetrics(font).horizontalAdvance(QStringLiteral("Orvendel PDF"));
}

void connectSessionBus()
{
    // The first accessibility question (the first accessible name set) connects the screen
    // reader bridge to the session bus, and the GUI thread waits for the connection; without a bus
    // address that means running dbus-launch. The connection is shared by every thread.
    QDBusConnection::sessionBus();
}

QPointer<QThread> threads[3];
bool imagesBegun = false;

void run(QThread* thread)
{
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void waitOnQuit()
{
    // Qt's plugins, fonts and bus must not be torn down under them.
    static bool added = false;
    if (std::exchange(added, true))
        return;
    qAddPostRoutine([] {
        for (const QPointer<QThread>& thread : threads) {
            if (thread)
                thread->wait();
        }
    });
}

} // namespace

namespace StartupWarmup {

void start()
{
    static bool started = false;
    if (started || !qApp)
        return;
    started = true;
    // Fontconfig's alias is in place already (main() puts it there): this only reads.
    threads[0] = QThread::create(loadFonts);
    threads[0]->setObjectName(QStringLiteral("Warmup"));
    // Mostly waiting: on a thread of its own, so the fonts do not wait behind it.
    threads[1] = QThread::create(connectSessionBus);
    threads[1]->setObjectName(QStringLiteral("WarmupBus"));
    waitOnQuit();
    run(threads[0]);
    run(threads[1]);
}

void loadImagePluginsAfterStart()
{
    static bool asked = false;
    if (asked || !qApp)
        return;
    asked = true;
    waitOnQuit();
    StartupPhase::later(qApp, [] {
        imagesBegun = true;
        threads[2] = QThread::create(loadImagePlugins);
        threads[2]->setObjectName(QStringLiteral("WarmupImages"));
        run(threads[2]);
    });
}

bool imagePluginsBegun()
{
    return imagesBegun;
}

} // namespace StartupWarmup
