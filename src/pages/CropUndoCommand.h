#pragma once

#include "app/UndoCommand.h"
#include "ravelith/RavelithTypes.h"
#include "view/PageCropInfo.h"

#include <QList>
#include <QMap>
#include <QPointer>

class DocumentView;

// One page of a crop: the page item's state (index, size, crop rectangle). The page is found
// again by its index at undo time, never kept as a pointer.
struct CropPageEntry {
    PageCropInfo info;
};

// One press of Apply: undo and redo swap the engine crop box of every recorded page with the
// stored one and bring the page items back to the recorded size and rectangle, recording the
// state they leave for the other direction.
class CropUndoCommand final : public UndoCommand {
    Q_OBJECT

public:
    explicit CropUndoCommand(DocumentView* view, QUndoCommand* parent = nullptr);
    ~CropUndoCommand() override;

    QList<CropPageEntry>& undoList() { return m_undoList; }
    QList<CropPageEntry>& redoList() { return m_redoList; }
    void recordCropBox(int pageIndex, const PDSDK_FloatBox& box) { m_cropBoxes.insert(pageIndex, box); }
    QMap<int, PDSDK_FloatBox> cropBoxes() const { return m_cropBoxes; }

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void apply(bool undo);

    QPointer<DocumentView> m_view;
    QList<CropPageEntry> m_undoList;
    QList<CropPageEntry> m_redoList;
    QMap<int, PDSDK_FloatBox> m_cropBoxes;
};
