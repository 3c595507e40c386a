#include "view/DocumentView.h"

DocumentView::DocumentView(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : IDocumentView(parent), m_controller(std::move(controller))
{
}

DocumentView::~DocumentView() = default;
