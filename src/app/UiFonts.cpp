#include "app/UiFonts.h"

#include <QDebug>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace {

// binding="same": the preferred faces stand in for the name as if they bore it.
const char kAliasConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>Microsoft YaHei</family>
    <prefer>
      <family>Noto Sans CJK SC</family>
      <family>Source Han Sans SC</family>
      <family>WenQuanYi Micro Hei</family>
      <family>Droid Sans Fallback</family>
      <family>DejaVu Sans</family>
    </prefer>
  </alias>
</fontconfig>
)";

} // namespace

namespace UiFonts {

QString yaHei()
{
    installAliases();
    return QStringLiteral("Microsoft YaHei");
}

bool onMainThread()
{
    return gettid() == getpid();
}

namespace {

std::once_flag g_once;
std::atomic<bool> g_installed = false;
// Counted down once the alias is in (or failed); a reader on the main thread waits for it.
std::latch g_loaded{1};

void loadAliases()
{
    FcConfig* config = FcConfigGetCurrent();
    g_installed =
        config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasConfig), FcTrue);
    g_loaded.count_down();
}

} // namespace

void beginAliases()
{
    if (!onMainThread())
        return;
    // Not joined: a process that ends before it needs the fonts (a hand-over) does not wait.
    std::call_once(g_once, [] { std::thread(loadAliases).detach(); });
}

bool installAliases()
{
    if (!onMainThread()) {
        if (!g_installed.load())
            qWarning() << "font alias for Microsoft YaHei asked for off the main thread: not loaded";
        return g_installed.load();
    }
    std::call_once(g_once, loadAliases);
    g_loaded.wait();
    static std::once_flag warned;
    if (!g_installed)
        std::call_once(warned, [] { qWarning() << "font alias for Microsoft YaHei not loaded"; });
    return g_installed;
}

} // namespace UiFonts
