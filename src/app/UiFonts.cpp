/*
 * Puts a font alias, held as XML text in memory, into fontconfig's current configuration at most
 * once per process. yaHei() tries the load before it returns the family name, and returns that
 * name whether or not the alias got in.
 */
#include "app/UiFonts.h"

#include <QDebug>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <mutex>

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

bool installAliases()
{
    // The single attempt is spent even when the load fails: later calls do not retry, they return
    // the stored result. The flag is atomic because other threads read it in the branch below
    // while the main thread may be setting it.
    static std::once_flag once;
    static std::atomic<bool> installed = false;
    if (!onMainThread()) {
        if (!installed.load())
            qWarning() << "font alias for Microsoft YaHei asked for off the main thread: not loaded";
        return installed.load();
    }
    std::call_once(once, [] {
        FcConfig* config = FcConfigGetCurrent();
        installed =
            config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasConfig), FcTrue);
        if (!installed)
            qWarning() << "font alias for Microsoft YaHei not loaded";
    });
    return installed;
}

} // namespace UiFonts
