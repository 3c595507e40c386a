#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

#include <QPair>

class ITextPage;

// Turns a drag (or a hover) over the pages into selected text and rectangles per page, and
// reports the annotation under the pointer. Runs on the worker; loads text pages into the
// request's map, which the controller takes back.
class DocSelectTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSelectTask)

public:
    static constexpr float HoverTolerance = 15.0f;
    static constexpr float DragTolerance = 30000.0f;

    explicit DocSelectTask(QSharedPointer<DocSelectReqParam> request, QObject* parent = nullptr);
    ~DocSelectTask() override;

    // False (with an empty response) when the pages changed since the request was made.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocSelectRspParam param);

private:
    bool pagesAreCurrent(const DocSelectReqParam& request) const;
    ITextPage* textPageOf(int pageIndex, DocSelectRspParam& rsp) const;
    void addRange(int pageIndex, int first, int last, DocSelectRspParam& rsp) const;
    static IAnnot* hoveredAnnot(IPage* page, const QPointF& pdfPoint);
    // Word start and end around `index` for the request's word mode; (index, index) without one.
    QPair<int, int> wordAround(ITextPage* text, int index, int flags) const;
    static void lineAround(ITextPage* text, int index, int& start, int& end);
    void selectPages(const DocSelectReqParam& request, int endChar, DocSelectRspParam& rsp) const;
};
