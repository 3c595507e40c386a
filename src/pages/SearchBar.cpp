/*
 * Runs the search panel: an edit waits for a short delay, startSearch() then hands a request to
 * the controller as a task, and the searcher's signals bring hits and page reports back. Hits
 * queue in m_pendingHits while a pool thread measures their row heights in batches, and the
 * measured front of the queue moves into the model when the flush timer allows. The end of the
 * search puts in the rest, selects the first hit and shows it. A change of text or options, and
 * closing the panel, must drop the queued hits, begin a new searcher generation and cancel the
 * task, so that nothing of an old search reaches the new list.
 */
#include "pages/SearchBar.h"

#include "app/Announcer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "engine/AbstractTask.h"
#include "engine/DocBusinessController.h"
#include "engine/DocSearchTask.h"
#include "pages/PdfSearcher.h"
#include "pages/ReSearchRemind.h"
#include "pages/SearchModeManager.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeDelegate.h"
#include "pages/SearchTreeView.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/DialogMgr.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

const char* const ButtonStyle =
    "QPushButton {    background-color: #f9fafb;    border: 1px solid #DBDCE0;    border-radius: 4px;}";

} // namespace

SearchBar::SearchBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(new SearchResultModel(this)),
      m_selection(new QItemSelectionModel(m_model, this)), m_remind(QSharedPointer<ReSearchRemind>::create()),
      m_searcher(PdfSearcher::create(controller))
{
    // The form comes first: the view, field and buttons used below are created there.
    buildForm();
    m_view->setModel(m_model);
    // Set after the model, because QTreeView::setModel() installs a selection model of its own and
    // would replace this one. step() and the view must share m_selection, or Next would start from
    // a row other than the one shown as current.
    m_view->setSelectionModel(m_selection);
    m_delegate = new SearchTreeDelegate(m_view, this);
    m_view->setItemDelegate(m_delegate);

    m_delay.setSingleShot(true);
    m_delay.setInterval(SearchDelayMs);
    // The timer takes the text and flags stored by the last edit, not the field's present state.
    connect(&m_delay, &QTimer::timeout, this, [this] { startSearch(m_pendingText, m_pendingFlags); });
    m_measure.setSingleShot(true);
    connect(&m_measure, &QTimer::timeout, this, &SearchBar::measureHits);
    // The watcher lives in this object's thread, so takeMeasures() runs there although the
    // measuring is done in the pool.
    connect(&m_measuring, &QFutureWatcher<QList<int>>::finished, this, &SearchBar::takeMeasures);
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, &SearchBar::flushHits);
    m_progress.setSingleShot(true);
    connect(&m_progress, &QTimer::timeout, this, &SearchBar::sayProgress);

    connect(m_edit, &QLineEdit::textChanged, this, &SearchBar::ontextChanged);
    connect(m_searcher.data(), &PdfSearcher::searchResult, this, &SearchBar::onSearchResult);
    connect(m_searcher.data(), &PdfSearcher::pageSearchFinish, this, &SearchBar::onPageSearchFinis);
    connect(m_searcher.data(), &PdfSearcher::docSearchFinish, this, &SearchBar::onDocSearchFinish);
    connect(m_view, &QTreeView::clicked, this, &SearchBar::onSearchResultItemClicked);
    connect(m_next, &QPushButton::clicked, this, &SearchBar::onSearchNext);
    // Return in the box is Next, as in every find field; typed before the search began, it starts
    // the search at once, and its first hit is shown when it ends.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { stepFromKeys(true); });
    // Shift+Return, F3 and Shift+F3 as well.
    m_edit->installEventFilter(this);
    connect(m_previous, &QPushButton::clicked, this, &SearchBar::onSearchPrev);
    // The close button has no member; it is found by the object name set in buildForm(), so the
    // two names must stay the same.
    connect(findChild<QPushButton*>(QStringLiteral("close")), &QPushButton::clicked, this, &SearchBar::onClose);
    // A changed option makes the list as stale as a changed text, so both boxes go through the
    // same reset and delay.
    connect(m_matchWord, &QCheckBox::stateChanged, this, [this] { ontextChanged(m_edit->text()); });
    connect(m_caseSensitive, &QCheckBox::stateChanged, this, [this] { ontextChanged(m_edit->text()); });
    // Connected to textEdited, which a setText() does not emit: the view jumps back for the user's
    // own edits, not for a text set by code.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Emptying the box before any hit was looked at takes the reader back where they were.
        if (text.isEmpty() && !m_visited && m_controller)
            if (const auto view = DocumentView::of(m_controller))
                view->motion()->gotoPage(m_pageAtShow);
    });

    if (m_controller) {
        const auto hub = m_controller->signalCenter();
        // Showing the bar marks a new starting point: the page to return to is noted and no hit
        // counts as looked at yet.
        connect(hub.data(), &SignalCenter::searchBarShow, this, [this] {
            if (const auto view = DocumentView::of(m_controller))
                m_pageAtShow = view->currentPage();
            m_visited = false;
            qDebug() << "show:" << m_pageAtShow;
        });
        connect(hub.data(), &SignalCenter::docModify, this, [this](bool modify) { m_modified = modify; });
        // Noted here too, so that there is a page to go back to before the first searchBarShow
        // arrives.
        if (const auto view = DocumentView::of(m_controller))
            m_pageAtShow = view->currentPage();
    }
    m_resultLabel->setText(tr("Result 0 of 0 results"));
    m_resultLabel->hide();
    m_resultStack->setCurrentIndex(EmptyPage);
}

