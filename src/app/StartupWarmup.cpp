#include "app/StartupWarmup.h"

#include "app/UiFonts.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QPointer>
#include <QThread>

#include <future>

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

} // namespace

namespace StartupWarmup {

void beginFontconfig()
{
    static std::future<void> installed = std::async(std::launch::async, [] { UiFonts::installAliases(); });
}

void start()
{
    static bool started = false;
    if (started || !qApp)
        return;
    started = true;
    static QPointer<QThread> thread;
    thread = QThread::create([] {
        // Begun at the start (beginFontconfig), or here when it was not: fontconfig's configuration
        // is changed before anything reads it, and the GUI thread's first font (the application
        // font) comes through the same call and waits for it.
        UiFonts::installAliases();
        // The framework's start sets the application font before the window reads any picture.
        loadFonts();
        loadImagePlugins();
    });
    thread->setObjectName(QStringLiteral("Warmup"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Qt's plugins and fonts must not be torn down under it.
    qAddPostRoutine([] {
        if (thread)
            thread->wait();
    });
    thread->start();
}

} // namespace StartupWarmup
