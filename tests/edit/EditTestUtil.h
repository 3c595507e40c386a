#pragma once

#include "edit/EditCellItem.h"
#include "engine/PDFPage.h"
#include "ravelith/IEditing.h"

#include <QPointF>

namespace edittest {

// A point on the page a quarter into character `index` of a block, halfway up its line: a
// click there puts the caret before that character.
inline QPointF caretPointOnPage(EditCellItem* b, int index)
{
    PDSDK_FloatPoint top, bottom, next, nextBottom;
    b->paragraph()->caretLine(index, top, bottom);
    b->paragraph()->caretLine(index + 1, next, nextBottom);
    return b->pdfPage()->mapPoint(top.x + (next.x - top.x) * 0.25f, (top.y + bottom.y) / 2, false);
}

} // namespace edittest
