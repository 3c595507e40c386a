#pragma once

// A document's ribbon in a window of its own, on a controller that opened the file.

#include "ControllerFixture.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "engine/DocBusinessController.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"

#include <QSharedPointer>
#include <QTest>
#include <QWidget>

namespace ribbontest {

// The button that shows the action of that text on the ribbon page `page`; null when none.
inline Qtitan::RibbonButton* buttonWithText(DocPageRibbonTabBar* bar, int page, const QString& text)
{
    for (Qtitan::RibbonGroup* group : bar->page(page)->groups())
        for (QAction* action : group->controlActions())
            if (action->text() == text)
                return group->buttonByAction(action);
    return nullptr;
}

// Clicks the ribbon's tab of page `page` where it is drawn.
inline void clickTab(DocPageRibbonTabBar* bar, int page)
{
    const QPoint at = bar->tabRect(page).center();
    if (QWidget* tabs = bar->childAt(at))
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->mapFrom(bar, at));
}

struct Ribbon {
    QSharedPointer<DocBusinessController> controller;
    QWidget window;
    DocPageRibbonTabBar* bar = nullptr;

    // `startInSelect`: the mode the tab starts in once the document has opened.
    explicit Ribbon(const QString& file, const QString& password = {}, int width = 1200, bool startInSelect = true)
    {
        controller = fixtures::openController(file, password);
        if (!controller)
            return;
        bar = new DocPageRibbonTabBar(controller, &window);
        window.resize(width, bar->sizeHint().height());
        bar->setGeometry(0, 0, width, bar->sizeHint().height());
        window.show();
        if (startInSelect)
            bar->selectSelectTool(true);
    }
    ~Ribbon()
    {
        if (controller)
            controller->closeDocument();
    }
    Q_DISABLE_COPY_MOVE(Ribbon)
};

} // namespace ribbontest
