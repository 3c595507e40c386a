#include "app/UiFonts.h"

#include <QDebug>

#include <fontconfig/fontconfig.h>

#include <mutex>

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

bool installAliases()
{
    static std::once_flag once;
    static bool installed = false;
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
