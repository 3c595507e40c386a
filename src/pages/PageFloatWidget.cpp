/*
 * Shows a small floating bar with three buttons and turns a click on one into a signal carrying a
 * page index. The owner sets the page with setPageIndex before showing the bar; each button's
 * handler reads that index at click time, emits its signal and hides the bar. The bar changes no
 * document itself, so rotating and deleting are up to whoever is connected.
 */
#include "pages/PageFloatWidget.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

void sendRotateEvent(const QString& direction)
{
    // Without a dealer instance the event is dropped and the rotation goes on as usual.
    if (const auto dealer = GaDealer::instance())
        dealer->sendEventList(QStringLiteral("PageOrganization"), QStringLiteral("RotatePage"),
                              {direction, QStringLiteral("FromPage")}, false);
}

QPushButton* makeButton(const QString& name, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(GuiUtil::icon(QStringLiteral(":/img/PageManage/") + icon));
    button->setIconSize(QSize(16, 16));
    button->setObjectName(name);
    button->setFixedSize(20, 20);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PageFloatWidget::PageFloatWidget(QWidget* parent) : QWidget(parent)
{
    // Qt::Tool makes this a top-level window although it has a parent, so move() takes global
    // coordinates.
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the bar must not activate it, or the window under it would lose the keyboard while
    // the mouse merely passes.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The 84 x 28 frame plus margins of 12 at the sides and 10 above and below gives 108 x 48,
    // which leaves room for the shadow. Inside the frame, three buttons of 20, two gaps of 8 and
    // two margins of 4 make 84.
    setFixedSize(108, 48);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 30));
    shadow->setBlurRadius(12);
    setGraphicsEffect(shadow);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pageFloatFrame"));
    frame->setFixedSize(84, 28);
    frame->setStyleSheet(QStringLiteral(
        "#pageFloatFrame { background: #FFFFFF; border: 1px solid #E1E2E6; border-radius: 4px; }"
        "QPushButton { border: none; background: transparent; border-radius: 2px; }"
        "QPushButton:hover { background: #ECEEF0; }"));
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(8);
    row->setContentsMargins(4, 4, 4, 4);
    m_counterBtn = makeButton(QStringLiteral("pageFloatCounterBtn"), QStringLiteral("pageLeftRotate.svg"), frame);
    m_alongBtn = makeButton(QStringLiteral("pageFloatAlongBtn"), QStringLiteral("pageRightRotate.svg"), frame);
    m_deleteBtn = makeButton(QStringLiteral("pageFloatDeleteBtn"), QStringLiteral("pageDelete.svg"), frame);
    row->addWidget(m_counterBtn);
    row->addWidget(m_alongBtn);
    row->addWidget(m_deleteBtn);

    connect(m_counterBtn, &QPushButton::clicked, this, [this] {
        sendRotateEvent(QStringLiteral("AntiClockwise"));
        emit leftRotate(m_pageIndex);
        hide();
    });
    connect(m_alongBtn, &QPushButton::clicked, this, [this] {
        sendRotateEvent(QStringLiteral("Clockwise"));
        emit rightRotate(m_pageIndex);
        hide();
    });
    connect(m_deleteBtn, &QPushButton::clicked, this, [this] {
        emit deltePage(m_pageIndex);
        hide();
    });
    installEventFilter(this);
}

bool PageFloatWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel scrolls the grid under the bar; the bar would then float over another tile.
    if (watched == this && event->type() == QEvent::Wheel)
        hide();
    // The wheel event is passed on, not swallowed.
    return QWidget::eventFilter(watched, event);
}
