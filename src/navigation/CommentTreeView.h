#pragma once

#include <QTreeView>

// The comment list's tree: mouse tracking for the row hover, editing by double-click only.
class CommentTreeView final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentTreeView)

public:
    explicit CommentTreeView(QWidget* parent = nullptr);
    // Lays the rows out again: their heights follow the width and the editing flag.
    void relayoutRows() { scheduleDelayedItemsLayout(); }
};
