// Minimal form of a page's crop state until page cropping is built.
#include "pages/CropPage.h"

#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

CropPage::CropPage(PageItem* pageItem, DocumentView* view) : m_pageItem(pageItem), m_view(view) {}

CropPage::~CropPage() = default;

void CropPage::setPageRect(const QRectF& rect)
{
    m_pageRect = rect;
    if (m_active && m_cropRect.isEmpty())
        m_cropRect = rect;
}

void CropPage::setActive(int active)
{
    m_active = active != 0;
    if (m_active && m_cropRect.isEmpty())
        m_cropRect = m_pageRect;
    updateCropButtons();
}

void CropPage::resetCrop(bool clearRect)
{
    m_dragHandle = 0;
    m_dragging = false;
    if (!clearRect)
        return;
    m_cropRect = QRectF();
    if (m_view)
        m_view->cropPageItems().removeAll(m_pageItem);
}

void CropPage::paint(QPainter* painter)
{
    if (m_cropRect.isEmpty() || m_pageRect.isEmpty())
        return;
    painter->save();
    QPainterPath outside;
    outside.addRect(m_pageRect);
    QPainterPath inside;
    inside.addRect(m_cropRect);
    painter->fillPath(outside.subtracted(inside), QColor(0, 0, 0, 102));
    QPen pen(QColor(QStringLiteral("#2FBDF7")), 0, Qt::DashLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_cropRect);
    painter->restore();
}

void CropPage::updateCropButtons()
{
    m_buttonsShown = m_active && !m_dragging && !m_cropRect.isEmpty();
}
