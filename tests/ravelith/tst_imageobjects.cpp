// Image objects changed through the engine's write side: every change, its undo (made the way
// the image commands make it) and its redo is saved, reopened, drawn by pdftoppm and checked
// by qpdf, so what counts is what other readers see in the file.

#include "EngineTestUtil.h"

#include <PdfObjectWriter.h>
#include <PdfSyntax.h>
#include <PdfTools.h>
#include <TestPdf.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace enginetest;

namespace {

// Used to turn PDF y, which grows upwards, into image rows, which grow downwards. It holds only
// for pages 792 points high.
constexpr double kPageHeight = 792;
// Each pair of these colours, and each of them against white, differs by well over the tolerance
// of near() in some channel, so a probe cannot take one for another.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 160, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 220, 0);

// A: red, 200 x 50 at (100, 500); B: green, 100 x 100 at (250, 500), over A's right end.
QByteArray twoImages()
{
    // The images overlap in x 250 to 300, y 500 to 550. The paint order decides the colour there,
    // which is how the tests see stacking. A is object 0 and B object 1.
    TestPdf pdf;
    pdf.addPage().addImage({100, 500, 300, 550}, kRed).addImage({250, 500, 350, 600}, kGreen);
    return pdf.build();
}

// Each channel may be off by up to 39, which leaves room for rendering and JPEG loss; a difference
// of 40 already fails.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// The colour pdftoppm draws at a point of PDF space.
QColor colourAt(const QImage& page, double x, double y)
{
    // Takes one pixel per point, so the drawing has to be made at 72 dpi. The point (150, 525)
    // reads column 150, row 792 - 525 = 267.
    return page.pixelColor(int(x), int(kPageHeight - y));
}

// A point in PDF space and the colour that has to be drawn there.
struct Probe {
    double x, y;
    QColor colour;
};

// One page object reduced to what survives a save and can be compared: its kind and its bounds in
// PDF space.
struct Box {
    int kind;
    QRectF rect;
};

// Lists the objects in page order, so that comparing two lists also compares the stacking.
QList<Box> liveBoxes(IPage* page)
{
    QList<Box> out;
    for (int i = 0; i < page->objectCount(); ++i) {
        Held<IPageObject> o(page->object(i));
        PDSDK_FloatBox b{};
        o->box(b);
        // The PDF bottom goes in as the rectangle's top, which keeps the height positive. For A,
        // rect.top() is 500 and rect.bottom() is 550; code reading these boxes has to keep that in
        // mind.
        out.append({o->kind(), QRectF(QPointF(b.left, b.bottom), QPointF(b.right, b.top))});
    }
    return out;
}

// Writes a one-colour picture, or a two-colour one when `right` is valid, and returns its path, or
// an empty string if it could not be saved. The default 40 x 20 has the 2:1 shape of the 100 x 50
// and 200 x 100 frames it is placed in.
QString picture(const QString& dir, const QString& name, const QColor& left, const QColor& right = QColor(),
                const QSize& size = QSize(40, 20))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(left);
    if (right.isValid()) {
        // The painter lives only in this block, so it has finished with the image before the save
        // below. The width is a subtraction so that an odd size is still covered: 41 splits into
        // 20 and 21.
        QPainter p(&image);
        p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    }
    const QString path = dir + '/' + name;
    return image.save(path) ? path : QString();
}

// The state an operation works on, as the image commands hold it.
struct Scene {
    // The raw pointers below are not released by Scene. `current` is merely another name for
    // `added`, `copy` or `incoming`, and each step of a replacement has to move it on.
    IPage* page = nullptr;
    Held<IPageObject> a, b;
    IPageObject* copy = nullptr;     // what a deletion or replacement took away
    IPageObject* incoming = nullptr; // the new picture of a replacement
    IPageObject* current = nullptr;  // what stands for the replaced image now
    Held<IPageObject> added;
    QString dir;
};

using Step = std::function<bool(Scene&)>;

// Takes left, bottom, right, top. False means either that the object has no image side or that the
// engine refused the rectangle, so a step can return it directly.
bool setRect(IPageObject* o, float l, float b, float r, float t)
{
    Held<IImageObject> image(o->image());
    return image && image->setRect(l, b, r, t);
}

