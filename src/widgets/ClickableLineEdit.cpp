/*
 * Emits clicked() after QLineEdit has handled the mouse release itself.
 */
#include "widgets/ClickableLineEdit.h"

ClickableLineEdit::ClickableLineEdit(QWidget* parent) : QLineEdit(parent) {}

void ClickableLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    emit clicked();
}
