// The page item's image selection, image events and picture placement.
#include "view/PageItem.h"

#include "app/SignalCenter.h"
#include "view/DocumentView.h"
#include "view/PageEditParts.h"
#include "view/PageImageItem.h"
#include "view/ViewPartFactories.h"

#include <QGraphicsPixmapItem>

#include <QUndoStack>

namespace {

// The pointer belongs to the factories and can be null, so each caller in this file tests it
// before use.
PageEditParts* editParts()
{
    return ViewPartFactories::instance().editParts.get();
}

void sendImageCommand(PageItem* page, PageEditParts::ImageCommand command, int value = 0)
{
    if (PageEditParts* parts = editParts())
        parts->sendImageCommand(page, command, value);
}

} // namespace

// Also gives back what checkEditImageItem took away, rotation and the menu of each image. The
// slots are disconnected as well, and the three signals tell the edit controls that nothing is
// left to edit, align or distribute.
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

// Replaces the selection with the one image of this key. The old images are unchecked first, so a
// key that was already selected is checked again and stays in the map alone. A key the page does
// not hold leaves the selection empty.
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

// Adds one image to the selection. A key already selected returns at once, while an unknown key
// adds nothing and only sends the state of the present selection again.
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
    // The count decides what is offered: one image turns editing on, a second turns replacing off
    // and sends align mode 2 instead of the 1 from selectOnlyImage, and a third adds distributing.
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
    if (on)
        s->editAnswers().setImageSelection(this, this);
    else
        s->editAnswers().clearImageSelection(this);
    if (on) {
        // The selection methods come here with true after each change, so the same connections are
        // asked for repeatedly. Without Qt::UniqueConnection, one click on rotate after three
        // selections would turn the images three times.
        connect(s, &SignalCenter::signalRotateLeft, this, &PageItem::slotRotateLeft, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalRotateRight, this, &PageItem::slotRotateRight, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalHorizontalFlip, this, &PageItem::slotHorizontalFlip, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalVerticalFlip, this, &PageItem::slotVeticalFlip, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalEditImageAngle, this, &PageItem::slotRotateAngle, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalReplaceImage, this, &PageItem::slotReplaceImage, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalImageAlign, this, &PageItem::slotImageAlign, Qt::UniqueConnection);
        connect(s, &SignalCenter::signalImageDistribute, this, &PageItem::slotImageDistribute, Qt::UniqueConnection);
    } else {
        // Has to name the same pairs as the branch above; a pair missed here would still reach
        // this page after its selection is cleared.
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

// Left is the positive direction: 90 here, -90 in slotRotateRight, and slotRotateAngle passes its
// angle on with the sign it came with.
void PageItem::slotRotateLeft()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::Rotate, 90);
}

void PageItem::slotRotateRight()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::Rotate, -90);
}

void PageItem::slotRotateAngle(int nAngle)
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::Rotate, nAngle);
}

void PageItem::slotHorizontalFlip()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::FlipHorizontal);
}

void PageItem::slotVeticalFlip()
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::FlipVertical);
}

void PageItem::slotImageAlign(int type)
{
    if (!m_checkedImageItems.isEmpty())
        sendImageCommand(this, PageEditParts::ImageCommand::Align, type);
}

void PageItem::slotImageDistribute(int type)
{
    sendImageCommand(this, PageEditParts::ImageCommand::Distribute, type);
}

// A replacement needs one definite target, so two or more images do nothing here, in step with the
// editImageReplaceEnable(false) sent by checkEditImageItem.
void PageItem::slotReplaceImage()
{
    if (m_checkedImageItems.size() == 1)
        m_checkedImageItems.first()->replaceImage();
}

int PageItem::selectedImageCount() const
{
    return int(m_checkedImageItems.size());
}

// Takes ownership in both cases: the stack owns what is pushed and runs its redo() during the
// push, and without a stack the command is deleted. A caller must not use the pointer afterwards.
void PageItem::pushUndoCommand(QUndoCommand* command)
{
    const auto stack = undoStack();
    if (stack)
        stack->push(command);
    else
        delete command;
}

bool PageItem::event(QEvent* event)
{
    // QEvent::User is 1000, so only application events go to the edit parts. The base class gets
    // the event either way.
    PageEditParts* parts = event->type() > 999 ? editParts() : nullptr;
    if (parts)
        parts->imageEvent(this, event);
    return AbstractPageItem::event(event);
}

void PageItem::createEditImage(const QString& path, const QPointF& position)
{
    // With no edit parts to build the image, the preview is hidden so that it does not stay on the
    // page.
    if (PageEditParts* parts = editParts())
        parts->createEditImage(this, path, position);
    else if (m_imagePreview)
        m_imagePreview->hide();
}
