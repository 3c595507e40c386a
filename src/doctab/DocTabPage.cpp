#include "doctab/DocTabPage.h"

#include "doctab/RightStackedView.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

DocTabPage::DocTabPage(QWidget* parent) : QWidget(parent)
{
    m_controller = QSharedPointer<DocBusinessController>::create();
    m_view = QSharedPointer<DocumentView>::create(m_controller, this);
    m_controller->setTabPage(this);
    m_rightView = new RightStackedView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view.data());
    connect(m_controller.data(), &DocBusinessController::openFileFinish, this, &DocTabPage::onOpenFileFinish);
}

DocTabPage::~DocTabPage()
{
    m_controller->closeDocument();
}

void DocTabPage::openFile(const QString& path, const QString& password)
{
    m_path = path;
    m_controller->onOpenFile(path, password);
}

void DocTabPage::onOpenFileFinish(DocOpenRspParam) {}

void DocTabPage::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}
