#pragma once

#include <QString>

// The interface is drawn in "Microsoft YaHei", which Linux systems do not have. One fontconfig
// alias gives that name the CJK-capable sans faces that are installed (Noto Sans CJK, Source Han
// Sans, WenQuanYi), then DejaVu Sans, so every widget asking for it gets the same face.
namespace UiFonts {

// The family name widgets ask for.
QString yaHei();
// Adds the alias to the process's fontconfig configuration once; true when it is in place.
// Fontconfig's configuration may not change while another thread reads it, so this runs on the
// main thread only, before anything reads fontconfig (main() calls it before the application
// object exists). Called on another thread it changes nothing, warns and returns false, unless the
// main thread has installed the alias already.
bool installAliases();
// The thread that runs main(): the one whose thread id is the process id.
bool onMainThread();

} // namespace UiFonts
