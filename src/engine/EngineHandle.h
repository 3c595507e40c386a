#pragma once

#include <QSharedPointer>

// Shares an engine object that is freed with its release(): the last copy releases it. Null in,
// null out.
template <typename T> QSharedPointer<T> engineHandle(T* object)
{
    if (!object)
        return {};
    return QSharedPointer<T>(object, [](T* held) { held->release(); });
}
