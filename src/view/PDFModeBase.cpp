/*
 * Gives the interaction modes their operate type and their way from the controller to its view and
 * signal centre.
 */
#include "view/PDFModeBase.h"

#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"

PDFModeBase::PDFModeBase(DocBusinessController* controller, QObject* parent)
    : DocMode(parent), m_controller(controller)
{
}

PDFModeBase::~PDFModeBase() = default;

void PDFModeBase::setOperateType(int operateType)
{
    // Without a view the focus step is skipped, but the type is still kept.
    if (const auto view = documentView())
        view->setFocus(Qt::OtherFocusReason);
    m_operateType = operateType;
}

QSharedPointer<DocumentView> PDFModeBase::documentView() const
{
    return DocumentView::of(m_controller);
}

QSharedPointer<SignalCenter> PDFModeBase::signalCenter() const
{
    // Null when the mode has no controller.
    return m_controller ? m_controller->signalCenter() : QSharedPointer<SignalCenter>();
}
