#include "StickerMenu.h"

StickerMenu::StickerMenu(QWidget* parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("StickerMenu"));
}
