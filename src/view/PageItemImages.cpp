// The page item's image selection, image events and picture placement.
#include "view/PageItem.h"

#include "app/EngineMutexLocker.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/SignalCenter.h"
#include "edit/EditImageCommands.h"
#include "edit/EditImageEvent.h"
#include "edit/EditImageItem.h"
#include "edit/EditImagePixmap.h"
#include "edit/ImageTasks.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QUndoStack>

void PageItem::clearImageSelection()
{
    for (const auto& item : std::as_const(m_checkedImageItems)) {
        item->setChecked(false);
        item->setRotatable(true);
        item->setMenuEnabled(true);
        item->update();
    }
    m_checkedImageItems.clear();
    connectImageSignals(false);
    if (const auto hub = signalCenter()) {
        emit hub->editImageEnable(false);
        emit hub->editImageAlign(false, 0);
        emit hub->editImageDistribute(false);
    }
}

void PageItem::selectOnlyImage(int key)
{
    for (const auto& item : std::as_const(m_checkedImageItems))
        item->setChecked(false);
    m_checkedImageItems.clear();
    const auto hub = signalCenter();
    if (const auto item = m_imageItems.value(key)) {
        item->setChecked(true);
        if (hub)
            emit hub->editVisibleComponet(VisibleComponetType(2));
        m_checkedImageItems.insert(key, item);
        if (hub) {
            emit hub->editImageEnable(true);
            emit hub->editImageAlign(true, 1);
            // The angle field shows this image's last turn (none for a new item), not the one
            // of the image selected before.
            emit hub->editImageAngle(int(item->rotationStep().second));
        }
    }
    connectImageSignals(true);
}

void PageItem::checkEditImageItem(int key)
{
    const auto item = m_imageItems.value(key);
    if (item && m_checkedImageItems.contains(key))
        return;
    const auto hub = signalCenter();
    if (item) {
        item->setChecked(true);
        if (hub)
            emit hub->editVisibleComponet(VisibleComponetType(2));
        m_checkedImageItems.insert(key, item);
    }
    const qsizetype n = m_checkedImageItems.size();
    if (n > 0) {
        for (const auto& checked : std::as_const(m_checkedImageItems))
            checked->setRotatable(false);
        if (hub)
            emit hub->editImageEnable(true);
    }
    // One gesture moves them all: the floating menus stay away until the selection is cleared.
    if (n > 1)
        for (const auto& checked : std::as_const(m_checkedImageItems))
            checked->setMenuEnabled(false);
    if (hub && n > 1) {
        emit hub->editImageReplaceEnable(false);
        emit hub->editImageAlign(true, 2);
    }
    if (hub && n > 2)
        emit hub->editImageDistribute(true);
    connectImageSignals(true);
}

void PageItem::connectImageSignals(bool on)
{
    const auto hub = signalCenter();
    if (!hub)
        return;
    SignalCenter* s = hub.data();
    if (on) {
        connect(s, &SignalCenter::signalRotateLeft, this, &PageItem::slotRotateLeft, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalRotateRight, this, &PageItem::slotRotateRight, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalHorizontalFlip, this, &PageItem::slotHorizontalFlip, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalVerticalFlip, this, &PageItem::slotVeticalFlip, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalEditImageAngle, this, &PageItem::slotRotateAngle, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalReplaceImage, this, &PageItem::slotReplaceImage, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalImageAlign, this, &PageItem::slotImageAlign, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalImageDistribute, this, &PageItem::slotImageDistribute, Qt::UniqueConnection);
    } else {
        disconnect(s, &SignalCenter::signalRotateLeft, this, &PageItem::slotRotateLeft);
        disconnect(s, &SignalCenter::signalRotateRight, this, &PageItem::slotRotateRight);
        disconnect(s, &SignalCenter::signalHorizontalFlip, this, &PageItem::slotHorizontalFlip);
        disconnect(s, &SignalCenter::signalVerticalFlip, this, &PageItem::slotVeticalFlip);
        disconnect(s, &SignalCenter::signalEditImageAngle, this, &PageItem::slotRotateAngle);
        disconnect(s, &SignalCenter::signalReplaceImage, this, &PageItem::slotReplaceImage);
        disconnect(s, &SignalCenter::signalImageAlign, this, &PageItem::slotImageAlign);
        disconnect(s, &SignalCenter::signalImageDistribute, this, &PageItem::slotImageDistribute);
    }
}

void PageItem::sendImageEvent(int code, float angle, int type)
{
    EditImageEvent event(code, type);
    event.phase = EditImageEvent::Commit;
    event.angle = angle;
    QCoreApplication::sendEvent(this, &event);
}

void PageItem::slotRotateLeft()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(EditImageEvent::Rotate, 90.f);
}

void PageItem::slotRotateRight()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(EditImageEvent::Rotate, -90.f);
}

void PageItem::slotRotateAngle(int nAngle)
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(EditImageEvent::Rotate, float(nAngle));
}

void PageItem::slotHorizontalFlip()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(EditImageEvent::FlipHorizontal);
}

void PageItem::slotVeticalFlip()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(EditImageEvent::FlipVertical);
}

void PageItem::slotImageAlign(int type)
{
    if (!m_checkedImageItems.isEmpty())
        sendImageEvent(type >= 0 && type <= 8 ? EditImageEvent::AlignFirst + type : EditImageEvent::None, 0.f, 1000);
}

