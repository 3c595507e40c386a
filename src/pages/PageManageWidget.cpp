#include "pages/PageManageWidget.h"

#include "engine/DocBusinessController.h"
#include "pages/PageManageView.h"

#include <QVBoxLayout>

PageManageWidget::PageManageWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_view(new PageManageView(controller, this))
{
    setObjectName(QStringLiteral("PageManageWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    if (controller)
        connect(controller.data(), &DocBusinessController::openFileLayoutFinish, m_view, &PageManageView::requestRebuild);
}
