#pragma once

#include "engine/ISliceSearcher.h"
#include "pages/SearchResultData.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <atomic>

class DocBusinessController;

// Finds every occurrence of a keyword in one tab's document, page by page, and reports each page's
// hits as soon as the page is read. The searching runs on the task worker (DocSearchTask); the
// reports are queued to the searcher's own thread and passed on there in order, a few milliseconds' worth
// per turn of its event loop so a flood of hits never stalls it, unless a newer search has begun
// since: a search that has been superseded stops at its next match and its late reports are
// dropped. Shared between the panel and the queued requests, so make it with create().
class PdfSearcher final : public QObject, public ISliceSearcher {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfSearcher)

public:
    explicit PdfSearcher(const QSharedPointer<DocBusinessController>& controller);
    ~PdfSearcher() override;

    // A searcher freed on its own thread whichever thread lets go of it last.
    static QSharedPointer<PdfSearcher> create(const QSharedPointer<DocBusinessController>& controller);

    // Searches every page; false, reporting nothing, without a controller or with an empty text.
    // Page rectangles come from the pages' view sizes.
    bool search(const QString& text, int flags);
    // The same for the search of `generation`, with the page items' rectangles taken on the GUI
    // thread when the search was asked for (index = page; later pages use their view size).
    bool search(const QString& text, int flags, int generation, const QList<QRectF>& pageRects);
    // One slice of the search of `generation`: searches the pages from `next` on, until a page
    // ends after `budgetMs`; `next` becomes the page to go on from, or -1 once the search is over
    // (its document report sent unless superseded). False, as search(), when it cannot run.
    bool searchSlice(const QString& text, int flags, int generation, const QList<QRectF>& pageRects, int& next,
                     int budgetMs) override;
    void searchPage(int pageIndex, const QString& text, int flags);

    // Begins a new search generation: a running search ends at its next match and the reports of
    // earlier searches are dropped. Returns the new generation for the request.
    int newGeneration();
    int generation() const { return m_generation.load(std::memory_order_acquire); }
    // Ends the running search at its next match (the page report still follows) and drops
    // whatever it has not reported yet.
    void stop() { newGeneration(); }

signals:
    void searchResult(QSharedPointer<SearchResultData> data);
    void pageSearchFinish(int pageIndex, QList<QRectF> rects);
    void docSearchFinish(QString docName);

private:
    // A page's hits with its report, or the document's report.
    struct Report {
        enum Kind { Page, Document } kind = Page;
        int generation = 0;
        QList<QSharedPointer<SearchResultData>> hits;
        int pageIndex = 0;
        QList<QRectF> rects;
        QString docName;
    };

    // Passes the report on at once on the searcher's thread, else queues it for drain().
    void report(Report&& item);
    void deliver(const Report& item);
    void drain();

    void searchPage(int pageIndex, const QString& text, int flags, int generation, const QList<QRectF>& pageRects);
    bool current(int generation) const { return generation == m_generation.load(std::memory_order_acquire); }
    QRectF pageRect(int pageIndex, const QList<QRectF>& pageRects) const;

    QSharedPointer<DocBusinessController> m_controller;
    std::atomic<int> m_generation{0};
    QMutex m_queueLock;
    QList<Report> m_queue;
    bool m_drainPosted = false;
};
