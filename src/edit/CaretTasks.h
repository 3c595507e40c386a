#pragma once

#include "app/TextProperty.h"
#include "engine/AbstractTask.h"

#include <QMetaType>
#include <QPointF>

class PDFDocument;

// Where a caret task looks: the page by its engine handle and the paragraph by its id, never the
// block, which may be gone by the time the worker runs.
struct ParagraphAddress {
    PDFDocument* document = nullptr;
    quint64 pageHandle = 0;
    int paragraphId = -1;
    int index = -1;
};

struct CaretPosReqParam : ovd::TaskReqParam {
    ParagraphAddress address;
};

// The caret line in page space; both points (0, 0) when the engine gave none.
struct CaretPosRspParam : ovd::TaskRspParam {
    QPointF top;
    QPointF bottom;
    int index = -1;
};
Q_DECLARE_METATYPE(CaretPosRspParam)

struct CaretTextPropertyReqParam : ovd::TaskReqParam {
    ParagraphAddress address;
};

struct CaretTextPropertyRspParam : ovd::TaskRspParam {
    TextProperty property;
};
Q_DECLARE_METATYPE(CaretTextPropertyRspParam)

// Reads the caret line of a paragraph on the task worker.
class CaretPosTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaretPosTask)
public:
    explicit CaretPosTask(QSharedPointer<CaretPosReqParam> request, QObject* parent = nullptr);
    ~CaretPosTask() override;
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;
signals:
    void finishTask(CaretPosRspParam param);
};

// Reads the text properties at the caret on the task worker.
class CaretTextPropertyTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaretTextPropertyTask)
public:
    explicit CaretTextPropertyTask(QSharedPointer<CaretTextPropertyReqParam> request, QObject* parent = nullptr);
    ~CaretTextPropertyTask() override;
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;
signals:
    void finishTask(CaretTextPropertyRspParam param);
};
