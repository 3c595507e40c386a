/*
 * Sets up a tree view that scrolls by pixels instead of whole rows.
 */
#include "navigation/CommentTreeView.h"

CommentTreeView::CommentTreeView(QWidget* parent) : QTreeView(parent)
{
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}
