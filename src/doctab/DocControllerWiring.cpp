/*
 * Connects a document controller, which reaches its surroundings through abstract interfaces, to
 * the tab's widgets, the cloud manager and the dialogs. A single services object, installed once,
 * builds the modes, opens the prompts and hooks up signals between a controller's parts. Each
 * hosted controller also gets its own host object, which forwards page and panel requests to one
 * tab and looks up that tab's current view on every call.
 */
#include "doctab/DocControllerWiring.h"

#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/SignalCenter.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudPaths.h"
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/DocumentHost.h"
#include "engine/PasswordPrompt.h"
#include "pages/CropModeManager.h"
#include "pages/SearchModeManager.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "view/PageOprView.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"

#include <QPointer>

#include <memory>

namespace {

// The tab's side of its controller: the tab's page view and right panel.
class TabDocumentHost final : public DocumentHost {
public:
    explicit TabDocumentHost(DocTabPage& tab) : m_tab(&tab) {}

    QSharedPointer<IDocumentView> pageView() const override { return view(); }

    // Null when there is no view or the view has no item at this index, so the caller has to check
    // the result.
    PDFPage* shownPage(int index) const override
    {
        const auto shown = view();
        PageItem* item = shown ? shown->pageItemAt(index) : nullptr;
        return item ? item->pdfPage() : nullptr;
    }

    void reloadPage(int index, bool notify) override
    {
        if (const auto shown = view())
            shown->notices()->reloadPage(index, notify);
    }

    void pagesReloaded(const QList<int>& pages) override
    {
        if (const auto shown = view())
            shown->notices()->sendNotify(pages, ovd::PageReloaded, false, ovd::NotifyMsg::After);
    }

    // Read and Comment select -1 and Edit selects view 0; the other modes, such as Crop and
    // Search, leave the panel as it is.
    void showModePanel(ModeType mode) override
    {
        RightStackedView* panel = m_tab ? m_tab->rightStackedView() : nullptr;
        if (!panel)
            return;
        if (mode == ModeType::Read || mode == ModeType::Comment)
            panel->selectView(-1);
        else if (mode == ModeType::Edit)
            panel->selectView(0);
    }

    // False if the strip is missing, hidden, or reports a range starting below 0. In the last case
    // the output has already been overwritten, so use it only after a true result.
    bool thumbnailStripRange(QPair<int, int>& visible) const override
    {
        const PageOprView* strip = m_tab ? m_tab->thumbnailView() : nullptr;
        if (!strip || !strip->isVisible())
            return false;
        visible = strip->visiblePageRange();
        return visible.first >= 0;
    }

private:
    QSharedPointer<DocumentView> view() const { return m_tab ? m_tab->documentView() : QSharedPointer<DocumentView>(); }

    // Turns null by itself when the tab is destroyed. Later calls then find no view, so page
    // lookups give null and reload requests do nothing.
    QPointer<DocTabPage> m_tab;
};

// Presents the dialog as a PasswordPrompt and shares its ownership, so the password can be read
// for as long as the controller keeps the prompt object.
class PermissionPromptBox final : public PasswordPrompt {
public:
    explicit PermissionPromptBox(QSharedPointer<CheckPermissionWidget> box) : m_box(std::move(box)) {}

    QString password() const override { return m_box->password(); }
    void showPasswordError() override { m_box->showPasswordError(); }
    void close() override { DialogMgr::closeWidget(m_box); }

private:
    QSharedPointer<CheckPermissionWidget> m_box;
};

// Has no data of its own, so one instance can serve all controllers; each call that needs a
// controller is given it.
class TabControllerServices final : public DocControllerServices {
public:
    // Call this once per controller, since a second call would double the connections and run each
    // slot twice. Qt drops the cloud connections when the controller's file records are destroyed.
    void controllerMade(DocBusinessController& controller) override
    {
        auto cloud = CloudManager::instance();
        QObject::connect(cloud.get(), &CloudManager::bindTabFile, &controller.fileRecords(),
                         &DocFileRecords::bindTabFile);
        QObject::connect(cloud.get(), &CloudManager::unbindTabFile, &controller.fileRecords(),
                         &DocFileRecords::unbindTabFile);
        connectReadModes(controller);
    }

    // Builds a new manager on every call and keeps no reference to it. None gives an empty
    // pointer. With no default label, the compiler can warn when a new mode is left out of the
    // switch.
    QSharedPointer<DocMode> makeMode(DocBusinessController& controller, ModeType mode) override
    {
        switch (mode) {
        case ModeType::Read:
            return QSharedPointer<ReadModeManager>::create(&controller, nullptr);
        case ModeType::Comment:
            return QSharedPointer<AnnotModeManager>::create(&controller, nullptr);
        case ModeType::Edit:
            return makeEditMode(controller);
        case ModeType::Crop:
            return QSharedPointer<CropModeManager>::create(&controller, nullptr);
        case ModeType::Search:
            return QSharedPointer<SearchModeManager>::create(&controller, nullptr);
        case ModeType::None:
            break;
        }
        return {};
    }

