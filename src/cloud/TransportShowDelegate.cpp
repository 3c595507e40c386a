/*
 * Draws one transfer per row and turns mouse events on it into requests. paint reads the record
 * from Qt::UserRole and picks background, status mark and button picture; editorEvent keeps
 * m_hover and m_pressed up to date, emits optionItem to ask for the row menu and refreshItem to
 * have the row redrawn. The two flags are shared by all rows, so paint applies them only to the
 * row the view reports as hovered.
 */
#include "cloud/TransportShowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// The pictures are loaded once here, because paint runs for each visible row at each redraw.
TransportShowDelegate::TransportShowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_fileIcon(QStringLiteral(":/homePage/img/homePage/file.svg")),
      m_finishedIcon(QStringLiteral(":/img/Cloud/check.svg")), m_failedIcon(QStringLiteral(":/img/Cloud/warn.svg")),
      m_option(QStringLiteral(":/homePage/img/homePage/listOption.png")),
      m_optionHover(QStringLiteral(":/homePage/img/homePage/listOption_hover.png")),
      m_optionPressed(QStringLiteral(":/homePage/img/homePage/listOption_pressed.png"))
{
}

void TransportShowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The painter is shared with the other rows, so its font, pen and hints are restored at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const CloudFilePropInfo info = index.data(Qt::UserRole).value<CloudFilePropInfo>();
    const QRect row = option.rect;
    const bool viewHover = option.state.testFlag(QStyle::State_MouseOver);
    bool underMouse = viewHover;
    // The cursor position is asked as well, so the background is right even when the view has not
    // set the hover state.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        underMouse = underMouse || row.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
    const QColor background = underMouse ? QColor(QStringLiteral("#F4F5F7")) : QColor(QStringLiteral("#FFFFFF"));

    // Covers what the base class has drawn, so its text and selection do not show through.
    painter->fillRect(row, QColor(QStringLiteral("#FFFFFF")));
    if (info.transportStatus == 1) {
        // Clamped so the bar stays inside the row: 0.25 in a row 600 wide fills 150 pixels. The
        // gradient spans the whole row, so the bar's end gets greener as it grows.
        const int width = int(row.width() * std::clamp(info.progress, 0.0, 1.0));
        QLinearGradient gradient(row.topLeft(), row.bottomRight());
        gradient.setColorAt(0, QColor(244, 252, 249));
        gradient.setColorAt(1, QColor(102, 206, 169));
        painter->fillRect(QRect(row.left(), row.top(), width, row.height()), gradient);
    } else {
        QPainterPath path;
        path.addRoundedRect(row, 4, 4);
        painter->fillPath(path, background);
    }
    if (info.kind == 0)
        painter->drawPixmap(QPoint(row.left() + 12, row.top() + 12), m_fileIcon, QRect(0, 0, 32, 32));

    const QRect nameBox(row.left() + 48, row.top(), 356, row.height());
    painter->setFont(QApplication::font());
    painter->setPen(QColor(QStringLiteral("#252629")));
    // Cut in the middle, so the start of a long name and its suffix both stay readable.
    const QString name = painter->fontMetrics().elidedText(info.fileName, Qt::ElideMiddle, 356);
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    const QRect iconBox(row.right() - 48, row.top() + 18, 20, 20);
    const QRect textBox(row.right() - 80, row.top() + 22, 64, 32);
    if (info.transportStatus == 2) {
        painter->drawPixmap(iconBox, m_finishedIcon);
    } else if (info.transportStatus == 3) {
        painter->drawPixmap(iconBox, m_failedIcon);
    } else if (info.transportStatus == 0) {
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignTop, tr("Waiting"));
    } else {
        // Progress is a fraction, so 0.4567 is shown as "45.67%".
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignTop,
                          QStringLiteral("%1%").arg(info.progress * 100, 0, 'f', 2));
    }

    // Pressed wins over hover. Without the viewHover test every row would show the changed button,
    // as the flags belong to no particular row.
    const QPixmap& button = (m_pressed && viewHover) ? m_optionPressed
                            : (m_hover && viewHover) ? m_optionHover
                                                     : m_option;
    painter->drawPixmap(optionButtonRect(row), button);
    painter->restore();
}

// Rows take the viewport's width and so follow the view; the option's own width serves when no
// view is given.
QSize TransportShowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return QSize(view->viewport()->width(), kRowHeight);
    return QSize(option.rect.width(), kRowHeight);
}

// A click on the button is a press that sets m_pressed and a release that finds it still set.
// Returning true ends the handling of the event at once, without refreshItem or the base class.
bool TransportShowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    const QVariant data = index.data(Qt::UserRole);
    if (!data.canConvert<CloudFilePropInfo>() || !data.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const CloudFilePropInfo info = data.value<CloudFilePropInfo>();
    const QRect button = optionButtonRect(option.rect);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = button.contains(at);
        } else if (mouse->button() == Qt::RightButton) {
            // A right click opens the menu from anywhere in the row, already on the press.
            emit optionItem(info, at, index);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_pressed) {
            // Cleared before the signal, because a receiver may open a menu with its own event
            // loop, and events handled there must not find the button still pressed.
            m_pressed = false;
            emit optionItem(info, static_cast<QMouseEvent*>(event)->position().toPoint(), index);
        }
        break;
    // Qt sends the second press of a quick pair as a double click, so it has to set the flag too
    // or that click on the button would be lost.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = button.contains(mouse->position().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
    case QEvent::HoverMove: {
        // The two events are of different classes, so the cast must follow the type.
        const QPoint at = event->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(event)->position().toPoint()
                                                             : static_cast<QHoverEvent*>(event)->position().toPoint();
        m_hover = button.contains(at);
        // Leaving the button cancels the press, which is why the release need not check the
        // position again.
        if (!m_hover)
            m_pressed = false;
        break;
    }
    default:
        break;
    }
    emit refreshItem(index.row());
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
