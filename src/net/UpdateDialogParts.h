#pragma once

#include <QString>

class QLayout;
class QProgressBar;
class QPushButton;
class QWidget;

// What the update check and the update download windows share: a thin bar under a status line
// and a Cancel button at the bottom right.
namespace UpdateDialogParts {

QProgressBar* thinBar(QWidget* body);
QPushButton* cancelButton(QWidget* body, const QString& text);
// The status line (`top`), the bar, `gap` pixels, then the button row.
void layOut(QWidget* body, QLayout* top, QProgressBar* bar, int gap, QPushButton* cancel);

} // namespace UpdateDialogParts
