// Damaged and hostile files must never crash or hang the engine: every call has to come back.

#include "DamagedPdf.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <ravelith/Ravelith.h>

namespace {

// Caps the pages tried per file, since a damaged page tree can claim far more than it holds.
constexpr int kMaxPages = 20;
// Large enough that a page takes several render steps, small enough to stay fast.
constexpr int kThumbSize = 400;
// Far more render steps than a thumbnail needs; reaching it means rendering never ends.
constexpr int kMaxRenderSteps = 100000;
// The outline built below has three entries, so only a walk that goes round in circles should pass
// this.
constexpr int kMaxBookmarks = 1000;

// Asks for a pause after every step, so continueRendering does the work.
class StepPause final : public IPDF_Pause {
public:
    bool needPauseNow() override { return true; }
};

// A file with every feature the damage should hit: text, paths, images, annotations, outline, info.
QByteArray richDocument()
{
    // The tests below rely on what is built here: three pages, with the first one's text starting
    // with "Page 1". The outline is nested, and the child's title goes beyond Latin letters.
    TestPdf::Bookmark chapter{.title = "Chapter 1", .page = 0, .top = 792};
    chapter.children.append({.title = QStringLiteral("Übersicht – π"), .page = 1, .left = 10, .top = 500, .zoom = 2});
    TestPdf pdf;
    pdf.setInfo("Title", "Damage base")
        .setInfo("Author", QStringLiteral("Zoë Ørsted"))
        .setInfo("CreationDate", "D:20240102030405Z")
        .addBookmark(chapter)
        .addBookmark({.title = "Chapter 2", .page = 2, .top = 700});
    // The parentheses and the backslash in the text are the characters a PDF literal string has to
    // escape.
    pdf.addPage()
        .addText(72, 720, 14, "Page 1 alpha (beta) gamma \\ delta")
        .addRect({72, 600, 272, 650}, Qt::blue, Qt::black, 2)
        .addImage({300, 600, 364, 664}, Qt::green)
        .addInlineImage({400, 600, 432, 632}, Qt::red)
        .addHighlight({70, 715, 300, 735}, Qt::yellow, "marked")
        .addNote(500, 700, "A note", "Reviewer", true)
        .addSquare({80, 100, 200, 200}, Qt::red, Qt::white);
    pdf.addPage(792, 612).setRotate(90).setCropBox({10, 10, 700, 600}).addText(72, 500, 12, "Page 2 rotated");
    pdf.addPage().setUserUnit(2).addText(72, 720, 12, "Page 3 large units");
    return pdf.build();
}

// Scales the longer side to kThumbSize: 612 x 792 gives 309 x 400. NaN, infinite, zero or negative
// sizes, which a damaged page may report, get a square instead, as they can be neither divided by
// nor turned into an int. The shorter side is at least 1, so a page of 10000 x 1 still gets a
// bitmap with one row.
QSize thumbnailSize(float width, float height)
{
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) {
        return {kThumbSize, kThumbSize};
    }
    const double longest = std::max(width, height);
    return {std::max(1, static_cast<int>(kThumbSize * width / longest)),
            std::max(1, static_cast<int>(kThumbSize * height / longest))};
}

} // namespace

// Writes each damaged variant to a file, loads it and calls the engine on whatever opens. The
// catalog test compares the result with a known answer, while everyCallReturns asks only that the
// calls come back. Loops driven by the engine's own answers are bounded by a limit or a count, so
// an endless one is reported as a failure instead of hanging the run.
class TstDamaged final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void intactFileLoads();
    void brokenCatalogIsRepairedOrRefused_data();
    void brokenCatalogIsRepairedOrRefused();
    void everyCallReturns_data();
    void everyCallReturns();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    void exercisePage(IPage* page);
    void render(IPage* page);
    void readText(IPage* page);
    void readAnnots(IPage* page);
    void walkOutline(IDocument* document);

    QTemporaryDir m_dir;
};

void TstDamaged::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
}

QString TstDamaged::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return QString();
    }
    // The file is closed on leaving the function, so the bytes are written out before the caller
    // loads the path.
    return path;
}

// The base of every variant has to be sound, or the damage tests nothing.
void TstDamaged::intactFileLoads()
{
    const QString path = writeFile(QStringLiteral("intact"), richDocument());
    IDocument* document = OVD_CreateDocument();
    QVERIFY(document);
    QCOMPARE(document->load(path.toStdU16String().c_str()), int(OVD_LOAD_SUCCESS));
    QCOMPARE(document->pageCount(), 3);
    document->close();
    OVD_ReleaseDocument(document);
}