SearchBar::~SearchBar()
{
    // A queued search must not run for a panel that is gone; a running one ends at its next match.
    m_searcher->stop();
    cancelQueuedSearch();
}

// Creates the widgets and layouts without connecting them. Members such as m_edit and m_view are
// set here, so this has to run before anything in the constructor that uses them.
void SearchBar::buildForm()
{
    setObjectName(QStringLiteral("SearchBar"));
    setWindowTitle(tr("Form"));
    resize(248, 521);
    setMinimumWidth(248);
    setMaximumSize(3000, 3000);
    // Ignored sideways: the size hint has no say in the width, which the surrounding layout gives,
    // down to the minimum of 248.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_7"));
    outer->setSpacing(0);
    outer->setContentsMargins(20, 0, 0, 0);
    auto* top = new QVBoxLayout;
    top->setObjectName(QStringLiteral("verticalLayout_2"));
    top->setSpacing(0);
    const int styleMargin = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    top->setContentsMargins(0, styleMargin, 20, style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    outer->addLayout(top);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("widgetBar"));
    bar->setFixedHeight(22);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Search"), bar);
    title->setObjectName(QStringLiteral("label_3"));
    barLayout->addWidget(title);
    barLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* close = new QPushButton(bar);
    close->setObjectName(QStringLiteral("close"));
    close->setAccessibleName(tr("Close"));
    close->setFlat(true);
    close->setMaximumSize(20, 20);
    close->setIcon(GuiUtil::icon(QStringLiteral(":/img/PdfSearch/SearchBarClose.svg")));
    barLayout->addWidget(close);
    top->addWidget(bar);

    auto* searchStack = new QStackedWidget(this);
    searchStack->setObjectName(QStringLiteral("stackedWidget"));
    searchStack->setMinimumSize(248, 132);
    searchStack->setMaximumHeight(132);
    auto* searchPage = new QWidget(searchStack);
    searchPage->setObjectName(QStringLiteral("SearchWidget"));
    auto* grid = new QGridLayout(searchPage);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(searchPage);
    m_edit->setObjectName(QStringLiteral("seachLineEdit"));
    m_edit->setMinimumSize(248, 28);
    m_edit->setMaximumWidth(248);
    m_edit->setPlaceholderText(tr("Searching..."));
    m_edit->setClearButtonEnabled(true);
    // setClearButtonEnabled() has just added the clear action as a child of the field. It is
    // looked up before the search icon is added below, while it is the action findChild() meets;
    // after that the wrong icon might be replaced.
    if (auto* clear = m_edit->findChild<QAction*>())
        clear->setIcon(GuiUtil::icon(QStringLiteral(":/img/PdfSearch/SearchClear.png")));
    // The field's icon shows as a button: named like the field.
    m_edit->addAction(GuiUtil::icon(QStringLiteral(":/img/PdfSearch/TextSearch.svg")), QLineEdit::LeadingPosition)
        ->setText(tr("Search"));
    m_edit->setAccessibleName(tr("Search"));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgba(219, 220, 224, 1);border-radius: "
                                         "4px;}QLineEdit::clear-button {background: none;}"));
    grid->addWidget(m_edit, 0, 0);
    m_matchWord = new QCheckBox(tr("Whole Word Match"), searchPage);
    m_matchWord->setObjectName(QStringLiteral("searchMatchWord"));
    m_matchWord->setMinimumWidth(208);
    grid->addWidget(m_matchWord, 1, 0);
    m_caseSensitive = new QCheckBox(tr("Case Sensitive"), searchPage);
    m_caseSensitive->setObjectName(QStringLiteral("searchCaseSensitive"));
    m_caseSensitive->setMinimumWidth(208);
    grid->addWidget(m_caseSensitive, 2, 0);
    auto* line = new QFrame(searchPage);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(1);
    grid->addWidget(line, 3, 0);
    searchStack->addWidget(searchPage);
    top->addWidget(searchStack);

    m_btnWidget = new QWidget(this);
    m_btnWidget->setObjectName(QStringLiteral("btnWidget"));
    m_btnWidget->setMinimumSize(208, 28);
    m_btnWidget->setMaximumHeight(28);
    auto* buttons = new QHBoxLayout(m_btnWidget);
    buttons->setObjectName(QStringLiteral("horizontalLayout_4"));
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_previous = new QPushButton(tr("Previous"), m_btnWidget);
    m_previous->setObjectName(QStringLiteral("previousSearchBtn"));
    m_previous->setFixedSize(104, 24);
    m_previous->setStyleSheet(QLatin1String(ButtonStyle));
    buttons->addWidget(m_previous);
    m_next = new QPushButton(tr("Next"), m_btnWidget);
    m_next->setObjectName(QStringLiteral("nextSearchBtn"));
    m_next->setFixedSize(104, 24);
    m_next->setStyleSheet(QLatin1String(ButtonStyle));
    buttons->addWidget(m_next);
    // Hidden until a search ends with hits; see onDocSearchFinish().
    m_btnWidget->hide();
    top->addWidget(m_btnWidget);

    m_resultLabel = new QLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("searchResultLabel"));
    m_resultLabel->setMinimumHeight(20);
    m_resultLabel->setMaximumSize(208, 20);
    top->addWidget(m_resultLabel);

    // The pages are added in the order results, not found, empty. The rest of the class picks them
    // with ListPage, NotFoundPage and EmptyPage, so those values must follow this order.
    m_resultStack = new QStackedWidget(this);
    m_resultStack->setObjectName(QStringLiteral("stackedWidget_3"));
    auto* listPage = new QWidget(m_resultStack);
    listPage->setObjectName(QStringLiteral("page"));
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setObjectName(QStringLiteral("verticalLayout_6"));
    listLayout->setSpacing(0);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new SearchTreeView(listPage);
    m_view->setObjectName(QStringLiteral("treeView"));
    m_view->setAccessibleName(tr("Search Results"));
    listLayout->addWidget(m_view);
    m_resultStack->addWidget(listPage);

    auto* notFoundPage = new QWidget(m_resultStack);
    notFoundPage->setObjectName(QStringLiteral("page_2"));
    auto* notFound = new QVBoxLayout(notFoundPage);
    notFound->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* picture = new QLabel(notFoundPage);
    picture->setObjectName(QStringLiteral("noSearchedResultlabel"));
    picture->setFixedSize(80, 80);
    picture->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap = GuiUtil::icon(QStringLiteral(":/img/PdfSearch/NoSearchedResult.svg")).pixmap(80, 80);
    picture->setPixmap(pixmap);
    if (!pixmap.isNull())
        picture->resize(pixmap.size());
    pictureRow->addWidget(picture);
    pictureRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    notFound->addLayout(pictureRow);
    auto* notFoundText = new QLabel(notFoundPage);
    notFoundText->setObjectName(QStringLiteral("noFindlabel"));
    notFoundText->setAlignment(Qt::AlignCenter);
    notFoundText->setWordWrap(true);
    notFoundText->setText(QStringLiteral("<p align=\"center\">%1</p><p align=\"center\">%2</p>")
                              .arg(tr("The keyword cannot be found"), tr("please enter other keywords")));
    notFound->addWidget(notFoundText);
    notFound->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_resultStack->addWidget(notFoundPage);

    auto* emptyPage = new QWidget(m_resultStack);
    emptyPage->setObjectName(QStringLiteral("page_3"));
    m_resultStack->addWidget(emptyPage);
    outer->addWidget(m_resultStack);
}

