#include "pages/CropUndoCommand.h"

#include "app/Framework.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFPage.h"
#include "pages/CropPage.h"
#include "ravelith/IPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QMutexLocker>

CropUndoCommand::CropUndoCommand(DocumentView* view, QUndoCommand* parent) : UndoCommand(true, parent), m_view(view)
{
    setText(tr("Crop pages"));
}

CropUndoCommand::~CropUndoCommand() = default;

void CropUndoCommand::onRedo()
{
    apply(false);
    m_redoList.clear();
}

void CropUndoCommand::onUndo()
{
    apply(true);
    m_undoList.clear();
}

void CropUndoCommand::apply(bool undo)
{
    QList<CropPageEntry>& source = undo ? m_undoList : m_redoList;
    QList<CropPageEntry>& target = undo ? m_redoList : m_undoList;
    target.clear();
    if (!m_view)
        return;
    const QSharedPointer<DocBusinessController> controller = m_view->controller();
    const QList<CropPageEntry> entries = source;
    QList<int> changed; // one notice for all: each one lays out the whole document again
    for (const CropPageEntry& entry : entries) {
        const int index = entry.info.pageIndex;
        PageItem* item = m_view->pageItemAt(index);
        IPage* page = item && item->pdfPage() ? item->pdfPage()->enginePage() : nullptr;
        // A page the view no longer has keeps its box; its entry is not carried over.
        if (!item || item->pageIndex() != index || !page || !m_cropBoxes.contains(index))
            continue;
        {
            EngineLock lock;
            PDSDK_FloatBox old;
            page->cropBox(old);
            if (!page->setCropBox(m_cropBoxes.value(index)))
                continue;
            m_cropBoxes.insert(index, old);
        }
        target.append({item->cropInfo()});
        item->resizePage(entry.info.pageSize.width(), entry.info.pageSize.height());
        if (CropPage* frame = item->cropItem())
            frame->setPageRect(QRectF(QPointF(0, 0), entry.info.pageSize));
        item->restoreCropInfo(entry.info);
        // The text page and the cached images belong to the old box; the worker reads the text
        // again when it is next needed.
        if (controller)
            controller->text().removeParsedPage(index);
        if (const QSharedPointer<RenderManager> manager = m_view->renderManager())
            manager->clearReaderCache(index);
        item->update();
        changed.append(index);
    }
    if (!changed.isEmpty())
        m_view->notices()->sendNotify(changed, ovd::CropBoxesChanged, false, ovd::NotifyMsg::After);
    m_view->layout()->calcLayout(true); // the pages take their cropped sizes
    source.clear();
}