// One row of the round-trip table. `after` is checked twice, following apply and redo, and
// `before` once, following undo. An empty `redo` means that running `apply` again is enough.
struct Operation {
    Step apply, undo, redo;
    QList<Probe> after;
    QList<Probe> before;
};

} // namespace

// Lets a test data column carry an Operation. The macro has to stand at global scope, hence its
// place after the unnamed namespace closes.
Q_DECLARE_METATYPE(Operation)

class TstImageObjects final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrips_data();
    void roundTrips();
    void rotationTurnsAboutTheCentre();
    void flipMirrorsThePicture();
    void sharedStreamStaysOnTheOtherPage();
    void idsAndCopies();
    void extractWritesThePicture();
    void refusals();

private:
    QString save(IDocument* doc, const QString& name);
    void checkFile(const QString& path, const QList<Probe>& probes, const QList<Box>& boxes);

    QTemporaryDir m_dir;
};

void TstImageObjects::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(OVD_Init());
}

// Returns an empty path when the save does not report 1. Callers hand the result straight to
// checkFile(), which rejects an empty path first.
QString TstImageObjects::save(IDocument* doc, const QString& name)
{
    const QString path = m_dir.filePath(name);
    return saveAs(doc, path) == 1 ? path : QString();
}

// Compares a saved file with the live page in three ways: qpdf checks its structure, pdftoppm
// draws its first page for the probes, and the engine reopens it for the object list. A failed
// check returns from this function only; the caller carries on, though the test is still recorded
// as failed.
void TstImageObjects::checkFile(const QString& path, const QList<Probe>& probes, const QList<Box>& boxes)
{
    QVERIFY(!path.isEmpty());
    QString report;
    QVERIFY2(pdftools::qpdfCheck(path, &report), qPrintable(report));
    const QImage drawn = pdftools::pdftoppmPage(path, 0);
    QVERIFY(!drawn.isNull());
    for (const Probe& p : probes)
        QVERIFY2(near(colourAt(drawn, p.x, p.y), p.colour),
                 qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                .arg(p.x)
                                .arg(p.y)
                                .arg(colourAt(drawn, p.x, p.y).name(), p.colour.name())));
    // The reopened file has the objects the engine had, in the same order and boxes.
    int code = 0;
    DocumentPtr again = open(path, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> page(again->page(0));
    const QList<Box> read = liveBoxes(page.get());
    // Sizes are compared first because the loop indexes both lists by the length of one.
    QCOMPARE(read.size(), boxes.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).kind, boxes.at(i).kind);
        const QRectF a = read.at(i).rect, b = boxes.at(i).rect;
        // A tenth of a point allows for the rounding of numbers written to the file.
        QVERIFY2(std::abs(a.left() - b.left()) < 0.1 && std::abs(a.right() - b.right()) < 0.1 &&
                     std::abs(a.top() - b.top()) < 0.1 && std::abs(a.bottom() - b.bottom()) < 0.1,
                 qPrintable(QStringLiteral("object %1").arg(i)));
    }
}

