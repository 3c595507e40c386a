#pragma once

#include "engine/DocBusinessController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <functional>

// Runs `call` with the document on the document's own thread and waits for it; false when the
// document is gone (its tab closed) before the call could run. The print thread reaches the
// document only this way: the pointer is checked where the document can be deleted.
inline bool callOnDocument(const QPointer<DocBusinessController>& document,
                           const std::function<void(DocBusinessController*)>& call)
{
    if (QThread::currentThread() == qApp->thread()) {
        if (!document)
            return false;
        call(document.data());
        return true;
    }
    bool ran = false;
    // A call still queued when the application's thread goes away is dropped, which frees the
    // waiting thread.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (document) {
                call(document.data());
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}
