/*
 * Covers a parent widget with a mask that carries a ring and a Cancel button. In mode 0 an endless
 * animation drives the ring; in other modes the owner drives it through setProgress. Pressing
 * Cancel emits cancelClicked and then closes the overlay. showWaitOverlay keeps at most one
 * overlay in the caller's pointer, creating it when a wait starts and releasing it when the wait
 * ends.
 */
#include "widgets/ProcessingWithCancel.h"

#include "widgets/ProgressWidget.h"
#include "widgets/ShowCenteredInParent.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

ProcessingWithCancel::ProcessingWithCancel(int mode, QWidget* parent) : QWidget(parent), m_mode(mode)
{
    setWindowFlags(windowFlags() | Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::NoDropShadowWindowHint);
    setFixedSize(parent ? parent->size() : QSize(320, 280));

    m_cancelBtn = new QPushButton(tr("Cancel"), this);
    m_cancelBtn->setObjectName("borderBtn");
    m_cancelBtn->setFixedSize(88, 32);
    m_ring = new ProgressWidget(this);
    m_ring->setFixedSize(80, 80);
    m_maskLabel = new QLabel(this);
    m_maskLabel->setObjectName("maskLabel");

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_maskLabel);
    auto* maskLayout = new QVBoxLayout(m_maskLabel);
    maskLayout->setSpacing(0);
    maskLayout->setContentsMargins(0, 0, 0, 0);
    maskLayout->addStretch();
    maskLayout->addWidget(m_ring, 0, Qt::AlignHCenter);
    maskLayout->addWidget(m_cancelBtn, 0, Qt::AlignHCenter);
    maskLayout->addStretch();

    if (m_mode == 0) {
        m_ring->setShowText(false);
        m_ring->setDeterminate(false);
        auto* spin = new QPropertyAnimation(m_ring, "value", this);
        spin->setStartValue(0);
        spin->setEndValue(100);
        spin->setDuration(1200);
        // A negative count loops until the overlay is destroyed.
        spin->setLoopCount(-1);
        connect(spin, &QPropertyAnimation::valueChanged, m_ring, [this] { m_ring->repaint(); },
                Qt::DirectConnection);
        spin->start();
    }
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancelClicked();
        close();
    });
}

void ProcessingWithCancel::setProgress(double fraction)
{
    // The cast truncates, so 0.999 gives 99 and 100 appears only at a full 1.0.
    m_ring->setValue(static_cast<int>(fraction * 100));
    m_ring->repaint();
}

void ProcessingWithCancel::hideCancelButton()
{
    m_cancelBtn->hide();
}

void showWaitOverlay(QPointer<ProcessingWithCancel>& overlay, bool waiting, QWidget* parent,
                     const std::function<void()>& onCancel)
{
    if (!waiting) {
        // Cancel closes the overlay after its signal, so it must outlive this call.
        if (overlay)
            overlay->deleteLater();
        // Cleared at once, as the object itself lives on until the event loop deletes it; a new
        // wait starting before then builds a fresh overlay.
        overlay.clear();
        return;
    }
    // Repeated waiting calls keep the first overlay and its onCancel. Closing only hides it, so a
    // cancelled wait still needs a call with waiting false before the next one can show.
    if (overlay)
        return;
    overlay = new ProcessingWithCancel(0, parent);
    QObject::connect(overlay.data(), &ProcessingWithCancel::cancelClicked, parent, onCancel);
    showCenteredInParent(overlay.data());
}
