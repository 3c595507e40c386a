#pragma once

#include "app/UndoCommand.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class EditImageItem;
class IPageObject;
class PageItem;

namespace edit_image {

using ImageMap = QMap<int, QSharedPointer<EditImageItem>>;
using RectMap = QMap<int, QList<QPointF>>;
using CopyMap = QMap<int, IPageObject*>;

// Base of the image commands. Images are addressed by page item and key, resolved when the
// command runs: undoing a deletion makes new items under the old keys, and a page item the view
// made anew, or whose images were analysed again, leaves the command inert. Every change holds
// the engine mutex.
class ImageCommand : public UndoCommand {
    Q_OBJECT

public:
    ~ImageCommand() override;

protected:
    ImageCommand(PageItem* pageItem, const ImageMap& images, QUndoCommand* parent);
    // The page item while it lives and its image generation is the one this command saw.
    PageItem* livePage() const;
    // The live item of a key, null when it is gone.
    EditImageItem* liveItem(int key) const;
    void renderArea(EditImageItem* item) const;
    void renderRect(const QRectF& rect) const;
    QList<int> keys() const { return m_keys; }

    PageItem* m_pageItem;
    QWeakPointer<bool> m_pageLife;
    quint32 m_generation = 0;
    QList<int> m_keys;
};

// Move and resize: the item already applied the change; the command records the rectangle
// after (current) and before (previous) it.
class MoveUndoCommand : public ImageCommand {
    Q_OBJECT

public:
    MoveUndoCommand(const ImageMap& images, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    RectMap m_rects;
};

class ResizeUndoCommand final : public MoveUndoCommand {
    Q_OBJECT

public:
    using MoveUndoCommand::MoveUndoCommand;
};

// Align (1016-1024) and distribute (1025, 1026): computed and applied at construction.
class AlignUndoCommand : public ImageCommand {
    Q_OBJECT

public:
    AlignUndoCommand(const ImageMap& images, int code, QUndoCommand* parent = nullptr);
    // The new rectangle of every image, old corners then new corners.
    static RectMap alignRects(const ImageMap& images, int code, const QRectF& pageRect);
    static RectMap distributeRects(const ImageMap& images, int code);

protected:
    AlignUndoCommand(const ImageMap& images, int code, bool distribute, QUndoCommand* parent);
    void onRedo() override;
    void onUndo() override;

private:
    void apply(bool forward);

    RectMap m_rects;
    int m_code;
};

class DistributeUndoCommand final : public AlignUndoCommand {
    Q_OBJECT

public:
    DistributeUndoCommand(const ImageMap& images, int code, QUndoCommand* parent = nullptr);
};

// Rotate: the item already turned; redo turns by the angle again, undo back.
class RotateUndoCommand final : public ImageCommand {
    Q_OBJECT

public:
    RotateUndoCommand(const ImageMap& images, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    QMap<int, QList<float>> m_angles;
};

// Flip: its own inverse; made at construction.
class FlipUndoCommand final : public ImageCommand {
    Q_OBJECT

public:
    FlipUndoCommand(PageItem* pageItem, const ImageMap& images, int direction, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override { flip(); }
    void onUndo() override { flip(); }

private:
    void flip();
    int m_direction; // 0 horizontal, 1 vertical
};

// One step up (0) or down (1) in the page's paint order, made at construction.
class FrontOrBackUndoCommand final : public ImageCommand {
    Q_OBJECT

public:
    FrontOrBackUndoCommand(PageItem* pageItem, const ImageMap& images, int direction, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override { restack(m_direction == 0); }
    void onUndo() override { restack(m_direction != 0); }

private:
    void restack(bool forward);
    int m_direction;
};

// Delete: removes at construction, keeping a copy that puts each image back where it was painted.
class DeleteUndoCommand final : public ImageCommand {
    Q_OBJECT

public:
    DeleteUndoCommand(PageItem* pageItem, const ImageMap& images, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    CopyMap remove(const QList<int>& keys);
    CopyMap m_copies;
};

// Replace (the system's own class name): a new picture at the same place; both directions keep
// a fresh copy of what they take away.
class RelpaceUndoCommand final : public ImageCommand {
    Q_OBJECT

public:
    RelpaceUndoCommand(PageItem* pageItem, const ImageMap& images, const QString& path, QUndoCommand* parent = nullptr);
    // False when the engine refused the first image: nothing was replaced.
    bool replacedAny() const { return !m_incoming.isEmpty(); }

protected:
    void onRedo() override { swap(m_outgoing, m_incoming); }
    void onUndo() override { swap(m_incoming, m_outgoing); }

private:
    void swap(CopyMap& takenAway, const CopyMap& putBack);
    CopyMap m_outgoing;
    CopyMap m_incoming;
};

} // namespace edit_image

// Add image: the flow already placed it; undo takes it off, redo puts the copy back under a new key.
class CreateEditImageUndoCommand final : public edit_image::ImageCommand {
    Q_OBJECT

public:
    explicit CreateEditImageUndoCommand(const QSharedPointer<EditImageItem>& item, QUndoCommand* parent = nullptr);
    int key() const { return m_key; }

protected:
    void onRedo() override;
    void onUndo() override;

private:
    // Not a share of the item: the page item's tree deletes its children.
    QWeakPointer<EditImageItem> m_item;
    IPageObject* m_copy = nullptr;
    int m_key;
};
