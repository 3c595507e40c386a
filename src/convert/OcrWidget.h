// Minimal form until the conversion subsystem is built: the process-wide OCR dialog object.
#pragma once

#include <QMutex>
#include <QWidget>

#include <memory>

class OcrWidget final : public QWidget {
    Q_OBJECT
public:
    // The dialog object, made on first call.
    static std::shared_ptr<OcrWidget> instance();
    // Drops the dialog object under its lock, so it is destroyed; nothing when none exists.
    static void release();
    static bool exists();

    explicit OcrWidget(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OcrWidget)
};
