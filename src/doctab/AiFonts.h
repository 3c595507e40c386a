#pragma once

#include <QFont>
#include <QString>

// The AI panel's fonts. Its texts were drawn in "Microsoft YaHei"; here that name stands for Noto
// Sans CJK when fontconfig has it (Chinese answers need it), else DejaVu Sans.
namespace AiFonts {

QString family();
// Chat texts: 13 pixels, no kerning.
QFont textFont();
// Times under the bubbles: 12 pixels.
QFont dateFont();

} // namespace AiFonts