void TstDamaged::brokenCatalogIsRepairedOrRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QList<DamagedPdf::Variant> variants = DamagedPdf::brokenCatalog(richDocument());
    // Of the variants that lose an object, only those without the catalog or a page tree node
    // belong here. They are picked by the start of their name.
    for (const DamagedPdf::Variant& variant : DamagedPdf::removedObjects(richDocument())) {
        if (variant.name.startsWith(QStringLiteral("removed-Catalog")) ||
            variant.name.startsWith(QStringLiteral("removed-Pages"))) {
            variants.append(variant);
        }
    }
    // Guards the selection by name: if a variant were renamed or dropped, it would otherwise go
    // untested without notice.
    QCOMPARE(variants.size(), 8);
    // A branch of a deep tree whose /Kids key is damaged: the walk ends on it as if it were a
    // page, and the real pages hang below it where no walk from the root reaches.
    QByteArray deep = DamagedPdf::deepPageTree(richDocument(), 4);
    const QByteArray node = "<< /Type /Pages /Kids [";
    // Searching from one byte past the first hit finds the next node, so the damage lands inside
    // the chain and not on its first node.
    const qsizetype second = deep.indexOf(node, deep.indexOf(node) + 1); // the chain's second node
    QVERIFY(second > 0);
    // In the node text "/Kids" starts at offset 16, after "<< /Type /Pages ". The replacement is
    // also five bytes long, so the byte offsets of the objects in the file stay as they were.
    variants.append({QStringLiteral("branch-kids-key-broken"), deep.replace(second + 16, 5, "/Kixs")});
    for (const DamagedPdf::Variant& variant : std::as_const(variants)) {
        // This is the one row with no page left to find, so it has to be refused. The others have
        // to load.
        const bool pageless = variant.name == QStringLiteral("no-page-anywhere");
        QTest::newRow(qPrintable(variant.name)) << variant.bytes << int(pageless ? OVD_LOAD_FORMAT_ERROR : OVD_LOAD_SUCCESS);
    }
}

// The pages are still in the file: they are found again, in order; a file without any page is
// damaged, not an empty document.
void TstDamaged::brokenCatalogIsRepairedOrRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    const QString path = writeFile(QString::fromLatin1(QTest::currentDataTag()), bytes);
    IDocument* document = OVD_CreateDocument();
    const int result = document->load(path.toStdU16String().c_str());
    // Asked even when the load failed: a refused file has to report no pages, and page(0) may then
    // be null.
    const int pages = document->pageCount();
    QString firstText;
    if (IPage* page = document->page(0)) {
        ITextPage* text = page->textPage();
        // The second argument of text() is the last index, not a length, so an empty page has to
        // be kept out: it would ask for 0 to -1.
        if (text->load() && text->charCount() > 0) {
            firstText = QString::fromStdString(text->text(0, text->charCount() - 1));
        }
        text->release();
        page->release();
    }
    // Everything is released before the comparisons, because a failing QCOMPARE returns from the
    // function at once.
    document->close();
    OVD_ReleaseDocument(document);
    QCOMPARE(result, expected);
    QCOMPARE(pages, expected == OVD_LOAD_SUCCESS ? 3 : 0);
    if (expected == OVD_LOAD_SUCCESS) {
        // Shows that the recovered pages are in order, which the count of three alone would not.
        QVERIFY2(firstText.startsWith(QStringLiteral("Page 1")), qPrintable(firstText));
    }
}

void TstDamaged::everyCallReturns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const DamagedPdf::Variant& variant : DamagedPdf::all(richDocument())) {
        QTest::newRow(qPrintable(variant.name)) << variant.bytes;
    }
}

void TstDamaged::everyCallReturns()
{
    QFETCH(QByteArray, bytes);
    const QString path = writeFile(QString::fromLatin1(QTest::currentDataTag()), bytes);
    QVERIFY(!path.isEmpty());

    IDocument* document = OVD_CreateDocument();
    QVERIFY(document);
    const int result = document->load(path.toStdU16String().c_str());
    // Which code a variant gives is left open here; it only has to be one of the load results.
    QVERIFY2(result >= OVD_LOAD_SUCCESS && result <= OVD_LOAD_OTHER_SECURITY, qPrintable(QString::number(result)));
    if (result == OVD_LOAD_SUCCESS) {
        (void)document->title();
        (void)document->author();
        (void)document->creationDate();
        walkOutline(document);
        // A negative count needs no check of its own, since the loop below then does not run.
        const int pages = std::min(document->pageCount(), kMaxPages);
        // A QVERIFY that fails in a helper returns only from that helper, so the loop has to ask
        // whether the test has failed.
        for (int i = 0; i < pages && !QTest::currentTestFailed(); ++i) {
            if (IPage* page = document->page(i)) {
                exercisePage(page);
                page->release();
            }
        }
    }
    document->close();
    OVD_ReleaseDocument(document);
}

