// The Add Image command: choose a picture, have it prepared on the task worker behind a progress
// dialog, and hand the prepared file to the edit mode, which places it at the next click.
#include "DocPageRibbonTabBar.h"

#include "app/CoreHelpers.h"
#include "edit/EditImageProgress.h"
#include "edit/ImageTasks.h"
#include "engine/DocBusinessController.h"
#include "view/EditModeManager.h"
#include "widgets/DialogMgr.h"

#include <QImageReader>
#include <QPointer>

namespace {

const QString kProgressDialogId = QStringLiteral("AddImageDialog");

DocPageRibbonTabBar::ImageChooser& imageChooser()
{
    static DocPageRibbonTabBar::ImageChooser chooser;
    return chooser;
}

} // namespace

void DocPageRibbonTabBar::setAddImageChooser(ImageChooser chooser)
{
    imageChooser() = std::move(chooser);
}

void DocPageRibbonTabBar::slotAddImage(bool)
{
    // The checked state is not looked at: every click runs the whole command.
    const QSharedPointer<DocBusinessController> controller = m_controller;
    controller->modes().changeMode(ModeType::Edit, EditOperate::AddImage);
    if (controller->modes().currentModeType() == ModeType::Read) {
        controller->modes().resetMode();
        return;
    }

    const QPointer<DocPageRibbonTabBar> self(this);
    const QString caption = tr("Add Image");
    const QString filter = AddImageTask::fileFilter();
    const QString chosen =
        imageChooser() ? imageChooser()(this, caption, filter) : selectOpenFile(this, caption, filter);
    if (!self)
        return;
    sendEvent(QStringLiteral("Edit"), QStringLiteral("AddImage"), QStringLiteral("Click"));
    if (chosen.isEmpty()) {
        controller->modes().switchMode(ModeType::Edit, EditOperate::Edit);
        return;
    }

    auto progress = QSharedPointer<EditImageProgress>::create(nullptr);
    progress->start();
    progress->setDialogId(kProgressDialogId);
    auto request = QSharedPointer<AddImageRequestParam>::create();
    request->path = chosen;
    auto* task = new AddImageTask(request);
    const QSharedPointer<ImagePreparation> preparation = ImagePreparation::watch(task);
    // On the GUI thread, inside the dialog's loop: ends the dialog.
    const QMetaObject::Connection finish =
        connect(task, &AddImageTask::finishTask, this, [preparation, progress](const AddImageResponseParam&) {
            if (preparation->ended())
                return;
            preparation->finished = true;
            progress->setValue(100);
            DialogMgr::close(kProgressDialogId, DialogMgr::BtnClose);
        });

    const TaskId taskId = controller->addTask(AbstractTask::wrap(task));
    const int result = DialogMgr::exec(progress, DialogMgr::BtnCancel);

    const QString imagePath = preparation->end();
    if (!self || result == DialogMgr::BtnCancel || !preparation->finished) {
        disconnect(finish);
        controller->cancelTask(taskId, false);
        AddImageTask::removePrepared(imagePath);
        if (self)
            controller->modes().switchMode(ModeType::Edit, EditOperate::Edit);
        return;
    }

    const auto edit = controller->modes().modeManager(ModeType::Edit).dynamicCast<EditModeManager>();
    if (!edit) {
        AddImageTask::removePrepared(imagePath);
        return;
    }
    QImageReader reader(imagePath);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.width() < 1 || size.height() < 1) {
        AddImageTask::removePrepared(imagePath);
        DialogMgr::showMessage(tr("Open Failed!"),
                               tr("The file is corrupted or incorrectly formatted and cannot be opened."),
                               DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
        return;
    }
    controller->modes().switchMode(ModeType::Edit, EditOperate::AddImage);
    // From here the edit mode owns the file: it goes with the placing, or when dropped unplaced.
    edit->setPendingImagePath(imagePath);
}
