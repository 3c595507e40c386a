#include "doctab/DocTabPage.h"

#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "ribbon/RibbonBar.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Where a document opens: its saved view when the preferences restore it, else the preferred one.
struct StartView {
    int page = 0;
    int viewType = 1;
    int fitType = 3;
    double scale = 1.0;
    QRectF viewRect;
    bool restored = false;
};

StartView startViewFor(const QString& path)
{
    const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
    StartView view{0, prefs.PageLay, prefs.ZoomMod, prefs.AdjScale / 100.0, {}, false};
    const PdfConfigPtr record = PDFClientConfig::instance()->history->history(path);
    if (prefs.Restore && record && record->scale != 0) {
        view =
            StartView{record->pageIndex, record->viewType, record->fitViewType, record->scale, record->viewRect, true};
    }
    if (view.scale <= 0)
        view.scale = 1.0;
    return view;
}

} // namespace

DocTabPage::DocTabPage(QWidget* parent) : QWidget(parent)
{
    m_controller = QSharedPointer<DocBusinessController>::create();
    m_view = QSharedPointer<DocumentView>::create(m_controller, this);
    m_controller->setTabPage(this);
    m_rightView = new RightStackedView(m_controller, {}, this);
    m_rightView->hide();
    // Until the ribbon is built it only keeps its current page.
    m_ribbon = new Qtitan::RibbonBar(this);
    m_ribbon->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* documentRow = new QHBoxLayout;
    documentRow->addWidget(m_view.data());
    documentRow->addWidget(m_rightView);
    layout->addLayout(documentRow);
    connect(m_controller.data(), &DocBusinessController::openFileFinish, this, &DocTabPage::onOpenFileFinish);
    connect(m_controller->signalCenter().data(), &SignalCenter::fullScreen, this, &DocTabPage::setFullScreen);
    connect(this, &DocTabPage::openFile, this, &DocTabPage::startOpen);
    connect(m_controller.data(), &DocBusinessController::openNewFile, this, &DocTabPage::openNewFile);
    connect(m_controller.data(), &DocBusinessController::openNewFileWithFlag, this, &DocTabPage::openNewFileWithFlag);
}

DocTabPage::~DocTabPage()
{
    // The main window deletes tabs without closing them first: the reading position is kept here too.
    storeReadingPosition();
    closePasswordPrompt();
    m_controller->closeDocument();
    // The view goes with its last shared pointer, not with this widget.
    m_view->setParent(nullptr);
    removeTemporaryOcrResult();
}

// Only a file in the program's own OCR output folder is ours to delete, whatever path the page
// was given.
void DocTabPage::removeTemporaryOcrResult() const
{
    if (!m_temporaryOcrResult || m_path.isEmpty())
        return;
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrTemp"))
            .canonicalPath();
    const QFileInfo file(m_path);
    if (folder.isEmpty() || !file.isFile() || file.isSymLink())
        return;
    if (file.canonicalFilePath().startsWith(folder + QLatin1Char('/')))
        QFile::remove(file.canonicalFilePath());
}

void DocTabPage::startOpen(const QString& path, const QString& password)
{
    m_path = path;
    m_controller->onOpenFile(path, password);
}