// Null without a controller or when the manager is of another type; the callers test for it and go
// on without highlighting.
QSharedPointer<SearchModeManager> SearchBar::searchMode() const
{
    return m_controller ? m_controller->modes().modeManager(ModeType::Search).dynamicCast<SearchModeManager>()
                        : QSharedPointer<SearchModeManager>();
}

// Does nothing without a controller, a view or an item for the page, so callers may pass a page
// that has none.
void SearchBar::repaintPage(int pageIndex) const
{
    if (const auto view = m_controller ? DocumentView::of(m_controller) : QSharedPointer<DocumentView>())
        if (PageItem* item = view->pageItemAt(pageIndex))
            item->update();
}

// `current` counts from 1. The total is the number of hits reported so far, which during a search
// can be larger than the number of rows in the model.
void SearchBar::showResultLabel(int current)
{
    m_resultLabel->setText(tr("Result %1 of %2 results").arg(current).arg(m_resultCount));
}

// The id is forgotten even if the task still has to wind down: its finished signal then no longer
// matches m_taskId and leaves the id of a later search alone.
void SearchBar::cancelQueuedSearch()
{
    if (m_taskId > 0 && m_controller)
        m_controller->cancelTask(m_taskId, false);
    m_taskId = -1;
}

// Clears the results of the previous text at once, then starts the delay for the new one. Also
// called for a changed checkbox and for a repeated search after the document was modified, with
// the text unchanged.
void SearchBar::ontextChanged(QString text)
{
    // Before the model is cleared, so that a flush or measure timer already running cannot put old
    // hits into the new list.
    dropPendingHits();
    m_model->clear();
    m_resultCount = 0;
    m_resultLabel->setText(tr("Result 0 of 0 results"));
    m_resultLabel->hide();
    m_btnWidget->hide();
    m_resultStack->setCurrentIndex(NotFoundPage);

    if (m_controller)
        if (const auto view = DocumentView::of(m_controller)) {
            const QPair<int, int> visible = view->visiblePageRange();
            // A negative first page ends the loop before it starts.
            for (int i = visible.first; i >= 0 && i <= visible.second; ++i)
                repaintPage(i);
        }
    if (const auto mode = searchMode())
        mode->enterMode();

    // Whatever an earlier search has not reported yet belongs to a text that is gone.
    m_searcher->newGeneration();
    cancelQueuedSearch();
    m_progress.stop();
    const int flags = (m_caseSensitive->isChecked() ? SearchResultData::CaseSensitive : 0) |
                      (m_matchWord->isChecked() ? SearchResultData::WholeWord : 0);
    if (text.isEmpty()) {
        // Without this, a delay started by the letter just deleted would still run out and search
        // for the old m_pendingText.
        m_delay.stop();
        m_resultStack->setCurrentIndex(EmptyPage);
        return;
    }
    // Text and flags are stored as a pair for startSearch(). Starting a running timer restarts it,
    // so of several quick keystrokes the last one is searched for.
    m_pendingText = text;
    m_pendingFlags = flags;
    m_delay.start();
}

