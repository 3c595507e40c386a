#pragma once

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSortFilterProxyModel>

// A file list: a QListView without scroll bars, with hover tracking and fading edges, over a
// record model that may be shared by the views of every window. Each view searches through a
// proxy of its own, so a search hides rows in this view only and never changes the model.
// Row numbers taken by setItem, removeRow and rows() are rows of the model, not of the view.
// Pass a model to share it; without one the view makes and owns its own.
template <typename T, typename Model, typename Delegate>
class ListViewT : public QListView {
public:
    explicit ListViewT(Model* sharedModel = nullptr, QWidget* parent = nullptr) : QListView(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
        horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setResizeMode(QListView::Adjust);
        setAutoScroll(false);
        setSpacing(0);
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setLayoutMode(QListView::SinglePass);
        setUniformItemSizes(true); // every row of a mode has the same size; spares a size query per row
        setFrameShape(QFrame::NoFrame);

        m_listModel = sharedModel ? sharedModel : new Model(this);
        m_proxy = new QSortFilterProxyModel(this);
        m_proxy->setSourceModel(m_listModel);
        m_proxy->setFilterRole(Model::SearchRole);
        m_proxy->setFilterCaseSensitivity(Qt::CaseSensitive);
        m_model = m_proxy;
        m_delegate = new Delegate(this);
        m_delegate->setListView(this);
        setItemDelegate(m_delegate);
        setModel(m_proxy);

        m_topGradient = new QLabel(this);
        m_topGradient->setObjectName(QStringLiteral("topGradient"));
        m_bottomGradient = new QLabel(this);
        m_bottomGradient->setObjectName(QStringLiteral("bottomGradient"));
        installEventFilter(this);
    }

    Model* listModel() const { return m_listModel; }
    Delegate* listDelegate() const { return m_delegate; }
    const QList<T>& rows() const { return m_listModel->rows(); }

    // Shows only the rows whose search text contains `text` (case-sensitive); empty shows all.
    void setSearchText(const QString& text)
    {
        m_searching = !text.isEmpty();
        m_proxy->setFilterFixedString(text);
    }
    bool isSearching() const { return m_searching; }
    // The rows a search hides stay in the model, so there is no separate full list to edit.
    void removeItem(const T&) {}

    void setItem(int row, const T& item) { m_listModel->setItem(row, item); }
    void appendItem(const T& item) { m_listModel->appendItem(item); }
    void removeRow(int row) { m_listModel->removeRow(row); }

    // Model row of a row shown by this view, and back; -1 when there is none.
    int sourceRow(int viewRow) const { return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row(); }
    int viewRow(int modelRow) const { return m_proxy->mapFromSource(m_listModel->index(modelRow)).row(); }

    // Repaints one shown row with its new icon states; only this view needs it.
    void onRefreshItem(int row) { viewport()->update(visualRect(m_proxy->index(row, 0))); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Return opens the chosen row, as a double click does; it never starts the rename.
                const QModelIndex row = currentIndex();
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && row.isValid() &&
                    selectionModel()->isSelected(row))
                    m_delegate->openRow(row);
                return true;
            }
        }
        return QListView::eventFilter(watched, event);
    }

    // With auto-scroll off (it also scrolls while a drag nears an edge) Qt no longer brings the
    // row the keys move to into view (End, Page Down, arrows): done here.
    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex before = currentIndex();
        QListView::keyPressEvent(event);
        if (currentIndex().isValid() && currentIndex() != before)
            scrollTo(currentIndex());
    }

    // The delegate tracks the pointer over the small icons of a row and shows tooltips.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && state() != QAbstractItemView::EditingState) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            m_delegate->editorEvent(event, m_proxy, option, index);
        }
        QListView::mouseMoveEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QListView::resizeEvent(event);
        scheduleDelayedItemsLayout(); // row geometry follows the width
        m_topGradient->setGeometry(0, 0, width(), 4);
        m_bottomGradient->setGeometry(0, height() - 4, width(), 4);
    }

    QAbstractItemModel* m_model = nullptr;
    Delegate* m_delegate = nullptr;
    QLabel* m_topGradient = nullptr;
    QLabel* m_bottomGradient = nullptr;
    Model* m_listModel = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    bool m_searching = false;
};
