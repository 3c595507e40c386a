#include "widgets/MenuStyle.h"

#include <QWidget>

MenuStyle::MenuStyle() = default;

void MenuStyle::polish(QWidget* widget)
{
    QFont f = widget->font();
    f.setKerning(false);
    widget->setFont(f);
    QProxyStyle::polish(widget);
}