// The list is indexed by page. A page without an item still gets an empty rectangle, since leaving
// it out would shift the pages after it: without page 2, page 3 would be read at index 2. Needs a
// controller, which startSearch() has checked.
QList<QRectF> SearchBar::pageRects() const
{
    QList<QRectF> rects;
    const auto view = DocumentView::of(m_controller);
    if (!view)
        return rects;
    const int count = view->pageCount();
    rects.reserve(count);
    for (int i = 0; i < count; ++i) {
        const PageItem* item = view->pageItemAt(i);
        rects.append(item ? item->boundingRect() : QRectF());
    }
    return rects;
}

void SearchBar::startSearch(const QString& text, int flags)
{
    if (!m_controller)
        return;
    auto request = QSharedPointer<DocSearchReqParam>::create();
    request->text = text;
    request->options = flags;
    request->searcher = m_searcher;
    // The current generation is read, not a new one begun: ontextChanged() did that when it
    // dropped the old search. An edit after this point raises the number and makes this request
    // out of date.
    request->generation = m_searcher->generation();
    // Taken here on the GUI thread, because the task must not touch the page items.
    request->pageRects = pageRects();
    m_pagesSearched = 0;
    m_progress.start(ProgressFirstMs);
    auto* task = new DocSearchTask(request);
    // The id is compared because a cancelled task may finish after its successor was added, and
    // must not wipe the successor's id.
    connect(task, &AbstractTask::finished, this, [this](TaskId id) {
        if (id == m_taskId)
            m_taskId = -1;
    });
    m_taskId = m_controller->addTask(AbstractTask::wrap(task));
}

