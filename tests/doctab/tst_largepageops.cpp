#include "PdfTools.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/RenderManager.h"
#include "engine/AbstractTask.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/TaskManager.h"
#include "pages/PageManageItem.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "pages/PageSelectWidget.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "widgets/BaseModalDialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <memory>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
// The GUI thread's own work in its longest stall: about 40 ms here for each step on all pages
// of the manual; the wall-clock bounds allow for a loaded machine.
constexpr double kCpuPerStep = 100;
// What the GUI thread may spend waiting, neither running nor queued to run, within a stall: up
// to some 60 ms at a load of 30 on 15 cores; reading the manual's page tree takes 200 ms or more.
constexpr double kBlockedPerStep = 150;

// The /Rotate entry of a saved file's page, as qpdf reads it (0 when the page has none).
int savedRotation(const QString& path, int page)
{
    QProcess json;
    json.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"), path});
    json.waitForFinished(120000);
    const QJsonArray pages = QJsonDocument::fromJson(json.readAllStandardOutput()).object().value("pages").toArray();
    const QString ref = pages.at(page).toObject().value("object").toString();
    QProcess show;
    show.start(QStringLiteral("/usr/bin/qpdf"),
               {QStringLiteral("--show-object=%1,%2").arg(ref.section(' ', 0, 0), ref.section(' ', 1, 1)), path});
    show.waitForFinished(60000);
    const QString dict = QString::fromUtf8(show.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("/Rotate (-?\\d+)")).match(dict);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int savedPageCount(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--show-npages"), path});
    qpdf.waitForFinished(60000);
    return qpdf.readAllStandardOutput().trimmed().toInt();
}

QToolButton* ribbonButton(DocPageRibbonTabBar* ribbon, QAction* action)
{
    for (QToolButton* button : ribbon->findChildren<QToolButton*>()) {
        if (button->defaultAction() == action && button->isVisible())
            return button;
    }
    return nullptr;
}

// A timer that should fire all along: the longest gap between its ticks is the longest the
// window could not paint.
class GapMeter {
public:
    GapMeter()
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    // Milliseconds from `act` until `done`, -1 when it never was.
    qint64 time(const std::function<void()>& act, const std::function<bool()>& done)
    {
        m_longest = 0;
        m_since.start();
        m_ticker.start();
        QElapsedTimer clock;
        clock.start();
        m_longestCpu = 0;
        m_longestBlocked = 0;
        m_last = threadSched();
        act();
        const bool ok = QTest::qWaitFor(done, 120000);
        m_ticker.stop();
        tick();
        return ok ? clock.elapsed() : -1;
    }
    qint64 longestGap() const { return m_longest; }
    // The GUI thread's own CPU time within the longest gap: on a loaded machine the gap also
    // holds the time the thread waited to be scheduled.
    double cpuInLongestGap() const { return m_longestCpu; }
    // The time within the longest gap that the GUI thread neither ran nor waited to run: it
    // waited for something, such as a lock held by the task worker.
    double blockedInLongestGap() const { return m_longestBlocked; }

private:
    struct Sched {
        double cpu = 0;   // ms run
        double queue = 0; // ms waited to run
    };
    static Sched threadSched()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() < 2 ? Sched{} : Sched{fields.at(0).toDouble() / 1e6, fields.at(1).toDouble() / 1e6};
    }
    void tick()
    {
        const qint64 gap = m_since.restart();
        const Sched now = threadSched();
        if (gap >= m_longest) {
            m_longest = gap;
            m_longestCpu = now.cpu - m_last.cpu;
            m_longestBlocked = std::max(0.0, double(gap) - m_longestCpu - (now.queue - m_last.queue));
        }
        m_last = now;
    }

    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    Sched m_last;
    double m_longestCpu = 0;
    double m_longestBlocked = 0;
};

// Holds the engine for a long stretch, as a page that takes long to read does, and queues its next
// turn behind the tasks that came meanwhile, for as long as `holding` stays set.
class EngineHolder final : public AbstractTask {
public:
    static constexpr int kHoldMs = 400;
    explicit EngineHolder(std::atomic<bool>& holding)
        : AbstractTask(QSharedPointer<ovd::TaskReqParam>::create()), m_holding(holding)
    {
    }
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override
    {
        response = QSharedPointer<ovd::TaskRspParam>::create();
        QThread::msleep(kHoldMs);
        if (m_holding)
            TaskManager::instance()->addTask(AbstractTask::wrap(new EngineHolder(m_holding)));
        return true;
    }

private:
    std::atomic<bool>& m_holding;
};

} // namespace

