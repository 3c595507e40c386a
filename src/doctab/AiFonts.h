#pragma once

#include <QFont>
#include <QString>

// The AI panel's fonts, in the interface face (see UiFonts).
namespace AiFonts {

QString family();
// Chat texts: 13 pixels, no kerning.
QFont textFont();
// Times under the bubbles: 12 pixels.
QFont dateFont();

} // namespace AiFonts
