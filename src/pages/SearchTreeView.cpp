#include "pages/SearchTreeView.h"

#include <QHeaderView>

SearchTreeView::SearchTreeView(QWidget* parent) : QTreeView(parent)
{
    header()->hide();
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIndentation(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setObjectName(QStringLiteral("SearchTreeView"));
    setStyleSheet(QStringLiteral("SearchTreeView { border: none; background-color: transparent;}"));
}