class TestLargePageOps final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void turningEveryPageOfTheManual();
    void deletingMostPagesOfTheManual();
    void deletingBeforeThePageSizesAreRead();
    void readingWhileATaskHoldsTheEngine();

private:
    // The manual open in a tab, with what the tests drive it through.
    struct ManualTab {
        std::unique_ptr<DocTabPage> tab;
        DocBusinessController* controller = nullptr;
        int pages = 0;
        DocPageRibbonTabBar* ribbon = nullptr;
        PageManageView* grid = nullptr;
    };
    // The manual open in a tab on the page-management grid; a null tab when it is not installed
    // or did not open.
    ManualTab openManual(bool waitForSizes = true);
    QString save(DocTabPage& tab, const QString& name);
    QTemporaryDir m_dir;
};

void TestLargePageOps::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
}

TestLargePageOps::ManualTab TestLargePageOps::openManual(bool waitForSizes)
{
    auto tab = std::make_unique<DocTabPage>();
    tab->resize(1200, 800);
    tab->show();
    if (!QTest::qWaitForWindowExposed(tab.get()))
        return {};
    QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
    emit tab->openFile(kManual);
    if (!shown.wait(30000))
        return {};
    const int pages = tab->controller()->document()->pageCount();
    // A user reaches the page tools after the sizes of all pages were read in the background,
    // a second or so after the first page shows; a command before would read them itself.
    PDFDocument* document = tab->controller()->document();
    const auto allSizesRead = [&] { return document->page(pages - 1)->sizeKnown(); };
    if (waitForSizes && !QTest::qWaitFor(allSizesRead, 60000))
        return {};
    tab->ribbonBar()->setCurrentPageIndex(ovd::PagePage);
    PageManageView* grid = tab->pageManageWidget()->pageManageView();
    if (pages < 2000 || !QTest::qWaitFor([&] { return grid->pageItems().size() == pages; }, 30000))
        return {};
    DocBusinessController* controller = tab->controller().data();
    DocPageRibbonTabBar* ribbon = tab->ribbonBar();
    return {std::move(tab), controller, pages, ribbon, grid};
}

QString TestLargePageOps::save(DocTabPage& tab, const QString& name)
{
    const QString path = m_dir.filePath(name);
    QSignalSpy finished(&tab.controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    if (tab.controller()->saveRoute().saveAs(QString(), path, SaveAsFollowUp::None) <= 0)
        return {};
    if (!finished.wait(120000))
        return {};
    return path;
}

// All pages of the R manual chosen with the ribbon's page selection and turned with Clockwise:
// the saved file has the turn on its first and last page. Turned once more, Ctrl+Z takes that turn
// back and the saved file has the first turn only. The window keeps painting meanwhile.
void TestLargePageOps::turningEveryPageOfTheManual()
{
    if (!QFile::exists(kManual))
        QSKIP("the R reference manual is not installed");
    auto [tab, controller, pages, ribbon, grid] = openManual();
    QVERIFY(tab);
    QPushButton* all = ribbon->getPageSelectWidget()->button(QStringLiteral("All pages"));
    QVERIFY(all);
    all->click();
    QCOMPARE(grid->selectedPageItems().size(), pages);
    QToolButton* clockwise = ribbonButton(ribbon, ribbon->rightRotateAction());
    QVERIFY(clockwise && clockwise->isEnabled());

    const int firstBefore = controller->enginePage(0)->rotation();
    const int lastBefore = controller->enginePage(pages - 1)->rotation();
    const auto turnedBy = [&](int quarters) {
        return controller->enginePage(0)->rotation() == (firstBefore + quarters) % 4 &&
               controller->enginePage(pages - 1)->rotation() == (lastBefore + quarters) % 4;
    };
    GapMeter meter;
    const qint64 turned = meter.time([&] { clockwise->click(); }, [&] { return turnedBy(1); });
    const qint64 turnGap = meter.longestGap();
    const double turnCpu = meter.cpuInLongestGap();
    const double turnBlocked = meter.blockedInLongestGap();
    QVERIFY(turned >= 0);
    QElapsedTimer saving;
    saving.start();
    const QString turnedFile = save(*tab, "turned.pdf");
    const qint64 saved = saving.elapsed();
    QVERIFY(!turnedFile.isEmpty());
    QString report;
    QVERIFY2(pdftools::qpdfCheck(turnedFile, &report), qPrintable(report));
    QCOMPARE(savedRotation(turnedFile, 0), 90 * ((firstBefore + 1) % 4));
    QCOMPARE(savedRotation(turnedFile, pages - 1), 90 * ((lastBefore + 1) % 4));

    QVERIFY(meter.time([&] { clockwise->click(); }, [&] { return turnedBy(2); }) >= 0);
    tab->activateWindow();
    grid->setFocus();
    const qint64 undone =
        meter.time([&] { QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier); }, [&] { return turnedBy(1); });
    const qint64 undoGap = meter.longestGap();
    const double undoCpu = meter.cpuInLongestGap();
    const double undoBlocked = meter.blockedInLongestGap();
    QVERIFY(undone >= 0);
    const QString backFile = save(*tab, "back.pdf");
    QVERIFY(!backFile.isEmpty());
    QCOMPARE(savedRotation(backFile, 0), 90 * ((firstBefore + 1) % 4));
    QCOMPARE(savedRotation(backFile, pages - 1), 90 * ((lastBefore + 1) % 4));
    QVERIFY2(
        turnGap < 1000 && undoGap < 1000 && turnCpu < kCpuPerStep && undoCpu < kCpuPerStep,
        qPrintable(QStringLiteral("the window went unpainted for %1 ms, %2 ms of them working (turn), %3 ms, %4 ms "
                                  "working (undo)")
                       .arg(turnGap)
                       .arg(turnCpu)
                       .arg(undoGap)
                       .arg(undoCpu)));
    qDebug() << "turn" << turned << "ms (longest gap" << turnGap << "ms," << turnCpu << "ms CPU," << turnBlocked
             << "ms blocked), save" << saved << "ms; undo" << undone << "ms (longest gap" << undoGap << "ms," << undoCpu
             << "ms CPU," << undoBlocked << "ms blocked)";
}

