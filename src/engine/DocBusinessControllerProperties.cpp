// DocBusinessController: what the properties and encryption dialogs ask of the document.
#include "engine/DocBusinessController.h"

#include "dunmoor/IDocumentView.h"
#include "engine/PDFDocument.h"
#include "engine/SetPropertiesCommand.h"

#include <QUndoStack>

// Scales the page by its user unit: 612 by 792 with a unit of 2 gives 1224 by 1584. A unit of zero
// or less counts as 1. Without a view page 0 is measured; without an engine page the size is
// invalid.
QSizeF DocBusinessController::currentPageSize() const
{
    const auto view = pageView();
    IDocumentView* base = view.data();
    IPage* engine = enginePage(base ? base->currentPage() : 0);
    if (!engine)
        return {};
    const double unit = engine->userUnit() > 0 ? engine->userUnit() : 1.0;
    return {unit * engine->width(), unit * engine->height()};
}

void DocBusinessController::changeProperties(const DocumentInfo& before, const DocumentInfo& after)
{
    // Pushing runs the command's redo at once and gives the stack ownership of it.
    if (document() && m_undoStack)
        m_undoStack->push(new SetPropertiesCommand(before, after, sharedFromThis()));
}

bool DocBusinessController::setPendingSecurity(const QString& openPassword, const QString& permissionPassword,
                                               int permission)
{
    if (!document())
        return false;
    m_document->setPendingSecurity(openPassword, permissionPassword, permission);
    // This change puts nothing on the undo stack, so the flag has to mark the document as
    // modified.
    m_saveRoute.setModifiedWithoutUndo(true);
    return true;
}
