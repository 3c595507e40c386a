/*
 * A proxy style that switches kerning off in a widget's font before the base polish.
 */
#include "widgets/MenuStyle.h"

#include <QWidget>

MenuStyle::MenuStyle(QObject* owner)
{
    setParent(owner);
}

void MenuStyle::polish(QWidget* widget)
{
    QFont f = widget->font();
    f.setKerning(false);
    widget->setFont(f);
    QProxyStyle::polish(widget);
}
