#include "mainwindow/CloudListView.h"

CloudListModel::CloudListModel(QObject* parent) : ListModelData(parent) {}

CloudListModel* CloudListModel::shared()
{
    static auto* model = new CloudListModel;
    return model;
}

void CloudListModel::sortCloudList()
{
    sortItemsBy(cloudItemLessThan);
}

CloudListView::CloudListView(QWidget* parent) : ListViewT(CloudListModel::shared(), parent)
{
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
