/*
 * Builds its one HomePage on demand: the constructor and showEvent() both go through homePage(),
 * so whichever runs first creates it and later calls get the same object.
 */
#include "mainwindow/HomeTabPage.h"

#include "app/StartupPhase.h"
#include "mainwindow/HomePage.h"

#include <QVBoxLayout>

HomeTabPage::HomeTabPage(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("HomeTabPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A show before the deferred call has already made the HomePage; then only takeFirstLook() is
    // left.
    if (StartupPhase::isRunning())
        StartupPhase::later(this, [this] { homePage()->takeFirstLook(); });
    else
        homePage();
}

HomePage* HomeTabPage::homePage()
{
    if (!m_homePage) {
        m_homePage = new HomePage(this);
        layout()->addWidget(m_homePage);
        connect(m_homePage, &HomePage::openFile, this, &HomeTabPage::ToOpenFile);
    }
    return m_homePage;
}

void HomeTabPage::showEvent(QShowEvent* event)
{
    // Before the page is painted: it never shows empty.
    homePage();
    QLabel::showEvent(event);
}
