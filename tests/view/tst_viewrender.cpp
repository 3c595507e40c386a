#include "../widgets/WidgetTestUtil.h"
#include "DamagedPdf.h"
#include "ViewFixtures.h"

#include "app/Framework.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMessage.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/PDFPage.h"
#include "engine/TaskManager.h"
#include "view/DocumentViewPages.h"
#include "view/PageItem.h"
#include "view/SpringBar.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"
#include "widgets/TextDialogWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace viewtest;

namespace {

// Whether the render manager holds any image of a page, without asking for one.
bool hasImage(DocumentView* view, int page)
{
    PageItem* item = view->pageItemAt(page);
    PageImageParam param = item->makeImageParam(item->boundingRect());
    param.requestRender = false;
    return !view->renderManager()->getReaderImage(param).isNull();
}

bool hasImage(OpenTab* open, int page)
{
    return hasImage(open->view(), page);
}

// Counts the page area's paints with and without page 1's image at hand.
class FirstPagePaints final : public QObject {
public:
    explicit FirstPagePaints(DocumentView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
    int empty = 0;
    int withPage = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_view->pageCount() > 0)
            ++(hasImage(m_view, 0) ? withPage : empty);
        return false;
    }

private:
    DocumentView* m_view;
};

// An empty tab on screen and idle, before a document is asked for.
bool showIdle(DocTabPage& tab)
{
    tab.resize(800, 600);
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// Calls back on each paint of a widget, before the paint.
class OnPaint final : public QObject {
public:
    OnPaint(QWidget* widget, std::function<void()> call) : m_call(std::move(call)) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_call();
        return false;
    }

private:
    std::function<void()> m_call;
};

bool allPagesRendered(OpenTab* open)
{
    for (int page = 0; page < open->view()->pageCount(); ++page) {
        if (!hasImage(open, page))
            return false;
    }
    return true;
}

// Share of pixels whose colour differs by more than antialiasing would explain.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int d = std::max({qAbs(p.red() - q.red()), qAbs(p.green() - q.green()), qAbs(p.blue() - q.blue())});
            differing += d > 48 ? 1 : 0;
        }
    }
    return double(differing) / (a.width() * a.height());
}

// Where page `item` lies in the view's viewport, in whole pixels.
QRect paperRect(DocumentView* view, PageItem* item)
{
    const QRectF mapped = view->viewportTransform().mapRect(item->mapRectToScene(item->boundingRect()));
    return QRect(qRound(mapped.left()), qRound(mapped.top()), int(std::ceil(mapped.width() - 1e-6)),
                 int(std::ceil(mapped.height() - 1e-6)));
}

// The engine's render of the part of the page on screen and one row more above and below it: a
// page sits at a whole pixel that may be a row off from the mapping of its fractional position.
QImage engineRowsAround(PageItem* item, const QRect& paper, const QRect& onScreen, double scale)
{
    return engineRender(item->enginePage(), item->pageSize(), onScreen.translated(-paper.topLeft()).adjusted(0, -1, 0, 1),
                        scale)
        .convertToFormat(QImage::Format_RGB32);
}

// Dark pixels among every fourth of every fourth row: text was painted.
int inkedSamples(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return inked;
}

void setNotRemind(bool on)
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam param = preferences->preferParam();
    param.SpringBarIsNotRemind = on;
    preferences->setPreferParam(param);
}

void setRestore(bool on)
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam param = preferences->preferParam();
    param.Restore = on;
    preferences->setPreferParam(param);
}

// Collects the page lists of the page-reloaded messages of a document.
struct ReloadListener final : NotifyMessage {
    QList<QList<int>> reloads;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override
    {
        if (type == ovd::PageReloaded && msg->status == ovd::NotifyMsg::After)
            reloads.append(msg->pages);
    }
};

// The areas the bus announces for redrawing, in the order they come.
// The areas the bus announces for redrawing, in the order they come, and what `seen` said as each
// came.
struct AreaListener final : NotifyMessage {
    QList<QRectF> areas;
    QList<qsizetype> seenThen;
    std::function<qsizetype()> seen;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override
    {
        if (const auto* refresh = dynamic_cast<const ovd::PageRectRefreshMsg*>(msg.data());
            type == ovd::PageRectRefresh && refresh) {
            areas.append(refresh->rect);
            seenThen.append(seen ? seen() : 0);
        }
    }
};

} // namespace