// Counts the hit at once but only queues it for the list. The zero timer is left alone while it is
// active, so hits delivered in one turn of the event loop are measured together instead of one by
// one.
void SearchBar::onSearchResult(QSharedPointer<SearchResultData> data)
{
    if (!data)
        return;
    m_pendingHits.append(data);
    if (!m_measure.isActive())
        m_measure.start(0);
    ++m_resultCount;
}

void SearchBar::onPageSearchFinis(int pageIndex, QList<QRectF> rects)
{
    // Page indexes start at 0, so a report for page 4 means five pages searched. The maximum keeps
    // the count from falling.
    m_pagesSearched = std::max(m_pagesSearched, pageIndex + 1);
    if (const auto mode = searchMode()) {
        // Passed on for a page without hits as well; the repaint is needed just where there is
        // something to draw.
        mode->setPageHits(pageIndex, rects);
        if (!rects.isEmpty())
            repaintPage(pageIndex);
    }
}

// m_pendingHits has three stretches: up to m_measuredHits the hits are ready for the model, from
// there to m_sentHits they are being measured, and the rest has not been sent. This sends the next
// batch from the unsent part.
void SearchBar::measureHits()
{
    // One batch at a time: its end sends what came meanwhile.
    if (!m_measuringBatch.hits.isEmpty() || m_measuredHits >= m_pendingHits.size())
        return;
    // Past the per-pixel limit the list asks only the rows it shows for their heights; the batch
    // that passes it is still laid out per pixel.
    if (m_model->rowCount() > SearchTreeView::PerPixelRowLimit) {
        // Both marks go to the end as if the hits had been measured, which lets the flush take
        // them without heights.
        m_measuredHits = m_sentHits = m_pendingHits.size();
        scheduleFlush();
        return;
    }
    // A search's first rows go in a batch of their own, however many hits their page has, so
    // that the first row does not wait for a page full of them.
    const bool first = m_model->rowCount() == 0 && m_measuredHits == 0;
    const qsizetype unsent = m_pendingHits.size() - m_measuredHits;
    // If the first page brings 300 hits, at most FirstBatchHits of them go now; takeMeasures()
    // sends the others when that batch is back.
    const qsizetype count = first ? std::min<qsizetype>(unsent, FirstBatchHits) : unsent;
    // The width is kept with the batch, since a height holds for one width only: if the panel is
    // resized meanwhile, the results are still filed under the width they were measured for.
    m_measuringBatch = {m_pendingHits.mid(m_measuredHits, count), m_view->width(), false, false};
    m_sentHits = m_measuredHits + count;
    // Laid out on a pool thread: a long search brings tens of thousands of rows to lay out, and
    // the GUI thread has the input and the painting to do.
    m_measuring.setFuture(QtConcurrent::run(
        [hits = m_measuringBatch.hits, font = QGuiApplication::font(), width = m_measuringBatch.width] {
            // Works on its captured copies alone. The shared pointers keep the hits alive and no
            // member is touched, so the panel may drop its hits, or go away, while this runs.
            QList<int> heights;
            heights.reserve(hits.size());
            for (const QSharedPointer<SearchResultData>& hit : hits)
                heights.append(SearchTreeDelegate::textHeight(hit->contextText, font, width));
            return heights;
        }));
}

void SearchBar::takeMeasures()
{
    // Emptied before anything else, because measureHits() refuses to send while the batch still
    // holds hits.
    const Measuring batch = std::exchange(m_measuringBatch, {});
    if (!batch.dropped) {
        const QList<int> heights = m_measuring.result();
        for (qsizetype i = 0; i < batch.hits.size() && i < heights.size(); ++i)
            m_delegate->setHeight(batch.hits.at(i).data(), batch.width, heights.at(i));
        // After flushAllHits() the hits are already in the model and the marks no longer describe
        // this batch, so its heights are stored and the marks left as they are.
        if (!batch.detached) {
            m_measuredHits = m_sentHits;
            scheduleFlush();
        }
    }
    // Sends what was queued while the batch was out, including the hits of a new search that had
    // to wait behind a dropped batch.
    measureHits();
}