void TstImageObjects::roundTrips_data()
{
    QTest::addColumn<Operation>("operation");
    const QColor white(255, 255, 255);
    // What the untouched page shows: A alone on the left, B over A's right end.
    const QList<Probe> original{{150, 525, kRed}, {275, 525, kGreen}, {300, 580, kGreen}, {500, 200, white}};

    // Moving keeps the 200 x 50 size, and the undo is the same call with the old rectangle. The
    // place A left must turn white while B stays whole.
    QTest::newRow("move") << Operation{
        [](Scene& s) { return setRect(s.a.get(), 100, 100, 300, 150); },
        [](Scene& s) { return setRect(s.a.get(), 100, 500, 300, 550); },
        {},
        {{150, 125, kRed}, {150, 525, white}, {275, 525, kGreen}},
        original};
    // The frame grows to x 100 to 400, y 400 to 550. (380, 525) is past B's right edge at 350, so
    // red there proves the new width, and green at (275, 525) that the order is unchanged.
    QTest::newRow("resize") << Operation{
        [](Scene& s) { return setRect(s.a.get(), 100, 400, 400, 550); },
        [](Scene& s) { return setRect(s.a.get(), 100, 500, 300, 550); },
        {},
        {{150, 420, kRed}, {380, 525, kRed}, {275, 525, kGreen}},
        original};
    // Turned about its centre (200, 525), A covers x 175 to 225 and y 425 to 625: (200, 440) is
    // now inside and (120, 525) outside.
    QTest::newRow("rotate 90") << Operation{
        [](Scene& s) { return s.a->rotate(90); },
        [](Scene& s) { return s.a->rotate(-90); },
        {},
        {{200, 440, kRed}, {120, 525, white}, {300, 580, kGreen}},
        original};
    // The centre stays red whatever the angle. (110, 510), near A's old corner, is uncovered by a
    // turn in either direction, so this row does not pin down the sense of rotation.
    QTest::newRow("rotate 37.8") << Operation{
        [](Scene& s) { return s.a->rotate(37.8f); },
        [](Scene& s) { return s.a->rotate(-37.8f); },
        {},
        {{200, 525, kRed}, {110, 510, white}},
        original};
    QTest::newRow("bring forward") << Operation{
        [](Scene& s) { return s.page->bringForward(s.a.get()); },
        [](Scene& s) { return s.page->sendBackward(s.a.get()); },
        {},
        {{275, 525, kRed}, {300, 580, kGreen}},
        original};
    // With two objects, lowering B gives the same picture as raising A, so the probes match the
    // row above.
    QTest::newRow("send backward") << Operation{
        [](Scene& s) { return s.page->sendBackward(s.b.get()); },
        [](Scene& s) { return s.page->bringForward(s.b.get()); },
        {},
        {{275, 525, kRed}, {300, 580, kGreen}},
        original};
    QTest::newRow("delete") << Operation{
        [](Scene& s) {
            // The clone has to be taken while A is still on the page; it is what the undo puts
            // back.
            s.copy = s.a->clone();
            return s.copy && s.page->removeObject(s.a.get());
        },
        [](Scene& s) { return s.page->insertObject(10, s.copy); },
        [](Scene& s) {
            // The undo put s.copy itself on the page, so a redo needs a new clone before removing
            // it; otherwise nothing would be left for another undo.
            IPageObject* fresh = s.copy->clone();
            const bool ok = s.page->removeObject(s.copy);
            s.copy = fresh;
            return ok;
        },
        {{150, 525, white}, {275, 525, kGreen}},
        original};
    QTest::newRow("replace") << Operation{
        [](Scene& s) {
            // A is cloned before replaceImage() takes it away. If the replacement fails, `added`
            // is null and so is `incoming`, which makes the step return false.
            s.copy = s.a->clone();
            // As wide for its height as A: it fills A's frame.
            s.added.reset(
                s.page->replaceImage(s.a.get(), wide(picture(s.dir, "blue.png", kBlue, QColor(), QSize(80, 20)))));
            s.current = s.added.get();
            s.incoming = s.added ? s.added->clone() : nullptr;
            return s.incoming != nullptr;
        },
        [](Scene& s) {
            // Undo and redo mirror each other: clone what stands on the page now, remove it,
            // insert the other picture at the bottom, then point `current` at it. Cloning after
            // the removal would copy an object already off the page.
            s.incoming = s.current->clone();
            const bool ok = s.page->removeObject(s.current) && s.page->insertObject(0, s.copy);
            s.current = s.copy;
            return ok;
        },
        [](Scene& s) {
            s.copy = s.current->clone();
            const bool ok = s.page->removeObject(s.current) && s.page->insertObject(0, s.incoming);
            s.current = s.incoming;
            return ok;
        },
        // Same place in the order: B still covers the new picture's right end.
        {{150, 525, kBlue}, {275, 525, kGreen}},
        original};
    QTest::newRow("add") << Operation{
        [](Scene& s) {
            // The numbers are x, y, width and height, so the picture covers 400 to 500 by 100 to
            // 150 and is probed at its centre.
            s.added.reset(s.page->createImageObject(wide(picture(s.dir, "yellow.png", kYellow)), 400, 100, 100, 50, 255));
            return s.added != nullptr;
        },
        [](Scene& s) {
            s.copy = s.added->clone();
            return s.page->removeObject(s.added.get());
        },
        [](Scene& s) { return s.page->insertObject(0, s.copy); },
        {{450, 125, kYellow}, {150, 525, kRed}},
        {{450, 125, white}, {150, 525, kRed}}};
}

