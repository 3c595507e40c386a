// Minimal form until the OCR component download is built: the process-wide download window and
// the signals the ribbon follows. Nothing is downloaded yet.
#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QSharedPointer>

class OcrDownloadProcess final : public AbsDialogWidget {
    Q_OBJECT
public:
    static QSharedPointer<OcrDownloadProcess> instance();

    explicit OcrDownloadProcess(QWidget* parent = nullptr);

    // Shows the download window again while a download goes on.
    void showProgress();

signals:
    void ocrFileDownloadCompletes();
    void ocrDownLoadError();
    void ocrDownLoadProgress(int progress);
    // The window was hidden while the download goes on.
    void ocrDownloadProcessHiding();
    void ocrDownloadCancel();
};
