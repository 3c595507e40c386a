// Every road by which a document reaches a tab of the window.
#include "mainwindow/MainWindow.h"

#include "app/CoreHelpers.h"
#include "app/FileNames.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "cloud/CloudManager.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/PrefixFileRecovery.h"
#include "mainwindow/nTabWidget.h"
#include "net/UserRightsCenter.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/ToolsViewData.h"
#include "widgets/WindowButton.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

namespace {

constexpr qint64 kMaxFileSize = 0x80000000LL;
// Travel with the page, so a page dragged to another window keeps them.
const char* const kOpenTagProperty = "OpenTag";
const char* const kOperatorProperty = "OpenOperator";
const char* const kStateProperty = "TabState";

MainWindow::OpenFilesChooser& openFilesChooser()
{
    static MainWindow::OpenFilesChooser chooser;
    return chooser;
}

QStringList droppedPdfFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl& url : mime->urls()) {
        const QString local = FileNames::fromUrl(url);
        const QFileInfo info(local);
        if (!local.isEmpty() && FileNames::isFile(local) &&
            info.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            files << info.filePath();
    }
    return files;
}

} // namespace

void MainWindow::setOpenFilesChooser(OpenFilesChooser chooser)
{
    openFilesChooser() = std::move(chooser);
}

void MainWindow::openFile(const QString& path)
{
    OnOpenFileWithTag(path, {});
}

void MainWindow::hideStartPageForDocuments()
{
    m_homePage->hide();
    m_logoBtn->setChecked(false);
}

void MainWindow::openStartDocuments(const QStringList& paths)
{
    for (const QString& path : paths)
        openFile(path);
    if (m_tabWidget->pageIds().isEmpty() && m_homePage->isHidden())
        showHomePage();
}

void MainWindow::OnOpenFileWithTag(QString filePath, TabState tabTag)
{
    if (isCloudCachePath(filePath))
        tabTag |= TabStateBit::CloudFile;
    openDocument(filePath, tabTag, OpenFollowUp::None);
}

// A working copy on disk holds saved work that never reached the document's file (a crash, a
// failed replacement). It goes in place before the document opens; when it cannot, the user
// chooses between the kept copy and the file, so the next save never overwrites it. The window
// goes on meanwhile: closed first, it opens nothing and the copy stays.
bool MainWindow::askAboutKeptWorkingCopy(const QString& path, TabState openTag, OpenFollowUp openOperator)
{
    bool isCopy = false;
    resolveTempCopyPath(path, &isCopy);
    if (isCopy)
        return false;
    if (m_keptCopyAsked.contains(path))
        return true;
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        if (window->tabWidget() && window->tabWidget()->findTabByPath(path) >= 0)
            return false;
    }
    using Outcome = PrefixFileRecovery::Outcome;
    const Outcome outcome = PrefixFileRecovery::restoreWorkingCopy(path);
    if (outcome == Outcome::NoCopy || outcome == Outcome::Restored)
        return false;
    const QString copy = tempCopyFilePath(path, WorkingCopyPrefix);
    // The question comes up over the start page while no tab is open.
    if (m_tabWidget->pageIds().isEmpty() && m_homePage->isHidden())
        showHomePage();
    m_keptCopyAsked.append(path);
    DialogMgr::askMessage(
        tr("Tips"),
        tr("Changes to \"%1\" that could not be written into it are kept in a copy. Open the kept copy, or "
           "discard it and open the file?")
            .arg(QFileInfo(path).fileName()),
        DialogMgr::IconWarning, DialogMgr::FlagsCloseCancel, {tr("Open Kept Copy"), tr("Discard")}, this,
        [this, path, copy, openTag, openOperator](int answer) {
            m_keptCopyAsked.removeAll(path);
            if (answer == 0 && QFileInfo::exists(copy)) {
                // Opened like an auto-save copy: saved over its document only when the user says so.
                openSettledDocument(copy, openTag | TabStateBit::AutoSaveCopy, openOperator);
            } else if (answer == 0 || answer == 1) {
                if (answer == 1) {
                    qInfo() << "kept working copy discarded:" << copy;
                    QFile::remove(copy);
                }
                openSettledDocument(path, openTag, openOperator);
            }
        });
    return true;
}

void MainWindow::openDocument(const QString& path, TabState openTag, OpenFollowUp openOperator)
{
    if (!askAboutKeptWorkingCopy(path, openTag, openOperator))
        openSettledDocument(path, openTag, openOperator);
}

