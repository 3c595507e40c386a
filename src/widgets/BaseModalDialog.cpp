/*
 * Shows a frameless, application-modal panel with a drop shadow and hands back one result code.
 * exec() waits in its own event loop and returns the code; open() returns at once, delivers the
 * code through finished and has the dialog deleted afterwards. Both end on the closeDialog signal,
 * which the close button and answer() send. The window is closed, which emits releaseFinished,
 * before finished goes out. An installed answerer can supply the code once the dialog is shown.
 */
#include "widgets/BaseModalDialog.h"

#include "app/KeyboardReturn.h"
#include "widgets/Compositor.h"
#include "widgets/DialogPlacement.h"
#include "widgets/WindowAccessible.h"

#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// One hook shared by all modal dialogs, created on first use; while it is empty, dialogs wait for
// the user.
BaseModalDialog::Answerer& answerer()
{
    static BaseModalDialog::Answerer hook;
    return hook;
}
} // namespace

BaseModalDialog::BaseModalDialog(QWidget* parent) : QWidget(parent)
{
    WindowAccessible::install();
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(windowFlags() | Qt::SubWindow | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Without a compositor the clear shadow margin would show black.
    Compositor::setTranslucentBackground(this);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    // Clear room around the panel for the shadow to be drawn in.
    outer->setContentsMargins(m_shadowMargin, m_shadowMargin, m_shadowMargin, m_shadowMargin);
    m_visiblePanel = new QWidget(this);
    m_visiblePanel->setObjectName("visiblePanel");
    m_visiblePanel->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_visiblePanel);

    auto* shadow = new QGraphicsDropShadowEffect(m_visiblePanel);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(16);
    m_visiblePanel->setGraphicsEffect(shadow);

    auto* panelLayout = new QVBoxLayout(m_visiblePanel);
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new QLabel(m_visiblePanel);
    m_titleLabel->setObjectName("titleLabel");
    m_titleLabel->setFixedHeight(32);
    panelLayout->addWidget(m_titleLabel);
    m_bodyWidget = new QWidget(m_visiblePanel);
    panelLayout->addWidget(m_bodyWidget);

    m_titleLayout = new QHBoxLayout(m_titleLabel);
    m_titleLayout->setContentsMargins(12, 8, 12, 8);
    m_titleLayout->addStretch();
    m_closeBtn = new QPushButton(m_titleLabel);
    m_closeBtn->setAccessibleName(tr("Close"));
    m_closeBtn->setObjectName("closeBtn");
    m_closeBtn->setFixedSize(20, 20);
    // The shortcut presses the button as a click would, so Escape runs the pressed handler below.
    m_closeBtn->setShortcut(QKeySequence(Qt::Key_Escape));
    m_titleLayout->addWidget(m_closeBtn);
    // pressed, not clicked: the close counts the moment the button goes down.
    connect(m_closeBtn, &QPushButton::pressed, this, [this] { emit closeDialog(Closed); });
}

void BaseModalDialog::setAnswerer(Answerer hook)
{
    answerer() = std::move(hook);
}

BaseModalDialog::~BaseModalDialog() = default;

int BaseModalDialog::exec()
{
    // Lives until exec() returns, so it outlasts the closing of the window and the finished
    // signal.
    const KeyboardReturn keyboard;
    setWindowModality(Qt::ApplicationModal);
    // Over the window it belongs to, not wherever the window system puts a new window.
    DialogPlacement::place(this);
    show();
    QEventLoop loop;
    // Connected before the answerer runs, and the exit code of the loop is the dialog's code.
    connect(this, &BaseModalDialog::closeDialog, &loop, &QEventLoop::exit);
    if (answerer()) {
        // A negative code leaves the dialog to the user.
        const int code = answerer()(this);
        if (code >= 0) {
            QPointer<BaseModalDialog> guard(this);
            // Delayed until loop.exec() is running: an exit sent to a loop that has not started
            // would be lost. With the loop as context, the timer dies with it.
            QTimer::singleShot(0, &loop, [guard, code] {
                if (guard)
                    guard->answer(code);
            });
        }
    }
    const int code = loop.exec();
    endDialog();
    emit finished(code);
    return code;
}

// The dialog deletes itself after closing, so it must be created with new and not be used once
// finished has been handled. A second call while it is open does nothing.
void BaseModalDialog::open()
{
    if (m_opened)
        return;
    m_opened = true;
    m_keyboardReturn = std::make_unique<KeyboardReturn>();
    setWindowModality(Qt::ApplicationModal);
    DialogPlacement::place(this);
    show();
    connect(this, &BaseModalDialog::closeDialog, this, [this](int code) {
        // A second closeDialog, sent before the deletion takes place, must not emit finished
        // again.
        if (!m_opened)
            return;
        m_opened = false;
        endDialog();
        // The keyboard goes back to where it was once the dialog has gone.
        m_keyboardReturn.reset();
        emit finished(code);
        // Not a plain delete: this runs inside a signal of the dialog itself.
        deleteLater();
    });
    if (answerer()) {
        const int code = answerer()(this);
        if (code >= 0) {
            QPointer<BaseModalDialog> guard(this);
            QTimer::singleShot(0, this, [guard, code] {
                if (guard)
                    guard->answer(code);
            });
        }
    }
}

void BaseModalDialog::answer(int code)
{
    // Goes through the real button, whose pressed signal then sends closeDialog(Closed).
    if (code == Closed)
        m_closeBtn->click();
    else
        emit closeDialog(code);
}

void BaseModalDialog::endDialog()
{
    close();
}

void BaseModalDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QWidget* focused = focusWidget();
    // A focus already chosen inside the dialog is kept.
    if (focused && focused != this)
        return;
    if (QWidget* target = defaultFocus())
        target->setFocus(Qt::OtherFocusReason);
}

// Finds the first enabled widget in the body that Tab can reach, or null, which leaves the focus
// as it is. The title bar's close button is passed over, as it lies outside the body.
QWidget* BaseModalDialog::defaultFocus() const
{
    // The focus chain is a ring over the whole window: one round at most.
    QWidget* start = m_bodyWidget;
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (m_bodyWidget->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this))
            return w;
        if (w == this)
            break;
    }
    return nullptr;
}

void BaseModalDialog::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void BaseModalDialog::addTitleBarWidget(QWidget* widget)
{
    const int count = m_titleLayout->count();
    // The layout starts as stretch and close button: the first widget goes in at 1, the next at 2,
    // so they line up in call order and the close button stays last.
    m_titleLayout->insertWidget(count >= 2 ? count - 1 : 0, widget);
}

int BaseModalDialog::shadowMargin() const
{
    return m_shadowMargin;
}

QWidget* BaseModalDialog::contentWidget() const
{
    return m_bodyWidget;
}

QWidget* BaseModalDialog::visiblePanel() const
{
    return m_visiblePanel;
}

QPushButton* BaseModalDialog::closeButton() const
{
    return m_closeBtn;
}

QLabel* BaseModalDialog::titleLabel() const
{
    return m_titleLabel;
}

void BaseModalDialog::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit releaseFinished();
}

void BaseModalDialog::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    m_lastMousePos = event->globalPosition();
    QWidget::mousePressEvent(event);
}

void BaseModalDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && !isMaximized()) {
        // Global positions, because local ones shift as the window moves. From (100, 100) to (110,
        // 95) the window moves by (10, -5), and the next step is measured from there.
        const QPointF delta = event->globalPosition() - m_lastMousePos;
        move(pos() + delta.toPoint());
        m_lastMousePos = event->globalPosition();
    }
    QWidget::mouseMoveEvent(event);
}

void BaseModalDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
