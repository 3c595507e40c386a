/*
 * A tree view that builds its style option once per layout and switches its scroll mode with the
 * number of rows. The overridden layout calls open a scope; while one is open, option requests get
 * a copy of the first option built.
 */
#include "pages/SearchTreeView.h"

#include <QHeaderView>

// Layout calls can nest, which takes the depth from 1 to 2, so the kept option is dropped when the
// outermost scope ends and the next layout builds a fresh one.
struct SearchTreeView::LayoutScope {
    explicit LayoutScope(SearchTreeView* view) : view(view) { ++view->m_layoutDepth; }
    ~LayoutScope()
    {
        if (--view->m_layoutDepth == 0)
            view->m_optionReady = false;
    }
    SearchTreeView* view;
};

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

void SearchTreeView::doItemsLayout()
{
    LayoutScope scope(this);
    QTreeView::doItemsLayout();
    followListLength();
}

void SearchTreeView::followListLength()
{
    // Switched after the layout, so the switch never sees rows of a model that changed under it.
    const bool longList = model() && model()->rowCount(rootIndex()) > PerPixelRowLimit;
    // The mode is set only when it differs, since setting it in turn touches the view's geometry.
    const ScrollMode mode = longList ? ScrollPerItem : ScrollPerPixel;
    if (verticalScrollMode() != mode)
        setVerticalScrollMode(mode);
}

void SearchTreeView::updateGeometries()
{
    LayoutScope scope(this);
    QTreeView::updateGeometries();
}

void SearchTreeView::initViewItemOption(QStyleOptionViewItem* option) const
{
    if (m_layoutDepth == 0) {
        QTreeView::initViewItemOption(option);
        return;
    }
    if (!m_optionReady) {
        m_option = QStyleOptionViewItem();
        QTreeView::initViewItemOption(&m_option);
        m_optionReady = true;
    }
    *option = m_option;
}
