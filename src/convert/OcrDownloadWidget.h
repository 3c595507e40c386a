// The prompt that offers to download the OCR language pack.
#pragma once

#include "widgets/AbsDialogWidget.h"

class OvdComboBoxCheck;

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

// For a language whose data is missing: brings back a running download's progress, or asks with
// the prompt and starts the download on "Download". True when a download runs afterwards.
bool offerOcrDownload();

// The language list's note on each row whose data is missing; `libraryNames` per row.
void markMissingLanguages(OvdComboBoxCheck* list, const QStringList& libraryNames);
