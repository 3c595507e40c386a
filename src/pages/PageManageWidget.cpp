/*
 * Stacks the page grid above a zoom bar and keeps slider, buttons and grid at one scale. The
 * buttons go straight to the grid's zoom slots, while a slider move is first checked against the
 * grid's next step. Whichever way the scale changes, the grid's scaleChange comes back to set the
 * slider and enable or disable the buttons. A flag shared by the two handlers tells a change begun
 * at the slider from one begun elsewhere.
 */
#include "pages/PageManageWidget.h"

#include "app/GuiUtil.h"
#include "engine/DocBusinessController.h"
#include "pages/PageManageView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

PageManageWidget::PageManageWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("PageManageWidget"));
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_view = new PageManageView(controller);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout->addWidget(m_view);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("pageBottomBar"));
    m_bottomBar->setFixedHeight(32);
    auto* bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(0, 6, 16, 6);
    bar->setSpacing(0);
    bar->addItem(new QSpacerItem(20, 32, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_reduceBtn = new QPushButton(m_bottomBar);
    m_reduceBtn->setObjectName(QStringLiteral("pageReduceBtn"));
    m_reduceBtn->setFixedSize(20, 20);
    m_reduceBtn->setIcon(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageZoomOut.svg")));
    m_reduceBtn->setFlat(true);
    m_reduceBtn->setAccessibleName(tr("Zoom Out"));
    bar->addWidget(m_reduceBtn);
    bar->addSpacing(12);
    m_slider = new QSlider(Qt::Horizontal, m_bottomBar);
    m_slider->setObjectName(QStringLiteral("pageManageSlider"));
    m_slider->setFixedSize(144, 16);
    m_slider->setAccessibleName(tr("Zoom"));
    const QList<double> levels = m_view->zoomLevels();
    // The slider counts in tenths, so a scale of 0.8 is 8; the list of levels must not be empty.
    // Raising the minimum above the slider's initial 0 changes its value, which the grid doesn't
    // hear because valueChanged is connected only further down.
    m_slider->setRange(int(levels.first() * 10), int(levels.last() * 10));
    bar->addWidget(m_slider);
    bar->addSpacing(12);
    m_enlargeBtn = new QPushButton(m_bottomBar);
    m_enlargeBtn->setObjectName(QStringLiteral("pageEnlargeBtn"));
    m_enlargeBtn->setFixedSize(20, 20);
    m_enlargeBtn->setIcon(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageZoomIn.svg")));
    m_enlargeBtn->setFlat(true);
    m_enlargeBtn->setAccessibleName(tr("Zoom In"));
    bar->addWidget(m_enlargeBtn);
    m_layout->addWidget(m_bottomBar);

    if (controller)
        connect(controller.data(), &DocBusinessController::openFileLayoutFinish, this, &PageManageWidget::onOpenFileFinish);
    connect(m_view, &PageOprView::scaleChange, this, &PageManageWidget::onScaleChanged);
    connect(m_enlargeBtn, &QPushButton::clicked, m_view, &PageManageView::slotZoominClicked);
    connect(m_reduceBtn, &QPushButton::clicked, m_view, &PageManageView::slotZoomoutClicked);
    connect(m_slider, &QSlider::valueChanged, m_view, [this](int value) { onSliderValueChanged(value); });
}

PageManageWidget::~PageManageWidget() = default;

void PageManageWidget::onOpenFileFinish(DocOpenRspParam param)
{
    // A failed open leaves the grid and the slider as they were.
    if (param.result != 0)
        return;
    m_view->requestRebuild();
    // The slider shows the grid's scale even while its tiles wait to be made.
    onScaleChanged(m_view->tileScale());
}

void PageManageWidget::onScaleChanged(double scale)
{
    // The flag is used up by one scale change. After a slider move the handle stays put, even
    // between two steps; any other change moves it to the new scale.
    if (m_fromSlider) {
        m_fromSlider = false;
    } else {
        // Without the blocker, setValue would come back through onSliderValueChanged and could ask
        // the grid for another step.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(int(scale * 10));
    }
    m_enlargeBtn->setEnabled(!m_view->isMaxScale());
    m_reduceBtn->setEnabled(!m_view->isMinScale());
}

void PageManageWidget::onSliderValueChanged(int value)
{
    const double wanted = value / 10.0;
    const double current = m_view->tileScale();
    // A value equal to the current scale counts as down, but it isn't at or below a lower step, so
    // nothing moves.
    const bool up = wanted > current;
    const double step = m_view->nextScale(up);
    // With no step further that way the scale stays, and so must the flag.
    if (PageOprView::fuzzyEqual(step, current))
        return;
    // If the scale is 1.0 and the next step up were 1.5, the value 14 would do nothing and 15
    // would take the step. One call takes one step at most, however far the handle jumped.
    if ((up && wanted >= step) || (!up && wanted <= step)) {
        // Set before the scale changes, so that a scaleChange emitted during the call already
        // finds it.
        m_fromSlider = true;
        m_view->setTileScale(step, false);
    }
}
