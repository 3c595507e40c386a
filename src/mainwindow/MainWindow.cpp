#include "mainwindow/MainWindow.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "widgets/DialogMgr.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMaxFileSize = 0x80000000LL;

QStringList droppedPdfFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl& url : mime->urls()) {
        const QFileInfo info(url.toLocalFile());
        if (url.isLocalFile() && info.isFile() && info.suffix().toLower() == QLatin1String("pdf"))
            files << info.absoluteFilePath();
    }
    return files;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent),
      m_stack(new QStackedWidget(this)),
      m_label(new QLabel(tr("No document is open."), m_stack)),
      m_tabs(new QTabWidget(m_stack))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(tr("Orvendel PDF"));
    resize(1200, 800);
    setAcceptDrops(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_tabs->setTabsClosable(true);
    m_tabs->setDocumentMode(true);
    m_tabs->setMovable(true);
    m_stack->addWidget(m_label);
    m_stack->addWidget(m_tabs);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this,
            [this](int index) { closeTab(qobject_cast<DocTabPage*>(m_tabs->widget(index))); });
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::updateTitle);
    addLayoutShortcuts();
    Framework::instance()->addMainWindow(this);
}

MainWindow::~MainWindow()
{
    // Closing a document may wait for its engine task in an event loop: the tabs must go while
    // the window is still whole.
    closeAllTabs();
    if (auto framework = Framework::instance())
        framework->removeMainWindow(this);
}

void MainWindow::openFile(const QString& path)
{
    OnOpenFileWithTag(path, 0);
}

void MainWindow::OnOpenFileWithTag(QString filePath, int tabTag)
{
    Q_UNUSED(tabTag)
    const QFileInfo info(filePath);
    if (!info.exists()) {
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Opening \"%1\" failed because the file does not exist.").arg(info.fileName()),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    if (info.size() > kMaxFileSize) {
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Oops, the file is too large. We can't open files larger than 2G."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    qInfo() << "try to open file:" << filePath;
    m_openedFiles.append(filePath);
    if (DocTabPage* existing = tabOf(info.absoluteFilePath())) {
        m_tabs->setCurrentWidget(existing);
        return;
    }
    auto* page = new DocTabPage(m_tabs);
    connect(page, &DocTabPage::openFileInTab, this, [this](QString path, QVariant) { openFile(path); });
    // A file that did not open (damaged, or its password prompt cancelled) leaves no empty tab.
    connect(page, &DocTabPage::cancelOpenFile, this, [this, page] {
        QTimer::singleShot(0, this, [this, tab = QPointer<DocTabPage>(page)] {
            if (tab)
                closeTab(tab);
        });
    });
    connect(page->controller().data(), &DocBusinessController::openNewFile, this, &MainWindow::openFile);
    connect(page->controller().data(), &DocBusinessController::openNewFileWithFlag, this,
            &MainWindow::OnOpenFileWithTag);
    m_tabs->setCurrentIndex(m_tabs->addTab(page, info.fileName()));
    m_tabs->setTabToolTip(m_tabs->indexOf(page), info.absoluteFilePath());
    m_stack->setCurrentWidget(m_tabs);
    page->openFile(info.absoluteFilePath());
    updateTitle();
    Framework::instance()->scheduleDefaultAppCheck();
}

// Until the ribbon and status bar exist: Ctrl+1..4 choose the page layout (single page, single
// page scrolling, two pages, two pages scrolling), Ctrl+5..8 the fit (height, width, actual size,
// window).
void MainWindow::addLayoutShortcuts()
{
    for (int type = 0; type < 4; ++type) {
        auto* layout = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + type)), this);
        connect(layout, &QShortcut::activated, this, [this, type] {
            if (DocTabPage* page = currentTabPage(); page && page->controller()->signalCenter())
                emit page->controller()->signalCenter()->sigChangeViewType(type);
        });
        auto* fit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_5 + type)), this);
        connect(fit, &QShortcut::activated, this, [this, type] {
            if (DocTabPage* page = currentTabPage(); page && page->controller()->signalCenter())
                emit page->controller()->signalCenter()->sigChangeFitViewType(type);
        });
    }
}

