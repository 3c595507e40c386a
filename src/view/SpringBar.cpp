/*
 * Builds the row of widgets once, then refills it for each notice. setNoticeType records the type
 * and sets text, buttons and visibility; runAction and the permission handler later read that type
 * to decide what to do. Whatever closes the bar goes through startSlide, and the end of its
 * animation hides the widget. The message is kept whole and cut again to the label's width on each
 * resize or font change.
 */
#include "view/SpringBar.h"

#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "engine/DocBusinessController.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {

constexpr int kSlideMs = 150;
constexpr int kActionWidth = 88;
constexpr int kOcrActionWidth = 104;
constexpr int kButtonHeight = 24;
constexpr int kCloseIconSize = 12;

} // namespace

SpringBar::SpringBar(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("springBarCloseBtn"));
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/common/close.svg")));
    m_closeButton->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    m_closeButton->setFlat(true);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setToolTip(tr("Close"));
    m_actionButton = new QPushButton(QStringLiteral("Enable edit"), this);
    m_actionButton->setObjectName(QStringLiteral("enableEditButton"));
    m_actionButton->setFixedSize(kActionWidth, kButtonHeight);
    m_remindButton = new QPushButton(tr("Do not show again"), this);
    m_remindButton->setObjectName(QStringLiteral("springBarRemindButton"));
    m_remindButton->setFixedSize(140, kButtonHeight);
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(kSlideMs);
    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // The label gives way to the buttons; its text is elided to the room left (see fitMessage).
    m_messageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_messageLabel->setMinimumWidth(0);
    // Size and font changes are delivered to the label, not to the bar, so the bar has to watch
    // the label to refit the text.
    m_messageLabel->installEventFilter(this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("springBar"));
    // Painted even without the application's style sheet, so the page never shows through.
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Window); // not the page view's Base it would inherit
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xF7, 0xE6));
    frame->setPalette(palette);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 6, 20, 6);
    row->addWidget(m_messageLabel, 1); // the label, not the spacer, takes the room left
    row->addItem(new QSpacerItem(20, 32, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_actionButton);
    row->addSpacing(16);
    row->addWidget(m_remindButton);
    row->addSpacing(16);
    row->addWidget(m_closeButton);

    hide();
    // Hidden on its own account, so showing the bar does not bring it up; only the scanned notice
    // shows it.
    m_remindButton->hide();
    // finished comes only when the slide reaches its end, not from stop(), so restarting a slide
    // does not hide the bar early.
    connect(m_animation, &QPropertyAnimation::finished, this, &QWidget::hide);
    connect(m_closeButton, &QPushButton::clicked, this, &SpringBar::startSlide);
    connect(m_actionButton, &QPushButton::clicked, this, &SpringBar::runAction);
    connect(m_remindButton, &QPushButton::clicked, this, &SpringBar::stopReminding);
    if (m_controller && m_controller->signalCenter()) {
        // A granted permission settles only the restricted notice; a scanned notice stays up.
        connect(m_controller->signalCenter().data(), &SignalCenter::passEditPermission, this, [this] {
            if (m_noticeType == Restricted)
                startSlide();
        });
    }
}

SpringBar::~SpringBar() = default;

void SpringBar::setNoticeType(int type)
{
    if (type != Restricted && type != Scanned)
        return;
    m_noticeType = type;
    if (type == Restricted) {
        setMessage(
            QStringLiteral("Document Restrictions: This document is protected, enter a password to enable editing."));
        m_actionButton->setText(QStringLiteral("Enable edit"));
        m_actionButton->setFixedWidth(kActionWidth);
        m_actionButton->show();
        show();
        return;
    }
    setMessage(QStringLiteral("This is a scanned PDF, Perform OCR to make it editable and searchable."));
    m_actionButton->setText(QStringLiteral("Perform OCR"));
    m_actionButton->setFixedWidth(kOcrActionWidth);
    m_actionButton->show();
    m_remindButton->show();
    // The type, text and buttons are already set here, so the preference holds back only the
    // showing.
    if (!PDFClientConfig::instance()->preferences->preferParam().SpringBarIsNotRemind)
        show();
}

// Keeps the uncut text, since the label may hold a shortened one; a wider label can then show more
// of it again.
void SpringBar::setMessage(const QString& text)
{
    m_message = text;
    m_messageLabel->setToolTip(text);
    fitMessage();
}

void SpringBar::fitMessage()
{
    const QString shown =
        m_messageLabel->fontMetrics().elidedText(m_message, Qt::ElideRight, std::max(m_messageLabel->width(), 0));
    // Setting a text can cause a new layout, which may resize the label and lead back here;
    // skipping an unchanged text ends that round.
    if (shown != m_messageLabel->text())
        m_messageLabel->setText(shown);
}

bool SpringBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_messageLabel && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitMessage();
    // The event is passed on, so the label still handles its own resize or font change.
    return QWidget::eventFilter(watched, event);
}

bool SpringBar::isSliding() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void SpringBar::startSlide()
{
    // A second call during a slide starts over from the top position. A bar 800 wide and 36 high
    // moves from y 0 to y -36 at unchanged size, just above its parent's top edge.
    m_animation->stop();
    m_animation->setStartValue(QRect(0, 0, width(), height()));
    m_animation->setEndValue(QRect(0, -height(), width(), height()));
    m_animation->start();
}

void SpringBar::runAction()
{
    if (!m_controller)
        return;
    if (m_noticeType == Restricted)
        m_controller->permissions().requestAllPermissions(this, [](bool) {});
    else if (m_noticeType == Scanned && m_controller->signalCenter())
        emit m_controller->signalCenter()->startOcr();
}

void SpringBar::stopReminding()
{
    // Changes one field in a copy of the current preferences and stores the whole set, so the
    // others keep their values. setNoticeType reads the flag at the next scanned notice.
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam param = preferences->preferParam();
    param.SpringBarIsNotRemind = true;
    preferences->setPreferParam(param);
    startSlide();
}
