#include "RibbonPage.h"

#include "OvdPdfStyle.h"
#include "RibbonBar.h"
#include "RibbonGroup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace Qtitan {

namespace {
constexpr int kArrowWidth = 16;
constexpr int kScrollStep = 120;

QToolButton* makeArrow(QWidget* parent, Qt::ArrowType type, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setArrowType(type);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(kArrowWidth);
    button->setStyleSheet(QStringLiteral("QToolButton { background: #F4F6F9; border: none; }"
                                         "QToolButton:hover { background: #E3EAF5; }"));
    button->hide();
    return button;
}
} // namespace

RibbonPage::RibbonPage(RibbonBar* bar, const QString& title) : m_bar(bar), m_title(title)
{
    setAutoFillBackground(false);
    m_content = new QWidget(this);
    m_content->installEventFilter(this);
    m_layout = new QHBoxLayout(m_content);
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    m_left = makeArrow(this, Qt::LeftArrow, tr("Scroll Left"));
    m_right = makeArrow(this, Qt::RightArrow, tr("Scroll Right"));
    connect(m_left, &QToolButton::clicked, this, [this] { scrollBy(-kScrollStep); });
    connect(m_right, &QToolButton::clicked, this, [this] { scrollBy(kScrollStep); });
}

void RibbonPage::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged(title);
}

RibbonGroup* RibbonPage::addGroup(const QString& title)
{
    auto* group = new RibbonGroup(this, title);
    group->setParent(m_content);
    m_groups.append(group);
    m_layout->insertWidget(m_layout->count() - 1, group);
    // A bar being filled lays its pages out once, at the end.
    if (!m_bar || !m_bar->isUpdating())
        updateLayout();
    return group;
}

bool RibbonPage::canScrollLeft() const
{
    return m_offset > 0;
}

bool RibbonPage::canScrollRight() const
{
    return m_offset + width() < m_layout->sizeHint().width();
}

void RibbonPage::scrollBy(int pixels)
{
    m_offset += pixels;
    updateLayout();
}

void RibbonPage::updateLayout()
{
    m_layoutQueued = false;
    // A page not shown is laid out as it shows; measuring its controls now would only polish
    // them early.
    if (!isVisible())
        return;
    // No invalidate() here: it posts a layout request to the content widget, whose answer would
    // be this call again, for ever. Children that change size invalidate the layout themselves.
    const int needed = m_layout->sizeHint().width();
    const int available = width();
    if (needed <= available) {
        m_offset = 0;
        m_content->setGeometry(0, 0, available, height());
    } else {
        m_offset = qBound(0, m_offset, needed - available);
        m_content->setGeometry(-m_offset, 0, needed, height());
    }
    m_left->setGeometry(0, 0, kArrowWidth, height());
    m_right->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
    m_left->setVisible(needed > available && m_offset > 0);
    m_right->setVisible(needed > available && m_offset + available < needed);
    m_left->raise();
    m_right->raise();
}

void RibbonPage::ensureWidgetVisible(QWidget* widget)
{
    if (!widget || !m_content->isAncestorOf(widget))
        return;
    const QRect inContent(widget->mapTo(m_content, QPoint(0, 0)), widget->size());
    // Clear of the scroll arrows on either side.
    const int left = inContent.left() - kArrowWidth;
    const int right = inContent.right() + kArrowWidth;
    if (left < m_offset)
        scrollBy(left - m_offset);
    else if (right > m_offset + width())
        scrollBy(right - m_offset - width());
}

bool RibbonPage::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        updateLayout();
    return QWidget::event(event);
}

bool RibbonPage::eventFilter(QObject* watched, QEvent* event)
{
    // A control that changed its size asks its content widget for a new layout; the width of
    // the whole row may change with it.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_layoutQueued) {
        m_layoutQueued = true;
        QMetaObject::invokeMethod(this, &RibbonPage::updateLayout, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void RibbonPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Controls polished while the page was hidden asked for no new layout then: the page is laid
    // out with their real sizes before it paints.
    for (RibbonGroup* group : std::as_const(m_groups))
        group->layout()->invalidate();
    m_layout->invalidate();
    m_layout->activate();
    updateLayout();
}

void RibbonPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

} // namespace Qtitan