void TstImageObjects::roundTrips()
{
    QFETCH(Operation, operation);
    // The row name becomes the file prefix, so rows do not overwrite each other: "rotate 90"
    // writes rotate_90_in.pdf, then _do, _undo and _redo files.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    const QString source = m_dir.filePath(tag + "_in.pdf");
    {
        // The enclosing block closes the file, which flushes it, before the engine opens it by
        // path.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(twoImages());
    }
    int code = 0;
    DocumentPtr doc = open(source, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Scene s;
    s.dir = m_dir.path();
    Held<IPage> page(doc->page(0));
    s.page = page.get();
    // The steps rely on object 0 being A and object 1 being B, the order in which twoImages()
    // paints them.
    QCOMPARE(page->objectCount(), 2);
    s.a.reset(page->object(0));
    s.b.reset(page->object(1));

    QVERIFY(operation.apply(s));
    checkFile(save(doc.get(), tag + "_do.pdf"), operation.after, liveBoxes(s.page));
    QVERIFY(operation.undo(s));
    checkFile(save(doc.get(), tag + "_undo.pdf"), operation.before, liveBoxes(s.page));
    // An empty std::function tests false, so rows without a redo of their own run apply a second
    // time.
    QVERIFY((operation.redo ? operation.redo : operation.apply)(s));
    checkFile(save(doc.get(), tag + "_redo.pdf"), operation.after, liveBoxes(s.page));
}

void TstImageObjects::rotationTurnsAboutTheCentre()
{
    int code = 0;
    const QString path = m_dir.filePath("turn.pdf");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(twoImages());
    }
    DocumentPtr doc = open(path, code);
    Held<IPage> page(doc->page(0));
    Held<IPageObject> a(page->object(0));
    // 200 x 50 about (200, 525): half-extents 100 cos + 25 sin by 100 sin + 25 cos.
    for (const float degrees : {90.f, 37.8f, -37.8f, -90.f}) {
        // At 90 degrees hw = 25 and hh = 100, giving a box of 175 to 225 by 425 to 625. At 37.8
        // degrees hw is about 94.3 and hh about 81.1. The absolute values make the bounds the same
        // for both signs of an angle.
        const double r = degrees * M_PI / 180;
        QVERIFY(a->rotate(degrees));
        PDSDK_FloatBox b{};
        QVERIFY(a->box(b));
        const double hw = 100 * std::abs(std::cos(r)) + 25 * std::abs(std::sin(r));
        const double hh = 100 * std::abs(std::sin(r)) + 25 * std::abs(std::cos(r));
        QVERIFY2(std::abs(b.left - (200 - hw)) < 0.01 && std::abs(b.right - (200 + hw)) < 0.01 &&
                     std::abs(b.bottom - (525 - hh)) < 0.01 && std::abs(b.top - (525 + hh)) < 0.01,
                 qPrintable(QString::number(degrees)));
        // Turns the image back so that the next angle starts from the upright 200 x 50 frame; the
        // tight tolerance also catches drift building up over the loop.
        QVERIFY(a->rotate(-degrees));
    }
}

