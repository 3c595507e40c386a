#pragma once

#include "view/PageEditParts.h"

// The edit feature's side of the page items (see PageEditParts).
class EditPageParts final : public PageEditParts {
public:
    QSharedPointer<PageTextBlock> createTextBlock(IParagraph* paragraph, PageItem* page) override;
    QSharedPointer<PageImageItem> createImageItem(IPageObject* object, bool owned, PageItem* page) override;
    QGraphicsPixmapItem* createImagePreview(PageItem* page) override;
    QImage readImage(const QString& path) override;
    void removePreparedImage(const QString& path) override;
    QUndoCommand* blockCommand(BlockCommand command, const QList<QSharedPointer<PageTextBlock>>& blocks, double a,
                               double b) override;
    EditCellItem* editCell(PageTextBlock* block) override;
    void sendImageCommand(PageItem* page, ImageCommand command, int value) override;
    void imageEvent(PageItem* page, QEvent* event) override;
    void createEditImage(PageItem* page, const QString& path, const QPointF& position) override;
};

// Installs the page items' parts that the edit feature makes. Idempotent.
void installEditViewParts();
