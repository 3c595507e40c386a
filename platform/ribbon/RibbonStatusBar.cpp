/*
 * Shows actions as flat icon buttons on a status bar with its own background and top line. Each
 * add call makes a widget with the bar as its parent and hands it to QStatusBar, for the left area
 * or the permanent right one. The palette and painting take their colours from OvdPdfStyle.
 */
#include "RibbonStatusBar.h"

#include "OvdPdfStyle.h"
#include "RibbonButton.h"

#include <QFrame>
#include <QPainter>

namespace Qtitan {

namespace {
QWidget* makeActionButton(QWidget* parent, QAction* action)
{
    auto* button = new RibbonButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setDefaultAction(action);
    return button;
}

QFrame* makeSeparator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 14);
    // The frame has no shape set, so the filled background is the line itself.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, OvdPdfStyle::lineColor());
    line->setPalette(palette);
    return line;
}
} // namespace

RibbonStatusBar::RibbonStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

QWidget* RibbonStatusBar::addAction(QAction* action)
{
    QWidget* button = makeActionButton(this, action);
    addWidget(button);
    return button;
}

QWidget* RibbonStatusBar::addPermanentAction(QAction* action)
{
    QWidget* button = makeActionButton(this, action);
    addPermanentWidget(button);
    return button;
}

void RibbonStatusBar::addSeparator()
{
    addWidget(makeSeparator(this));
}

void RibbonStatusBar::addPermanentSeparator()
{
    addPermanentWidget(makeSeparator(this));
}

void RibbonStatusBar::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end before the base class opens its own on the same widget, hence the
        // inner block; the base then paints over the background.
        QPainter painter(this);
        painter.fillRect(rect(), OvdPdfStyle::barColor());
        painter.setPen(OvdPdfStyle::lineColor());
        painter.drawLine(0, 0, width(), 0);
    }
    QStatusBar::paintEvent(event);
}

} // namespace Qtitan
