// The OCR command of the ribbon and the OCR-download corner action: sign-in first, a running
// download brought back, save first, the permission, then the OCR dialog or the download offer;
// the action mirrors the process-wide download with its icon and a progress ring.
#include "DocPageRibbonTabBar.h"

#include "app/DocumentInfo.h"
#include "app/GuiUtil.h"
#include "app/PrivateFiles.h"
#include "app/SaveRspAction.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/OcrWidget.h"
#include "engine/DocBusinessController.h"
#include "net/UserRightsCenter.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Name of the dynamic property that holds the download state on the action itself:
// setOcrDownloadState writes it, and the click handler and slotActionOrc read it.
const char kState[] = "state";
const QString kDowning = QStringLiteral("OcrDowning");
const QString kDownComplete = QStringLiteral("OcrDownComplete");
const QString kDowningIcon = QStringLiteral(":/img/Ocr/ocrDowningAct.png");
const QString kCompleteIcon = QStringLiteral(":/img/Ocr/ocrCompleteAct.png");
constexpr int kCancelHideDelayMs = 100;

} // namespace

// Subscribes to the download object shared by the process; with this as the receiver, the
// connections end with the ribbon. The downloading state is entered when the progress window
// hides, not when the download starts.
void DocPageRibbonTabBar::connectOcrDownload()
{
    OcrDownloadProcess* download = OcrDownloadProcess::instance().data();
    connect(download, &OcrDownloadProcess::ocrDownloadProcessHiding, this, [this] { setOcrDownloadState(kDowning); });
    connect(download, &OcrDownloadProcess::ocrFileDownloadCompletes, this,
            [this] { setOcrDownloadState(kDownComplete); });
    connect(download, &OcrDownloadProcess::ocrDownLoadError, this,
            [this] { setOcrDownloadState(QStringLiteral("OcrDownError")); });
    connect(download, &OcrDownloadProcess::ocrDownloadCancel, this, [this] {
        // With this as its context, the timer's pending call is dropped if the ribbon goes away
        // during the delay.
        QTimer::singleShot(kCancelHideDelayMs, this, [this] { setOcrDownloadState(QStringLiteral("OcrDownCancel")); });
    });
    connect(download, &OcrDownloadProcess::ocrDownLoadProgress, this, [this](int progress) {
        // Stored first because onOcrDownProgress draws from the member. A percentage that arrives
        // while the action is hidden is also kept for the next time the ring is shown.
        m_ocrDownloadPercent = progress;
        onOcrDownProgress();
    });
}

// Records the state, then derives icon, visibility and tooltip from it. A name without a branch is
// still stored and clears the tooltip, but leaves icon and visibility alone.
void DocPageRibbonTabBar::setOcrDownloadState(const QString& state)
{
    if (!m_ocrDownloadAction)
        return;
    m_ocrDownloadAction->setProperty(kState, state);
    QString tip;
    const auto show = [this](const QIcon& icon, bool shown) {
        m_ocrDownloadAction->setIcon(icon);
        m_ocrDownloadAction->setVisible(shown);
        m_ocrDownloadAction->setEnabled(shown);
    };
    if (state == QLatin1String("Hide") || state == QLatin1String("OcrDownCancel")) {
        show(QIcon(), false);
    } else if (state == kDowning) {
        show(GuiUtil::icon(kDowningIcon), true);
        // Must come after show: while the icon is still null, onOcrDownProgress returns without
        // drawing.
        onOcrDownProgress();
        tip = tr("Downloading");
    } else if (state == kDownComplete) {
        show(GuiUtil::icon(kCompleteIcon), true);
        tip = tr("download completes");
    } else if (state == QLatin1String("OcrDownError")) {
        show(QIcon(), false);
        tip = tr("download error");
        qWarning() << "OcrDownError";
    }
    m_ocrDownloadAction->setToolTip(tip);
}

void DocPageRibbonTabBar::onOcrDownProgress()
{
    // A hidden action has no icon: nothing to draw the ring on.
    if (!m_ocrDownloadAction || m_ocrDownloadAction->icon().isNull())
        return;
    // Each call starts from the plain picture, so the rings of earlier percentages do not pile up.
    QPixmap pixmap(kDowningIcon);
    if (pixmap.isNull())
        return;
    {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // A pen 2 wide reaches 1 to each side of the outline, so an inset of 1 keeps the whole
        // stroke inside the pixmap.
        const QRectF ring = QRectF(pixmap.rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(Qt::gray, 2.0));
        painter.drawEllipse(ring);
        const int percent = std::clamp(m_ocrDownloadPercent, 0, 100);
        if (percent != 0) {
            // Three degrees a percent; only the finished download closes the ring.
            const int degrees = percent == 100 ? 360 : percent * 3;
            // Flat ends: the arc covers its degrees and no more.
            painter.setPen(QPen(Qt::green, 2.0, Qt::SolidLine, Qt::FlatCap));
            // drawArc counts sixteenths of a degree, from three o'clock and counter-clockwise.
            // Starting at 90 * 16 puts the start at the top, and the negative span runs clockwise:
            // 50 percent is 150 degrees, a span of -2400, and 99 percent stops at 297 degrees.
            painter.drawArc(ring, 90 * 16, -degrees * 16);
        }
    }
    // The painter's block has ended by now; the pixmap must not be turned into an icon while it is
    // still being painted on.
    m_ocrDownloadAction->setIcon(QIcon(pixmap));
}

