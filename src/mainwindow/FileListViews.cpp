/*
 * Provides the recent and starred lists. Views in all windows sit on one shared model per list, so
 * a row changed through one window changes in the others too. Each view passes its delegate's
 * signals on as its own, and the recent model trims itself when the preferences change.
 */
#include "mainwindow/FileListViews.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

namespace {

// A template because the two views declare these signals separately, with no common base that has
// them. refreshItem alone ends in a slot of the view.
template <typename View>
void forwardDelegateSignals(View* view, BaseListDelegate* delegate)
{
    QObject::connect(delegate, &BaseListDelegate::renameItem, view, &View::renameItem);
    QObject::connect(delegate, &BaseListDelegate::intoSubDir, view, &View::intoSubDir);
    QObject::connect(delegate, &BaseListDelegate::openFile, view, &View::openFile);
    QObject::connect(delegate, &BaseListDelegate::topItem, view, &View::topItem);
    QObject::connect(delegate, &BaseListDelegate::starItem, view, &View::starItem);
    QObject::connect(delegate, &BaseListDelegate::optionItem, view, &View::optionItem);
    QObject::connect(delegate, &BaseListDelegate::refreshItem, view, &View::onRefreshItem);
}

int recentLimit()
{
    return PDFClientConfig::instance()->preferences->preferParam().Recent;
}

} // namespace

RecentListModel::RecentListModel(QObject* parent) : ListModelData(parent) {}

RecentListModel* RecentListModel::shared()
{
    static RecentListModel* model = [] {
        auto* made = new RecentListModel;
        // Applied here once for all windows, not once per view.
        QObject::connect(PDFClientConfig::instance()->preferences, &appConfig::ToUpdatePreferParam, made,
                         [made] { made->applyRecentLimit(recentLimit()); });
        return made;
    }();
    return model;
}

void RecentListModel::applyRecentLimit(int limit)
{
    // Only local rows use up the limit. With limit 2, the rows local A, cloud C, local B, local D
    // become A, C, B; a limit of 0 or less still keeps one.
    int left = qMax(1, limit);
    QList<CloudFilePropInfo> kept;
    for (const CloudFilePropInfo& row : std::as_const(m_rows)) {
        if (!row.fileId.isEmpty())
            kept.append(row);
        else if (left-- > 0)
            kept.append(row);
    }
    // Rows are only ever dropped, so an equal count means nothing changed and the views need no
    // new list.
    if (kept.size() != m_rows.size())
        setItems(kept);
}

StarredListModel::StarredListModel(QObject* parent) : ListModelData(parent) {}

StarredListModel* StarredListModel::shared()
{
    static auto* model = new StarredListModel;
    return model;
}

RecentListView::RecentListView(QWidget* parent) : ListViewT(RecentListModel::shared(), parent)
{
    forwardDelegateSignals(this, m_delegate);
}

void RecentListView::applyRecentLimit()
{
    m_listModel->applyRecentLimit(recentLimit());
}

StarredListView::StarredListView(QWidget* parent) : ListViewT(StarredListModel::shared(), parent)
{
    forwardDelegateSignals(this, m_delegate);
}