void TstImageObjects::flipMirrorsThePicture()
{
    TestPdf pdf;
    pdf.addPage();
    const QString source = m_dir.filePath("flip_in.pdf");
    QVERIFY(pdf.write(source));
    int code = 0;
    DocumentPtr doc = open(source, code);
    Held<IPage> page(doc->page(0));
    // Left half red, right half blue; then the top half made another image, flipped vertically.
    Held<IPageObject> image(page->createImageObject(wide(picture(m_dir.path(), "halves.png", kRed, kBlue)), 100, 100,
                                                    200, 100, 255));
    QVERIFY(image);
    // From here on the name hides the picture() helper, which this test has already used.
    Held<IImageObject> picture(image->image());
    QVERIFY(picture->flipHorizontal());
    QString path = save(doc.get(), "flip_h.pdf");
    // The picture spans x 100 to 300, so the probes sit in the middle of its left and right
    // halves, now swapped.
    checkFile(path, {{150, 150, kBlue}, {250, 150, kRed}}, liveBoxes(page.get()));
    // A second horizontal flip undoes the first, so the vertical flip below starts from red on the
    // left.
    QVERIFY(picture->flipHorizontal());
    // A vertical flip of a picture turned a quarter: left and right change places again.
    QVERIFY(image->rotate(90));
    QVERIFY(picture->flipVertical());
    path = save(doc.get(), "flip_v.pdf");
    const QList<Box> boxes = liveBoxes(page.get());
    QCOMPARE(boxes.size(), 1);
    // The 200 x 100 frame turned about (200, 150) is 100 x 200 from (150, 50), where 50 is the PDF
    // bottom. The two halves are now stacked, so the probes below differ in y instead of x.
    QCOMPARE(boxes.at(0).rect.toRect(), QRect(150, 50, 100, 200));
    checkFile(path, {{200, 200, kRed}, {200, 100, kBlue}}, boxes);
}

void TstImageObjects::sharedStreamStaysOnTheOtherPage()
{
    // Two pages drawing one content stream with one image.
    PdfObjectWriter w;
    // Catalog and page tree get their numbers first and their bodies last: the pages need the
    // tree's number as /Parent, while the tree needs the pages' numbers as /Kids.
    const int catalog = w.reserve();
    const int pages = w.reserve();
    // 2 x 2 pixels of three bytes make 12 bytes. The length is passed because the data holds zero
    // bytes, at which a plain C string would end.
    const int image = w.add(PdfSyntax::stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
        QByteArray("\xff\0\0\xff\0\0\xff\0\0\xff\0\0", 12)));
    // The matrix scales the unit square to 100 x 100 at (100, 600), so the image is probed at
    // (150, 650).
    const int content = w.add(PdfSyntax::stream("", "q 100 0 0 100 100 600 cm /Im1 Do Q\n"));
    const QByteArray page = "<< /Type /Page /Parent " + PdfSyntax::ref(pages) +
                            " /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " + PdfSyntax::ref(image) +
                            " >> >> /Contents " + PdfSyntax::ref(content) + " >>";
    // Both pages get the same body and so refer to the same content stream and image object;
    // rewriting that stream in place for one page would change the other.
    const int p1 = w.add(page);
    const int p2 = w.add(page);
    w.set(pages, "<< /Type /Pages /Kids [" + PdfSyntax::ref(p1) + ' ' + PdfSyntax::ref(p2) + "] /Count 2 >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + PdfSyntax::ref(pages) + " >>");
    const QString source = m_dir.filePath("shared_in.pdf");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(w.finish("1.7", catalog, 0));
    }
    int code = 0;
    DocumentPtr doc = open(source, code);
    QCOMPARE(code, int(OVD_LOAD_SUCCESS));
    Held<IPage> first(doc->page(0));
    Held<IPageObject> a(first->object(0));
    QVERIFY(setRect(a.get(), 300, 100, 400, 200));
    // A picture added to the first page lands in its own resources only.
    Held<IPageObject> added(
        first->createImageObject(wide(picture(m_dir.path(), "shared_add.png", kBlue)), 400, 400, 50, 50, 255));
    QVERIFY(added);
    const QString path = save(doc.get(), "shared.pdf");
    checkFile(path, {{350, 150, kRed}, {150, 650, QColor(Qt::white)}, {425, 425, kBlue}}, liveBoxes(first.get()));
    // The second page, index 1, must still show the image where it was, with neither the move nor
    // the added picture.
    const QImage other = pdftools::pdftoppmPage(path, 1);
    QVERIFY(near(colourAt(other, 150, 650), kRed));
    QVERIFY(near(colourAt(other, 350, 150), Qt::white));
    QVERIFY(near(colourAt(other, 425, 425), Qt::white));
    DocumentPtr again = open(path, code);
    Held<IPage> second(again->page(1));
    // Counting objects after reopening also catches an added picture that is present but not
    // visible at the probed points.
    QCOMPARE(second->objectCount(), 1);
}

