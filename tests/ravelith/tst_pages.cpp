#include "EngineTestUtil.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace enginetest;

namespace {

constexpr double kWidth = 500;
constexpr double kHeight = 700;

// Six 500 x 700 pages in a tree of at most two kids per node, whose inner nodes hold the media
// box and the font; a square on pages 2 and 5; the three-level outline.
QByteArray balancedDocument()
{
    TestPdf pdf = TestPdf::markedPages(6, kWidth, kHeight);
    pdf.setTreeFanout(2);
    for (const TestPdf::Bookmark& b : TestPdf::threeLevelOutline(6))
        pdf.addBookmark(b);
    return pdf.build();
}

QString markOf(IPage* page)
{
    if (!page)
        return {};
    Held<ITextPage> text(page->textPage());
    if (!text || !text->load() || text->charCount() == 0)
        return {};
    static const QRegularExpression mark(QStringLiteral("PAGE-\\d+"));
    return mark.match(utf8(text->text(0, text->charCount() - 1))).captured();
}

// The mark numbers of every page in order, read through fresh wrappers.
QList<int> marks(IDocument* doc)
{
    QList<int> out;
    for (int i = 0; i < doc->pageCount(); ++i) {
        Held<IPage> page(doc->page(i));
        out.append(markOf(page.get()).mid(5).toInt());
    }
    return out;
}

int objNum(uint64_t handle) { return static_cast<int>(handle & 0xffffffffu); }

// What the page commands do to put a page back: a one-page blank document lends a placeholder
// that the handler's page then replaces.
bool restorePage(IDocument* doc, int at, IPageHandler* handler)
{
    DocumentPtr blank = newDocument();
    if (!blank->initEmpty(1.f, 1.f, 1))
        return false;
    Held<IPageOrganizer> organizer(doc->pageOrganizer());
    const int first[] = {0};
    if (!organizer->insertPages(at, blank.get(), first, 1))
        return false;
    Held<IPage> placeholder(doc->page(at));
    return placeholder && OVD_CopyPageHandler(placeholder->handle(), handler);
}

struct HandlerDeleter {
    void operator()(IPageHandler* h) const { OVD_DestroyPageHandler(h); }
};
using HandlerPtr = std::unique_ptr<IPageHandler, HandlerDeleter>;

HandlerPtr cloneAt(IDocument* doc, int index)
{
    Held<IPage> page(doc->page(index));
    return HandlerPtr(page ? OVD_ClonePageHandler(page->handle()) : nullptr);
}

// Page object references of a saved file in page order, walking its tree.
void collectKids(const QJsonObject& objects, const QString& node, QStringList& pages)
{
    const QJsonObject dict = pdftools::objectDict(objects, node);
    if (dict.value("/Type").toString() == "/Page") {
        pages.append(node);
        return;
    }
    for (const QJsonValue& kid : dict.value("/Kids").toArray())
        collectKids(objects, kid.toString(), pages);
}

QStringList savedPageRefs(const QString& path)
{
    const QJsonObject objects = pdftools::qpdfObjects(path);
    const QString root = objects.value("trailer").toObject().value("value").toObject().value("/Root").toString();
    QStringList pages;
    collectKids(objects, pdftools::objectDict(objects, root).value("/Pages").toString(), pages);
    return pages;
}

// Whether the page image has dark ink where the mark's first letters stand.
bool inkAtMark(const QImage& image)
{
    if (image.isNull())
        return false;
    const int left = static_cast<int>(TestPdf::kMarkInset);
    const int baseline = static_cast<int>(TestPdf::kMarkInset);
    for (int y = baseline - 18; y < baseline; ++y) {
        for (int x = left; x < left + 60; ++x) {
            if (qGray(image.pixel(x, y)) < 100)
                return true;
        }
    }
    return false;
}

int destinationPage(IBookmarkManager* outline, const QString& title)
{
    QList<IBookmark*> pending;
    if (IBookmark* first = outline->firstChild(nullptr))
        pending.append(first);
    int page = -2;
    while (!pending.isEmpty()) {
        IBookmark* b = pending.takeFirst();
        if (IBookmark* child = outline->firstChild(b))
            pending.append(child);
        if (IBookmark* next = outline->nextSibling(b))
            pending.append(next);
        if (utf8(b->title()) == title) {
            PDSDK_Dest dest{};
            page = b->destination(dest) ? dest.page : -1;
        }
        b->release();
    }
    return page;
}

// Deletes `count` pages from `first` the way the remove command does (the last first), holding
// a handler for each; then puts them back as its undo does: one insert of placeholders, each
// then replaced by its saved page at its index.
bool deleteAndRestore(IDocument* doc, int first, int count)
{
    std::vector<HandlerPtr> saved;
    for (int i = first; i < first + count; ++i) {
        saved.push_back(cloneAt(doc, i));
        if (!saved.back())
            return false;
    }
    Held<IPageOrganizer> organizer(doc->pageOrganizer());
    for (int i = first + count - 1; i >= first; --i) {
        if (!organizer->deletePage(i, 1))
            return false;
    }
    DocumentPtr blank = newDocument();
    const std::vector<int> zeros(static_cast<size_t>(count), 0);
    if (!blank->initEmpty(1.f, 1.f, 1) || !organizer->insertPages(first, blank.get(), zeros.data(), count))
        return false;
    for (int k = 0; k < count; ++k) {
        if (!OVD_CopyPageHandlerAt(doc, first + k, saved[static_cast<size_t>(k)].get()))
            return false;
    }
    return true;
}

} // namespace

