/*
 * Switches off font kerning on each widget the style polishes.
 */
#include "widgets/CustomStyle.h"

#include <QWidget>

CustomStyle::CustomStyle() = default;

void CustomStyle::polish(QWidget* widget)
{
    QFont f = widget->font();
    f.setKerning(false);
    widget->setFont(f);
    QProxyStyle::polish(widget);
}
