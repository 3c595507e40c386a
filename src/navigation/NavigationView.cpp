#include "navigation/NavigationView.h"

#include "navigation/NavigationBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

NavigationView::NavigationView(const QSharedPointer<DocBusinessController>& controller, NavigationBar* bar,
                               QWidget* parent)
    : QWidget(parent), m_controller(controller), m_bar(bar), m_title(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_title);
    layout->addStretch();
    if (m_bar)
        connect(m_bar, &NavigationBar::naviPageRequested, this, &NavigationView::onSwitchNaviView);
}

void NavigationView::selectNaviPage(int naviPage)
{
    QAbstractButton* button = m_bar ? m_bar->button(naviPage) : nullptr;
    if (!button) {
        onSwitchNaviView(naviPage);
        return;
    }
    if (!button->isChecked())
        button->click();
    else
        onSwitchNaviView(naviPage);
}

void NavigationView::onSwitchNaviView(int naviPage)
{
    m_current = naviPage;
    QAbstractButton* button = m_bar ? m_bar->button(naviPage) : nullptr;
    if (!button) {
        if (m_bar) {
            for (int page = 1; page <= 3; ++page) {
                if (QAbstractButton* other = m_bar->button(page))
                    other->setChecked(false);
            }
        }
        hide();
        return;
    }
    button->setChecked(true);
    m_title->setText(button->toolTip());
    show();
}
