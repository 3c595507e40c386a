#pragma once

#include "dunmoor/RenderTaskParam.h"

#include <QImage>
#include <QMetaType>
#include <QSharedPointer>

// What a render task hands back (renderFinished → RenderManager::onRenderFinished).
struct RenderResultParam {
    RenderTaskParam task;         // the request as finished (the render may have written back its rectangle)
    int code = -1;                // preset to -1 and left so
    int completeness = 0;         // 1 fully drawn; 0 a paused progressive render that the next task continues
    QSharedPointer<QImage> image; // null when nothing was drawn; may wrap engine memory
};
Q_DECLARE_METATYPE(RenderResultParam)