// Goes on after a parse that fails, since the later calls have to come back on such a page too.
// The values are thrown away.
void TstDamaged::exercisePage(IPage* page)
{
    (void)page->parse();
    PDSDK_FloatBox box;
    (void)page->mediaBox(box);
    (void)page->cropBox(box);
    (void)page->rotation();
    (void)page->userUnit();
    const int objects = page->objectCount();
    for (int i = 0; i < objects; ++i) {
        // The count may cover objects that cannot be had, so a null is skipped.
        if (IPageObject* object = page->object(i)) {
            (void)object->kind();
            (void)object->box(box);
            object->release();
        }
    }
    render(page);
    readText(page);
    readAnnots(page);
}

// Renders the page into a white bitmap in steps, then draws the annotations over it. The page's
// size is used only through thumbnailSize, so a damaged media box cannot ask for a huge bitmap.
void TstDamaged::render(IPage* page)
{
    const QSize size = thumbnailSize(page->width(), page->height());
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    (void)page->displayMatrix(matrix, 0, 0, size.width(), size.height(), 0);
    IRenderContext* context = OVD_CreateRenderContext();
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, size.width(), size.height());
    IFGERDevice* device = OVD_CreateFGERDevice();
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    QVERIFY(matrix && context && bitmap && device && renderer);

    bitmap->fillRect(0, 0, size.width(), size.height(), 0xFFFFFFFF);
    (void)device->attach(bitmap);
    (void)context->addPage(page, matrix);
    StepPause pause;
    int status = renderer->startRendering(context, device, OVD_COLOR_NORMAL, 0xFF000000, 0, &pause);
    int steps = 0;
    // The limit allows 99,999 further calls. Any other status ends the loop, an error included, as
    // a damaged page may fail to render but may not go on for ever.
    while (status == OVD_RENDER_TOBECONTINUED && ++steps < kMaxRenderSteps) {
        status = renderer->continueRendering(&pause);
    }
    QVERIFY2(status != OVD_RENDER_TOBECONTINUED, "rendering never finishes");
    IAnnotManager* annots = page->annotManager();
    if (annots && annots->count() > 0) {
        (void)annots->drawAnnots(device, matrix);
    }
    renderer->release();
    device->release();
    bitmap->release();
    context->release();
    matrix->release();
}

void TstDamaged::readText(IPage* page)
{
    ITextPage* text = page->textPage();
    QVERIFY(text);
    // A text page that does not load counts as empty, which skips both the reading and the search.
    const int count = text->load() ? text->charCount() : 0;
    int matches = 0;
    if (count > 0) {
        (void)text->text(0, count - 1);
        // Every match starts further on, so more matches than characters means the search loops.
        if (text->findStart(u"a", 0, 0)) {
            // With 10 characters, an eleventh match ends the loop and leaves matches at 11, which
            // the check at the end reports.
            while (text->findNext() && ++matches <= count) {
            }
        }
    }
    text->release();
    QVERIFY2(matches <= count, "the search never ends");
}

void TstDamaged::readAnnots(IPage* page)
{
    IAnnotManager* manager = page->annotManager();
    if (!manager) {
        return;
    }
    const int count = manager->count();
    for (int i = 0; i < count; ++i) {
        // An annotation listed in the count may still be null in a damaged file.
        if (IAnnot* annot = manager->annot(i)) {
            PDSDK_FloatBox box;
            (void)annot->subtype();
            (void)annot->rect(box);
            (void)annot->contents();
            (void)annot->pointCount();
        }
    }
}

void TstDamaged::walkOutline(IDocument* document)
{
    IBookmarkManager* manager = document->bookmarkManager();
    if (!manager) {
        return;
    }
    // Depth-first with an explicit stack; a cycle shows as a walk that never ends.
    QList<IBookmark*> stack;
    if (IBookmark* first = manager->firstChild(nullptr)) {
        stack.append(first);
    }
    int visited = 0;
    // The stack is tested first, so an outline of exactly 1000 entries ends with visited at 1000
    // and passes. In a cycle the stack is not empty after that, and visited reaches 1001.
    while (!stack.isEmpty() && ++visited <= kMaxBookmarks) {
        IBookmark* bookmark = stack.takeLast();
        PDSDK_Dest dest;
        (void)bookmark->title();
        (void)bookmark->destination(dest);
        // The sibling goes on the stack before the child, so the child is taken first: Chapter 1,
        // its child, then Chapter 2. Both are asked for before the bookmark they are reached from
        // is released.
        if (IBookmark* next = manager->nextSibling(bookmark)) {
            stack.append(next);
        }
        if (IBookmark* child = manager->firstChild(bookmark)) {
            stack.append(child);
        }
        bookmark->release();
    }
    // Bookmarks remain here only if the limit cut the walk short. They are released before the
    // check, which would return on failure.
    for (IBookmark* left : stack) {
        left->release();
    }
    QVERIFY2(visited <= kMaxBookmarks, "the outline walk never ends");
}

QTEST_GUILESS_MAIN(TstDamaged)
#include "tst_damaged.moc"