// Keeps batches at least HitBatchMs apart. If the last one went in 30 ms ago the wait is
// HitBatchMs less 30; before a search's first batch the clock is invalid, which counts as a full
// interval and gives a wait of 0.
void SearchBar::scheduleFlush()
{
    if (m_measuredHits > 0 && !m_flush.isActive()) {
        const qint64 since = m_sinceBatch.isValid() ? m_sinceBatch.elapsed() : qint64(HitBatchMs);
        m_flush.start(int(std::max<qint64>(0, HitBatchMs - since)));
    }
}

void SearchBar::flushHits()
{
    m_flush.stop();
    if (m_measuredHits == 0)
        return;
    // The batch must grow with the list, or a long search would insert small batches into a large
    // model again and again. With 1000 rows and a share of 10 it would wait for 100 hits. The
    // integer division gives 0 for a short list, which then takes whatever is ready, and the end
    // of the search does not pass through this test.
    if (m_measuredHits < m_model->rowCount() / HitBatchShare) {
        m_flush.start(HitBatchMs);
        return;
    }
    insertMeasuredHits();
}

// For the end of the search: puts in whatever is queued, measured or not, without regard to the
// interval or the batch size.
void SearchBar::flushAllHits()
{
    m_measure.stop();
    m_flush.stop();
    m_measuredHits = m_pendingHits.size();
    // A batch still measured goes in with the rest; its heights are kept when they come.
    m_measuringBatch.detached = true;
    if (m_measuredHits > 0)
        insertMeasuredHits();
}

void SearchBar::insertMeasuredHits()
{
    m_sinceBatch.start();
    const QList<QSharedPointer<SearchResultData>> hits = m_pendingHits.first(m_measuredHits);
    m_pendingHits.remove(0, m_measuredHits);
    // The marks count from the front of the queue, so they move with it. With 50 measured and 80
    // sent, 30 are still out afterwards and takeMeasures() marks just those. After flushAllHits()
    // the measured mark can be past the sent one, hence the floor of 0.
    m_sentHits = std::max<qsizetype>(0, m_sentHits - m_measuredHits);
    m_measuredHits = 0;
    m_model->addResults(hits);
    // Once per batch: a long search brings hundreds of thousands of hits.
    m_resultStack->setCurrentIndex(ListPage);
    showResultLabel(1);
}

// Throws away the hits not yet in the model and resets the marks. The caller clears the model
// itself.
void SearchBar::dropPendingHits()
{
    m_measure.stop();
    m_flush.stop();
    // The delegate files heights by the hit's address, so they are forgotten while the list still
    // holds the hits.
    for (const auto& hit : std::as_const(m_pendingHits))
        m_delegate->forget(hit.data());
    m_pendingHits.clear();
    m_measuredHits = 0;
    m_sentHits = 0;
    // Its hits may go and their addresses come again with other texts.
    m_measuringBatch.dropped = true;
    // The next search's first batch then goes in without waiting.
    m_sinceBatch.invalidate();
}

// Starts its own single-shot timer again after each turn, also while the panel is hidden, so the
// announcements resume when the user comes back. Without a view it is not restarted and they end.
void SearchBar::sayProgress()
{
    const auto view = m_controller ? DocumentView::of(m_controller) : QSharedPointer<DocumentView>();
    if (!view)
        return;
    // Only where the user is: a search left running in a tab behind says nothing.
    if (isVisible())
        Announcer::announce(tr("Searching page %1 of %2, %3 results so far")
                                .arg(m_pagesSearched)
                                .arg(view->pageCount())
                                .arg(m_resultCount),
                            this);
    m_progress.start(ProgressRepeatMs);
}

void SearchBar::onDocSearchFinish(QString)
{
    m_progress.stop();
    // Before the count is used: afterwards the counted hits are in the model, so a count above 0
    // means that row 0 exists.
    flushAllHits();
    if (m_resultCount > 0) {
        m_btnWidget->show();
        m_resultLabel->show();
        // The first hit becomes current even if another row was chosen during the search. step()
        // needs a current row to start from.
        const QModelIndex first = m_model->index(0, 0);
        m_selection->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
        // Called directly, not through onSearchResultItemClicked(), so m_visited stays false:
        // emptying the field after seeing just this first hit still takes the reader back.
        gotoResult(first);
    } else {
        m_resultLabel->hide();
        m_btnWidget->hide();
        m_resultStack->setCurrentIndex(NotFoundPage);
        Announcer::announce(tr("The keyword cannot be found"), this);
    }
}

