#pragma once

#include <QTreeView>

// The search panel's list of hits: no header, no indentation, no editing, scrolled per pixel.
class SearchTreeView final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchTreeView)

public:
    explicit SearchTreeView(QWidget* parent = nullptr);
};
