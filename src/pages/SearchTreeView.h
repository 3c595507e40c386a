#pragma once

#include <QStyleOptionViewItem>
#include <QTreeView>

// The search panel's list of hits: no header, no indentation, no editing, scrolled per pixel.
class SearchTreeView final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchTreeView)

public:
    // Past this many rows the list scrolls per row: scrolling per pixel through rows of different
    // heights asks every row's height at each layout, and a layout follows every batch of hits.
    static constexpr int PerPixelRowLimit = 20000;

    explicit SearchTreeView(QWidget* parent = nullptr);

    void doItemsLayout() override;

protected:
    void updateGeometries() override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;

private:
    void followListLength();

    // Scrolling per pixel with rows of different heights makes every layout ask each row's
    // height, and each ask builds a style option through the style sheet. Within one layout the
    // view's state cannot change, so the option is built once per layout.
    struct LayoutScope;
    int m_layoutDepth = 0;
    mutable bool m_optionReady = false;
    mutable QStyleOptionViewItem m_option;
};
