/*
 * Drags the bar by mouse: a left press on an unpinned bar stores the grab point, moves with the
 * button held shift the bar by the pointer's distance from it, and release clears it.
 */
#include "doctab/CDocStatusBar.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QMouseEvent>

namespace {
bool s_pinned = false;
} // namespace

CDocStatusBar::CDocStatusBar(QWidget* parent) : Qtitan::RibbonStatusBar(parent)
{
    setMouseTracking(true);
    setWindowFlag(Qt::FramelessWindowHint);
    s_pinned = PDFClientConfig::instance()->preferences->saveParam().BottomBarPin;
}

bool CDocStatusBar::pinned()
{
    return s_pinned;
}

void CDocStatusBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !s_pinned)
        m_pressPos = event->position().toPoint();
    Qtitan::RibbonStatusBar::mousePressEvent(event);
}

// With a grab point of (10, 5) and the pointer now at (14, 8), the bar moves by (4, 3).
void CDocStatusBar::mouseMoveEvent(QMouseEvent* event)
{
    // (0, 0) stands for no drag under way.
    if ((event->buttons() & Qt::LeftButton) && !m_pressPos.isNull())
        move(mapToParent(event->position().toPoint()) - m_pressPos);
    Qtitan::RibbonStatusBar::mouseMoveEvent(event);
}

void CDocStatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressPos = QPoint();
    Qtitan::RibbonStatusBar::mouseReleaseEvent(event);
}