class TstPages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        QFile file(path("balanced.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(balancedDocument());
    }
    void cleanupTestCase() { OVD_UnInit(); }

    // MuPDF finds a page it has loaded by index: after a change of the tree, a page loaded at
    // index i before must not stand in for the page now at i.
    void loadedPagesFollowTreeChanges()
    {
        int code = -1;
        DocumentPtr doc = open(path("balanced.pdf"), code);
        QCOMPARE(code, 0);
        Held<IPage> first(doc->page(0));
        QVERIFY(first->parse());
        Held<IPage> last(doc->page(5));
        QVERIFY(last->parse());
        Held<IPageOrganizer> organizer(doc->pageOrganizer());

        QVERIFY(organizer->movePage(5, 0));
        QCOMPARE(marks(doc.get()), (QList<int>{5, 0, 1, 2, 3, 4}));
        Held<IPage> moved(doc->page(0));
        QCOMPARE(moved->height(), float(kHeight)); // its size was its node's
        QVERIFY(organizer->deletePage(1, 1));
        QCOMPARE(marks(doc.get()), (QList<int>{5, 1, 2, 3, 4}));
        QCOMPARE(first->pageIndex(), -1);
        QCOMPARE(markOf(first.get()), QString()); // out of the tree: nothing to load
        QVERIFY(organizer->insertBlankPage(0, 100, 100));
        QCOMPARE(marks(doc.get()), (QList<int>{0, 5, 1, 2, 3, 4})); // the blank page reads as 0
        QCOMPARE(markOf(last.get()), QString("PAGE-5"));
        QCOMPARE(last->pageIndex(), 1);
    }

    // Pages 5 and 2 moved to the front and back again, as the page commands do it: handlers,
    // deletion in descending order, placeholders replaced in ascending order.
    void moveThroughHandlers()
    {
        int code = -1;
        DocumentPtr doc = open(path("balanced.pdf"), code);
        QList<uint64_t> handles;
        for (int i = 0; i < 6; ++i) {
            Held<IPage> page(doc->page(i));
            handles.append(page->handle());
        }
        Held<IPage> held(doc->page(5));
        QVERIFY(held->parse());

        std::map<int, HandlerPtr> saved;
        saved[5] = cloneAt(doc.get(), 5);
        saved[2] = cloneAt(doc.get(), 2);
        QVERIFY(saved[5] && saved[2]);
        {
            Held<IPageOrganizer> organizer(doc->pageOrganizer());
            QVERIFY(organizer->deletePage(5, 1));
            QVERIFY(organizer->deletePage(2, 1));
        }
        QVERIFY(restorePage(doc.get(), 0, saved[2].get()));
        QVERIFY(restorePage(doc.get(), 1, saved[5].get()));
        QCOMPARE(doc->pageCount(), 6);
        QCOMPARE(marks(doc.get()), (QList<int>{2, 5, 0, 1, 3, 4}));
        QCOMPARE(held->pageIndex(), 1);
        Held<IPage> front(doc->page(0));
        QCOMPARE(front->handle(), handles[2]);
        QCOMPARE(front->width(), float(kWidth));
        QCOMPARE(front->height(), float(kHeight));
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Item 1.1.1"), 0);
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Chapter 3"), 1);
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Chapter 1"), 2);

        QCOMPARE(saveAs(doc.get(), path("moved.pdf")), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("moved.pdf"), &report), qPrintable(report));
        QStringList expected;
        for (int i : {2, 5, 0, 1, 3, 4})
            expected.append(QString("%1 0 R").arg(objNum(handles[i])));
        QCOMPARE(savedPageRefs(path("moved.pdf")), expected);
        // Moved out of nodes that held its size and font, the page still has both.
        for (int i : {0, 1}) {
            const QImage image = pdftools::pdftoppmPage(path("moved.pdf"), i);
            QCOMPARE(image.size(), QSize(int(kWidth), int(kHeight)));
            QVERIFY(inkAtMark(image));
        }
        QVERIFY(pdftools::pdftotextPage(path("moved.pdf"), 1).contains("PAGE-5"));

        // Back again: positions deleted from the last, pages put back ascending.
        std::map<int, HandlerPtr> back;
        back[2] = cloneAt(doc.get(), 0);
        back[5] = cloneAt(doc.get(), 1);
        {
            Held<IPageOrganizer> organizer(doc->pageOrganizer());
            QVERIFY(organizer->deletePage(1, 1));
            QVERIFY(organizer->deletePage(0, 1));
        }
        QVERIFY(restorePage(doc.get(), 2, back[2].get()));
        QVERIFY(restorePage(doc.get(), 5, back[5].get()));
        QCOMPARE(marks(doc.get()), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Chapter 3"), 5);
    }

    // Removal keeps the page objects: the undo brings back the same pages, whose annotations,
    // wrappers and bookmarks lead to them again.
    void removeAndRestore()
    {
        TestPdf pdf = TestPdf::markedPages(6);
        pdf.addSquare({100, 100, 200, 200});
        for (const TestPdf::Bookmark& b : TestPdf::threeLevelOutline(6))
            pdf.addBookmark(b);
        QFile file(path("annotated.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf.build());
        file.close();

        int code = -1;
        DocumentPtr doc = open(path("annotated.pdf"), code);
        Held<IPage> lastPage(doc->page(5));
        IAnnotManager* annots = lastPage->annotManager();
        QCOMPARE(annots->count(), 1);
        const uint64_t square = annots->annot(0)->handle();
        HandlerPtr zero = cloneAt(doc.get(), 0);
        HandlerPtr three = cloneAt(doc.get(), 3);
        HandlerPtr five = cloneAt(doc.get(), 5);
        {
            Held<IPageOrganizer> organizer(doc->pageOrganizer());
            QVERIFY(organizer->deletePage(5, 1));
            QVERIFY(organizer->deletePage(3, 1));
            QVERIFY(organizer->deletePage(0, 1));
        }
        QCOMPARE(marks(doc.get()), (QList<int>{1, 2, 4}));
        QCOMPARE(lastPage->pageIndex(), -1);
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Chapter 1"), -1);

        // A handler's page already in the tree, a missing handler: nothing changes.
        HandlerPtr two = cloneAt(doc.get(), 1);
        {
            Held<IPage> page(doc->page(0));
            QVERIFY(!OVD_CopyPageHandler(page->handle(), two.get()));
            QVERIFY(!OVD_CopyPageHandler(page->handle(), nullptr));
            QVERIFY(!OVD_CopyPageHandlerAt(doc.get(), 0, two.get()));
            // At an index: one past the end, or in another document than the handler's.
            QVERIFY(!OVD_CopyPageHandlerAt(doc.get(), 3, zero.get()));
            DocumentPtr other = newDocument();
            QVERIFY(other->initEmpty(1.f, 1.f, 1));
            QVERIFY(!OVD_CopyPageHandlerAt(other.get(), 0, zero.get()));
            QCOMPARE(other->pageCount(), 1);
        }
        QCOMPARE(marks(doc.get()), (QList<int>{1, 2, 4}));

        QVERIFY(restorePage(doc.get(), 0, zero.get()));
        QVERIFY(restorePage(doc.get(), 3, three.get()));
        QVERIFY(restorePage(doc.get(), 5, five.get()));
        QCOMPARE(marks(doc.get()), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(lastPage->pageIndex(), 5);
        QVERIFY(lastPage->annotManager()->byHandle(square));
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Chapter 1"), 0);
        QCOMPARE(destinationPage(doc->bookmarkManager(), "Section 1.2"), 3);

        QCOMPARE(saveAs(doc.get(), path("restored.pdf")), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("restored.pdf"), &report), qPrintable(report));
        DocumentPtr reopened = open(path("restored.pdf"), code);
        QCOMPARE(code, 0);
        QCOMPARE(marks(reopened.get()), (QList<int>{0, 1, 2, 3, 4, 5}));
        Held<IPage> again(reopened->page(5));
        QCOMPARE(again->annotManager()->count(), 1);

        // A handler outlives its document's close but no longer acts.
        doc->close();
        QVERIFY(!OVD_CopyPageHandler(again->handle(), zero.get()));
        QVERIFY(OVD_ClonePageHandler(0) == nullptr);
    }

    void rotation_data()
    {
        QTest::addColumn<int>("fileDegrees");
        QTest::addColumn<int>("turns");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 → 1") << 0 << 1 << 1;
        QTest::newRow("90 read as 1, → 0") << 90 << 0 << 0;
        QTest::newRow("-90 read as 3, → 2") << -90 << 2 << 2;
        QTest::newRow("5 taken modulo 4") << 0 << 5 << 1;
        QTest::newRow("-1 taken modulo 4") << 180 << -1 << 3;
    }

    void rotation()
    {
        QFETCH(int, fileDegrees);
        QFETCH(int, turns);
        QFETCH(int, expected);
        TestPdf pdf = TestPdf::markedPages(1, kWidth, kHeight);
        pdf.setRotate(fileDegrees);
        QFile file(path("turn.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf.build());
        file.close();

        int code = -1;
        DocumentPtr doc = open(path("turn.pdf"), code);
        Held<IPage> page(doc->page(0));
        QCOMPARE(page->rotation(), ((fileDegrees / 90) % 4 + 4) % 4);
        QVERIFY(page->setRotation(turns));
        QCOMPARE(page->rotation(), expected);
        const bool sideways = expected % 2 == 1;
        QCOMPARE(page->width(), float(sideways ? kHeight : kWidth));
        QCOMPARE(page->height(), float(sideways ? kWidth : kHeight));
        QCOMPARE(markOf(page.get()), QString("PAGE-0"));

        QCOMPARE(saveAs(doc.get(), path("turned.pdf")), 1);
        DocumentPtr reopened = open(path("turned.pdf"), code);
        Held<IPage> again(reopened->page(0));
        QCOMPARE(again->rotation(), expected);
        const QImage image = pdftools::pdftoppmPage(path("turned.pdf"), 0);
        QCOMPARE(image.width(), int(sideways ? kHeight : kWidth));
    }

    // A flat tree of thousands of pages, as page-merging tools write it: a late page loads as
    // fast as an early one.
    void latePagesLoadAsFastAsEarlyOnes()
    {
        constexpr int kPages = 5000;
        constexpr int kRun = 40;
        QFile file(path("flat.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::markedPages(kPages, kWidth, kHeight).build());
        file.close();
        int code = -1;
        DocumentPtr doc = open(path("flat.pdf"), code);
        QCOMPARE(code, 0);
        QCOMPARE(doc->pageCount(), kPages);
        // Fresh wrappers each time, so that every page is loaded from the tree again.
        const auto loadRun = [&](int first) {
            QElapsedTimer clock;
            clock.start();
            for (int i = first; i < first + kRun; ++i) {
                Held<IPage> page(doc->page(i));
                if (!page || !page->parse())
                    return qint64(-1);
            }
            return clock.nsecsElapsed();
        };
        QList<qint64> early, late;
        for (int round = 0; round < 7; ++round) {
            const qint64 a = round % 2 ? loadRun(kPages - kRun) : loadRun(0);
            const qint64 b = round % 2 ? loadRun(0) : loadRun(kPages - kRun);
            QVERIFY2(a > 0 && b > 0, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
            (round % 2 ? late : early).append(a);
            (round % 2 ? early : late).append(b);
        }
        std::sort(early.begin(), early.end());
        std::sort(late.begin(), late.end());
        const double ratio = double(late.at(3)) / double(std::max<qint64>(early.at(3), 1));
        QVERIFY2(ratio < 2.0, qPrintable(QStringLiteral("the last pages took %1 times as long").arg(ratio)));

        // Pages reached through the map still follow changes of the tree.
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        QVERIFY(organizer->movePage(kPages - 1, 0));
        QVERIFY(organizer->deletePage(kPages - 2, 1));
        QCOMPARE(markOf(Held<IPage>(doc->page(0)).get()), QString("PAGE-%1").arg(kPages - 1));
        QCOMPARE(markOf(Held<IPage>(doc->page(kPages - 2)).get()), QString("PAGE-%1").arg(kPages - 2));
        QCOMPARE(markOf(Held<IPage>(doc->page(kPages / 2)).get()), QString("PAGE-%1").arg(kPages / 2 - 1));
        QVERIFY(organizer->insertBlankPage(kPages - 1, 100, 100));
        QCOMPARE(doc->pageCount(), kPages);
        Held<IPage> blank(doc->page(kPages - 1));
        QCOMPARE(blank->width(), 100.f);
        QCOMPARE(markOf(Held<IPage>(doc->page(kPages - 2)).get()), QString("PAGE-%1").arg(kPages - 2));
    }

    // The page tree is read a slice at a time (the size reading goes between renders): however
    // it is cut, and also when the tree changes halfway, every page is then found where it is.
    void pageTreeReadInSlices_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("fanout");
        QTest::newRow("flat, 3000 pages") << 3000 << 0;
        QTest::newRow("nodes of 7, 2000 pages") << 2000 << 7;
    }
    void pageTreeReadInSlices()
    {
        QFETCH(int, pages);
        QFETCH(int, fanout);
        TestPdf pdf = TestPdf::markedPages(pages, kWidth, kHeight);
        if (fanout > 0)
            pdf.setTreeFanout(fanout);
        QFile file(path("sliced.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf.build());
        file.close();
        int code = -1;
        DocumentPtr doc = open(path("sliced.pdf"), code);
        QCOMPARE(code, 0);
        // Slices of no time at all: one node or page a call.
        int slices = 0;
        while (!doc->preparePageList(0) && slices < 10 * pages)
            ++slices;
        QVERIFY2(slices > 100, qPrintable(QString::number(slices)));
        QVERIFY(doc->preparePageList(0));
        for (int i : {0, 1, pages / 2, pages - 2, pages - 1})
            QCOMPARE(markOf(Held<IPage>(doc->page(i)).get()), QString("PAGE-%1").arg(i));

        // Halfway through a second read, a page moves and one is deleted: the read starts over.
        DocumentPtr again = open(path("sliced.pdf"), code);
        for (int i = 0; i < pages / 2; ++i)
            QVERIFY(!again->preparePageList(0));
        Held<IPageOrganizer> organizer(again->pageOrganizer());
        QVERIFY(organizer->movePage(pages - 1, 0));
        QVERIFY(organizer->deletePage(pages / 2, 1));
        while (!again->preparePageList(0)) {
        }
        QCOMPARE(again->pageCount(), pages - 1);
        QCOMPARE(markOf(Held<IPage>(again->page(0)).get()), QString("PAGE-%1").arg(pages - 1));
        QCOMPARE(markOf(Held<IPage>(again->page(1)).get()), QString("PAGE-0"));
        QCOMPARE(markOf(Held<IPage>(again->page(pages / 2)).get()), QString("PAGE-%1").arg(pages / 2));
        QCOMPARE(markOf(Held<IPage>(again->page(pages - 2)).get()), QString("PAGE-%1").arg(pages - 2));
    }

    // Runs of pages within one node, across nodes and at either end of the tree leave and come
    // back in order, with the counts of every node right in the saved file.
    void runsLeaveAndComeBack_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("fanout");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("flat, middle") << 300 << 0 << 100 << 150;
        QTest::newRow("flat, up to the end") << 300 << 0 << 200 << 100;
        QTest::newRow("flat, from the start") << 300 << 0 << 0 << 120;
        QTest::newRow("nodes of 3, across nodes") << 40 << 3 << 4 << 23;
        QTest::newRow("nodes of 3, up to the end") << 40 << 3 << 31 << 9;
        QTest::newRow("nodes of 2, all but one") << 17 << 2 << 1 << 16;
    }

    void runsLeaveAndComeBack()
    {
        QFETCH(int, pages);
        QFETCH(int, fanout);
        QFETCH(int, first);
        QFETCH(int, count);
        TestPdf pdf = TestPdf::markedPages(pages, kWidth, kHeight);
        if (fanout > 0)
            pdf.setTreeFanout(fanout);
        QFile file(path("runs.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf.build());
        file.close();
        int code = -1;
        DocumentPtr doc = open(path("runs.pdf"), code);
        QCOMPARE(code, 0);
        // Wrappers held for every page, as the program holds them.
        std::vector<Held<IPage>> held;
        for (int i = 0; i < pages; ++i)
            held.emplace_back(doc->page(i));
        QVERIFY(held.back()->parse());

        QVERIFY(deleteAndRestore(doc.get(), first, count));
        QList<int> order;
        for (int i = 0; i < pages; ++i)
            order.append(i);
        QCOMPARE(marks(doc.get()), order);
        QCOMPARE(held.back()->pageIndex(), pages - 1);

        QCOMPARE(saveAs(doc.get(), path("runs-back.pdf")), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(path("runs-back.pdf"), &report), qPrintable(report));
        QCOMPARE(savedPageRefs(path("runs-back.pdf")).size(), pages);
        DocumentPtr reopened = open(path("runs-back.pdf"), code);
        QCOMPARE(reopened->pageCount(), pages);
        QCOMPARE(marks(reopened.get()), order);
        QVERIFY(pdftools::pdftotextPage(path("runs-back.pdf"), first + count - 1)
                    .contains(QStringLiteral("PAGE-%1").arg(first + count - 1)));
    }

    // Deleting and putting back pages far into a flat tree costs what it costs near its start,
    // and no more when a wrapper is held for every page, as the program holds them.
    void lateRunsChangeAsFastAsEarlyOnes()
    {
        constexpr int kPages = 5000;
        constexpr int kRun = 200;
        QFile file(path("flat-runs.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestPdf::markedPages(kPages, kWidth, kHeight).build());
        file.close();
        int code = -1;
        DocumentPtr doc = open(path("flat-runs.pdf"), code);
        QCOMPARE(code, 0);
        std::vector<Held<IPage>> held;
        const auto timedRun = [&](int first) {
            QElapsedTimer clock;
            clock.start();
            return deleteAndRestore(doc.get(), first, kRun) ? clock.nsecsElapsed() : qint64(-1);
        };
        // The fastest of alternated runs: a busy machine slows some runs, never all of them, while a
        // walk over the pages before the run slows every late one.
        const auto fastest = [](const QList<qint64>& runs) {
            return double(std::max<qint64>(*std::min_element(runs.begin(), runs.end()), 1));
        };
        QList<qint64> early, late, earlyHeld;
        for (int round = 0; round < 7; ++round) {
            const bool lateFirst = round % 2;
            const qint64 a = timedRun(lateFirst ? kPages - kRun : 0);
            const qint64 b = timedRun(lateFirst ? 0 : kPages - kRun);
            QVERIFY(a > 0 && b > 0);
            (lateFirst ? late : early).append(a);
            (lateFirst ? early : late).append(b);
        }
        for (int i = 0; i < kPages; ++i)
            held.emplace_back(doc->page(i));
        for (int round = 0; round < 7; ++round)
            earlyHeld.append(timedRun(0));
        const double lateRatio = fastest(late) / fastest(early);
        QVERIFY2(lateRatio < 2.0, qPrintable(QStringLiteral("the last pages took %1 times as long").arg(lateRatio)));
        const double heldRatio = fastest(earlyHeld) / fastest(early);
        QVERIFY2(heldRatio < 2.0,
                 qPrintable(QStringLiteral("with every page held it took %1 times as long").arg(heldRatio)));
        QCOMPARE(markOf(held.back().get()), QString("PAGE-%1").arg(kPages - 1));
        QCOMPARE(markOf(Held<IPage>(doc->page(kRun)).get()), QString("PAGE-%1").arg(kRun));
    }

    void emptyDocuments()
    {
        DocumentPtr doc = newDocument();
        QVERIFY(doc->initEmpty());
        QCOMPARE(doc->pageCount(), 0);
        QVERIFY(doc->initEmpty(1.f, 1.f, 1));
        QCOMPARE(doc->pageCount(), 1);
        Held<IPage> page(doc->page(0));
        QCOMPARE(page->width(), 1.f);
        QVERIFY(doc->initEmpty(200.f, 300.f, 3));
        QCOMPARE(doc->pageCount(), 3);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!doc->initEmpty(nan, 1.f, 1));
        QVERIFY(!doc->initEmpty(10.f, -1.f, 1));
        QVERIFY(!doc->initEmpty(10.f, 10.f, -1));
    }
};

QTEST_GUILESS_MAIN(TstPages)
#include "tst_pages.moc"
