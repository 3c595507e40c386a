#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"
#include "mainwindow/FileListOrder.h"
#include "mainwindow/ListModelData.h"
#include "mainwindow/ListViewT.h"

#include <QStyledItemDelegate>

class QLineEdit;

// The rows of the upload folder picker, a model of its own.
class DirectoryShowModel final : public ListModelData<CloudFilePropInfo> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryShowModel)

public:
    explicit DirectoryShowModel(QObject* parent = nullptr) : ListModelData(parent) {}
};

// Paints a picker row (icon and name, grey when hovered or marked), marks a row on a left press,
// enters a folder on a double-click and renames in place; every action leaves as a signal.
class DirectoryShowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryShowDelegate)

public:
    explicit DirectoryShowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void setListView(QListView* view) { m_listView = view; }
    // Enters a folder row, as a double click does.
    void openRow(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Drops the first kind of refused character from the editor's text (the change runs the
    // check again for the next kind) and says why; says so when the text is empty.
    static void checkEditorText(QLineEdit* editor, const QString& text);

signals:
    void renameItem(RenameCloudFileStruct modifyStruct);
    void checkChange(int row);
    void refreshItem(int row);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

private:
    QListView* m_listView = nullptr;
};

// The folder list of the upload folder picker; at most one row is marked.
class DirectoryShowView final : public ListViewT<CloudFilePropInfo, DirectoryShowModel, DirectoryShowDelegate> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryShowView)

public:
    explicit DirectoryShowView(QWidget* parent = nullptr);

    DirectoryShowModel* showModel() const { return m_listModel; }
    int markedRow() const { return m_markedRow; }
    // The marked record, or a default record when no row is marked.
    CloudFilePropInfo markedItem() const;
    // New rows in the order given; the mark goes.
    void setRows(const CloudFilePropInfos& rows);
    // Removes the first row of the record's cloud file id (else its local path); the mark follows.
    void removeRecord(const CloudFilePropInfo& info);
    void clearMark() { onCheckChange(-1); }

signals:
    void renameItem(RenameCloudFileStruct modifyStruct);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

public slots:
    // Moves the mark to the row; -1 only clears it.
    void onCheckChange(int row);

private:
    int m_markedRow = -1;
};
