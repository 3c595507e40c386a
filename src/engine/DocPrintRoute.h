#pragma once

#include "engine/DocTaskParams.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

class DocBusinessController;
class PrintRequest;

// The print commands of one document and the page renders its print jobs ask for. A command asks
// for the print permission first (a refused one runs again once the right password is given),
// then shows the print dialog, whose job goes to the print thread. GUI thread.
class DocPrintRoute final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocPrintRoute)

public:
    explicit DocPrintRoute(DocBusinessController& controller);
    ~DocPrintRoute() override;

    // Queues the render of one page of a print job; its answer comes as printFinished, on this
    // thread. The task id; -1 once the document closes.
    int onAddPrintTask(QSharedPointer<PrintRequest> printReq);
    // printCurrentPage presets the dialog's current-page entry to `page` (0-based; the view's
    // current page when negative or past the end); printPages presets those pages (0-based).
    void print();
    void printCurrentPage(int page = -1);
    void printPages(const QList<int>& pages);

signals:
    void printFinished(TaskId taskId, QSharedPointer<PagePrintRspParam> param);

private:
    DocBusinessController& m_controller;
};
