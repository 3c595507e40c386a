#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

class IPage;
class PDFDocument;
class PrintRequest;

// Draws the print request's current page (or a preview's whole sheet) either into a bitmap (preview, bitmap printing)
// or straight onto the printer through the request's painter. Runs on the worker; the painter must stay active until
// the task has finished.
class PagePrintTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagePrintTask)

public:
    static constexpr uint32_t SliceMs = 5000;

    explicit PagePrintTask(QSharedPointer<PagePrintReqParam> request, QObject* parent = nullptr);
    ~PagePrintTask() override;

    // Returns whether the page was drawn to the end; false without a request or a page.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(TaskId taskId, QSharedPointer<PagePrintRspParam> param);

private:
    static bool prepare(const PrintRequest& job, IPage* page, PrintPageRecord& record);
    // A preview's whole sheet, every page on it.
    static bool prepareSheet(const PrintRequest& job, PDFDocument* document, PrintPageRecord& record);
    static void addAnnotations(IPage* page, const PrintPageRecord& record);
};
