#include "mainwindow/CloudListView.h"

#include <algorithm>

CloudListModel::CloudListModel(QObject* parent) : ListModelData(parent) {}

CloudListModel* CloudListModel::shared()
{
    static auto* model = new CloudListModel;
    return model;
}

void CloudListModel::sortCloudList()
{
    // A listing comes sorted from its worker: a second sort would only stall the GUI.
    if (std::is_sorted(m_rows.cbegin(), m_rows.cend(), cloudItemLessThan))
        return;
    sortItemsBy(cloudItemLessThan);
}

CloudListView::CloudListView(QWidget* parent) : ListViewT(CloudListModel::shared(), parent)
{
    // A folder may hold many thousand files: the bars show where the view is and move through it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_delegate, &BaseListDelegate::renameItem, this, &CloudListView::renameItem);
    connect(m_delegate, &BaseListDelegate::intoSubDir, this, &CloudListView::intoSubDir);
    connect(m_delegate, &BaseListDelegate::openFile, this, &CloudListView::openFile);
    connect(m_delegate, &BaseListDelegate::starItem, this, &CloudListView::starItem);
    connect(m_delegate, &BaseListDelegate::topItem, this, &CloudListView::topItem);
    connect(m_delegate, &BaseListDelegate::optionItem, this, &CloudListView::optionItem);
    // The row is repainted in every window that shows the shared rows.
    connect(m_delegate, &BaseListDelegate::refreshItem, this,
            [this](int row) { m_listModel->updateRow(sourceRow(row)); });
}

void CloudListView::setSearchText(const QString& text)
{
    // All rows shown and none to hide: a reset would only lay out every row again.
    if (!m_filtering && text.isEmpty())
        return;
    if (!m_filtering)
        m_savedRows = m_listModel->rows();
    m_filtering = !text.isEmpty();
    QList<CloudFilePropInfo> shown;
    if (m_filtering) {
        for (const CloudFilePropInfo& row : std::as_const(m_savedRows)) {
            if (row.fileName.contains(text, Qt::CaseSensitive))
                shown.append(row);
        }
    } else {
        shown = m_savedRows;
    }
    // A reset even for the same count: the rows are other rows, not the same ones moved.
    m_listModel->clear();
    m_listModel->setItems(shown);
}

QList<QList<CloudFilePropInfo>> CloudListView::setPreparedRows(QList<CloudFilePropInfo> all,
                                                               QList<CloudFilePropInfo> shown, bool filtering)
{
    QList<QList<CloudFilePropInfo>> replaced{std::exchange(m_savedRows, {})};
    m_filtering = filtering;
    if (m_filtering)
        m_savedRows = std::move(all);
    replaced.append(m_listModel->replaceItems(std::move(shown)));
    return replaced;
}

void CloudListView::removeItem(const CloudFilePropInfo& info)
{
    for (int i = 0; i < m_savedRows.size(); ++i) {
        if (isSameListRow(m_savedRows.at(i), info)) {
            m_savedRows.removeAt(i);
            return;
        }
    }
}

void CloudListView::addToSavedRows(const CloudFilePropInfo& info)
{
    if (m_filtering)
        m_savedRows.append(info);
}

void CloudListView::syncSavedRows()
{
    if (m_filtering)
        m_savedRows = m_listModel->rows();
}