QList<DocTabPage*> MainWindow::tabPages() const
{
    QList<DocTabPage*> pages;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto* page = qobject_cast<DocTabPage*>(m_tabs->widget(i)))
            pages << page;
    }
    return pages;
}

DocTabPage* MainWindow::currentTabPage() const
{
    return qobject_cast<DocTabPage*>(m_tabs->currentWidget());
}

DocTabPage* MainWindow::tabOf(const QString& path) const
{
    for (DocTabPage* page : tabPages()) {
        if (QFileInfo(page->filePath()) == QFileInfo(path))
            return page;
    }
    return nullptr;
}

// The save runs as a task; closing before it ends would cancel it.
bool MainWindow::saveAndWait(DocBusinessController* controller)
{
    QEventLoop loop;
    bool saved = false;
    connect(controller, &DocBusinessController::saveFileFinish, &loop, [&](const DocSaveRspParam& param) {
        saved = param.result == 1;
        loop.quit();
    });
    // A failed save tells the user itself and sends no signal: stop once no task is left.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (controller->pendingTaskIds().isEmpty())
            loop.quit();
    });
    controller->onSaveFile(SaveOnly);
    if (controller->pendingTaskIds().isEmpty())
        return !controller->isModified();
    poll.start(50);
    loop.exec();
    return saved;
}

bool MainWindow::closeTab(DocTabPage* page)
{
    if (!page)
        return true;
    const auto controller = page->controller();
    if (controller && controller->document() && controller->isModified()) {
        const int answer = DialogMgr::execMessage(
            tr("Save"), tr("Do you want to save the changes to \"%1\"?").arg(QFileInfo(page->filePath()).fileName()),
            DialogMgr::IconWarning, DialogMgr::FlagsCloseYesNo);
        if (answer == DialogMgr::BtnYes) {
            if (!saveAndWait(controller.data()))
                return false;
        } else if (answer != DialogMgr::BtnNo) {
            return false;
        }
    }
    m_tabs->removeTab(m_tabs->indexOf(page));
    // The tab's destructor closes the document and puts the working copy in place.
    delete page;
    if (m_tabs->count() == 0)
        m_stack->setCurrentWidget(m_label);
    updateTitle();
    return true;
}

void MainWindow::closeProcessing() {}

void MainWindow::closeAllTabs()
{
    for (DocTabPage* page : tabPages()) {
        m_tabs->removeTab(m_tabs->indexOf(page));
        delete page;
    }
    m_stack->setCurrentWidget(m_label);
}

void MainWindow::updateTitle()
{
    const DocTabPage* page = currentTabPage();
    setWindowTitle(page ? tr("%1 - Orvendel PDF").arg(QFileInfo(page->filePath()).fileName()) : tr("Orvendel PDF"));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Documents close before the framework shuts down, so their working copies are put in place.
    for (DocTabPage* page : tabPages()) {
        if (!closeTab(page)) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPdfFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedPdfFiles(event->mimeData());
    for (const QString& file : files)
        openFile(file);
    if (!files.isEmpty())
        event->acceptProposedAction();
}

QString MainWindow::startupSecondsLabel(qint64 ms)
{
    return QString::number(double(ms / 10) / 100.0, 'g', 6);
}

void MainWindow::reportStartupTime(bool startedWithFile)
{
    const QDateTime start = PDFClientConfig::instance()->preferences->saveParam().StartUpDt;
    const qint64 ms = start.isValid() ? start.msecsTo(QDateTime::currentDateTime()) : 0;
    GaDealer::instance()->sendEvent(QStringLiteral("CrashRate"),
                                    startedWithFile ? QStringLiteral("StartWithFile") : QStringLiteral("Start"),
                                    startupSecondsLabel(ms), false);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit winShow();
}