void MainWindow::openSettledDocument(const QString& path, TabState openTag, OpenFollowUp openOperator)
{
    m_openedFiles.append(path);
    // By the name's own bytes: Qt's file classes take a name that is not UTF-8 for another.
    qint64 size = 0;
    if (!FileNames::isFile(path, &size)) {
        DialogMgr::showMessage(
            tr("Open Failed!"),
            tr("Opening \"%1\" failed because the file does not exist.").arg(FileNames::shownFileName(path)),
            DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    if (size > kMaxFileSize) {
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("Oops, the file is too large. We can't open files larger than 2G."),
                               DialogMgr::IconError, DialogMgr::FlagsCloseOk);
        return;
    }
    qInfo() << "try to open file:" << path;
    if (findOpenTab(path))
        return;

    m_homePage->hide();
    m_logoBtn->setChecked(false);
    emit homePageChange(2);
    bool laidOut = false;
    DocTabPage* page = takeSpareTab(&laidOut);
    // Made where it will show: reparented into the styled window later, every widget of it would
    // be styled a second time.
    if (!page) {
        page = new DocTabPage(m_tabWidget->pageParent());
        page->hide();
    }
    if (openTag == TabStateBit::OcrResult)
        page->setOpenFlag(true);
    page->setProperty(kOpenTagProperty, openTag.toInt());
    page->setProperty(kOperatorProperty, int(openOperator));
    page->setProperty(kStateProperty, openTag.toInt());
    if (m_carriedView)
        page->carryView(*m_carriedView);
    // The file opens on the worker while the tab joins the strip and shows; its answer comes
    // back through the event loop, after the tab is wired. Page 1 renders with the open, at the
    // zoom the view will show it at: a new tab must be laid out for that first.
    if (laidOut)
        emit page->openFile(path, QString());
    const QString title = FileNames::shownFileName(resolveTempCopyPath(path));
    const int pageId = m_tabWidget->addTab(page, title, path);
    m_tabWidget->setTabState(pageId, openTag);
    if (!laidOut) {
        if (isVisible())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        emit page->openFile(path, QString());
    }

    const bool cloud = isCloudCachePath(path);
    auto ga = GaDealer::instance();
    QStringList context = ga->openContext();
    while (context.size() < 5)
        context.append(QString());
    context[1] = cloud ? QStringLiteral("Cloud") : QStringLiteral("Local");
    context[2] = QString::number(size) + QLatin1Char('B');
    ga->setOpenContext(context);
    ga->sendEvent(QStringLiteral("HomePage"),
                  cloud ? QStringLiteral("CloudFileOption") : QStringLiteral("LocalFileOption"), QStringLiteral("Open"),
                  false);
    Framework::instance()->scheduleDefaultAppCheck();
}

bool MainWindow::findOpenTab(const QString& path)
{
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        // The same file by canonical path, compared exactly: a.pdf and A.pdf are two files here.
        const int pageId = window->m_tabWidget->findTabByPath(path);
        if (pageId < 0)
            continue;
        window->m_tabWidget->selectTab(pageId);
        bringWindowToFront(window);
        qInfo() << "pdf file is exists in other window";
        return true;
    }
    return false;
}

void MainWindow::OnAddNew()
{
    const QStringList files = openFilesChooser()
                                  ? openFilesChooser()(this)
                                  : selectOpenFiles(this, tr("Open PDF Files"), tr("PDF files %1").arg("(*.pdf)"));
    for (const QString& file : files)
        OnOpenFileWithTag(file, {});
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPdfFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    QWidget::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (event->type() == QEvent::Drop) {
        for (const QString& file : droppedPdfFiles(event->mimeData()))
            OnOpenFileWithTag(file, {});
    }
    QWidget::dropEvent(event);
}

void MainWindow::onWidgetCommand(const QString& name, const QString& eventName, const QVariant& value)
{
    Q_UNUSED(name)
    if (eventName == QLatin1String("openFile")) {
        OnOpenFileWithTag(value.toString(), {});
    } else if (eventName == QLatin1String("openOCRFile")) {
        OnOpenFileWithTag(value.toString(), TabStateBit::OcrResult);
    } else if (eventName == QLatin1String("openFileWithOperator") && value.canConvert<ToolsViewData>()) {
        const auto data = value.value<ToolsViewData>();
        openDocument(data.filePath, {}, data.operatorType);
    }
}

