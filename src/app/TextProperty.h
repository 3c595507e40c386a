#pragma once

#include <QMetaType>
#include <QString>

// Text properties of one character, or the current choice of the edit-properties panel.
// An empty record (empty face, every number 0) means "nothing known".
struct TextProperty {
    enum Style { Bold = 1, Italic = 2 };
    enum Decoration { Underline = 1, Strikeout = 2 };
    enum Script { Normal = 0, Superscript = 1, Subscript = 2 };
    enum Alignment { Left = 0, Center = 1, Right = 2, Justify = 3 };

    QString face;
    float size = 0;
    uint fontColor = 0; // 0xAARRGGBB
    int style = 0;
    int decoration = 0;
    int script = Normal;
    float extra1 = 0; // engine attributes carried unchanged
    float extra2 = 0;
    int alignment = Left;

    bool isEmpty() const { return face.isEmpty() || size <= 0; }
};

Q_DECLARE_METATYPE(TextProperty)
