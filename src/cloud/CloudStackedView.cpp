#include "cloud/CloudStackedView.h"

CloudStackedView::CloudStackedView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CloudStackedView"));
}
