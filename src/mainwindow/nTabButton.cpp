/*
 * Shows one tab and turns mouse and key input into requests; switching pages, closing and dragging
 * are done by whoever receives its signals. Mouse events are left unaccepted so that they travel
 * on to the parent widgets, where the strip can use them for reordering. Title, state flags, close
 * button and width all feed refreshText(), so a method that changes one of them has to call it.
 */
#include "mainwindow/nTabButton.h"

#include "mainwindow/nTabBar.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {
// Any one of these bits is enough to mark the tab with a star.
constexpr TabState kModifiedBits = TabState::fromInt(0x47);
constexpr int kTextReserve = 46;
// In pixels, up or down from the press: pressed at y 10, the pull starts at 61 or at -41.
constexpr int kDragOutDistance = 50;
} // namespace

nTabButton::nTabButton(QWidget* parent, nTabBar* strip) : QPushButton(parent), m_strip(strip)
{
    setObjectName("TabBarBtn");
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab reaches the tab row (the strip offers its current tab), a click leaves the focus alone.
    setFocusPolicy(Qt::TabFocus);
}

void nTabButton::setTitle(const QString& title, const QString& tip)
{
    m_title = title;
    m_tip = tip;
    setToolTip(title);
    if (m_closeButton)
        m_closeButton->setAccessibleName(tr("Close %1").arg(title));
    refreshText();
}

void nTabButton::select()
{
    emit ToClicked(m_pageId);
}

void nTabButton::setStateFlags(TabState flags)
{
    m_stateFlags = flags;
    refreshText();
}

void nTabButton::setSelected(bool on)
{
    setChecked(on);
    if (m_closeButton)
        m_closeButton->setVisible(on);
}

void nTabButton::setClosable(bool on)
{
    if (on && !m_closeButton) {
        m_closeButton = new QPushButton(this);
        m_closeButton->setObjectName("TabCloseBtn");
        m_closeButton->setFixedSize(16, 16);
        m_closeButton->setFocusPolicy(Qt::NoFocus);
        m_closeButton->setAccessibleName(tr("Close %1").arg(m_title));
        connect(m_closeButton, &QPushButton::clicked, this, [this] { emit ToCloseMe(this); });
        connect(this, &QPushButton::clicked, m_closeButton, &QWidget::setVisible);
        m_closeButton->move(width() - m_closeButton->width() - 20, 16);
        m_closeButton->show();
    } else if (!on && m_closeButton) {
        // The call may come out of the button's own clicked signal, so it is deleted later. The
        // pointer is cleared at once, so that refreshText() gives the button's width back to the
        // title.
        m_closeButton->deleteLater();
        m_closeButton = nullptr;
    }
    refreshText();
}

// The suffix is added after eliding, so a long title never swallows it. At width 200, with the 16
// pixel close button and a suffix 8 wide, the title gets 200 - 62 - 8 = 130; a negative room
// counts as 0. The modified bits win over AutoSaveCopy.
void nTabButton::refreshText()
{
    const int reserve = kTextReserve + (m_closeButton ? m_closeButton->width() : 0);
    const QFontMetrics fm(font());
    QString suffix;
    if (m_stateFlags & kModifiedBits)
        suffix = QStringLiteral(" *");
    else if (m_stateFlags.testFlag(TabStateBit::AutoSaveCopy))
        suffix = QStringLiteral("(AutoSave)");
    const int room = width() - reserve - (suffix.isEmpty() ? 0 : fm.horizontalAdvance(suffix));
    setText(fm.elidedText(m_title, Qt::ElideRight, qMax(0, room)) + suffix);
}

// Presses and moves are the strip's (reordering); the tab only notes where the press was.
void nTabButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressY = qRound(event->position().y());
    // QPushButton does not see the press, so it starts no pressed state or toggle of its own.
    event->ignore();
}

void nTabButton::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && qAbs(qRound(event->position().y()) - m_pressY) > kDragOutDistance) {
        // The drag runs to its end inside this emit; the tab may be gone afterwards.
        QPointer<nTabButton> self(this);
        emit ToDragOut();
        if (!self)
            return;
    }
    event->ignore();
}

void nTabButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit ToClicked(m_pageId);
    event->ignore();
}

void nTabButton::keyPressEvent(QKeyEvent* event)
{
    // Keypad keys carry this modifier, and it must not keep the keypad's Enter from working.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (!modifiers && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Selected by the strip, never toggled off by the button's own click.
        select();
        event->accept();
        return;
    }
    if (!modifiers && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const QList<nTabButton*> tabs = m_strip->tabs();
        const qsizetype next = tabs.indexOf(this) + (key == Qt::Key_Right ? 1 : -1);
        // A tab held by the mouse is not in the list: indexOf() gives -1, and Right would make
        // that 0, a real index, hence the contains() check. At either end the key is used up
        // without wrapping round.
        if (tabs.contains(this) && next >= 0 && next < tabs.size())
            tabs.at(next)->setFocus(key == Qt::Key_Right ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void nTabButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    m_strip->revealTab(this);
}

void nTabButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void nTabButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    if (m_closeButton)
        m_closeButton->show();
}

void nTabButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    // The shown tab keeps its close button when the pointer leaves.
    if (m_closeButton && !isChecked())
        m_closeButton->hide();
}

void nTabButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    if (m_closeButton)
        m_closeButton->move(width() - m_closeButton->width() - 20, 16);
    refreshText();
}
