#include "cloud/TransportRecordWidget.h"

TransportRecordWidget::TransportRecordWidget(QWidget* parent) : BaseModalDialog(parent)
{
    setObjectName(QStringLiteral("TransportRecordWidget"));
    setTitle(tr("Transfer Records"));
}
