#pragma once

#include "engine/DocTaskParams.h"

#include <QObject>
#include <QPointF>
#include <QRectF>

class DocBusinessController;

// The reads of one page's objects on the task worker: the annotation under a point, and for the
// edit mode a page's paragraphs and images, handed to the edit mode when read. A page that has no
// engine page asks nothing; an answer that comes once the close has begun reaches nobody. GUI
// thread.
class DocPageReads final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocPageReads)

public:
    explicit DocPageReads(DocBusinessController& controller);
    ~DocPageReads() override;

    // `point` and `itemRect` in the page item's coordinates; the answer comes as
    // ToFindAnnotationFinished.
    void onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect);
    void onParseParagraph(int pageIndex);
    void slotAnalyseImage(int pageIndex);

signals:
    void ToFindAnnotationFinished(DocFindAnnotationRspParam param);

private:
    // Reads the page on the worker; `deliver` hands the answer to the edit mode.
    template <typename Task, typename Request, typename Deliver>
    void readForEditMode(int pageIndex, Deliver deliver);

    DocBusinessController& m_controller;
};
