#include "mainwindow/HomeTabPage.h"

#include "mainwindow/HomePage.h"

#include <QVBoxLayout>

HomeTabPage::HomeTabPage(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("HomeTabPage"));
    setAutoFillBackground(true);
    m_homePage = new HomePage(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_homePage);
    connect(m_homePage, &HomePage::openFile, this, &HomeTabPage::ToOpenFile);
}