// The page's handlers are made afresh each time it joins a tab widget and look its id up when
// they run: a page dragged in from another window saves and closes as a tab of this one.
void MainWindow::wirePage(QWidget* widget)
{
    auto* page = qobject_cast<DocTabPage*>(widget);
    if (!page)
        return;
    unwirePage(page);
    const QPointer<DocTabPage> guard(page);
    const auto controller = page->controller();
    const auto hub = controller->signalCenter();
    const auto idOf = [this, guard] { return guard ? m_tabWidget->pageIdOf(guard) : -1; };
    QList<QMetaObject::Connection>& wires = m_pageConnections[page];
    disconnect(page, &DocTabPage::openFileInTab, nullptr, nullptr);
    wires << connect(page, &DocTabPage::openFileInTab, this, [this](const QString& path) { openFile(path); });
    wires << connect(hub.data(), &SignalCenter::saveFile, this,
                     [this, idOf](SaveRspAction action) { saveTab(action, idOf()); });
    wires << connect(hub.data(), &SignalCenter::docModify, this,
                     [this, guard](bool on) { setPageState(guard, TabStateBit::Modified, on); });
    wires << connect(hub.data(), &SignalCenter::docNoUndoModify, this,
                     [this, guard](bool on) { setPageState(guard, TabStateBit::ModifiedWithoutUndo, on); });
    wires << connect(&controller->saveRoute(), &DocSaveRoute::saveFileFinish, this,
                     [this, guard](const DocSaveRspParam& response) {
                         if (guard)
                             onSaveFinished(guard, response);
                     });
    wires << connect(CloudManager::instance().get(), &CloudManager::replaceTabFile, this,
                     [this, guard](const CloudFilePropInfo& record) {
                         if (guard)
                             replaceCloudCopy(guard, record);
                     });
    wires << connect(page, &DocTabPage::cancelOpenFile, this, [this, idOf] { OnCloseTab(idOf()); });
    wires << connect(page, &DocTabPage::sigFullScreen, this, &MainWindow::setFullScreen);
    wires << connect(page, &DocTabPage::openNewFile, this, [this](const QString& path) {
        if (path.isEmpty())
            OnAddNew();
        else
            OnOpenFileWithTag(path, {});
    });
    wires << connect(page, &DocTabPage::openNewFileWithFlag, this, &MainWindow::OnOpenFileWithTag);
    // The page asks to be closed itself.
    wires << connect(page, &DocTabPage::toClose, this, [this, idOf] { askToCloseTab(idOf()); });
    wires << connect(controller.data(), &DocBusinessController::openFileFinish, this,
                     [this, guard](const DocOpenRspParam& response) {
                         if (guard)
                             applyOperator(guard, response);
                     });
    // A page coming from another window brings its state bits along.
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && m_tabWidget->pageIdOf(guard) >= 0 && m_tabWidget->page(m_tabWidget->pageIdOf(guard)) == guard)
            m_tabWidget->setTabState(m_tabWidget->pageIdOf(guard),
                                     TabState::fromInt(guard->property(kStateProperty).toInt()));
    });
}

void MainWindow::unwirePage(QWidget* page)
{
    for (const QMetaObject::Connection& connection : m_pageConnections.take(page))
        disconnect(connection);
}

void MainWindow::setPageState(DocTabPage* page, TabStateBit bit, bool on)
{
    if (!page)
        return;
    const int pageId = m_tabWidget->pageIdOf(page);
    TabState state = TabState::fromInt(page->property(kStateProperty).toInt());
    state.setFlag(bit, on);
    page->setProperty(kStateProperty, state.toInt());
    if (pageId >= 0)
        m_tabWidget->setTabState(pageId, state);
}

void MainWindow::applyOperator(DocTabPage* page, const DocOpenRspParam& response)
{
    if (response.result != 0)
        return;
    const auto controller = page->controller();
    switch (OpenFollowUp(page->property(kOperatorProperty).toInt())) {
    case OpenFollowUp::EditMode:
        controller->modes().changeMode(ModeType::Edit, EditOperate::Edit);
        page->ribbonBar()->setCurrentPageIndex(1);
        break;
    case OpenFollowUp::AiAssistant:
        emit controller->signalCenter()->aiFrameShow();
        break;
    case OpenFollowUp::Ocr:
        emit controller->signalCenter()->startOcr();
        break;
    case OpenFollowUp::None:
        break;
    }
}

void MainWindow::replaceCloudCopy(DocTabPage* page, const CloudFilePropInfo& record)
{
    const auto controller = page->controller();
    if (record.localPath != controller->documentInfo().path())
        return;
    CloudFilePropInfo copy = record;
    copy.viewState = page->documentView()->currentViewState();
    CloudManager::instance()->addTabBinding(copy);
    TabState tag = TabState::fromInt(page->property(kOpenTagProperty).toInt());
    OnCloseTab(m_tabWidget->pageIdOf(page));
    tag &= ~TabState(TabStateBit::OcrResult | TabStateBit::ExtractedPages | TabStateBit::AutoSaveCopy |
                     TabStateBit::ModifiedWithoutUndo);
    openDocument(copy.saveDir + copy.saveFileName, tag | TabStateBit::CloudFile, OpenFollowUp::None);
    QTimer::singleShot(1000, this, [] {
        if (UserRightsCenter::instance()->isLogin())
            CloudManager::instance()->getRecentList();
    });
}
