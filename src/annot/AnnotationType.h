#pragma once

#include <QMetaType>

namespace ovd {

// Annotation kinds the tools place: the text markups, the text box and the sticker.
enum AnnotationType { Highlight = 1, Underline = 2, Strikethrough = 3, Tilde = 4, TextBox = 5, Sticker = 6 };

} // namespace ovd

Q_DECLARE_METATYPE(ovd::AnnotationType)
