#pragma once

// A document's ribbon in a window of its own, on a controller that opened the file.

#include "ControllerFixture.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "engine/DocBusinessController.h"

#include <QSharedPointer>
#include <QWidget>

namespace ribbontest {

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