namespace {

// Where the view goes to show a hit: the hit in the middle of the view, but as much of its page
// in view as the view holds, so that the hit's page is the one the page box shows; sideways
// only when the hit is not in view.
QRectF hitViewRect(const QRectF& visible, const QRectF& page, const QRectF& hit)
{
    // For a view 600 high and a page from 1000 to 1800, a hit centred at 1050 asks for a top of
    // 750 and is clamped to 1000, the page's top; the lowest top allowed is 1200.
    double top = hit.center().y() - visible.height() / 2;
    // The test also keeps the clamp valid, whose upper bound would be below its lower one for a
    // page shorter than the view. Such a page is centred instead: 400 high at 1000 in a view of
    // 600 gives a top of 900.
    if (page.height() >= visible.height())
        top = std::clamp(top, page.top(), page.bottom() - visible.height());
    else
        top = page.top() - (visible.height() - page.height()) / 2;
    double left = visible.left();
    constexpr double margin = 40;
    // With a view from 0 to 500 and a hit starting at 700, the left edge moves to 660, leaving the
    // margin before the hit.
    if (hit.left() < visible.left() || hit.right() > visible.right())
        left = hit.left() - margin;
    return QRectF(QPointF(left, top), visible.size());
}

} // namespace

// Shows one hit in the view, the highlight, the text selection and the label. A hit without
// rectangles still gets the page jump, but no scrolling to the spot and no highlight.
void SearchBar::gotoResult(const QModelIndex& index)
{
    if (!m_controller || !index.isValid())
        return;
    const int page = index.data(SearchResultModel::PageIndexRole).toInt();
    const auto view = DocumentView::of(m_controller);
    if (view)
        view->motion()->gotoPage(page);
    // The rectangles are in the page item's coordinates and are mapped to the scene for scrolling.
    // A hit may have several; the view is placed by the first, while the mode gets the whole list.
    const QList<QRectF> rects = index.data(SearchResultModel::RectsRole).value<QList<QRectF>>();
    if (!rects.isEmpty()) {
        if (view)
            if (const PageItem* item = view->pageItemAt(page))
                view->motion()->setShowViewRect(hitViewRect(view->visibleSceneRect(),
                                                            item->mapRectToScene(item->boundingRect()),
                                                            item->mapRectToScene(rects.first())));
        if (const auto mode = searchMode()) {
            // Read before setCurrentHit() replaces it: the page that had the current hit needs a
            // repaint too, or it would keep the old mark.
            const int previous = mode->currentHitPage();
            mode->setCurrentHit(page, rects);
            repaintPage(previous);
            repaintPage(page);
        }
    }
    // The hit becomes the reading mode's text selection, as a reader selects a found word: Ctrl+C
    // copies it, a markup command marks it up, Shift and the arrows move its ends.
    const int first = index.data(SearchResultModel::FirstCharRole).toInt();
    // Position and length become an inclusive range: a hit at 10 with 4 characters selects 10 to
    // 13. A count of 0 would give an end before its start and is left out.
    const int count = index.data(SearchResultModel::CharCountRole).toInt();
    if (m_controller->modes().currentModeType() == ModeType::Read && count > 0)
        if (const auto read = m_controller->modes().modeManager(ModeType::Read).objectCast<PDFModeBase>())
            read->selectCharacters(page, first, first + count - 1);
    showResultLabel(index.row() + 1);
    // Said as well as shown: with the keys in the field, a screen reader hears which hit it is.
    Announcer::announce(m_resultLabel->text(), this);
}

