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
#include "pages/CropModeManager.h"
#include "pages/SearchModeManager.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <memory>

namespace {

class TabControllerServices final : public DocControllerServices {
public:
    void controllerMade(DocBusinessController& controller) override
    {
        auto cloud = CloudManager::instance();
        QObject::connect(cloud.get(), &CloudManager::bindTabFile, &controller.fileRecords(),
                         &DocFileRecords::bindTabFile);
        QObject::connect(cloud.get(), &CloudManager::unbindTabFile, &controller.fileRecords(),
                         &DocFileRecords::unbindTabFile);
        connectReadModes(controller);
    }

    QSharedPointer<DocumentView> documentView(DocTabPage* tab) const override
    {
        return tab ? tab->documentView() : QSharedPointer<DocumentView>();
    }

    IDocumentView* viewBase(DocumentView* view) const override { return view; }

    PDFPage* viewPage(DocumentView& view, int index) const override
    {
        PageItem* item = view.pageItemAt(index);
        return item ? item->pdfPage() : nullptr;
    }

    void reloadViewPage(DocumentView& view, int index, bool notify) const override
    {
        view.notices()->reloadPage(index, notify);
    }

    void notifyPagesReloaded(DocumentView& view, const QList<int>& pages) const override
    {
        view.notices()->sendNotify(pages, ovd::PageReloaded, false, ovd::NotifyMsg::After);
    }

    void showModePanel(DocTabPage* tab, ModeType mode) const override
    {
        RightStackedView* panel = tab ? tab->rightStackedView() : nullptr;
        if (!panel)
            return;
        if (mode == ModeType::Read || mode == ModeType::Comment)
            panel->selectView(-1);
        else if (mode == ModeType::Edit)
            panel->selectView(0);
    }

    QSharedPointer<PDFModeBase> makeMode(DocBusinessController& controller, ModeType mode) override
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

    void enterMode(PDFModeBase& mode) const override { mode.enterMode(); }
    void leaveMode(PDFModeBase& mode) const override { mode.leaveMode(); }
    void setOperateType(PDFModeBase& mode, int operateType) const override { mode.setOperateType(operateType); }
    int operateType(const PDFModeBase& mode) const override { return mode.operateType(); }
    void detachMode(PDFModeBase& mode, QObject* receiver) const override { mode.disconnect(receiver); }

    void reparsePages(PDFModeBase& edit, const QList<int>& pages) const override
    {
        static_cast<EditModeManager&>(edit).addPagesToReparse(pages);
    }

    void paragraphsParsed(PDFModeBase& edit, int pageIndex) const override
    {
        static_cast<EditModeManager&>(edit).createCellItems(pageIndex);
    }

    void imagesAnalysed(PDFModeBase& edit, int pageIndex, const QList<IPageObject*>& images) const override
    {
        static_cast<EditModeManager&>(edit).createImageItems(pageIndex, images);
    }

    bool isCloudCachePath(const QString& path) const override { return ::isCloudCachePath(path); }
    QString cloudFileIdFromPath(const QString& path) const override { return ::cloudFileIdFromPath(path); }

    void cloudFileOpened(const QString& fileId) const override
    {
        CloudFilePropInfo record;
        if (CloudManager::instance()->findTabBinding(fileId, record)) {
            record.openedTime = QDateTime::currentDateTime();
            emit CloudManager::instance()->toAddCloudItem(record);
        }
    }

    int askWarning(const QString& title, const QString& text, bool withCancel,
                   const QStringList& buttons) const override
    {
        return DialogMgr::execMessage(title, text, DialogMgr::IconWarning,
                                      withCancel ? DialogMgr::FlagsCloseCancel : DialogMgr::FlagsCloseOk, buttons);
    }

    void showWarning(const QString& title, const QString& text, bool withCancel, const QStringList& buttons,
                     std::function<void(int)> answer) const override
    {
        const auto box = DialogMgr::createTextDialog(title, text, QString(), DialogMgr::IconWarning);
        // One answer: a button (the box then goes), or the box closed any other way.
        auto answered = std::make_shared<bool>(false);
        const auto give = [answered, answer](int id) {
            if (!std::exchange(*answered, true) && answer)
                answer(id);
        };
        TextDialogWidget* content = box.data();
        QObject::connect(content, &AbsDialogWidget::SigButtonClicked, content, [give, content](int id) {
            give(id);
            // Closed once its own signal is over: the close lets go of it.
            QMetaObject::invokeMethod(content, &AbsDialogWidget::dismiss, Qt::QueuedConnection);
        });
        QObject::connect(content, &QObject::destroyed, [give] { give(DialogMgr::BtnClose); });
        DialogMgr::show(box, withCancel ? DialogMgr::FlagsCloseCancel : DialogMgr::FlagsCloseOk, buttons);
    }

    QSharedPointer<CheckPermissionWidget> showPermissionPrompt(const QString& fileName, const QString& prompt,
                                                               std::function<void(int)> pressed) const override
    {
        QSharedPointer<CheckPermissionWidget> dialog(new CheckPermissionWidget(fileName, prompt));
        QObject::connect(dialog.data(), &AbsDialogWidget::SigButtonClicked, dialog.data(), std::move(pressed));
        DialogMgr::show(dialog, DialogMgr::FlagsCloseOkCancel);
        return dialog;
    }

    void showPasswordError(CheckPermissionWidget& prompt) const override { prompt.showPasswordError(); }
    QString permissionPassword(CheckPermissionWidget& prompt) const override { return prompt.password(); }

    void closePermissionPrompt(const QSharedPointer<CheckPermissionWidget>& prompt) const override
    {
        DialogMgr::closeWidget(prompt);
    }

private:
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

    static QSharedPointer<PDFModeBase> makeEditMode(DocBusinessController& controller)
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
                DialogMgr::execMessage(DocBusinessController::tr("Tips"), text, DialogMgr::IconWarning,
                                       DialogMgr::FlagsCloseOk);
            },
            Qt::QueuedConnection);
        if (const auto hub = controller.signalCenter())
            QObject::connect(hub.data(), &SignalCenter::modeChanged, edit.data(), &EditModeManager::slotImageHide);
        return edit;
    }
};

} // namespace

void installDocControllerServices()
{
    if (!DocControllerServices::installed())
        DocControllerServices::install(std::make_unique<TabControllerServices>());
}
