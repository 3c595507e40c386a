// Relays the OCR engine's progress to the windows and carries the user's request to stop.
#pragma once

#include <QMutex>
#include <QObject>

class OcrCallback final : public QObject {
    Q_OBJECT
public:
    static OcrCallback* instance();

    // Asks the running job to stop. Never connect a receiver of ocrProgress or ocrComplete
    // directly to this: they are emitted under the same lock.
    void cancel();
    void clearCancel();
    bool isCancelled();
    // Handed to the engine; called on the job's thread.
    static void progressCallback(int percent, char* cancelOut);

signals:
    void ocrProgress(int progress);
    // The engine reported 100 %.
    void ocrComplete();

private:
    OcrCallback() = default;
    QMutex m_mutex;
    bool m_cancel = false;
};