// Goes to the hit, unless the document was modified since the search; then the saved preference or
// the reader's answer decides between that and searching again. Next, Previous and the keys come
// through here as well.
void SearchBar::onSearchResultItemClicked(QModelIndex index)
{
    if (!m_controller || !m_model || !index.isValid())
        return;
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    SaveParam param = preferences->saveParam();
    m_prompt = param.ResearchWidgetShow;
    m_research = param.ResearchAfterMod;
    if (m_modified && m_prompt) {
        // An answer other than Yes counts as No. If the box was not ticked, nothing is saved and
        // m_modified stays set, so the next hit chosen asks again.
        const int answer = DialogMgr::exec(m_remind, DialogMgr::BtnYes | DialogMgr::BtnNo | DialogMgr::BtnClose);
        m_prompt = m_remind->showAgain();
        m_research = answer == DialogMgr::BtnYes;
        // Ticking the box saves this answer together with the choice not to be asked, and later
        // clicks on a modified document follow it silently.
        if (!m_prompt) {
            param.ResearchWidgetShow = false;
            param.ResearchAfterMod = m_research;
            preferences->setSaveParam(param);
        }
    }
    if (m_research && m_modified) {
        // Reset first, or the first hit chosen from the new list would ask again. The index
        // belongs to the list being cleared, hence the return without going to it.
        m_modified = false;
        ontextChanged(m_edit->text());
        return;
    }
    gotoResult(index);
    m_visited = true;
}

// Moves one row on and wraps at both ends: with 5 rows, Next from row 4 gives 5 % 5 = 0 and
// Previous from row 0 gives 4. Does nothing without a current row.
void SearchBar::step(bool forward)
{
    const QModelIndex current = m_selection->currentIndex();
    if (!current.isValid())
        return;
    const int count = m_model->rowCount(current.parent());
    if (count == 0)
        return;
    const int row = forward ? (current.row() + 1) % count : (current.row() == 0 ? count - 1 : current.row() - 1);
    const QModelIndex target = m_model->index(row, 0, current.parent());
    if (!target.isValid())
        return;
    m_selection->clearSelection();
    m_selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(target);
    // Comes last, because it may start the search again and clear the model, after which `target`
    // is no longer valid.
    onSearchResultItemClicked(target);
}

// While the delay runs the list has been cleared for a new text and there is nothing to step
// through, so the key starts the search instead. The direction is not used then: Shift+Return also
// ends at the first hit.
void SearchBar::stepFromKeys(bool forward)
{
    if (!m_delay.isActive()) {
        step(forward);
        return;
    }
    // Stopped first, or the timer would start the same search a second time.
    m_delay.stop();
    startSearch(m_pendingText, m_pendingFlags);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier; with it masked out, Shift and that key match
    // like Shift+Return.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Plain Return is not taken here: it passes on to the field, whose returnPressed signal does
    // the step.
    if ((enter && mods == Qt::ShiftModifier) || (key->key() == Qt::Key_F3 && mods == Qt::ShiftModifier)) {
        stepFromKeys(false);
        return true;
    }
    if (key->key() == Qt::Key_F3 && mods == Qt::NoModifier) {
        stepFromKeys(true);
        return true;
    }
    // The hits take the keys only when asked: typing stays in the field while they come in.
    if (key->key() == Qt::Key_Down && mods == Qt::NoModifier && m_view->isVisible() && m_view->model() &&
        m_view->model()->rowCount() > 0) {
        // Gives the arrow keys a row to start from. NoUpdate leaves the selection as it is, and
        // the view of the document does not move.
        if (!m_view->currentIndex().isValid())
            m_view->selectionModel()->setCurrentIndex(m_view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        m_view->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBar::onSearchNext() { step(true); }

void SearchBar::onSearchPrev() { step(false); }

// Resets the panel as ontextChanged() does for an empty text, but leaves the search mode instead
// of entering it. The words in the field stay.
void SearchBar::onClose()
{
    if (const auto mode = searchMode())
        mode->leaveMode();
    dropPendingHits();
    m_model->clear();
    m_resultCount = 0;
    m_resultLabel->setText(tr("Result 0 of 0 results"));
    m_resultLabel->hide();
    m_btnWidget->hide();
    m_resultStack->setCurrentIndex(EmptyPage);
    // A closed panel wants no more hits.
    m_delay.stop();
    m_progress.stop();
    // Ends a search already running, while the cancel below deals with its task; both are needed,
    // since the search may be in either state.
    m_searcher->stop();
    cancelQueuedSearch();
    if (m_controller) {
        if (const auto view = DocumentView::of(m_controller)) {
            const QPair<int, int> visible = view->visiblePageRange();
            for (int i = visible.first; i >= 0 && i <= visible.second; ++i)
                repaintPage(i);
        }
        // Sent last, so that whoever listens finds the results cleared and the search stopped.
        emit m_controller->signalCenter()->searchBarHide();
    }
}
