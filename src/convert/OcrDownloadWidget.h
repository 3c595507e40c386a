// The prompt that offers to download the OCR language pack.
#pragma once

#include "widgets/AbsDialogWidget.h"

class OcrDownloadWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit OcrDownloadWidget(QWidget* parent = nullptr);

private slots:
    void onSigButtonClicked(int iBtnId);
    void onCancelButtonClicked();
};

// Shows the download progress, starts the download and closes the prompt.
void startOcrDownload(OcrDownloadWidget* prompt);