void PageItem::slotImageDistribute(int type)
{
    const int code = type == 0   ? EditImageEvent::DistributeHorizontal
                     : type == 1 ? EditImageEvent::DistributeVertical
                                 : EditImageEvent::None;
    sendImageEvent(code, 0.f, 1000);
}

void PageItem::slotReplaceImage()
{
    if (m_checkedImageItems.size() == 1)
        m_checkedImageItems.first()->replaceImage();
}

void PageItem::onImageSelectCount(int* count)
{
    if (count)
        *count = int(m_checkedImageItems.size());
}

void PageItem::pushImageCommand(QUndoCommand* command)
{
    const auto stack = undoStack();
    if (stack)
        stack->push(command);
    else
        delete command;
}

bool PageItem::event(QEvent* event)
{
    auto* image = event->type() > 999 ? dynamic_cast<EditImageEvent*>(event) : nullptr;
    if (!image)
        return AbstractPageItem::event(event);
    EngineMutexLocker lock;
    const int code = image->code;
    const bool reading = m_view && m_view->currentModeNumber() == 0;
    if (code != EditImageEvent::None)
        for (auto it = m_checkedImageItems.cbegin(); it != m_checkedImageItems.cend(); ++it)
            it.value()->previewEditEvent(it.key(), image);
    if (image->phase == EditImageEvent::Commit) {
        if (code == EditImageEvent::Replace && reading && image->item)
            selectOnlyImage(image->item->objectIndex());
        const auto selected = m_checkedImageItems;
        for (const auto& item : selected)
            item->applyEditEvent(image);
        if (code == EditImageEvent::Move)
            pushImageCommand(new edit_image::MoveUndoCommand(selected));
        else if (code >= EditImageEvent::ResizeTopLeft && code <= EditImageEvent::ResizeBottom)
            pushImageCommand(new edit_image::ResizeUndoCommand(selected));
        else if (code == EditImageEvent::Rotate) {
            if (const auto hub = signalCenter())
                emit hub->editImageAngle(int(image->angle));
            pushImageCommand(new edit_image::RotateUndoCommand(selected));
        } else if (code == EditImageEvent::FlipHorizontal || code == EditImageEvent::FlipVertical)
            pushImageCommand(new edit_image::FlipUndoCommand(this, selected, code == EditImageEvent::FlipHorizontal ? 0 : 1));
        else if (code == EditImageEvent::Replace)
            pushImageCommand(new edit_image::RelpaceUndoCommand(this, selected, image->imagePath));
        else if (code == EditImageEvent::BringForward || code == EditImageEvent::SendBackward)
            pushImageCommand(
                new edit_image::FrontOrBackUndoCommand(this, selected, code == EditImageEvent::BringForward ? 0 : 1));
        else if (code >= EditImageEvent::AlignFirst && code <= EditImageEvent::AlignLast)
            pushImageCommand(new edit_image::AlignUndoCommand(selected, code));
        else if (code == EditImageEvent::DistributeHorizontal || code == EditImageEvent::DistributeVertical)
            pushImageCommand(new edit_image::DistributeUndoCommand(selected, code));
    } else if (image->phase == EditImageEvent::Delete) {
        if (reading && image->item)
            selectOnlyImage(image->item->objectIndex());
        pushImageCommand(new edit_image::DeleteUndoCommand(this, m_checkedImageItems));
    }
    return AbstractPageItem::event(event);
}

void PageItem::createEditImage(const QString& path, const QPointF&)
{
    if (m_imagePreview)
        m_imagePreview->hide();
    const auto controller = m_view ? m_view->controller() : QSharedPointer<DocBusinessController>();
    if (!controller)
        return;
    auto request = QSharedPointer<CreateEditImageItemRequestParam>::create();
    request->pageItem = this;
    request->path = path;
    request->position = m_imagePreview ? m_imagePreview->pos() : QPointF();
    const QRectF preview = m_imagePreview ? m_imagePreview->boundingRect() : QRectF();
    request->size = QSize(int(preview.width()), int(preview.height()));
    request->pageRect = boundingRect();
    // The prepared picture goes with the request, which removes it once the engine has it.
    if (auto* edit = qobject_cast<EditModeManager*>(m_view->modeObject(2)))
        request->removeFile = edit->takePendingImagePath() == path;
    auto* task = new CreateEditImageTask(request);
    connect(task, &CreateEditImageTask::finishTask, this, [this](CreateEditImageItemResponseParam param) {
        if (!param.object)
            return;
        GaDealer::instance()->sendEvent(QStringLiteral("Edit"), QStringLiteral("AddImage"), QStringLiteral("AddFinish"));
        EngineMutexLocker lock;
        QSharedPointer<EditImageItem> item(new EditImageItem(param.object, true, this, this));
        item->setItemRect(param.position, param.position + QPointF(param.size.width(), param.size.height()));
        const int key = m_nextImageKey++;
        item->setObjectIndex(key);
        if (m_view)
            m_view->requestRenderRect(m_pageIndex, item->mapRectToParent(item->boundingRect()).adjusted(-4, -4, 4, 4));
        m_imageItems.insert(key, item);
        item->setEditable(m_view && m_view->currentModeNumber() == 2);
        pushImageCommand(new CreateEditImageUndoCommand(item));
        item->setFocus(Qt::OtherFocusReason);
        if (const auto c = m_view ? m_view->controller() : QSharedPointer<DocBusinessController>())
            c->switchMode(2, 2);
        for (const auto& each : std::as_const(m_imageItems))
            each->setVisible(true);
    });
    controller->addTask(AbstractTask::wrap(task));
}