// Pages 301 to 2201 (as the user counts them) of the R manual chosen with the ribbon's page range and deleted with the
// ribbon's Delete; Ctrl+Z puts every page back with its text, Ctrl+Y takes them out again; the
// saved files show each step.
void TestLargePageOps::deletingMostPagesOfTheManual()
{
    if (!QFile::exists(kManual))
        QSKIP("the R reference manual is not installed");
    auto [tab, controller, pages, ribbon, grid] = openManual();
    QVERIFY(tab);
    PageSelectWidget* range = ribbon->getPageSelectWidget();
    range->popup(ribbon->mapToGlobal(QPoint(0, 0)));
    range->fromBox()->setValue(301);
    range->toBox()->setValue(2201);
    QPushButton* ok = range->button(QStringLiteral("OK"));
    QVERIFY(ok);
    ok->click();
    range->hide();
    const int removed = 2201 - 301 + 1;
    QCOMPARE(grid->selectedPageItems().size(), removed);
    QToolButton* remove = ribbonButton(ribbon, ribbon->deletePageAction());
    QVERIFY(remove && remove->isEnabled());
    BaseModalDialog::setAnswerer([](BaseModalDialog*) { return int(BaseModalDialog::Confirmed); });

    GapMeter meter;
    const qint64 deleted =
        meter.time([&] { remove->click(); }, [&] { return controller->document()->pageCount() == pages - removed; });
    const qint64 deleteGap = meter.longestGap();
    const double deleteCpu = meter.cpuInLongestGap();
    const double deleteBlocked = meter.blockedInLongestGap();
    BaseModalDialog::setAnswerer({});
    QVERIFY(deleted >= 0);
    QCOMPARE(grid->pageItems().size(), pages - removed);

    tab->activateWindow();
    grid->setFocus();
    const qint64 undone = meter.time([&] { QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier); },
                                     [&] { return controller->document()->pageCount() == pages; });
    const qint64 undoGap = meter.longestGap();
    const double undoCpu = meter.cpuInLongestGap();
    const double undoBlocked = meter.blockedInLongestGap();
    QVERIFY(undone >= 0);
    QCOMPARE(grid->pageItems().size(), pages);
    const QString back = save(*tab, "back.pdf");
    QVERIFY(!back.isEmpty());
    QString report;
    QVERIFY2(pdftools::qpdfCheck(back, &report), qPrintable(report));
    QCOMPARE(savedPageCount(back), pages);
    for (int page : {0, 299, 300, 1500, 2200, 2201, pages - 1})
        QCOMPARE(pdftools::pdftotextPage(back, page), pdftools::pdftotextPage(kManual, page));

    // The save emptied the undo stack: delete again and save.
    range->popup(ribbon->mapToGlobal(QPoint(0, 0)));
    range->fromBox()->setValue(301);
    range->toBox()->setValue(2201);
    ok->click();
    range->hide();
    BaseModalDialog::setAnswerer([](BaseModalDialog*) { return int(BaseModalDialog::Confirmed); });
    QVERIFY(meter.time([&] { remove->click(); },
                       [&] { return controller->document()->pageCount() == pages - removed; }) >= 0);
    BaseModalDialog::setAnswerer({});
    const QString shorter = save(*tab, "shorter.pdf");
    QVERIFY(!shorter.isEmpty());
    QVERIFY2(pdftools::qpdfCheck(shorter, &report), qPrintable(report));
    QCOMPARE(savedPageCount(shorter), pages - removed);
    QCOMPARE(pdftools::pdftotextPage(shorter, 299), pdftools::pdftotextPage(kManual, 299));
    QCOMPARE(pdftools::pdftotextPage(shorter, 300), pdftools::pdftotextPage(kManual, 2201));
    QVERIFY2(deleteGap < 2000 && undoGap < 2000 && deleteCpu < kCpuPerStep && undoCpu < kCpuPerStep &&
                 deleteBlocked < kBlockedPerStep && undoBlocked < kBlockedPerStep,
             qPrintable(QStringLiteral("the window went unpainted for %1 ms, %2 ms of them working (delete), %3 ms, %4 "
                                       "ms working (undo)")
                            .arg(deleteGap)
                            .arg(deleteCpu)
                            .arg(undoGap)
                            .arg(undoCpu)));
    qDebug() << "delete" << deleted << "ms (longest gap" << deleteGap << "ms," << deleteCpu << "ms CPU); undo" << undone
             << "ms (longest gap" << undoGap << "ms," << undoCpu << "ms CPU)";
}