void TstImageObjects::idsAndCopies()
{
    const QString source = m_dir.filePath("ids_in.pdf");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(twoImages());
    }
    int code = 0;
    DocumentPtr doc = open(source, code);
    Held<IPage> page(doc->page(0));
    Held<IPageObject> a(page->object(0));
    Held<IPageObject> b(page->object(1));
    // Ids are noted before any change, as object(i) depends on the stacking and cannot identify an
    // image after a restack.
    const int idA = a->id(), idB = b->id();
    QVERIFY(a->setKey(7));
    // Ids and keys survive the content being written and read back, and a restack.
    QVERIFY(page->bringForward(a.get()));
    QVERIFY(!page->bringForward(a.get())); // on top already
    QVERIFY(page->regenerateContent());
    QCOMPARE(a->id(), idA);
    QCOMPARE(a->key(), 7);
    // A was object 0 and has moved up one place, so index 1 now has to give its id through a
    // freshly made handle.
    QCOMPARE(Held<IPageObject>(page->object(1))->id(), idA);
    QCOMPARE(Held<IPageObject>(page->objectById(idB))->id(), idB);
    // A copy answers like the object while off the page and stands for it once back.
    IPageObject* copy = a->clone();
    QVERIFY(page->removeObject(a.get()));
    // A handle whose object has left the page answers -1, while the copy still knows its kind.
    QCOMPARE(a->id(), -1);
    QCOMPARE(page->objectCount(), 1);
    QCOMPARE(copy->kind(), int(OVD_OBJ_IMAGE));
    QVERIFY(!page->removeObject(copy)); // not on the page
    QVERIFY(page->insertObject(10, copy));
    QVERIFY(!page->insertObject(10, copy)); // already back
    // Once the copy is inserted, the old handle finds the object again: both answer with the
    // original id.
    QCOMPARE(copy->id(), idA);
    QCOMPARE(a->id(), idA);
    QCOMPARE(Held<IPageObject>(page->object(1))->id(), idA); // back on top, where it was
    // The change is made through one handle and read through the other. The height goes from 50 to
    // 200 only if both stand for the same object.
    QVERIFY(copy->rotate(90));
    PDSDK_FloatBox box{};
    QVERIFY(a->box(box));
    QCOMPARE(qRound(box.top - box.bottom), 200);
}

