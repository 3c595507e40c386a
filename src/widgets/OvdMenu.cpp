/*
 * A menu that adds two window hints to QMenu's own flags, keeping it a pop-up.
 */
#include "widgets/OvdMenu.h"

#include "widgets/Compositor.h"

OvdMenu::OvdMenu(QWidget* parent) : QMenu(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Compositor::setTranslucentBackground(this);
}
