#pragma once

// Minimal form of the image analysis task until page content editing is built.

#include "engine/AbstractTask.h"

#include <QList>
#include <QMetaType>

class IPageObject;
class PDFDocument;

struct AnalyseEditImageRequestParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    int pageIndex = 0;
};

struct AnalyseEditImageResponseParam : ovd::TaskRspParam {
    int pageIndex = 0;
    // Image objects of the page in page order; the receiver releases them.
    QList<IPageObject*> images;
};
Q_DECLARE_METATYPE(AnalyseEditImageResponseParam)

// Collects the image objects of a page; a page of more than MaxObjects objects yields none.
class AnalyseEditImageTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnalyseEditImageTask)

public:
    static constexpr int MaxObjects = 9999;

    explicit AnalyseEditImageTask(QSharedPointer<AnalyseEditImageRequestParam> request, QObject* parent = nullptr);
    ~AnalyseEditImageTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(AnalyseEditImageResponseParam param);
};