    // The leading :: picks the free function; without it the name would find this member and call
    // itself without end.
    bool isCloudCachePath(const QString& path) const override { return ::isCloudCachePath(path); }
    QString cloudFileIdFromPath(const QString& path) const override { return ::cloudFileIdFromPath(path); }

    void cloudFileOpened(const QString& fileId) const override
    {
        CloudFilePropInfo record;
        // A file with no tab binding is ignored. Otherwise the record found is announced with only
        // its opened time replaced.
        if (CloudManager::instance()->findTabBinding(fileId, record)) {
            record.openedTime = QDateTime::currentDateTime();
            emit CloudManager::instance()->toAddCloudItem(record);
        }
    }

    // The user's choice arrives through the answer callback, not as a return value; withCancel
    // only picks the set of dialog flags.
    void showWarning(const QString& title, const QString& text, bool withCancel, const QStringList& buttons,
                     std::function<void(int)> answer) const override
    {
        DialogMgr::askMessage(title, text, DialogMgr::IconWarning,
                              withCancel ? DialogMgr::FlagsCloseCancel : DialogMgr::FlagsCloseOk, buttons, nullptr,
                              std::move(answer));
    }

    std::unique_ptr<PasswordPrompt> showPermissionPrompt(const QString& fileName, const QString& prompt,
                                                         std::function<void(int)> pressed) const override
    {
        QSharedPointer<CheckPermissionWidget> dialog(new CheckPermissionWidget(fileName, prompt));
        // Connected before the dialog is shown, so no press can be missed. The dialog is also the
        // context object, so the callback is released with it.
        QObject::connect(dialog.data(), &AbsDialogWidget::SigButtonClicked, dialog.data(), std::move(pressed));
        DialogMgr::show(dialog, DialogMgr::FlagsCloseOkCancel);
        return std::make_unique<PermissionPromptBox>(dialog);
    }

private:
    // The casts are unchecked: whatever makeMode returns for Read and Comment must be a
    // ReadModeManager or derive from it. Data is synchronized one way, from Read to Comment.
    // Finished selections reach the two modes through separate signals, while hover goes to Read
    // alone.
    static void connectReadModes(DocBusinessController& controller)
    {
        auto read = controller.modes().modeManager(ModeType::Read).staticCast<ReadModeManager>();
        auto comment = controller.modes().modeManager(ModeType::Comment).staticCast<ReadModeManager>();
        QObject::connect(read.data(), &ReadModeManager::toSynchronizeData, comment.data(),
                         &ReadModeManager::onSynchronizeData);
        QObject::connect(&controller.text(), &DocTextPages::ToSelectFinishedToRead, read.data(),
                         &ReadModeManager::onSelectFinished);
        QObject::connect(&controller.text(), &DocTextPages::ToShowCharsItemHover, read.data(),
                         &ReadModeManager::onShowCharsHover);
        QObject::connect(&controller.text(), &DocTextPages::ToSelectFinishedToAnnot, comment.data(),
                         &ReadModeManager::onSelectFinished);
    }

    // The connections are made here, not in controllerMade, so that each new edit manager gets its
    // own set.
    static QSharedPointer<DocMode> makeEditMode(DocBusinessController& controller)
    {
        auto edit = QSharedPointer<EditModeManager>::create(&controller, nullptr);
        QObject::connect(edit.data(), &EditModeManager::parseParagraph, &controller.pageReads(),
                         &DocPageReads::onParseParagraph);
        QObject::connect(edit.data(), &EditModeManager::signalAnalyseImage, &controller.pageReads(),
                         &DocPageReads::slotAnalyseImage);
        // Shown after the mouse event that asked for the edit has been handled.
        QObject::connect(
            edit.data(), &EditModeManager::editRefused, &controller,
            [](const QString& text) {
                // The title is translated in DocBusinessController's context. As the controller is
                // the receiver, a queued message still waiting when it is destroyed is dropped.
                DialogMgr::showMessage(DocBusinessController::tr("Tips"), text, DialogMgr::IconWarning,
                                       DialogMgr::FlagsCloseOk);
            },
            Qt::QueuedConnection);
        // The signal center may be null; the edit mode is then returned without this connection.
        if (const auto hub = controller.signalCenter())
            QObject::connect(hub.data(), &SignalCenter::modeChanged, edit.data(), &EditModeManager::slotImageHide);
        return edit;
    }
};

} // namespace

// The controller takes ownership of the host, which merely watches the tab, so neither keeps the
// tab alive.
void hostDocumentInTab(DocBusinessController& controller, DocTabPage& tab)
{
    controller.setHost(std::make_unique<TabDocumentHost>(tab));
}

// Repeated calls change nothing, because services already in place are kept.
void installDocControllerServices()
{
    if (!DocControllerServices::installed())
        DocControllerServices::install(std::make_unique<TabControllerServices>());
}
