/*
 * Reads the rules once, on the first call, and reuses them afterwards; if the resource cannot be
 * opened, the rules stay empty and widgets keep the style they have.
 */
#include "widgets/PanelStyle.h"

#include <QFile>
#include <QWidget>

namespace PanelStyle {

void apply(QWidget* widget)
{
    static const QString rules = [] {
        QFile file(QStringLiteral(":/qss/panels.qss"));
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    if (!rules.isEmpty())
        widget->setStyleSheet(rules);
}

} // namespace PanelStyle
