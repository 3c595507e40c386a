/*
 * Paints the rows of the check list and gives their size. Each row is built in layers: background,
 * check mark or check box depending on the mode, item text, and a note at the right if there is
 * one. Positions are fixed pixel offsets from the row's top left corner, so the parts have to be
 * moved together.
 */
#include "widgets/OvdComboBoxCheckDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

// The hidden check box is never shown: paint passes it to the style as the widget being drawn, so
// style sheet rules for QCheckBox can apply. It has no parent, hence the delete in the destructor.
OvdComboBoxCheckDelegate::OvdComboBoxCheckDelegate(QObject* parent)
    : QAbstractItemDelegate(parent), m_styleReference(new QCheckBox())
{
    m_styleReference->hide();
}

OvdComboBoxCheckDelegate::~OvdComboBoxCheckDelegate()
{
    delete m_styleReference;
}

void OvdComboBoxCheckDelegate::setShowCheckMark(bool on)
{
    m_checkMark = on;
}

bool OvdComboBoxCheckDelegate::showCheckMark() const
{
    return m_checkMark;
}

void OvdComboBoxCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QRect r = option.rect;
    QColor background = Qt::white;
    // Selected wins over sunken when a row is both.
    if (option.state & QStyle::State_Selected)
        background = QColor(237, 238, 239);
    else if (option.state & QStyle::State_Sunken)
        background = QColor(236, 238, 240);
    painter->save();
    // The pen has the fill's colour, so the rounded rectangle shows no outline.
    painter->setPen(background);
    painter->setBrush(background);
    painter->drawRoundedRect(r, 2, 2);

    const bool checked = index.data(Qt::UserRole).toBool();
    if (m_checkMark) {
        if (checked)
            QSvgRenderer(QStringLiteral(":/img/common/menuCheck.svg")).render(painter, QRectF(r.left() + 4, r.top() + 5, 20, 20));
    } else {
        QStyleOptionButton box;
        box.rect = QRect(r.left() + 6, r.top() + 6, 16, 16);
        box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter, m_styleReference);
    }
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(r.left() + 28, r.top() + 6, 154, 22), index.data(Qt::DisplayRole).toString());
    // The same role as OvdComboBoxCheck::NoteRole; the two must stay equal.
    const QString note = index.data(Qt::UserRole + 1).toString();
    if (!note.isEmpty()) {
        painter->setPen(QColor(140, 144, 150));
        // The item text ends at 28 + 154 = 182, the note starts at 186 and stops 8 short of the
        // right edge: in a row 300 wide it gets 106, from 186 to 292. The lower bound of 0 keeps a
        // narrow row from giving a negative width.
        painter->drawText(QRect(r.left() + 186, r.top() + 6, std::max(0, r.width() - 194), 22),
                          Qt::AlignRight | Qt::AlignTop, note);
    }
    painter->restore();
}

QSize OvdComboBoxCheckDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Rows are as wide as the list widget; without a widget in the option the width is 0.
    const int width = option.widget ? option.widget->width() : 0;
    return QSize(width, m_checkMark ? 30 : 28);
}
