#pragma once

#include <QString>

class QFrame;
class QPushButton;
class QWidget;

// The picture and two lines a file list shows when it has no rows; `button` (may be null) goes
// under the texts.
QWidget* createFileListEmptyPage(QWidget* parent, const QString& boldText, const QString& normalText,
                                 int normalMinHeight, QPushButton* button = nullptr);