void DocTabPage::onOpenFileFinish(DocOpenRspParam param)
{
    switch (param.result) {
    case 0:
        showOpenedDocument(param);
        return;
    case 3:
        askOpenPassword(param);
        return;
    case 1:
    case 2:
        DialogMgr::execMessage(tr("Open Failed!"),
                               tr("The file is corrupted or incorrectly formatted and cannot be opened."),
                               DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
        break;
    case 4:
    case 5:
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Open failed. The file encrypted with a certificate is not supported to be opened."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        break;
    default:
        // A result nobody expects still ends the open: the user hears why the tab goes.
        DialogMgr::execMessage(tr("Open Failed!"), tr("The file cannot be opened (error %1).").arg(param.result),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        break;
    }
    closePasswordPrompt();
    emit cancelOpenFile(this);
}

void DocTabPage::closeEvent(QCloseEvent* event)
{
    storeReadingPosition();
    QWidget::closeEvent(event);
}

// Where the reader stands goes into the file's history once, while the document is open.
void DocTabPage::storeReadingPosition()
{
    if (m_positionStored || !m_controller->document() || m_view->pageCount() == 0)
        return;
    m_positionStored = true;
    m_controller->saveReadingPosition(m_view->currentViewState());
}

void DocTabPage::showOpenedDocument(const DocOpenRspParam& param)
{
    qInfo().noquote() << "document shown:" << param.request.path;
    closePasswordPrompt();
    if (!m_controller->document() || m_controller->document()->pageCount() <= 0) {
        // Nothing to show: an empty grey tab would look like a hang.
        DialogMgr::execMessage(tr("Open Failed!"),
                               tr("The document has no pages and cannot be shown. The file may be damaged."),
                               DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
        emit cancelOpenFile(this);
        return;
    }
    m_view->createPageItems(m_controller->document());
    const StartView start = startViewFor(param.request.path);
    const auto hub = m_controller->signalCenter();
    emit hub->sigChangeViewType(start.viewType);
    m_view->gotoPage(start.page, true);
    emit hub->sigChangeFitViewType(start.fitType);
    if (start.fitType == 4)
        m_view->setScale(start.scale, false);
    m_view->modeObject(2);
    emit m_controller->openFileLayoutFinish(param);
    // A record without a visible area (an older one) keeps the page; an empty area would scroll to the top.
    if (start.restored && !start.viewRect.isEmpty())
        m_view->setShowViewRect(start.viewRect);
    m_view->changeControllerMode(0, 0);
    // The preferred cursor tool: SelMode other than 0 is the hand.
    const int selMode = PDFClientConfig::instance()->preferences->preferParam().SelMode;
    m_controller->setCursorType(selMode != 0 ? 0 : 1);
    emit documentShown();
}

void DocTabPage::askOpenPassword(const DocOpenRspParam& param)
{
    if (m_passwordDialog) {
        // A wrong password: the same prompt says so and waits for the next try.
        m_passwordDialog->showPasswordError();
    } else {
        m_passwordDialog = QSharedPointer<PasswordDialogWidget>::create(QFileInfo(param.request.path).fileName());
        connect(m_passwordDialog.data(), &AbsDialogWidget::SigButtonClicked, &m_passwordLoop, &QEventLoop::exit);
        DialogMgr::show(m_passwordDialog, DialogMgr::FlagsCloseOkCancel);
    }
    const int code = m_passwordLoop.exec();
    if (code == DialogMgr::BtnOk && m_passwordDialog) {
        // The prompt stays open until the answer: closed on success, its error shown otherwise.
        m_controller->onOpenFile(param.request.path, m_passwordDialog->password());
        return;
    }
    closePasswordPrompt();
    emit cancelOpenFile(this);
}

void DocTabPage::closePasswordPrompt()
{
    if (!m_passwordDialog)
        return;
    const auto dialog = std::exchange(m_passwordDialog, {});
    if (m_passwordLoop.isRunning())
        m_passwordLoop.exit(DialogMgr::BtnClose);
    DialogMgr::closeWidget(dialog);
}

void DocTabPage::keyPressEvent(QKeyEvent* event)
{
    const bool endsFullScreen = event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11;
    if (endsFullScreen && m_view->isFullScreen()) {
        emit m_controller->signalCenter()->fullScreen(false);
        event->accept();
        return;
    }
    // Until the ribbon offers full-screen reading, F11 starts it.
    if (event->key() == Qt::Key_F11 && m_controller->document()) {
        emit m_controller->signalCenter()->fullScreen(true);
        event->accept();
        return;
    }
    m_view->handleNavigationKey(event);
}

void DocTabPage::setFullScreen(bool on)
{
    if (on == m_view->isFullScreen())
        return;
    if (isSignalConnected(QMetaMethod::fromSignal(&DocTabPage::sigFullScreen))) {
        // The main window hides its strip and switches its own state.
        m_view->setFullScreenMode(on);
        emit sigFullScreen(on);
        return;
    }
    QWidget* top = window();
    if (on) {
        m_windowStateBeforeFullScreen = top->windowState();
        top->setWindowState(m_windowStateBeforeFullScreen | Qt::WindowFullScreen);
    } else {
        top->setWindowState(m_windowStateBeforeFullScreen & ~Qt::WindowFullScreen);
    }
    m_view->setFullScreenMode(on);
}