class TstViewRender : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<OpenTab> openAllPagesInView(const QString& file)
    {
        auto open = openTab(file);
        if (!open)
            return nullptr;
        emit open->hub()->sigChangeViewType(3);
        emit open->hub()->sigChangeFitViewType(4);
        open->view()->motion()->setScale(0.08, false);
        if (open->view()->visiblePageRange() != qMakePair(0, open->view()->pageCount() - 1))
            return nullptr;
        if (!QTest::qWaitFor([&open] { return allPagesRendered(open.get()); }, 10000))
            return nullptr;
        return open;
    }

    static void post(OpenTab* open, quint32 type, int status, const QList<int>& pages, const QList<int>& targets = {})
    {
        open->view()->notices()->sendNotify(pages, type, true, status, targets);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(writeBytes(path("ten.pdf"), colouredPages(10)));
        QVERIFY(writeBytes(path("one.pdf"), colouredPages(1)));
        TestPdf scanned;
        scanned.addPage().addImage({0, 0, 612, 792}, Qt::gray);
        QVERIFY(scanned.write(path("scanned.pdf")));
        QCOMPARE(writeRestricted(path("one.pdf"), path("restricted.pdf"), -3904), 1);
        QCOMPARE(writeRestricted(path("scanned.pdf"), path("restricted-scanned.pdf"), -3904), 1);
        QCOMPARE(writeRestricted(path("one.pdf"), path("locked.pdf"), -3904, "user"), 1);
        // Page 1 Letter; before page 20 some pages are taller or shorter, all of the same width.
        TestPdf mixed;
        for (int i = 0; i < 30; ++i)
            mixed.addPage(612, mixedPageHeight(i)).addText(72, 72, 24, QStringLiteral("Page %1").arg(i + 1));
        QVERIFY(mixed.write(path("mixed.pdf")));
        QVERIFY(writeBytes(path("long.pdf"), colouredPages(32)));
    }
    static double mixedPageHeight(int index) { return index > 0 && index < 20 && index % 3 == 0 ? 1008 : 792; }
    void init()
    {
        // A message box nobody expected would wait for a user forever.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
    }
    void cleanup()
    {
        DialogMgr::setAnswerer({});
        setNotRemind(false);
        setRestore(true);
    }

    // The view shows page 1 with the engine's own pixels (same place, same scale) on white paper
    // with a one-pixel frame on the view's ground, also at a zoom that puts the page between pixels.
    void firstPagePaintsTheEnginesPixels_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("63.7 %") << 0.637;
        QTest::newRow("120 %") << 1.2;
    }
    void firstPagePaintsTheEnginesPixels()
    {
        QFETCH(double, zoom);
        auto open = openTab(path("one.pdf"), QSize(1300, 700));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(2);
        view->motion()->setScale(zoom, false);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), 0), 10000);
        PageItem* item = view->pageItemAt(0);
        QVERIFY(qFuzzyCompare(view->scale(), zoom));
        const QRect paper = paperRect(view, item);
        const QRect onScreen = paper & view->viewport()->rect();
        QVERIFY(onScreen.left() >= 2 && onScreen.right() < view->viewport()->width() - 2);
        const QImage viewport = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = viewport.copy(onScreen);
        const QImage engine = engineRender(item->enginePage(), item->pageSize(), QRect(QPoint(0, 0), paper.size()), zoom)
                                  .copy(onScreen.translated(-paper.topLeft()))
                                  .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), engine.size());
        QVERIFY2(differingShare(shown, engine) < 0.01, "the painted page differs from the engine's render");
        // The coloured band of the page is really there, not only white paper.
        const int band = qRound(item->mapToScene(0, 130).y() * zoom) - (onScreen.top() - paper.top());
        QVERIFY(shown.pixelColor(shown.width() / 2, band) != QColor(Qt::white));
        const QColor frame(0xDB, 0xDC, 0xE0);
        const QColor ground(0xF2, 0xF3, 0xF5);
        for (int y = onScreen.top(); y <= onScreen.bottom(); ++y) {
            QCOMPARE(viewport.pixelColor(paper.left() - 1, y), frame);
            QCOMPARE(viewport.pixelColor(paper.right() + 1, y), frame);
            QCOMPARE(viewport.pixelColor(paper.left() - 2, y), ground);
        }
        if (paper.top() >= 2) {
            QCOMPARE(viewport.pixelColor(onScreen.center().x(), paper.top() - 1), frame);
            QCOMPARE(viewport.pixelColor(onScreen.center().x(), paper.top() - 2), ground);
        }
    }

    // Zoomed in with the status bar's Zoom In on a large window, a page of a real manual takes bitmaps of over
    // 8 MB, whose buffers are handed on from one bitmap to the next: at each zoom step the view
    // paints the engine's pixels.
    void largeZoomedPagePaintsTheEnginesPixels()
    {
        const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        setRestore(false); // from the first page at the opening zoom, whatever an earlier run left
        auto open = openTab(manual, QSize(2400, 1500));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(2);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), 0), 10000);
        auto* zoomIn = open->tab->bottomBar()->findChild<QPushButton*>(QStringLiteral("bottomzoomin"));
        QVERIFY(zoomIn);
        // Past the title pages, to a page of running text.
        auto* next = open->tab->bottomBar()->findChild<QPushButton*>(QStringLiteral("bottomnext"));
        QVERIFY(next);
        for (int i = 0; i < 40 && view->currentPage() < 20; ++i) {
            const int before = view->currentPage();
            QTest::mouseClick(next, Qt::LeftButton);
            QTRY_VERIFY(view->currentPage() > before);
        }
        for (const double atLeast : {2.5, 3.0}) {
            for (int i = 0; i < 20 && view->scale() < atLeast; ++i) {
                const double before = view->scale();
                QTest::mouseClick(zoomIn, Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(view->scale() > before, 5000);
            }
            QVERIFY2(view->scale() >= atLeast, qPrintable(QString::number(view->scale())));
            QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), view->currentPage()), 10000);
            PageItem* item = view->pageItemAt(view->currentPage());
            const QRect paper = paperRect(view, item);
            const QRect onScreen = paper & view->viewport()->rect();
            QVERIFY2(int64_t(onScreen.width()) * onScreen.height() * 4 > (8 << 20),
                     qPrintable(QStringLiteral("%1x%2 of %3x%4")
                                    .arg(onScreen.width())
                                    .arg(onScreen.height())
                                    .arg(view->viewport()->width())
                                    .arg(view->viewport()->height())));
            // A scrolled page sits at a whole pixel that may be a row off from this mapping of its
            // fractional position: the closest of three rows is compared.
            const QImage engine = engineRowsAround(item, paper, onScreen, view->scale());
            QImage shown;
            double share = 1.0;
            const auto paintsTheEngine = [&] {
                shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(onScreen);
                share = 1.0;
                for (int row = 0; row < 3; ++row)
                    share = std::min(share, differingShare(shown, engine.copy(0, row, shown.width(), shown.height())));
                return share < 0.01;
            };
            // Drawn in bands: the page may still be coming.
            QTRY_VERIFY_WITH_TIMEOUT(paintsTheEngine(), 10000);
            QVERIFY2(inkedSamples(shown) > 100, "no text painted");
        }
    }

    // Zoomed in to about 150 % with the status bar's Zoom In, pages shown for the first time (turned
    // to with Next Page) are drawn straight from their content in one pass of about 2 Mpx: the view
    // paints the engine's pixels.
    void pageFirstShownZoomedPaintsTheEnginesPixels()
    {
        const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        setRestore(false);
        auto open = openTab(manual, QSize(2400, 1500));
        QVERIFY(open);
        DocumentView* view = open->view();
        emit open->hub()->sigChangeFitViewType(2);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), 0), 10000);
        auto* zoomIn = open->tab->bottomBar()->findChild<QPushButton*>(QStringLiteral("bottomzoomin"));
        auto* next = open->tab->bottomBar()->findChild<QPushButton*>(QStringLiteral("bottomnext"));
        QVERIFY(zoomIn && next);
        for (int i = 0; i < 20 && view->scale() < 1.4; ++i) {
            const double before = view->scale();
            QTest::mouseClick(zoomIn, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(view->scale() > before, 5000);
        }
        QVERIFY2(view->scale() >= 1.4 && view->scale() < 2.0, qPrintable(QString::number(view->scale())));
        // Past the title pages, to pages of running text not drawn before.
        for (int i = 0; i < 60 && view->currentPage() < 40; ++i) {
            const int before = view->currentPage();
            QTest::mouseClick(next, Qt::LeftButton);
            QTRY_VERIFY(view->currentPage() > before);
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), view->currentPage()), 10000);
        PageItem* item = view->pageItemAt(view->currentPage());
        const QRect paper = paperRect(view, item);
        const QRect onScreen = paper & view->viewport()->rect();
        QVERIFY2(int64_t(onScreen.width()) * onScreen.height() > (1 << 20),
                 qPrintable(QStringLiteral("%1x%2").arg(onScreen.width()).arg(onScreen.height())));
        const QImage engine = engineRowsAround(item, paper, onScreen, view->scale());
        QImage shown;
        double share = 1.0;
        // The page is drawn in tiles, each at a whole pixel that may be a row off from this mapping
        // of the page's fractional position: each strip of rows is compared at the closest of three.
        const auto paintsTheEngine = [&] {
            shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(onScreen);
            constexpr int kStrip = 32;
            double differing = 0;
            for (int y = 0; y < shown.height(); y += kStrip) {
                const int rows = std::min(kStrip, shown.height() - y);
                const QImage strip = shown.copy(0, y, shown.width(), rows);
                double best = 1.0;
                for (int row = 0; row < 3; ++row)
                    best = std::min(best, differingShare(strip, engine.copy(0, y + row, shown.width(), rows)));
                differing += best * rows;
            }
            share = differing / shown.height();
            return share < 0.01;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(paintsTheEngine(),
                                  qPrintable(QStringLiteral("%1 of the pixels differ on page %2 at %3")
                                                 .arg(share)
                                                 .arg(view->currentPage())
                                                 .arg(view->scale())),
                                  10000);
        QVERIFY2(inkedSamples(shown) > 100, "no text painted");
    }

    // The ground is filled only around the pages: every pixel of the page area is painted, by the
    // ground or by a page, whatever the zoom puts between pixels; hidden pages leave plain ground.
    void everyPixelOfThePageAreaIsPainted_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("pagesShown");
        QTest::newRow("21 %, pages in rows") << 0.21 << true;
        QTest::newRow("63.7 %") << 0.637 << true;
        QTest::newRow("100 %") << 1.0 << true;
        QTest::newRow("137 %") << 1.37 << true;
        QTest::newRow("63.7 %, pages hidden") << 0.637 << false;
    }
    void everyPixelOfThePageAreaIsPainted()
    {
        QFETCH(double, zoom);
        QFETCH(bool, pagesShown);
        auto open = openTab(path("ten.pdf"), QSize(1000, 700));
        QVERIFY(open);
        DocumentView* view = open->view();
        view->motion()->setScale(zoom, false);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), view->currentPage()), 10000);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 37);
        view->setPagesVisible(pagesShown);
        const QColor unpainted(Qt::magenta);
        QImage image(view->viewport()->size(), QImage::Format_RGB32);
        image.fill(unpainted);
        view->viewport()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int left = 0;
        int grounds = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                left += line[x] == unpainted.rgb() ? 1 : 0;
                grounds += line[x] == qRgb(0xF2, 0xF3, 0xF5) ? 1 : 0;
            }
        }
        QCOMPARE(left, 0);
        if (!pagesShown)
            QCOMPARE(grounds, image.width() * image.height());
        else
            QVERIFY(grounds > 0 && grounds < image.width() * image.height());
    }

    // Pages the engine cannot draw stay white sheets; nothing crashes.
    void damagedPagesShowWhiteSheets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("drawn");
        const QByteArray pdf = colouredPages(3);
        // Broken content and absurd values leave the file's structure whole: it opens. Content the
        // engine gives up on shows the page's "could not be displayed" sheet instead.
        for (const auto& variant : DamagedPdf::brokenContent(pdf) + DamagedPdf::absurdValues(pdf))
            QTest::newRow(qPrintable(variant.name))
                << variant.bytes << true << (variant.name != QLatin1String("content-deep-arrays"));
        // Without its catalog or its page tree no page can be found; any other object is missed
        // by the page that needs it.
        for (const auto& variant : DamagedPdf::removedObjects(pdf)) {
            const bool structure =
                variant.name.contains(QLatin1String("-catalog-")) || variant.name.contains(QLatin1String("-pages-"));
            QTest::newRow(qPrintable(variant.name)) << variant.bytes << !structure << true;
        }
    }
    void damagedPagesShowWhiteSheets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(bool, drawn);
        QVERIFY(writeBytes(path("damaged.pdf"), bytes));
        QStringList messages;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget* content) {
            if (auto* text = qobject_cast<TextDialogWidget*>(content))
                messages << text->textLabel()->text();
            return int(DialogMgr::BtnClose);
        });
        DocTabPage tab;
        tab.resize(600, 500);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QSignalSpy shown(&tab, &DocTabPage::documentShown);
        QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
        tab.openFile(path("damaged.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() + cancelled.size() == 1, 10000);
        if (!opens) {
            // The tab says so, once.
            QCOMPARE(cancelled.size(), 1);
            QTRY_COMPARE(messages.size(), 1);
            QCOMPARE(messages.first(),
                     QStringLiteral("The file is corrupted or incorrectly formatted and cannot be opened."));
            return;
        }
        QCOMPARE(shown.size(), 1);
        DocumentView* view = tab.documentView().data();
        QVERIFY(view->pageCount() > 0);
        for (int page = 0; page < view->pageCount(); ++page)
            QVERIFY(!view->pageItemAt(page)->boundingRect().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(tab.controller()->renderRoute().renderManager()->pendingCount(), 0, 10000);
        // Every page on screen is a sheet of paper: white where the page has nothing to draw (a
        // corner), whatever its damaged content came to; a page the engine gave up on is the grey
        // sheet that says so, never the view's ground.
        const QColor sheet = drawn ? QColor(Qt::white) : QColor(0xF3, 0xF3, 0xF3);
        const QImage screen = view->viewport()->grab().toImage();
        const QRect visible = view->viewport()->rect();
        int sheets = 0;
        for (int page = 0; page < view->pageCount(); ++page) {
            const QRect paper = paperRect(view, view->pageItemAt(page)) & visible;
            if (paper.width() < 12 || paper.height() < 12)
                continue;
            ++sheets;
            const QPoint corner = paper.bottomRight() - QPoint(5, 5);
            QVERIFY2(screen.pixelColor(corner) == sheet, qPrintable(QStringLiteral("page %1 at (%2, %3): %4")
                                                                        .arg(page)
                                                                        .arg(corner.x())
                                                                        .arg(corner.y())
                                                                        .arg(screen.pixelColor(corner).name())));
        }
        QVERIFY(sheets > 0);
        QVERIFY(messages.isEmpty());
    }

    // An encrypted file asks for its password and opens with it; a cancelled prompt gives up.
    void openPassword_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("ok") << int(DialogMgr::BtnOk) << true;
        QTest::newRow("cancel") << int(DialogMgr::BtnCancel) << false;
    }
    void openPassword()
    {
        QFETCH(int, button);
        QFETCH(bool, opens);
        int prompts = 0;
        DialogMgr::setAnswerer([&prompts, button](AbsDialogWidget* content) {
            auto* prompt = qobject_cast<PasswordDialogWidget*>(content);
            if (!prompt)
                return int(DialogMgr::BtnClose);
            ++prompts;
            prompt->passwordEdit()->setText(QStringLiteral("user"));
            return button;
        });
        DocTabPage tab;
        QSignalSpy shown(&tab, &DocTabPage::documentShown);
        QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
        tab.openFile(path("locked.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() + cancelled.size() == 1, 10000);
        QCOMPARE(prompts, 1);
        QCOMPARE(shown.size(), opens ? 1 : 0);
        QCOMPARE(tab.documentView()->pageCount(), opens ? 1 : 0);
    }

    void noticeBar_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("notRemind");
        QTest::addColumn<int>("notice");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain") << "one.pdf" << false << 0 << false;
        QTest::newRow("restricted") << "restricted.pdf" << false << 1 << true;
        QTest::newRow("scanned") << "scanned.pdf" << false << 2 << true;
        QTest::newRow("restricted beats scanned") << "restricted-scanned.pdf" << false << 1 << true;
        QTest::newRow("scanned, not reminded") << "scanned.pdf" << true << 2 << false;
        QTest::newRow("restricted, not reminded") << "restricted.pdf" << true << 1 << true;
    }
    void noticeBar()
    {
        QFETCH(QString, file);
        QFETCH(bool, notRemind);
        QFETCH(int, notice);
        QFETCH(bool, shown);
        setNotRemind(notRemind);
        auto open = openTab(path(file));
        QVERIFY(open);
        SpringBar* bar = open->view()->springBar();
        // The notice is chosen once the first page had its chance to be drawn.
        QTRY_COMPARE(bar->noticeType(), notice);
        QCOMPARE(bar->isVisible(), shown);
        if (notice == 2 && shown) {
            // Permission passing slides only the protection notice away.
            emit open->hub()->passEditPermission();
            QVERIFY(!bar->isSliding());
            bar->remindButton()->click();
            QTRY_VERIFY(!bar->isVisible());
            QVERIFY(PDFClientConfig::instance()->preferences->preferParam().SpringBarIsNotRemind);
        }
    }

    // The bar is drawn over the page: an opaque background, a text that gives way to the buttons,
    // and a close button with a cross on it.
    void noticeBarLook()
    {
        auto open = openTab(path("restricted.pdf"), QSize(560, 400));
        QVERIFY(open);
        SpringBar* bar = open->view()->springBar();
        QTRY_VERIFY(bar->isVisible());
        QLabel* label = bar->messageLabel();
        QTRY_VERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(bar->message().startsWith(label->text().chopped(1)));
        QCOMPARE(label->toolTip(), bar->message());
        QVERIFY(label->geometry().right() < bar->actionButton()->geometry().left());
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        const QImage cross = bar->closeButton()->icon().pixmap(12, 12).toImage();
        QVERIFY(!cross.isNull());
        bool inked = false;
        for (int y = 0; y < cross.height() && !inked; ++y)
            for (int x = 0; x < cross.width() && !inked; ++x)
                inked = cross.pixelColor(x, y).alpha() > 128;
        QVERIFY(inked);
        const QImage shot = bar->grab().toImage();
        WidgetTestUtil::saveScreen(bar, "noticebar-narrow");
        QCOMPARE(shot.pixelColor(4, 4), QColor(0xFF, 0xF7, 0xE6)); // not the page through it
        open->tab->resize(1400, 400);
        QTRY_COMPARE(label->text(), bar->message());
        WidgetTestUtil::saveScreen(bar, "noticebar-wide");
    }

    // What the user reads for each open result; every failure says something and closes the tab.
    void openResultMessages_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        const QString damaged = "The file is corrupted or incorrectly formatted and cannot be opened.";
        const QString certificate = "Open failed. The file encrypted with a certificate is not supported to be opened.";
        QTest::newRow("1") << 1 << damaged;
        QTest::newRow("2") << 2 << damaged;
        QTest::newRow("4") << 4 << certificate;
        QTest::newRow("5") << 5 << certificate;
        // Any other result closes the tab without a message.
        QTest::newRow("-1") << -1 << QString();
        QTest::newRow("6") << 6 << QString();
        QTest::newRow("99") << 99 << QString();
    }
    void openResultMessages()
    {
        QFETCH(int, result);
        QFETCH(QString, text);
        QStringList messages;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget* content) {
            auto* box = qobject_cast<TextDialogWidget*>(content);
            messages << (box ? content->windowTitle() + ": " + box->textLabel()->text() : QString("?"));
            return int(DialogMgr::BtnOk);
        });
        DocTabPage tab;
        QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
        DocOpenRspParam param;
        param.request.path = path("one.pdf");
        param.result = result;
        tab.onOpenFileFinish(param);
        if (text.isEmpty()) {
            // Messages are put up before the slot returns.
            QCOMPARE(cancelled.size(), 1);
            QCOMPARE(messages, QStringList());
            return;
        }
        QTRY_COMPARE(messages, QStringList{"Open Failed!: " + text});
        QCOMPARE(cancelled.size(), 1);
    }

    // A file whose page tree yields nothing is not shown as an empty grey tab.
    void documentWithoutPagesSaysSo()
    {
        TestPdf empty;
        QVERIFY(empty.write(path("nopages.pdf")));
        QStringList messages;
        DialogMgr::setAnswerer([&messages](AbsDialogWidget* content) {
            auto* box = qobject_cast<TextDialogWidget*>(content);
            messages << (box ? box->textLabel()->text() : QString("?"));
            return int(DialogMgr::BtnOk);
        });
        DocTabPage tab;
        QSignalSpy shown(&tab, &DocTabPage::documentShown);
        QSignalSpy cancelled(&tab, &DocTabPage::cancelOpenFile);
        tab.openFile(path("nopages.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.size() == 1, 10000);
        QCOMPARE(shown.size(), 0);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains("no pages") || messages.first().contains("corrupted"),
                 qPrintable(messages.first()));
    }

    // Closing a tab keeps where the reader stood; with Restore on the document reopens there.
    void readingPositionComesBack_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<int>("viewType");
        QTest::addColumn<int>("fitType");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("page");
        QTest::newRow("custom zoom, scrolling") << true << 1 << 4 << 1.5 << 6;
        QTest::newRow("whole page, page at a time") << true << 0 << 3 << 0.0 << 7;
        QTest::newRow("restore off") << false << 1 << 4 << 1.5 << 6;
    }
    void readingPositionComesBack()
    {
        QFETCH(bool, restore);
        QFETCH(int, viewType);
        QFETCH(int, fitType);
        QFETCH(double, zoom);
        QFETCH(int, page);
        setRestore(restore);
        const QString file = path(QStringLiteral("reopen-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(QFile::copy(path("ten.pdf"), file));
        double closedScale = 0;
        {
            auto open = openTab(file);
            QVERIFY(open);
            emit open->hub()->sigChangeViewType(viewType);
            emit open->hub()->sigChangeFitViewType(fitType);
            if (fitType == 4)
                open->view()->motion()->setScale(zoom, false);
            open->view()->motion()->gotoPage(page);
            QTRY_COMPARE(open->view()->currentPage(), page);
            closedScale = open->view()->scale();
        }
        const PdfConfigPtr record = PDFClientConfig::instance()->history->history(file);
        QCOMPARE(record->pageIndex, page);
        QCOMPARE(record->viewType, viewType);
        QCOMPARE(record->fitViewType, fitType);
        QVERIFY(qFuzzyCompare(record->scale, closedScale));

        auto reopened = openTab(file);
        QVERIFY(reopened);
        DocumentView* view = reopened->view();
        const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
        QTRY_COMPARE(view->currentPage(), restore ? page : 0);
        QCOMPARE(view->layout()->viewType(), restore ? viewType : prefs.PageLay);
        QCOMPARE(view->layout()->fitViewType(), restore ? fitType : prefs.ZoomMod);
        if (restore && fitType == 4)
            QVERIFY(qFuzzyCompare(view->scale(), zoom));
    }

    // The page in view is asked for before its page items are made, at the zoom the layout will
    // give it, and the tab's first paint joins that request instead of asking for a second render.
    void pageInViewIsAskedForBeforeTheFirstPaint_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("first page") << false;
        QTest::newRow("restored page and zoom") << true;
    }
    void pageInViewIsAskedForBeforeTheFirstPaint()
    {
        QFETCH(bool, restore);
        setRestore(restore);
        const QString file = path(QStringLiteral("asked-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(QFile::copy(path("ten.pdf"), file));
        const int savedPage = 6;
        {
            auto open = openTab(file);
            QVERIFY(open);
            emit open->hub()->sigChangeFitViewType(4);
            open->view()->motion()->setScale(1.5, false);
            open->view()->motion()->gotoPage(savedPage);
            QTRY_COMPARE(open->view()->currentPage(), savedPage);
        }

        DocTabPage tab;
        QVERIFY(showIdle(tab));
        DocumentView* view = tab.documentView().data();
        int painted = 0;
        QElapsedTimer heldFor;
        qint64 firstPaintAfterHold = -1;
        OnPaint paints(view->viewport(), [&] {
            if (++painted == 1 && heldFor.isValid())
                firstPaintAfterHold = heldFor.elapsed();
        });
        connect(view->pages(), &DocumentViewPages::pageAreaHeld, &paints, [&heldFor] { heldFor.start(); });
        QList<RenderTaskParam> asked;
        int itemsAtFirstAsk = -1;
        connect(tab.controller()->renderRoute().renderManager().data(), &RenderManager::addRenderTask, &paints,
                [&](const RenderTaskParam& task) {
                    if (asked.isEmpty())
                        itemsAtFirstAsk = view->pageCount();
                    asked.append(task);
                });
        bool shown = false;
        bool paintedAtShow = false;
        QList<RenderTaskParam> askedAtShow;
        connect(&tab, &DocTabPage::documentShown, &paints, [&] {
            shown = true;
            paintedAtShow = painted > 0;
            askedAtShow = asked;
        });
        QList<TaskId> pageResults;
        connect(&tab.controller()->renderRoute(), &DocRenderRoute::renderFinished, &paints,
                [&](TaskId taskId, const RenderResultParam& result) {
                    if (result.task.renderKind == 0 && result.image)
                        pageResults.append(taskId);
                });
        tab.openFile(file);
        // The open and the render of the page it will show go out together.
        const QList<TaskId> queued = tab.controller()->pendingTaskIds();
        QCOMPARE(queued.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        const int page = restore ? savedPage : 0;
        QCOMPARE(view->currentPage(), page);
        // The page area is held until the page comes; only a hold that ran out (a slow machine)
        // lets the area paint before the document shows.
        QVERIFY(heldFor.isValid());
        if (paintedAtShow)
            QVERIFY2(firstPaintAfterHold >= DocumentViewPages::kFirstPageWaitMs,
                     qPrintable(QStringLiteral("painted %1 ms into the hold").arg(firstPaintAfterHold)));
        QVERIFY(!askedAtShow.isEmpty());
        QCOMPARE(askedAtShow.first().pageIndex, page);
        QCOMPARE(askedAtShow.first().renderKind, 0);
        // Asked before the page items were made, at the zoom the layout then gave the page.
        QCOMPARE(itemsAtFirstAsk, 0);

        PageItem* item = view->pageItemAt(page);
        PageImageParam cached = item->makeImageParam(item->boundingRect());
        cached.requestRender = false;
        QTRY_VERIFY_WITH_TIMEOUT(painted > 0 && !view->renderManager()->getReaderImage(cached).isNull(), 10000);
        const auto viewRenders = std::count_if(asked.cbegin(), asked.cend(), [page](const RenderTaskParam& task) {
            return task.pageIndex == page && task.renderKind == 0 && !task.preload;
        });
        QCOMPARE(viewRenders, 1);
        // The view's request was answered by that render, not by one of its own.
        QVERIFY(!pageResults.isEmpty());
        QCOMPARE(pageResults.first(), queued.last());
    }

    // The view no longer wants what was rendered with the open (it changed size, the fit zoom
    // with it): that render is dropped and the page comes at the zoom shown; a tab closed while
    // the page renders goes at once.
    void firstPageRenderedWithTheOpenGivesWay()
    {
        setRestore(false);
        QVERIFY(writeBytes(path("slow.pdf"), TestPdf::patternPage(0.25)));
        {
            DocTabPage tab;
            QVERIFY(showIdle(tab));
            DocumentView* view = tab.documentView().data();
            QList<double> scales;
            connect(&tab.controller()->renderRoute(), &DocRenderRoute::renderFinished, view,
                    [&](int, const RenderResultParam& result) {
                        if (result.task.renderKind == 0 && result.task.pageIndex == 0 && result.image)
                            scales.append(result.task.scale);
                    });
            {
                // The open waits for the engine until the page area has its new height, which
                // changes the zoom that fits the page's height (the zoom a document opens with).
                QMutexLocker engine(&Framework::instance()->engineMutex());
                tab.openFile(path("one.pdf"));
                const int height = view->viewport()->height();
                tab.resize(800, 400);
                QTRY_VERIFY(view->viewport()->height() < height);
            }
            QTRY_VERIFY_WITH_TIMEOUT(view->pageCount() > 0 && hasImage(view, 0), 10000);
            // Every render asked for has come back: a second one at another zoom would be here.
            QTRY_VERIFY(tab.controller()->renderRoute().renderManager()->pendingCount() == 0 &&
                        TaskManager::instance()->waitUntilIdle(0));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(scales.size(), 1);
            QVERIFY(qFuzzyCompare(scales.first(), view->scale() * view->devicePixelRatioF()));
        }
        auto tab = std::make_unique<DocTabPage>();
        QVERIFY(showIdle(*tab));
        QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
        tab->openFile(path("slow.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
        QVERIFY(!hasImage(tab->documentView().data(), 0));
        QElapsedTimer closing;
        closing.start();
        tab.reset();
        QVERIFY(closing.elapsed() < 2000);
    }

    // A window repaint already pending when the open is handled (a dropped file's tab has just
    // shown) and a page that came back meanwhile: the page area is painted once with the page,
    // not once by the window and again by the scene's pass over the items just placed.
    void pageThatCameDuringTheOpenIsPaintedOnce()
    {
        DocTabPage tab;
        QVERIFY(showIdle(tab));
        FirstPagePaints paints(tab.documentView().data());
        tab.openFile(path("one.pdf"));
        // The worker opens the file and draws its first page before this thread takes either
        // answer; the window's repaint is asked for behind them.
        QVERIFY(TaskManager::instance()->waitUntilIdle(10000));
        tab.update();
        QTRY_VERIFY_WITH_TIMEOUT(paints.withPage > 0, 10000);
        // Everything the open set going has ended and been delivered: a second paint would have come.
        QTRY_VERIFY(tab.controller()->pendingTaskIds().isEmpty() &&
                    tab.controller()->renderRoute().renderManager()->pendingCount() == 0 &&
                    TaskManager::instance()->waitUntilIdle(0));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(paints.withPage, 1);
    }

    // A tab on screen goes from its empty page area straight to the first page, without painting
    // the page frames empty a moment before; a page that takes long shows its frame after a short
    // wait, then itself.
    void pageAreaWaitsBrieflyForTheFirstPage()
    {
        QVERIFY(writeBytes(path("slow.pdf"), TestPdf::patternPage(0.25)));
        for (const char* file : {"one.pdf", "slow.pdf"}) {
            DocTabPage tab;
            QVERIFY(showIdle(tab));
            DocumentView* view = tab.documentView().data();
            FirstPagePaints paints(view);
            QElapsedTimer handled;
            connect(tab.controller().data(), &DocBusinessController::openHandled, &paints, [&] { handled.start(); });
            // The wait starts while the open is handled, which a slow build stretches: it is
            // timed from the request.
            QElapsedTimer asked;
            asked.start();
            tab.openFile(path(file));
            QTRY_VERIFY(handled.isValid());
            if (QByteArray(file) == "one.pdf") {
                QTRY_VERIFY_WITH_TIMEOUT(paints.withPage > 0, 10000);
                QTest::qWait(200);
                QCOMPARE(paints.empty, 0);
                continue;
            }
            // The slow page (about half a second) is not there yet: nothing is painted meanwhile.
            QTest::qWait(40);
            QVERIFY(!hasImage(view, 0));
            QCOMPARE(paints.empty + paints.withPage, 0);
            QTRY_VERIFY(paints.empty > 0);
            QVERIFY(asked.elapsed() >= DocumentViewPages::kFirstPageWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(paints.withPage > 0, 20000);
        }
    }

    // A press on a page area that keeps the old picture shows what is there now, at once: the
    // user acts on what is on screen.
    void pressShowsTheHeldPageArea()
    {
        QVERIFY(writeBytes(path("slow.pdf"), TestPdf::patternPage(0.25)));
        bool pressedWhileHeld = false;
        // The hold ends by itself after a short wait; a loaded machine may get there first.
        for (int attempt = 0; attempt < 5 && !pressedWhileHeld; ++attempt) {
            DocTabPage tab;
            QVERIFY(showIdle(tab));
            DocumentView* view = tab.documentView().data();
            DocumentViewPages* pages = view->pages();
            QSignalSpy shown(pages, &DocumentViewPages::pageAreaShown);
            bool pressed = false;
            connect(
                pages, &DocumentViewPages::pageAreaHeld, &tab,
                [&] {
                    pressed = true;
                    if (!pages->isPageAreaHeld() || view->viewport()->updatesEnabled())
                        return;
                    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
                    pressedWhileHeld = true;
                    QVERIFY(!pages->isPageAreaHeld());
                    QVERIFY(view->viewport()->updatesEnabled());
                    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
                },
                Qt::QueuedConnection);
            tab.openFile(path("slow.pdf"));
            QTRY_VERIFY_WITH_TIMEOUT(pressed, 10000);
            QVERIFY(shown.wait(10000) || !shown.isEmpty());
        }
        QVERIFY(pressedWhileHeld);
    }

    // The ribbon and the status bar, which the open changes, are repainted right after the first
    // page, not before it.
    void chromeFollowsTheFirstPage()
    {
        DocTabPage tab;
        QVERIFY(showIdle(tab));
        DocumentView* view = tab.documentView().data();
        QStringList order;
        OnPaint page(view->viewport(), [&] {
            if (view->pageCount() > 0 && hasImage(view, 0))
                order << QStringLiteral("page");
        });
        OnPaint ribbon(tab.ribbonBar(), [&] { order << QStringLiteral("ribbon"); });
        OnPaint bar(tab.bottomBar(), [&] { order << QStringLiteral("status bar"); });
        tab.openFile(path("one.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("page")), 10000);
        QTRY_VERIFY(order.contains(QStringLiteral("ribbon")) && order.contains(QStringLiteral("status bar")));
        QCOMPARE(order.first(), QStringLiteral("page"));
        QVERIFY(tab.ribbonBar()->updatesEnabled() && tab.bottomBar()->updatesEnabled());
    }

    // A long document's page items join the scene when its page area shows: those in view for
    // the first paint, wherever the view went meanwhile, and the others right after it.
    void pageItemsJoinTheSceneWhenThePageAreaShows()
    {
        for (const bool moved : {false, true}) {
            DocTabPage tab;
            QVERIFY(showIdle(tab));
            DocumentView* view = tab.documentView().data();
            const auto inScene = [view](int first, int last) {
                int count = 0;
                for (int page = first; page <= last; ++page)
                    count += view->pageItem(page)->scene() == view->scene() ? 1 : 0;
                return count;
            };
            // Items made late stand where the layout put their pages: one below the other.
            const auto inOrder = [view] {
                const QList<AbstractPageItem*> items = view->pageItems();
                for (int page = 1; page < items.size(); ++page) {
                    if (items.at(page)->sceneBoundingRect().top() <= items.at(page - 1)->sceneBoundingRect().bottom())
                        return false;
                }
                return !items.isEmpty();
            };
            // The view moves while the open is handled, as a restored reading position does.
            if (moved)
                connect(tab.controller().data(), &DocBusinessController::openFileFinish, view,
                        [view] { view->motion()->gotoPage(view->pageCount() - 1, true); });
            int inViewMissing = -1;
            int inViewElsewhere = -1;
            int atPaint = -1;
            QPair<int, int> painted;
            OnPaint hook(view->viewport(), [&] {
                if (atPaint >= 0 || view->pageCount() == 0)
                    return;
                painted = view->visiblePageRange();
                inViewMissing = painted.second - painted.first + 1 - inScene(painted.first, painted.second);
                inViewElsewhere = 0;
                for (int page = painted.first; page <= painted.second; ++page)
                    inViewElsewhere +=
                        view->pageItem(page)->sceneBoundingRect().intersects(view->visibleSceneRect()) ? 0 : 1;
                atPaint = inScene(0, view->pageCount() - 1);
            });
            tab.openFile(path("long.pdf"));
            QTRY_VERIFY_WITH_TIMEOUT(atPaint >= 0, 10000);
            const int pages = view->pageCount();
            QCOMPARE(painted.second == pages - 1, moved);
            QCOMPARE(inViewMissing, 0);
            QCOMPARE(inViewElsewhere, 0);
            QVERIFY(atPaint < pages);
            QTRY_COMPARE(inScene(0, pages - 1), pages);
            QVERIFY(inOrder());
        }
    }

    // A save reloads the pages through the view: their images go, one page-reloaded message
    // names every page, and the pages are drawn again from the saved file.
    void saveReloadsThePagesThroughTheView()
    {
        QVERIFY(QFile::copy(path("ten.pdf"), path("saved.pdf")));
        auto open = openAllPagesInView(path("saved.pdf"));
        QVERIFY(open);
        ReloadListener listener;
        open->controller()->messageCenter()->registerListener(ovd::PageReloaded, &listener);
        bool imagesDropped = false;
        connect(&open->controller()->saveRoute(), &DocSaveRoute::saveFileFinish, this,
                [&] { imagesDropped = !hasImage(open.get(), 0) && !hasImage(open.get(), 9); });
        open->controller()->saveRoute().setModifiedWithoutUndo(true);
        QSignalSpy saved(&open->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        open->controller()->saveRoute().save(SaveOnly);
        QVERIFY(saved.wait(10000));
        QVERIFY(imagesDropped);
        QTRY_COMPARE(listener.reloads.size(), 1);
        QCOMPARE(listener.reloads.first(), QList<int>({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(allPagesRendered(open.get()), 10000);
    }

    // Removal and its undo keep the very item objects; pages from the first removed one on are
    // rendered again, pages before it keep their images.
    // The document opens laid out at the first page's size; the real sizes arrive later and the
    // layout takes them without moving the page in view.
    void pagesTakeTheirRealSizesWithoutMovingTheView()
    {
        auto tab = std::make_unique<DocTabPage>();
        tab->resize(800, 600);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        DocumentView* view = tab->documentView().data();
        bool assumedAtOpen = false;
        double topAtOpen = 0;
        connect(tab->controller().data(), &DocBusinessController::openFileFinish, view, [&] {
            // The tab has laid the pages out; only the first five pages, which the document
            // traits look at, have been loaded since.
            PDFDocument* document = tab->controller()->document();
            assumedAtOpen = document->page(0)->sizeKnown() && !document->page(6)->sizeKnown() &&
                            !document->page(6)->loadedEnginePage() &&
                            view->pageSize(6) == view->pageSize(0);
            emit tab->controller()->signalCenter()->sigChangeFitViewType(4);
            view->motion()->gotoPage(20, true);
            topAtOpen = viewportRectOf(view, 20).top();
        });
        QSignalSpy shown(tab.get(), &DocTabPage::documentShown);
        tab->openFile(path("mixed.pdf"));
        QVERIFY(shown.wait(10000));
        QVERIFY(assumedAtOpen);

        const auto realSize = [](int i) { return QSizeF(612, mixedPageHeight(i)) * RenderUtil::winDpiScale(); };
        const auto allReal = [&] {
            for (int i = 0; i < view->pageCount(); ++i) {
                if (view->pageSize(i) != realSize(i))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allReal(), 10000);
        // Six pages above grew by a quarter of a page each, yet page 21 stays where it was.
        QCOMPARE(view->currentPage(), 20);
        QVERIFY(qAbs(viewportRectOf(view, 20).top() - topAtOpen) <= 1.0);
        // The layout follows the new sizes: pages stack without overlapping.
        for (int i = 1; i < view->pageCount(); ++i) {
            const QRectF above = view->pageItem(i - 1)->sceneBoundingRect();
            QVERIFY(view->pageItem(i)->sceneBoundingRect().top() > above.bottom());
        }
    }

    // The real sizes are read once page 1 is on screen: begun as its render came back, the
    // reading held the engine and a core beside the paint that showed it.
    void pageSizesAreReadAfterPageOneIsPainted()
    {
        DocTabPage tab;
        QVERIFY(showIdle(tab));
        DocumentView* view = tab.documentView().data();
        bool painted = false;
        int readBeforePaint = -1;
        OnPaint paint(view->viewport(), [&] {
            if (painted || view->pageCount() == 0 || !hasImage(view, 0))
                return;
            painted = true;
            // What the worker was given before this paint is done once it is idle.
            QVERIFY(TaskManager::instance()->waitUntilIdle(10000));
            PDFDocument* document = tab.controller()->document();
            readBeforePaint = 0;
            // The document traits read the first five pages.
            for (int i = 5; i < document->pageCount(); ++i)
                readBeforePaint += document->page(i)->loadedEnginePage() ? 1 : 0;
        });
        // A copy of its own: the file history would reopen mixed.pdf where another test left it.
        QVERIFY(QFile::copy(path("mixed.pdf"), path("sizes-after-paint.pdf")));
        tab.openFile(path("sizes-after-paint.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(painted, 10000);
        QCOMPARE(readBeforePaint, 0);
        // And they come.
        QTRY_VERIFY_WITH_TIMEOUT(view->pageSize(6).height() == 1008 * RenderUtil::winDpiScale(), 10000);
        for (int i = 0; i < view->pageCount(); ++i)
            QCOMPARE(view->pageSize(i), QSizeF(612, mixedPageHeight(i)) * RenderUtil::winDpiScale());
    }

    // Pages scrolled past are unloaded once the parsed pages hold more memory than the budget
    // (a few pages' worth here).
    void scrollingKeepsParsedPagesWithinTheBudget()
    {
        auto open = openTab(path("long.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        PDFDocument* document = open->controller()->document();
        view->motion()->setScale(1.0, false);
        // Six pages' worth: the first page drawn may also hold the font all pages share.
        qint64 onePage = 0;
        for (int page = 0; page < 3; ++page) {
            view->motion()->gotoPage(page, true);
            QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), page), 10000);
        }
        for (int page = 0; page < 3; ++page) {
            const qint64 cost = document->page(page)->memoryCost();
            if (cost > 0 && (onePage == 0 || cost < onePage))
                onePage = cost;
        }
        QVERIFY(onePage > 0);
        const qint64 budget = 6 * onePage;
        DocRenderRoute::setMemoryBudgets(budget, DocRenderRoute::ThumbnailMemoryBudget);
        const auto restore = qScopeGuard(
            [] { DocRenderRoute::setMemoryBudgets(DocRenderRoute::ReaderMemoryBudget, DocRenderRoute::ThumbnailMemoryBudget); });
        for (int page = 0; page < view->pageCount(); ++page) {
            view->motion()->gotoPage(page, true);
            QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), page), 10000);
        }
        // The last render's trim has run once its image was in.
        QTRY_VERIFY(document->parsedPagesMemory() <= budget);

        const QList<int> parsed = document->parsedPageIndexes();
        QVERIFY(!parsed.contains(0));
        QVERIFY(parsed.contains(view->pageCount() - 1));
        // The engine's list of parsed pages is what asking every page finds.
        QList<int> asked;
        for (int page = 0; page < view->pageCount(); ++page) {
            IPage* engine = document->page(page)->loadedEnginePage();
            if (engine && engine->isParsed())
                asked.append(page);
        }
        QCOMPARE(parsed, asked);
    }

    // A long manual read with Page Down and the wheel: the pages left behind are unloaded once
    // the memory the engine holds for the parsed pages passes the budget, never a page in view,
    // and a page come back to with Home is read and drawn again. A page drawn once holds its
    // objects, a few kilobytes: the Part's 500 MiB is far off, so the budget is made half of
    // what the first pages hold.
    void longManualReadOnStaysWithinTheMemoryBudget()
    {
        const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(manual))
            QSKIP("cplusplus.pdf (c++-annotations-pdf) is not installed");
        setRestore(false);
        auto open = openTab(manual, QSize(1000, 800));
        QVERIFY(open);
        DocumentView* view = open->view();
        PDFDocument* document = open->controller()->document();
        QWidget* viewport = view->viewport();
        open->tab->activateWindow();
        view->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), 0), 10000);
        const auto readTo = [&](int last, const std::function<void()>& step) {
            for (int i = 0; i < 2000 && view->currentPage() < last; ++i) {
                const int before = view->currentPage();
                step();
                if (view->currentPage() != before &&
                    !QTest::qWaitFor([&] { return hasImage(open.get(), view->currentPage()); }, 10000))
                    return false;
            }
            return view->currentPage() >= last;
        };
        const auto pageDown = [&] { QTest::keyClick(viewport, Qt::Key_PageDown); };
        const auto wheelDown = [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        };
        QVERIFY(readTo(20, pageDown));
        // Under the Part's budget nothing goes.
        const QList<int> first = document->parsedPageIndexes();
        for (int page = 0; page <= 20; ++page)
            QVERIFY2(first.contains(page), qPrintable(QString::number(page)));
        const qint64 held = document->parsedPagesMemory();
        QVERIFY2(held > 0 && held < DocRenderRoute::ReaderMemoryBudget / 10, qPrintable(QString::number(held)));
        const qint64 budget = held / 2;
        DocRenderRoute::setMemoryBudgets(budget, DocRenderRoute::ThumbnailMemoryBudget);
        const auto restore = qScopeGuard(
            [] { DocRenderRoute::setMemoryBudgets(DocRenderRoute::ReaderMemoryBudget, DocRenderRoute::ThumbnailMemoryBudget); });
        QVERIFY(readTo(28, wheelDown));
        QVERIFY(readTo(70, pageDown));
        QTRY_VERIFY2(document->parsedPagesMemory() <= budget,
                     qPrintable(QStringLiteral("%1 of %2 bytes").arg(document->parsedPagesMemory()).arg(budget)));
        const QList<int> parsed = document->parsedPageIndexes();
        const QPair<int, int> visible = view->visiblePageRange();
        for (int page = visible.first; page <= visible.second; ++page)
            QVERIFY2(parsed.contains(page), qPrintable(QString::number(page)));
        // Farthest first: the pages read past that went are the first ones.
        int unloaded = 0;
        while (unloaded < visible.first && !parsed.contains(unloaded))
            ++unloaded;
        for (int page = unloaded; page < visible.first; ++page)
            QVERIFY2(parsed.contains(page), qPrintable(QStringLiteral("page %1 went, %2 stayed").arg(page).arg(unloaded)));
        QVERIFY2(unloaded > 0, "nothing was unloaded");
        qDebug() << "held" << held << "bytes by pages 1-21;" << unloaded << "of" << visible.first
                 << "pages read past unloaded, the rest hold" << document->parsedPagesMemory() << "bytes";

        // Home: page 1 is read again and painted as the engine draws it.
        QTest::keyClick(viewport, Qt::Key_Home);
        QTRY_COMPARE(view->currentPage(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), 0), 10000);
        QVERIFY(document->parsedPageIndexes().contains(0));
        PageItem* item = view->pageItemAt(0);
        const QRect paper = paperRect(view, item);
        const QRect onScreen = paper & viewport->rect();
        const QImage engine = engineRowsAround(item, paper, onScreen, view->scale());
        double share = 1.0;
        const auto paintsTheEngine = [&] {
            const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(onScreen);
            share = 1.0;
            for (int row = 0; row < 3; ++row)
                share = std::min(share, differingShare(shown, engine.copy(0, row, shown.width(), shown.height())));
            return share < 0.01 && inkedSamples(shown) > 100;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(paintsTheEngine(), qPrintable(QStringLiteral("%1 of the pixels differ").arg(share)),
                                  10000);
    }

    // A long manual read on with Page Down under the parsed pages' budget (nothing is unloaded):
    // the page images the view keeps stay within the cache's own budget, a page just left is
    // still shown at once with Page Up, and with no room at all the pages in view keep their
    // images: painting them again asks for no render.
    void pageImagesStayWithinTheirBudget_data()
    {
        QTest::addColumn<qint64>("budget"); // 0: the view's own
        QTest::newRow("the view's budget") << qint64(0);
        QTest::newRow("no room") << qint64(1);
    }
    void pageImagesStayWithinTheirBudget()
    {
        QFETCH(qint64, budget);
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
        if (!QFile::exists(manual))
            QSKIP("fullrefman.pdf (r-doc-pdf) is not installed");
        setRestore(false);
        auto open = openTab(manual, QSize(1000, 800));
        QVERIFY(open);
        DocumentView* view = open->view();
        QWidget* viewport = view->viewport();
        const QSharedPointer<RenderManager> manager = open->controller()->renderRoute().renderManager();
        if (budget > 0)
            manager->setCacheBudget(RenderManager::ReaderKind, budget);
        open->tab->activateWindow();
        view->setFocus();
        view->motion()->setScale(1.0, false);
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), view->currentPage()), 10000);
        // A whole page drawn at this zoom.
        const QRect paper = paperRect(view, view->pageItemAt(0));
        const double ratio = view->devicePixelRatioF();
        const qint64 oneImage = qint64(paper.width() * ratio + 1) * qint64(paper.height() * ratio + 1) * 4;
        qint64 most = 0;
        while (view->currentPage() < 120) {
            const int before = view->currentPage();
            QTest::keyClick(viewport, Qt::Key_PageDown);
            QVERIFY(view->currentPage() > before);
            QTRY_VERIFY_WITH_TIMEOUT(hasImage(open.get(), view->currentPage()), 10000);
            most = std::max(most, manager->cacheCost(RenderManager::ReaderKind));
        }
        // Nothing was unloaded: the images went by their own budget.
        QVERIFY(open->controller()->document()->parsedPageIndexes().contains(0));
        // The view's budget: 48 MiB at this size, beyond it what the view shows.
        const qint64 allowed = (budget > 0 ? 0 : 48LL << 20) + 5 * oneImage;
        QVERIFY2(most <= allowed, qPrintable(QStringLiteral("%1 bytes of page images").arg(most)));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, 10000);
        const QPair<int, int> shown = view->visiblePageRange();
        for (int page = shown.first; page <= shown.second; ++page)
            QVERIFY2(hasImage(open.get(), page), qPrintable(QString::number(page)));
        int asked = 0;
        QObject counter;
        connect(manager.data(), &RenderManager::addRenderTask, &counter, [&](const RenderTaskParam& task) {
            asked += task.preload ? 0 : 1;
        });
        viewport->repaint();
        QCoreApplication::processEvents();
        viewport->repaint();
        QCOMPARE(asked, 0);
        if (budget > 0)
            return;
        // Page Up: the page above comes from the cache, without a render.
        const int top = view->currentPage();
        QTest::keyClick(viewport, Qt::Key_PageUp);
        QVERIFY(view->currentPage() < top);
        QVERIFY(hasImage(open.get(), view->currentPage()));
        viewport->repaint();
        QCOMPARE(asked, 0);
    }

    // Pages past many bands of items, before and after pages were taken out and put back around
    // a band's edge, paint their own pixels where the layout puts them.
    void latePagesPaintAfterRemovalAndUndo()
    {
        QVERIFY(writeBytes(path("long300.pdf"), colouredPages(300)));
        auto open = openTab(path("long300.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        view->motion()->setScale(1.0, false);
        const auto painted = [&](int page) {
            view->motion()->gotoPage(page, true);
            if (!QTest::qWaitFor([&] { return hasImage(open.get(), page); }, 10000))
                return false;
            PageItem* item = view->pageItemAt(page);
            const QRect paper = paperRect(view, item) & view->viewport()->rect();
            const QImage shown = view->viewport()->grab(paper).toImage();
            const QImage engine = engineRowsAround(item, paperRect(view, item), paper, view->scale())
                                      .copy(0, 1, paper.width(), paper.height());
            return !paper.isEmpty() && differingShare(shown, engine) < 0.02;
        };
        QVERIFY(painted(299));
        post(open.get(), ovd::PagesRemoved, 1, {62, 63, 64, 65});
        QCOMPARE(view->pageCount(), 296);
        QVERIFY(painted(295));
        QVERIFY(painted(61));
        post(open.get(), ovd::PagesInserted, 1, {62, 63, 64, 65});
        QCOMPARE(view->pageCount(), 300);
        QVERIFY(painted(64));
        QVERIFY(painted(299));
    }

    void removalAndUndoKeepTheItems()
    {
        auto open = openAllPagesInView(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        PageItem* third = view->pageItemAt(3);
        PageItem* fourth = view->pageItemAt(4);
        post(open.get(), ovd::PagesRemoved, 0, {3, 4}); // before the change: nothing happens
        QCOMPARE(view->pageCount(), 10);
        post(open.get(), ovd::PagesRemoved, 1, {3, 4});
        QCOMPARE(view->pageCount(), 8);
        QVERIFY(view->currentPage() >= 0 && view->currentPage() <= 7);
        QVERIFY(hasImage(open.get(), 2));
        for (int page = 3; page <= 7; ++page)
            QVERIFY(!hasImage(open.get(), page));
        post(open.get(), ovd::PagesInserted, 1, {3, 4});
        QCOMPARE(view->pageCount(), 10);
        QCOMPARE(view->pageItemAt(3), third);
        QCOMPARE(view->pageItemAt(4), fourth);
        for (int page = 0; page < 10; ++page)
            QCOMPARE(view->pageItemAt(page)->pageIndex(), page);
    }

    void moveRefreshesOnlyTheSpan()
    {
        auto open = openAllPagesInView(path("ten.pdf"));
        QVERIFY(open);
        post(open.get(), ovd::PagesMoved, 1, {8}, {2});
        for (int page = 0; page < 10; ++page)
            QCOMPARE(hasImage(open.get(), page), page < 2 || page > 8);
    }

    void rotationRefreshesAtAnyStatus()
    {
        auto open = openAllPagesInView(path("ten.pdf"));
        QVERIFY(open);
        post(open.get(), ovd::PagesRotated, 0, {5});
        QVERIFY(!hasImage(open.get(), 5));
        QVERIFY(hasImage(open.get(), 4));
    }

    // A request for the whole page drops the page's images; a part is rendered into them again.
    void areaRefresh()
    {
        auto open = openAllPagesInView(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QSignalSpy tasks(open->renderManager(), &RenderManager::addRenderTask);
        view->notices()->requestRenderRect(-1, QRectF(0, 0, 10, 10));
        view->notices()->requestRenderRect(view->pageCount(), QRectF(0, 0, 10, 10));
        view->notices()->requestRenderRect(1, QRectF(100, 100, 50, 40));
        QTRY_VERIFY(std::any_of(tasks.cbegin(), tasks.cend(), [](const QList<QVariant>& args) {
            const auto task = args.at(0).value<RenderTaskParam>();
            return task.editArea && task.pageIndex == 1;
        }));
        QVERIFY(hasImage(open.get(), 1));
        // A rectangle that covers the whole page drops the page's image: the page is drawn again
        // whole, never as an area.
        QVERIFY(hasImage(open.get(), 2));
        const qsizetype before = tasks.size();
        const auto asked = [&tasks, before](bool area) {
            return std::any_of(tasks.cbegin() + before, tasks.cend(), [area](const QList<QVariant>& args) {
                const auto task = args.at(0).value<RenderTaskParam>();
                return task.pageIndex == 2 && task.editArea == area;
            });
        };
        view->notices()->requestRenderRect(2, view->pageItemAt(2)->boundingRect());
        QTRY_VERIFY(asked(false));
        QVERIFY(!asked(true));
        QTRY_VERIFY(hasImage(open.get(), 2));
    }

    // The view draws the areas an edit asks for as soon as the edit returns to the event loop, in
    // one render for all of that turn, before the bus hears of them; when each area's message
    // comes, only an area asked again since is drawn again.
    void areasAreDrawnOnceBeforeTheirMessage()
    {
        auto open = openAllPagesInView(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        AreaListener bus;
        open->controller()->messageCenter()->registerListener(ovd::PageRectRefresh, &bus);
        QSignalSpy tasks(open->renderManager(), &RenderManager::addRenderTask);
        const auto areaRenders = [&tasks] {
            return std::count_if(tasks.cbegin(), tasks.cend(), [](const QList<QVariant>& args) {
                const auto task = args.at(0).value<RenderTaskParam>();
                return task.editArea && task.pageIndex == 1;
            });
        };
        bus.seen = areaRenders;
        // Three calls of one edit: one render, asked for before any message.
        view->notices()->requestRenderRect(1, QRectF(100, 100, 50, 40));
        view->notices()->requestRenderRect(1, QRectF(120, 130, 50, 40));
        view->notices()->requestRenderRect(1, QRectF(100, 100, 10, 10));
        QCOMPARE(areaRenders(), 0);
        QTRY_COMPARE(areaRenders(), 1);
        const auto task = tasks.last().at(0).value<RenderTaskParam>();
        QVERIFY(task.visibleRect.contains(QPointF(105, 105)) && task.visibleRect.contains(QPointF(165, 165)));
        // Every message still comes, and none draws the area again: a render the view asked for
        // on one would be pending until drawn.
        QTRY_COMPARE(bus.areas.size(), 3);
        QTRY_COMPARE(open->renderManager()->pendingCount(), 0);
        QCOMPARE(areaRenders(), 1);
        QCOMPARE(bus.seenThen, QList<qsizetype>({1, 1, 1}));
        QVERIFY(hasImage(open.get(), 1));

        // An area asked again after its draw is drawn again once; the earlier message it
        // follows draws nothing.
        bus.areas.clear();
        view->notices()->requestRenderRect(1, QRectF(300, 300, 40, 40));
        QTRY_COMPARE(areaRenders(), 2);
        view->notices()->requestRenderRect(1, QRectF(300, 300, 40, 40));
        QTRY_COMPARE(areaRenders(), 3);
        QTRY_COMPARE(bus.areas.size(), 2);
        QTRY_COMPARE(open->renderManager()->pendingCount(), 0);
        QCOMPARE(areaRenders(), 3);
    }

    // An area drawn again (an edit's) is repainted alone, not the whole page area of the view.
    void areaDrawnAgainRepaintsOnlyThatArea()
    {
        auto open = openTab(path("ten.pdf"));
        QVERIFY(open);
        DocumentView* view = open->view();
        QTRY_VERIFY(hasImage(open.get(), 0));
        QTRY_COMPARE(open->renderManager()->pendingCount(), 0);
        // The page's own repaint may still be pending: painted now, it cannot join the area's.
        view->viewport()->repaint();
        struct Paints final : QObject {
            bool areaBack = false;
            QList<QRect> after;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && areaBack)
                    after.append(static_cast<QPaintEvent*>(event)->region().boundingRect());
                return false;
            }
        } paints;
        view->viewport()->installEventFilter(&paints);
        connect(&open->controller()->renderRoute(), &DocRenderRoute::renderFinished, &paints,
                [&paints](TaskId, const RenderResultParam& result) { paints.areaBack |= result.task.editArea; });
        const QRectF area(100, 100, 120, 40);
        view->notices()->requestRenderRect(0, area);
        QTRY_VERIFY(!paints.after.isEmpty());
        PageItem* item = view->pageItemAt(0);
        const QRect onScreen = view->mapFromScene(item->mapToScene(area)).boundingRect();
        QVERIFY2(paints.after.first().contains(onScreen.adjusted(1, 1, -1, -1)), qPrintable(QDebug::toString(paints.after)));
        QVERIFY2(paints.after.first().width() < onScreen.width() + 8 && paints.after.first().height() < onScreen.height() + 8,
                 qPrintable(QDebug::toString(paints.after)));
    }
};

QTEST_MAIN(TstViewRender)
#include "tst_viewrender.moc"
