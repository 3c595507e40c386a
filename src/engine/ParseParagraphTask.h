#pragma once

// Minimal form of the paragraph task until page content editing is built.

#include "engine/AbstractTask.h"

#include <QMetaType>

class PDFDocument;

struct ParseParagraphReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    int pageIndex = 0;
};

struct ParseParagraphRspParam : ovd::TaskRspParam {
    int pageIndex = 0;
};
Q_DECLARE_METATYPE(ParseParagraphRspParam)

// Makes a page's paragraphs ready for editing, once per page wrapper. Always reports success.
class ParseParagraphTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParseParagraphTask)

public:
    explicit ParseParagraphTask(QSharedPointer<ParseParagraphReqParam> request, QObject* parent = nullptr);
    ~ParseParagraphTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(ParseParagraphRspParam param);
};