// Every path ends in the Hide state. If the download is still running, the action comes back when
// the progress window is hidden again, through the connection made in connectOcrDownload.
void DocPageRibbonTabBar::onOcrDownloadActionTriggered()
{
    setCurrentPageIndex(ovd::HomePage);
    const QString state = m_ocrDownloadAction->property(kState).toString();
    if (state == kDowning) {
        OcrDownloadProcess::instance()->showProgress();
    } else if (state == kDownComplete) {
        slotActionOrc(true);
        m_ocrDownloadAction->setIcon(QIcon());
        m_ocrDownloadAction->setEnabled(false);
        m_ocrDownloadAction->setVisible(false);
    }
    setOcrDownloadState(QStringLiteral("Hide"));
}

// Entry point for the OCR button, the hub's startOcr and the completed-download action; the bool
// only fits the triggered signal. The account is checked first, then a running download, and the
// document only after both.
void DocPageRibbonTabBar::slotActionOrc(bool)
{
    const std::shared_ptr<UserRightsCenter> account = UserRightsCenter::instance();
    if (!account->isLogin()) {
        sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"), QStringLiteral("FromOcr"));
        account->showLoginOrUserPanel(QPoint());
        return;
    }
    // A download going on behind a hidden window: bring it back rather than start OCR.
    const QSharedPointer<OcrDownloadProcess> download = OcrDownloadProcess::instance();
    if (download->isHidden() && m_ocrDownloadAction->property(kState).toString() == kDowning) {
        download->showProgress();
        return;
    }
    runOcrCommand();
}

// With unsaved changes the command stops here, and answer 0 asks the hub to save with SaveThenOcr.
// The hub's startOcr, connected in buildHomePage, is the way back in, from the sign-in check on.
void DocPageRibbonTabBar::runOcrCommand()
{
    if (m_controller->isModified()) {
        DialogMgr::askMessage(tr("Tips"),
                              tr("The file is not saved. Do you want to save the document and then perform OCR?"),
                              DialogMgr::IconWarning, DialogMgr::FlagsCloseCancel, {tr("Saving")}, this,
                              [this](int answer) {
                                  if (answer == 0)
                                      emit m_controller->signalCenter()->saveFile(SaveThenOcr);
                              });
        return;
    }
    startOcrCommand();
}

// The permission callback starts this method over, so the steps below run the same way whether the
// permission was already there or is granted on request.
void DocPageRibbonTabBar::startOcrCommand()
{
    if (!m_controller->permissions().permissionGranted(PermissionOperation::CopyText, this,
                                                       [this] { startOcrCommand(); }))
        return;
    if (!OcrDownloadProcess::isOcrReady()) {
        // The callback holds the prompt by shared pointer, so the widget still exists when
        // startOcrDownload receives its raw pointer.
        const auto prompt = QSharedPointer<OcrDownloadWidget>::create();
        DialogMgr::ask(prompt, DialogMgr::FlagsCloseCancel, {tr("Download")}, this, [this, prompt](int answer) {
            if (answer == 0)
                startOcrDownload(prompt.data());
        });
        return;
    }
    const std::shared_ptr<OcrWidget> ocr = OcrWidget::instance();
    if (!ocr)
        return;
    const DocumentInfo info = m_controller->documentInfo();
    ocr->initUi();
    const QSharedPointer<DocumentView> view = DocumentView::of(m_controller);
    ocr->setCurrentPage(view ? view->currentPage() : 0);
    ocr->setPageCount(info.pageCount());
    ocr->setPassword(info.openPassword());
    // Settled before the dialog opens, so a failure is reported instead of offering a run without
    // a file.
    const QString input = ocrInputPath();
    if (input.isEmpty()) {
        DialogMgr::showMessage(tr("Tips"), tr("The document could not be prepared for OCR."), DialogMgr::IconError,
                               DialogMgr::FlagsCloseOk);
        return;
    }
    ocr->setFilePath(input);
    sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("OCRWindows"));
    // The dialog object is shared and outlives this run: the frame must not own it.
    const QSharedPointer<AbsDialogWidget> content(ocr.get(), [](AbsDialogWidget*) {});
    DialogMgr::ask(content, DialogMgr::FlagsCloseCancel, {tr("Perform OCR")}, this, [this, ocr](int answer) {
        // Run once the dialog has closed and its button's click is over: the run may ask questions
        // of its own (a missing language's download).
        if (answer == 0)
            QMetaObject::invokeMethod(this, [ocr] { ocr->onPerformOcrPushButtonClick(); }, Qt::QueuedConnection);
    });
}

// Gives the path OCR should open, or an empty string on failure, which startOcrCommand turns into
// an error message. Though const, it may empty and refill a folder on disk.
QString DocPageRibbonTabBar::ocrInputPath() const
{
    // OCR reads the saved content: the working copy when there is one, copied where nothing holds it.
    const QString path = documentPath();
    if (!tempCopyExists(path, WorkingCopyPrefix))
        return path;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrSaveTemp/");
    if (!PrivateFiles::makeFolder(folder)) {
        qWarning() << "OCR: the input folder cannot be made";
        return {};
    }
    // QFile::copy does not overwrite, so a leftover of the same name would make it fail. Emptying
    // the folder also removes the copies of documents processed earlier.
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
    // Only the last suffix is cut: report.v2.pdf has the base name report.v2, and the copy is
    // again report.v2.pdf. Plain joining works because folder ends in a slash.
    const QString copy = folder + QFileInfo(path).completeBaseName() + QStringLiteral(".pdf");
    if (!QFile::copy(tempCopyPath(path, WorkingCopyPrefix), copy)) {
        qWarning() << "OCR: the working copy could not be copied for OCR";
        // Removes whatever a failed copy may have left behind.
        QFile::remove(copy);
        return {};
    }
    return copy;
}