// Pages 301 to 2201 deleted with the ribbon as soon as the manual shows, before the sizes of
// its pages were read in the background: the command waits for that reading instead of reading
// every page object itself, and the window keeps painting.
void TestLargePageOps::deletingBeforeThePageSizesAreRead()
{
    if (!QFile::exists(kManual))
        QSKIP("the R reference manual is not installed");
    auto [tab, controller, pages, ribbon, grid] = openManual(false);
    QVERIFY(tab);
    PDFDocument* document = controller->document();
    QVERIFY2(!document->page(1500)->sizeKnown(), "the sizes were read before the test could delete");
    PageSelectWidget* range = ribbon->getPageSelectWidget();
    range->popup(ribbon->mapToGlobal(QPoint(0, 0)));
    range->fromBox()->setValue(301);
    range->toBox()->setValue(2201);
    range->button(QStringLiteral("OK"))->click();
    range->hide();
    const int removed = 2201 - 301 + 1;
    QToolButton* remove = ribbonButton(ribbon, ribbon->deletePageAction());
    QVERIFY(remove && remove->isEnabled());
    BaseModalDialog::setAnswerer([](BaseModalDialog*) { return int(BaseModalDialog::Confirmed); });
    GapMeter meter;
    const qint64 deleted =
        meter.time([&] { remove->click(); }, [&] { return controller->document()->pageCount() == pages - removed; });
    BaseModalDialog::setAnswerer({});
    QVERIFY(deleted >= 0);
    QCOMPARE(grid->pageItems().size(), pages - removed);
    const QString shorter = save(*tab, "early.pdf");
    QVERIFY(!shorter.isEmpty());
    QCOMPARE(savedPageCount(shorter), pages - removed);
    QCOMPARE(pdftools::pdftotextPage(shorter, 300), pdftools::pdftotextPage(kManual, 2201));
    QVERIFY2(meter.longestGap() < 2000 && meter.cpuInLongestGap() < kCpuPerStep &&
                 meter.blockedInLongestGap() < kBlockedPerStep,
             qPrintable(QStringLiteral("the window went unpainted for %1 ms, %2 ms of them working, %3 ms waiting")
                            .arg(meter.longestGap())
                            .arg(meter.cpuInLongestGap())
                            .arg(meter.blockedInLongestGap())));
    qDebug() << "delete before the sizes were read" << deleted << "ms (longest gap" << meter.longestGap() << "ms,"
             << meter.cpuInLongestGap() << "ms CPU," << meter.blockedInLongestGap() << "ms waiting)";
}