void TstImageObjects::extractWritesThePicture()
{
    TestPdf pdf;
    pdf.addPage();
    const QString source = m_dir.filePath("extract_in.pdf");
    QVERIFY(pdf.write(source));
    int code = 0;
    DocumentPtr doc = open(source, code);
    Held<IPage> page(doc->page(0));

    // PNG with transparency: the same pixels come back, alpha included.
    QImage original(16, 8, QImage::Format_ARGB32);
    original.fill(Qt::transparent);
    // Only the left 8 columns are painted, each pixel in its own colour, so a shifted or mirrored
    // result would not match. The right 8 stay fully transparent.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            original.setPixelColor(x, y, QColor(10 * x, 20 * y, 200, 255));
    const QString png = m_dir.filePath("alpha.png");
    QVERIFY(original.save(png));
    Held<IPageObject> withAlpha(page->createImageObject(wide(png), 50, 50, 160, 80, 255));
    QVERIFY(withAlpha);
    Held<IImageObject> image(withAlpha->image());
    const QString outPng = m_dir.filePath("out.png");
    QCOMPARE(image->saveToFile(outPng.toUtf8().constData()), 1);
    QImage back(outPng);
    QCOMPARE(back.size(), original.size());
    // A loaded image may come in another pixel format; converting it makes the raw pixel values
    // comparable.
    back = back.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb a = original.pixel(x, y), b = back.pixel(x, y);
            QCOMPARE(qAlpha(b), qAlpha(a));
            // Colour is compared only where the pixel is opaque, because a fully transparent one
            // has no visible colour to keep.
            if (qAlpha(a) == 255)
                QCOMPARE(b, a);
        }
    // As JPEG the transparent half is white, not black.
    const QString outJpg = m_dir.filePath("out.jpg");
    QCOMPARE(image->saveToFile(outJpg.toUtf8().constData()), 1);
    const QImage jpg(outJpg);
    // Column 12 lies in the transparent half. JPEG has no alpha, so the exported picture needs a
    // background there.
    QVERIFY(near(jpg.pixelColor(12, 4), Qt::white));

    // A JPEG in the document comes out byte for byte.
    QImage photo(64, 32, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 220));
    const QString jpegIn = m_dir.filePath("photo.jpg");
    QVERIFY(photo.save(jpegIn, "JPG", 80));
    Held<IPageObject> dct(page->createImageObject(wide(jpegIn), 300, 300, 64, 32, 255));
    QVERIFY(dct);
    Held<IImageObject> dctImage(dct->image());
    const QString jpegOut = m_dir.filePath("photo_out.jpeg");
    QCOMPARE(dctImage->saveToFile(jpegOut.toUtf8().constData()), 1);
    QFile in(jpegIn), out(jpegOut);
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
    // Equal bytes show that the stored JPEG data was passed through; decoding and encoding it
    // again would not be expected to give the same file.
    QCOMPARE(out.readAll(), in.readAll());
    // A folder that does not exist: nothing written, failure reported.
    QCOMPARE(dctImage->saveToFile(m_dir.filePath("missing/x.png").toUtf8().constData()), 0);
    // The first picture is drawn at 10 points per pixel from (50, 50) to (210, 130). The point
    // (100, 75) falls in column 5, row 5 from the top, whose colour is (10 * 5, 20 * 5, 200).
    checkFile(save(doc.get(), "extract.pdf"), {{100, 75, QColor(50, 100, 200)}, {330, 315, QColor(30, 120, 220)}},
              liveBoxes(page.get()));
}

void TstImageObjects::refusals()
{
    TestPdf pdf;
    pdf.addPage().addText(72, 700, 12, "Text").addImage({100, 100, 200, 200}, kRed);
    const QString source = m_dir.filePath("refuse_in.pdf");
    QVERIFY(pdf.write(source));
    int code = 0;
    DocumentPtr doc = open(source, code);
    Held<IPage> page(doc->page(0));
    Held<IPageObject> text(page->object(0));
    Held<IPageObject> image(page->object(1));
    QCOMPARE(text->kind(), int(OVD_OBJ_TEXT));
    // Text is not painted by one operator: it cannot be taken out or restacked.
    QVERIFY(!page->removeObject(text.get()));
    QVERIFY(!page->bringForward(text.get()));
    QVERIFY(!text->rotate(10));
    QVERIFY(!page->sendBackward(Held<IPageObject>(page->object(0)).get()));
    // Not a picture, no picture: nothing is made.
    const QString notPicture = m_dir.filePath("not_a_picture.png");
    {
        QFile f(notPicture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain text");
    }
    QVERIFY(!page->createImageObject(wide(notPicture), 0, 0, 10, 10, 255));
    // A refused replacement must leave the old image on the page, which the final count confirms.
    QVERIFY(!page->replaceImage(image.get(), wide(notPicture)));
    QVERIFY(!page->createImageObject(wide(m_dir.filePath("none.png")), 0, 0, 10, 10, 255));
    Held<IImageObject> picture(image->image());
    QVERIFY(!picture->setRect(10, 10, 10, 50)); // no width
    // Comparisons with NaN are false, so a test such as right <= left does not catch it; the
    // refusal needs a check of its own.
    QVERIFY(!picture->setRect(NAN, 10, 20, 50));
    // Text and image are both still there: no refused call removed an object or left a half-made
    // one behind.
    QCOMPARE(page->objectCount(), 2);
}

// No GUI application is created; QImage and plain fills with QPainter on an image work without
// one.
QTEST_GUILESS_MAIN(TstImageObjects)
#include "tst_imageobjects.moc"
