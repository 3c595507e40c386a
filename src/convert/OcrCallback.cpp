/*
 * Turns the OCR engine's percent reports into signals and hands back the stop flag, which one
 * process-wide object keeps under a mutex.
 */
#include "OcrCallback.h"

#include <QDebug>

OcrCallback* OcrCallback::instance()
{
    static OcrCallback callback;
    return &callback;
}

void OcrCallback::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancel = true;
}

void OcrCallback::clearCancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancel = false;
}

bool OcrCallback::isCancelled()
{
    QMutexLocker lock(&m_mutex);
    return m_cancel;
}

void OcrCallback::progressCallback(int percent, char* cancelOut)
{
    OcrCallback* self = instance();
    qDebug() << "OcrCallback" << "progress" << ":" << percent;
    // Read before the locks below are taken: isCancelled() locks the same mutex, which is not
    // recursive.
    if (cancelOut)
        *cancelOut = self->isCancelled() ? 1 : 0;
    {
        QMutexLocker lock(&self->m_mutex);
        emit self->ocrProgress(percent);
    }
    if (percent == 100) {
        QMutexLocker lock(&self->m_mutex);
        emit self->ocrComplete();
    }
}
