#include "convert/OcrDownloadProcess.h"

#include "widgets/DialogMgr.h"

#include <QCoreApplication>

namespace {
QSharedPointer<OcrDownloadProcess> g_process;
} // namespace

QSharedPointer<OcrDownloadProcess> OcrDownloadProcess::instance()
{
    if (!g_process) {
        g_process = QSharedPointer<OcrDownloadProcess>::create();
        // A widget must go while the application still stands, not among the static destructors.
        qAddPostRoutine([] { g_process.reset(); });
    }
    return g_process;
}

OcrDownloadProcess::OcrDownloadProcess(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("OcrDownloadProcess"));
    setDialogId(QStringLiteral("OcrDownloadProcess"));
    hide();
}

void OcrDownloadProcess::showProgress()
{
    DialogMgr::show(instance(), 0, {tr("Hide")});
}
