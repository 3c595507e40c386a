#pragma once

#include "engine/TaskParam.h"
#include "pages/SearchResultData.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QModelIndex>
#include <QRectF>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

class DocBusinessController;
class PdfSearcher;
class QCheckBox;
class QItemSelectionModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class ReSearchRemind;
class SearchModeManager;
class SearchResultModel;
class SearchTreeDelegate;
class SearchTreeView;

// The search page of a document tab's right-hand panel: searches the document as the user
// types, lists the hits, steps through them and shows them on the pages. GUI thread.
class SearchBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchBar)

public:
    // Typing settles this long before a search starts, so a word typed quickly is one search.
    static constexpr int SearchDelayMs = 250;
    // Each batch of hits lays the list's rows out again: after the first hit of a search,
    // batches go in at most this often, and once the list is long, only when they add at least
    // 1/HitBatchShare of its rows, so that a search of hundreds of thousands of hits lays its
    // list out a few dozen times instead of once every HitBatchMs.
    static constexpr int HitBatchMs = 100;
    static constexpr int HitBatchShare = 16;
    // The first batch of a search holds at most this many hits.
    static constexpr int FirstBatchHits = 64;
    // A search that runs this long says how far it is, then again at every ProgressRepeatMs: a
    // screen reader hears that a long search goes on. A quicker one says only its count.
    static constexpr int ProgressFirstMs = 2000;
    static constexpr int ProgressRepeatMs = 5000;
    enum ResultPage { ListPage = 0, NotFoundPage = 1, EmptyPage = 2 };

    explicit SearchBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~SearchBar() override;

    // How long typing must rest before the search starts.
    void setSearchDelay(int ms) { m_delay.setInterval(ms); }
    QLineEdit* searchEdit() const { return m_edit; }
    SearchResultModel* resultModel() const { return m_model; }
    SearchTreeView* resultView() const { return m_view; }
    QItemSelectionModel* selectionModel() const { return m_selection; }
    QSharedPointer<PdfSearcher> searcher() const { return m_searcher; }
    QSharedPointer<ReSearchRemind> reSearchRemind() const { return m_remind; }
    int resultCount() const { return m_resultCount; }

public slots:
    void ontextChanged(QString text);
    void onSearchResult(QSharedPointer<SearchResultData> data);
    void onPageSearchFinis(int pageIndex, QList<QRectF> rects);
    void onDocSearchFinish(QString docName);
    void onSearchResultItemClicked(QModelIndex index);
    void onSearchNext();
    void onSearchPrev();
    void onClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void startSearch(const QString& text, int flags);
    void gotoResult(const QModelIndex& index);
    void step(bool forward);
    // Next or previous hit from the keyboard; text still waiting for its search is searched now,
    // and its first hit shown when the search ends.
    void stepFromKeys(bool forward);
    void showResultLabel(int current);
    void cancelQueuedSearch();
    QSharedPointer<SearchModeManager> searchMode() const;
    QList<QRectF> pageRects() const;
    void repaintPage(int pageIndex) const;
    void measureHits();
    void takeMeasures();
    void scheduleFlush();
    void flushHits();
    void flushAllHits();
    void insertMeasuredHits();
    void dropPendingHits();
    void sayProgress();

    QSharedPointer<DocBusinessController> m_controller;
    SearchResultModel* m_model = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QSharedPointer<ReSearchRemind> m_remind;
    QSharedPointer<PdfSearcher> m_searcher;
    int m_resultCount = 0;
    int m_pageAtShow = 0;
    bool m_visited = false;
    bool m_modified = false;
    bool m_prompt = true;
    bool m_research = false;

    QTimer m_delay;
    // The hits since the last batch go into the list as one insertion; the first m_measuredHits
    // of them have their rows laid out, and those up to m_sentHits are being laid out on a
    // pool thread (m_measuring), off the GUI thread.
    QList<QSharedPointer<SearchResultData>> m_pendingHits;
    qsizetype m_measuredHits = 0;
    qsizetype m_sentHits = 0;
    QTimer m_measure;
    struct Measuring {
        QList<QSharedPointer<SearchResultData>> hits;
        int width = 0;
        // The hits went into the list or were dropped while they were measured.
        bool detached = false;
        bool dropped = false;
    } m_measuringBatch;
    QFutureWatcher<QList<int>> m_measuring;
    QTimer m_flush;
    // Since the last batch went in; invalid until a search's first batch.
    QElapsedTimer m_sinceBatch;
    QString m_pendingText;
    int m_pendingFlags = 0;
    TaskId m_taskId = -1;
    // The running search's progress: pages searched, and when next to say so.
    int m_pagesSearched = 0;
    QTimer m_progress;

    QLineEdit* m_edit = nullptr;
    QCheckBox* m_matchWord = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QWidget* m_btnWidget = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_resultLabel = nullptr;
    QStackedWidget* m_resultStack = nullptr;
    SearchTreeView* m_view = nullptr;
    SearchTreeDelegate* m_delegate = nullptr;
};
