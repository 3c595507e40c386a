#include "convert/OcrDownloadWidget.h"

#include "widgets/DialogMgr.h"

namespace {

int g_downloads = 0;

} // namespace

int OcrDownloadWidget::downloadsStarted()
{
    return g_downloads;
}

void startOcrDownload(OcrDownloadWidget* prompt)
{
    ++g_downloads;
    if (prompt)
        DialogMgr::close(prompt->dialogId(), DialogMgr::BtnClose);
}
