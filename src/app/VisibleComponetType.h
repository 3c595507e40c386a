#pragma once

#include <QMetaType>

// Which selection the edit-properties panel serves.
enum VisibleComponetType : int {
    VisibleNone = 0,
    VisibleText = 1,
    VisibleImage = 2,
    VisibleTextAndImage = 3,
};

Q_DECLARE_METATYPE(VisibleComponetType)
