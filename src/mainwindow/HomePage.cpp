#include "mainwindow/HomePage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HomePage::HomePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(16);
    auto* heading = new QLabel(tr("Open a PDF file to start"), this);
    heading->setObjectName(QStringLiteral("HomePageHeading"));
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPixelSize(20);
    heading->setFont(font);
    auto* hint = new QLabel(tr("Drop PDF files here, or press Ctrl+O."), this);
    hint->setAlignment(Qt::AlignCenter);
    m_openButton = new QPushButton(tr("Open PDF Files"), this);
    m_openButton->setObjectName(QStringLiteral("HomePageOpenBtn"));
    m_openButton->setMinimumSize(160, 36);
    layout->addWidget(heading);
    layout->addWidget(hint);
    layout->addWidget(m_openButton, 0, Qt::AlignHCenter);
    connect(m_openButton, &QPushButton::clicked, this, &HomePage::openFiles);
}
