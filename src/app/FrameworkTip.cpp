// The global reply filter and the tip pop-up of Framework.
#include "app/Framework.h"

#include "app/Announcer.h"
#include "app/FrameworkServices.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/ReplyFilter.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QToolButton>

namespace {

constexpr int kTipHeight = 56;
constexpr int kTipMinWidth = 180;
// The tip's whole life: the fade starts at once, and its end closes the tip.
constexpr int kTipFadeMs = 3000;

} // namespace

// Turns a reply into at most one tip plus events and a token notice, as ReplyAction decides. The
// random number handed to evaluate runs from 1 to 99, since the upper bound of bounded is
// exclusive.
void Framework::onResponseFilter(int state, int code, QByteArray data, QVariant opaque, QString urlKey,
                                 qlonglong costTime)
{
    Q_UNUSED(code)
    Q_UNUSED(opaque)
    const ReplyAction action = ReplyAction::evaluate(state, data, QRandomGenerator::global()->bounded(1, 100));
    if (!action.acts)
        return;
    // Empty once GaDealer::release has run, and a reply can still arrive after that; hence the
    // test of ga before each event.
    auto ga = GaDealer::instance();
    if (action.timingEvent && ga)
        ga->sendEvent(QStringLiteral("WebRequest"), urlKey, QString::number(costTime), false);
    // Passes the code evaluate put into the action, not the unused code parameter.
    if (action.tokenInvalid)
        FrameworkServices::instance().tokenInvalid(action.code);
    switch (action.tip) {
    case ReplyAction::TokenTip:
        showTip(tr("The user token is not invalid."));
        break;
    case ReplyAction::MaintenanceTip:
        showTip(tr("This feature is currently under maintenance. Please try again later."));
        break;
    case ReplyAction::MessageTip:
        showTip(action.message);
        break;
    case ReplyAction::NoTip:
        break;
    }
    if (action.errorEvent && ga)
        ga->sendEvent(QStringLiteral("RequestErrorCode"), urlKey, QString::number(action.code), false);
}

// Builds a new top-level widget for each call; it owns its children and deletes itself on closing.
// Without a main window the text is dropped.
void Framework::showTip(const QString& text)
{
    QWidget* window = widgetOf(activeMainWindow());
    if (!window)
        return;
    Announcer::announce(text, window);
    const int textWidth = GuiUtil::textWidthPx(text, 13);
    // The 80 px hold what surrounds the text: outer margins 16, inner margins 32, spacing 12 and
    // button 20. At 100 px of text the width is 180, at 101 px it is 181, so there is no jump.
    const int width = textWidth <= 100 ? kTipMinWidth : textWidth + 80;

    auto* tip = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Nothing else owns the parentless tip, so closing it must free it, whether by the button or
    // by the end of the fade.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    FrameworkServices::instance().setTranslucentBackground(tip);
    tip->setAttribute(Qt::WA_StyledBackground);
    tip->setFixedSize(width, kTipHeight);
    const QRect frame = window->geometry();
    // Centred across the window, 150 px below its top: a window at x 100, 1200 wide, puts a 300 px
    // tip at x 550.
    tip->move(frame.x() + (frame.width() - width) / 2, frame.top() + 150);

    auto* outer = new QHBoxLayout(tip);
    // The margin leaves room inside the tip for the shadow around the inner widget, and 40 px of
    // the 56 for the content.
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);
    auto* inner = new QWidget(tip);
    inner->setObjectName(QStringLiteral("fullScreenTip"));
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    auto* label = new QLabel(inner);
    label->setObjectName(QStringLiteral("fullScreenText"));
    // Service messages are outside input: never let them render as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    row->addWidget(label);
    auto* button = new QToolButton(inner);
    button->setObjectName(QStringLiteral("fullScreenBtn"));
    button->setFixedSize(20, 20);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, tip, &QWidget::close);

    auto* shadow = new QGraphicsDropShadowEffect(inner);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(16);
    inner->setGraphicsEffect(shadow);

    // A child of the tip, so clicking the button destroys the animation too and its finished
    // signal cannot reach a deleted widget.
    auto* fade = new QPropertyAnimation(tip, "windowOpacity", tip);
    fade->setDuration(kTipFadeMs);
    fade->setKeyValueAt(0, 1.0);
    fade->setKeyValueAt(0.6, 0.8);
    fade->setKeyValueAt(1, 0.0);
    // Easing bends the time before the key values apply. Progress is the square of the elapsed
    // share, so opacity 0.8 is reached after about 2.3 s, and the drop to 0 takes the remaining
    // 0.7 s.
    fade->setEasingCurve(QEasingCurve::InQuad);
    connect(fade, &QPropertyAnimation::finished, tip, &QWidget::close);
    fade->start();
    tip->show();
}
