// Minimal form of the quick-conversion strip until conversion is built.
#include "convert/ConvertTool.h"

#include "engine/DocBusinessController.h"

ConvertTool::ConvertTool(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("convertTool"));
    // No commands yet: the strip takes no room over the pages.
    setFixedSize(0, 0);
}

ConvertTool::~ConvertTool() = default;

void ConvertTool::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit enterTool();
}

void ConvertTool::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit leaveTool();
}
