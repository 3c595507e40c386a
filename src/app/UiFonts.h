#pragma once

#include <QString>

// The interface is drawn in "Microsoft YaHei", which Linux systems do not have. One fontconfig
// alias gives that name the CJK-capable sans faces that are installed (Noto Sans CJK, Source Han
// Sans, WenQuanYi), then DejaVu Sans, so every widget asking for it gets the same face.
namespace UiFonts {

// The family name widgets ask for.
QString yaHei();
// Adds the alias to the process's fontconfig configuration once; true when it is in place.
// Safe to call before or after the application object exists, from any thread: a call made
// while another thread installs it waits for that one. Call it before anything else reads
// fontconfig.
bool installAliases();

} // namespace UiFonts