// The manual read page after page with PageDown while a task holds the engine for long stretches,
// as a page that takes long to read does: the window goes on painting without waiting for the
// engine, each page is drawn, and the pages read are let go again once the engine is free.
void TestLargePageOps::readingWhileATaskHoldsTheEngine()
{
    if (!QFile::exists(kManual))
        QSKIP("the R reference manual is not installed");
    auto tab = std::make_unique<DocTabPage>();
    tab->resize(1200, 800);
    tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    DocBusinessController* controller = tab->controller().data();
    QSignalSpy renders(&controller->renderRoute(), &DocRenderRoute::renderFinished);
    QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
    emit tab->openFile(kManual);
    QVERIFY(shown.wait(30000));
    PDFDocument* document = controller->document();
    const int pages = document->pageCount();
    QVERIFY(QTest::qWaitFor([&] { return document->page(pages - 1)->sizeKnown(); }, 60000));
    DocumentView* view = tab->documentView().data();
    QWidget* viewport = view->viewport();
    tab->activateWindow();
    view->setFocus();

    const auto drawn = [&](int page) {
        for (const QList<QVariant>& args : std::as_const(renders)) {
            const auto result = args.at(1).value<RenderResultParam>();
            if (result.task.renderKind == 0 && result.task.pageIndex == page && result.image && result.completeness)
                return true;
        }
        return false;
    };
    // Every page out of view is over the budget.
    DocRenderRoute::setMemoryBudgets(1, DocRenderRoute::ThumbnailMemoryBudget);
    const auto restore = qScopeGuard(
        [] { DocRenderRoute::setMemoryBudgets(DocRenderRoute::ReaderMemoryBudget, DocRenderRoute::ThumbnailMemoryBudget); });
    std::atomic<bool> holding{true};
    TaskManager::instance()->addTask(AbstractTask::wrap(new EngineHolder(holding)));
    // Pages turned to once the one before is drawn, more than one trim unloads.
    const int turns = 24;
    int turned = 0;
    int showing = -1;
    QList<int> read;
    // The reader: turns the page once the one shown is drawn, done after the last.
    const auto readOn = [&] {
        if (showing >= 0 && !drawn(showing))
            return false;
        if (turned == turns)
            return true;
        QTest::keyClick(viewport, Qt::Key_PageDown);
        ++turned;
        showing = view->currentPage();
        read << showing;
        return false;
    };
    GapMeter meter;
    const qint64 took = meter.time([] {}, readOn);
    holding = false;
    QVERIFY2(took >= 0, qPrintable(QStringLiteral("page %1 (turn %2) was not drawn").arg(showing).arg(turned)));
    QCOMPARE(read.size(), turns);
    QVERIFY2(read.last() >= turns - 1, qPrintable(QStringLiteral("the view went only to page %1").arg(read.last())));
    // The holder keeps the engine twice as long as the bound at each turn: a wait for it shows.
    QVERIFY2(meter.cpuInLongestGap() < kCpuPerStep && meter.blockedInLongestGap() < kBlockedPerStep,
             qPrintable(QStringLiteral("the window went unpainted for %1 ms, %2 ms of them working, %3 ms waiting")
                            .arg(meter.longestGap())
                            .arg(meter.cpuInLongestGap())
                            .arg(meter.blockedInLongestGap())));
    // The view's pages and the row it draws ahead. Trimming takes the end of the parsed pages
    // farther from the current page and ends at a page in view: a page before the view as near
    // to the current page as the farthest one in view or drawn ahead may stay.
    const auto onlyInView = [&] {
        const QPair<int, int> visible = view->visiblePageRange();
        const int centre = view->currentPage();
        const int reach = std::max(centre - visible.first, visible.second + RenderManager::kPreloadPages - centre);
        const QList<int> parsed = document->parsedPageIndexes();
        return std::all_of(parsed.cbegin(), parsed.cend(), [&](int page) { return std::abs(page - centre) <= reach; });
    };
    const auto parsedPages = [&] {
        QStringList pages;
        for (int page : document->parsedPageIndexes())
            pages << QString::number(page);
        return QStringLiteral("pages %1 stay parsed (%2 bytes), %3-%4 in view")
            .arg(pages.join(QLatin1Char(',')))
            .arg(document->parsedPagesMemory())
            .arg(view->visiblePageRange().first)
            .arg(view->visiblePageRange().second);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(onlyInView(), qPrintable(parsedPages()), 10000);
    qDebug() << turns << "pages read in" << took << "ms (longest gap" << meter.longestGap() << "ms,"
             << meter.cpuInLongestGap() << "ms CPU," << meter.blockedInLongestGap() << "ms waiting)";
}

QTEST_MAIN(TestLargePageOps)
#include "tst_largepageops.moc"
