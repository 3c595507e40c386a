// Minimal form until the conversion subsystem is built: the prompt to download the OCR component.
#pragma once

#include "widgets/AbsDialogWidget.h"

class OcrDownloadWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit OcrDownloadWidget(QWidget* parent = nullptr) : AbsDialogWidget(parent) {}

    // How many downloads were started from any prompt.
    static int downloadsStarted();
};

// Shows the download progress, starts the download and closes the prompt.
void startOcrDownload(OcrDownloadWidget* prompt);
