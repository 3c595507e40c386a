#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QPixmap>
#include <QStyledItemDelegate>

// Paints the rows of the Transfer Records list (name, state, progress fill, option button) and
// turns a click on the option button or a right click into optionItem.
class TransportShowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TransportShowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static constexpr int kRowHeight = 56;
    // The option button's box in a row.
    static QRect optionButtonRect(const QRect& row) { return QRect(row.right() - 24, row.top() + 18, 20, 20); }

signals:
    void refreshItem(int row);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

private:
    QPixmap m_fileIcon;
    QPixmap m_finishedIcon;
    QPixmap m_failedIcon;
    QPixmap m_option;
    QPixmap m_optionHover;
    QPixmap m_optionPressed;
    bool m_hover = false;
    bool m_pressed = false;
};
