#pragma once

#include "view/PageAnnotParts.h"

// The annotation children of the page items: markup and box items, comment bubbles, pop-up
// notes and the note's connector line.
class AnnotPageParts final : public PageAnnotParts {
public:
    void createAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record,
                         ReadModeManager* selectionSource) override;
    void removeAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) override;
    QGraphicsObject* addAnnotBubbleItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) override;
    void openNotePopup(PageItem* page, const QSharedPointer<ovd::AnnotData>& record) override;
    void closeNote(QWidget* note) override;
    void showNoteLine(PageItem* page, bool show, const QPoint& viewPoint,
                      const QSharedPointer<ovd::AnnotData>& record) override;
};
