// Image editing in a real document tab: the image items of a page in edit mode, the gestures
// they send to their page item, the undo commands those push, and the picture tasks.

#include "../view/ViewFixtures.h"

#include "ControllerFixture.h"
#include "EngineTestUtil.h"

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "edit/EditImageCommands.h"
#include "edit/EditImageEvent.h"
#include "edit/EditImageItem.h"
#include "edit/EditImagePixmap.h"
#include "edit/EditImageProgress.h"
#include "edit/ImageTasks.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"

#include <PdfTools.h>
#include <TestPdf.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

using namespace viewtest;

namespace {

// Three images in a row: red 100 x 50 at x 100, green at x 300, blue at x 420 (PDF space).
QByteArray threeImages()
{
    TestPdf pdf;
    pdf.addPage()
        .addImage({100, 600, 200, 650}, Qt::red)
        .addImage({300, 600, 400, 650}, Qt::green)
        .addImage({420, 600, 520, 650}, Qt::blue);
    return pdf.build();
}

QRectF engineBox(EditImageItem* item)
{
    PDSDK_FloatBox b{};
    if (!item || !item->pageObject() || !item->pageObject()->box(b))
        return {};
    return QRectF(QPointF(b.left, b.bottom), QPointF(b.right, b.top)).normalized();
}

bool sameRect(const QRectF& a, const QRectF& b, double tolerance = 0.6)
{
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

void send(PageItem* page, int code, int phase, float angle = 0.f, const QPointF& offset = {}, int type = -1,
          EditImageItem* item = nullptr)
{
    EditImageEvent event(code, type);
    event.phase = phase;
    event.angle = angle;
    event.offset = offset;
    event.item = item;
    QCoreApplication::sendEvent(page, &event);
}

} // namespace

class TstImageEdit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<OpenTab> m_tab;
    PageItem* m_page = nullptr;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUndoStack* stack() const { return m_tab->controller()->undoStack().data(); }
    EditImageItem* image(int key) const { return m_page->editImageItem(key).data(); }

    // A fresh tab on the three-image page in edit mode, its items made.
    bool openInEditMode()
    {
        m_tab.reset();
        m_tab = openTab(path("three.pdf"), QSize(900, 900));
        if (!m_tab)
            return false;
        m_tab->controller()->modes().switchMode(ModeType::Edit, EditOperate::Edit);
        m_page = m_tab->view()->pageItemAt(0);
        return m_page && QTest::qWaitFor([this] { return m_page->editImageItems().size() == 3; }, 10000);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("three.pdf"), threeImages()));
    }

    void cleanup() { m_tab.reset(); }

    void itemsFollowTheEngineBoxes()
    {
        QVERIFY(openInEditMode());
        for (int key : m_page->editImageItems().keys()) {
            EditImageItem* item = image(key);
            QVERIFY(item->isEditable());
            QCOMPARE(item->pageObject()->key(), key);
            // The item covers the image's box mapped onto the page item.
            const QRectF onPage = item->mapRectToParent(item->boundingRect());
            const double s = m_page->pageWidth() / 612.0;
            const QRectF pdf = engineBox(item);
            QVERIFY(sameRect(onPage, QRectF(pdf.left() * s, (792 - pdf.bottom()) * s, pdf.width() * s,
                                            pdf.height() * s),
                             1.0));
        }
    }

    void selectedImageShowsItsControls()
    {
        QVERIFY(openInEditMode());
        const int key = m_page->editImageItems().firstKey();
        EditImageItem* item = image(key);
        QVERIFY(!item->menuItem()->isVisible());
        m_page->selectOnlyImage(key);
        QVERIFY(item->isActive());
        QVERIFY(item->rotateItem()->isVisible());
        QVERIFY(item->menuItem()->isVisible());
        // Six buttons, no crop; the texts are the system's own.
        QCOMPARE(item->menuItem()->entryCount(), 6);
        QCOMPARE(item->menuItem()->cellRect(SendBackward), QRectF(8, 128, 28, 28));
        QCOMPARE(item->menuItem()->entryText(Replace), QStringLiteral("Repalce"));
        // The menu sits at the image's top-right corner.
        QCOMPARE(item->menuItem()->scenePos(), item->mapToScene(item->boundingRect().topRight()));
        // A second image selected with Ctrl: no rotate handles, no floating menus.
        m_page->checkEditImageItem(m_page->editImageItems().lastKey());
        QVERIFY(!item->rotateItem()->isVisible());
        QVERIFY(!item->menuItem()->isVisible());
        // A click on the page gives them back.
        m_page->clearImageSelection();
        m_page->selectOnlyImage(key);
        QVERIFY(item->rotateItem()->isVisible() && item->menuItem()->isVisible());
        // Set ORV_IMAGE_SHOT to a file name to keep a picture of the selected image.
        if (const QString shot = qEnvironmentVariable("ORV_IMAGE_SHOT"); !shot.isEmpty()) {
            QTest::qWait(500);
            QVERIFY(m_tab->tab->grab().save(shot));
        }
    }

    void dragsPreviewAndCommit()
    {
        QVERIFY(openInEditMode());
        const int key = m_page->editImageItems().firstKey();
        EditImageItem* item = image(key);
        m_page->selectOnlyImage(key);
        QVERIFY(item->isChecked());
        QVERIFY(item->rotateItem()->isVisible());
        const auto [tl, br] = item->corners();
        const double w = item->itemWidth(), h = item->itemHeight();
        // The bottom-right corner keeps the aspect ratio: only the horizontal movement counts.
        send(m_page, EditImageEvent::ResizeBottomRight, EditImageEvent::Preview, 0, QPointF(w / 2, 5));
        QVERIFY(item->isPreviewing());
        QCOMPARE(item->corners().first, tl); // a preview leaves the image where it is
        send(m_page, EditImageEvent::ResizeBottomRight, EditImageEvent::Commit, 0, QPointF(w / 2, 5));
        QVERIFY(!item->isPreviewing());
        QVERIFY(std::abs(item->itemWidth() - 1.5 * w) < 0.01 && std::abs(item->itemHeight() - 1.5 * h) < 0.01);
        QCOMPARE(stack()->count(), 1);
        const QRectF resized = engineBox(item);
        QVERIFY(std::abs(resized.width() - 150) < 0.6 && std::abs(resized.height() - 75) < 0.6);
        stack()->undo();
        QVERIFY(sameRect(engineBox(item), QRectF(100, 600, 100, 50)));
        QCOMPARE(item->corners().second, br);
        stack()->redo();
        QVERIFY(sameRect(engineBox(item), resized));

        // The right edge dragged past the left one mirrors the rectangle, never a negative width.
        const double wide = item->itemWidth();
        send(m_page, EditImageEvent::ResizeRight, EditImageEvent::Commit, 0, QPointF(-wide - 20, 0));
        QVERIFY(std::abs(item->itemWidth() - 20) < 0.01);
        QVERIFY(item->corners().first.x() < item->corners().second.x());
    }

    void rotationKeepsWholeDegreesInTheEngine()
    {
        QVERIFY(openInEditMode());
        const int key = m_page->editImageItems().firstKey();
        EditImageItem* item = image(key);
        m_page->selectOnlyImage(key);
        send(m_page, EditImageEvent::Rotate, EditImageEvent::Commit, 37.8f);
        QCOMPARE(item->rotationStep().second, 37.8f);
        // 100 x 50 turned 37 degrees: the box of the turned rectangle.
        const double r = 37 * M_PI / 180;
        const QRectF turned = engineBox(item);
        QVERIFY(std::abs(turned.width() - (100 * std::cos(r) + 50 * std::sin(r))) < 0.05);
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QVERIFY(sameRect(engineBox(item), QRectF(100, 600, 100, 50), 0.05));
        stack()->redo();
        QVERIFY(sameRect(engineBox(item), turned, 0.05));
    }

    void selectionAlignAndDistribute()
    {
        QVERIFY(openInEditMode());
        const QList<int> keys = m_page->editImageItems().keys();
        QSignalSpy align(m_tab->hub(), &SignalCenter::editImageAlign);
        QSignalSpy distribute(m_tab->hub(), &SignalCenter::editImageDistribute);
        m_page->checkEditImageItem(keys.at(0));
        m_page->checkEditImageItem(keys.at(1));
        QVERIFY(!image(keys.at(0))->isRotatable());
        QVERIFY(!align.isEmpty() && align.last().at(1).toInt() == 2);
        const int before = int(align.size());
        m_page->checkEditImageItem(keys.at(1)); // already selected: nothing happens
        QCOMPARE(int(align.size()), before);
        m_page->checkEditImageItem(keys.at(2));
        QVERIFY(!distribute.isEmpty() && distribute.last().at(0).toBool());
        // The format panel's menus count what this page holds selected.
        QCOMPARE(m_tab->hub()->editAnswers().selectedImageCount(), 3);

        // Distribute horizontally: centres 150, 350, 470 (PDF) -> the middle one to 310.
        emit m_tab->hub()->signalImageDistribute(0);
        QCOMPARE(stack()->count(), 1);
        QVERIFY(std::abs(engineBox(image(keys.at(1))).center().x() - 310) < 0.6);
        stack()->undo();
        QVERIFY(std::abs(engineBox(image(keys.at(1))).center().x() - 350) < 0.6);

        // Align left: every left edge to the leftmost, widths unchanged.
        m_page->slotImageAlign(0);
        for (int key : keys) {
            QVERIFY(std::abs(engineBox(image(key)).left() - 100) < 0.6);
            QVERIFY(std::abs(engineBox(image(key)).width() - 100) < 0.6);
        }
        // An unknown align type commits code 1000: no command.
        const int count = stack()->count();
        m_page->slotImageAlign(9);
        QCOMPARE(stack()->count(), count);

        // A click on the page clears the selection and allows rotate handles again.
        m_page->clearImageSelection();
        QVERIFY(m_page->checkedImageItems().isEmpty());
        QVERIFY(image(keys.at(0))->isRotatable());
    }

    void deleteAndStackingRoundTrip()
    {
        QVERIFY(openInEditMode());
        const QList<int> keys = m_page->editImageItems().keys();
        IPage* engine = m_page->enginePage();
        m_page->checkEditImageItem(keys.at(0));
        m_page->checkEditImageItem(keys.at(2));
        send(m_page, EditImageEvent::None, EditImageEvent::Delete, 0, {}, 1000);
        QCOMPARE(engine->objectCount(), 1);
        QCOMPARE(m_page->editImageItems().keys(), QList<int>{keys.at(1)});
        stack()->undo();
        // Back under their old keys, in their old places in the paint order.
        QCOMPARE(m_page->editImageItems().keys(), keys);
        QCOMPARE(engine->objectCount(), 3);
        for (int i = 0; i < 3; ++i) {
            enginetest::Held<IPageObject> o(engine->object(i));
            QCOMPARE(o->key(), keys.at(i));
        }
        stack()->redo();
        QCOMPARE(engine->objectCount(), 1);
        stack()->undo();

        // Bring the first image forward: it paints after the second; undo puts it back.
        m_page->selectOnlyImage(keys.at(0));
        image(keys.at(0))->sendOrderEvent(EditImageEvent::BringForward);
        enginetest::Held<IPageObject> second(engine->object(1));
        QCOMPARE(second->key(), keys.at(0));
        stack()->undo();
        enginetest::Held<IPageObject> first(engine->object(0));
        QCOMPARE(first->key(), keys.at(0));

        // What the commands did is what a saved file shows.
        stack()->redo();
        const QString saved = path("stacked.pdf");
        QCOMPARE(enginetest::saveAs(m_tab->controller()->document()->engineDocument(), saved), 1);
        QVERIFY(pdftools::qpdfCheck(saved));
        const QImage drawn = pdftools::pdftoppmPage(saved, 0);
        QCOMPARE(drawn.pixelColor(150, 792 - 625), QColor(Qt::red));
    }

    void scrollRefreshPicksUpNewImages()
    {
        QVERIFY(openInEditMode());
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        const QString file = path("yellow.png");
        QVERIFY(picture.save(file));
        IPage* engine = m_page->enginePage();
        {
            QMutexLocker lock(&Framework::instance()->engineMutex());
            enginetest::Held<IPageObject> added(engine->createImageObject(
                reinterpret_cast<const char16_t*>(file.utf16()), 100, 300, 40, 40, 1.f));
            QVERIFY(added);
        }
        // The view settling starts the refresh; it waits, then adds an editable item for the object.
        // The time is taken when the item is first seen: a loaded machine only makes it later.
        QCOMPARE(m_page->editImageItems().size(), 3);
        QElapsedTimer clock;
        clock.start();
        emit m_tab->controller()->signalCenter()->ScrollBarValueChanged();
        qint64 addedAfterMs = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (m_page->editImageItems().size() != 4)
                    return false;
                addedAfterMs = clock.elapsed();
                return true;
            },
            20000));
        QVERIFY2(addedAfterMs >= 390, qPrintable(QString::number(addedAfterMs)));
        for (int key : m_page->editImageItems().keys())
            QVERIFY(image(key)->isEditable());

        // Outside edit mode the same refresh leaves the items passive. A timer started after the
        // refresh's, with a longer wait, fires after it.
        m_tab->controller()->modes().switchMode(ModeType::Read, ReadOperate::Hand);
        emit m_tab->controller()->signalCenter()->currentPageChanged(0);
        bool refreshed = false;
        QTimer::singleShot(450, this, [&refreshed] { refreshed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(refreshed, 20000);
        for (int key : m_page->editImageItems().keys())
            QVERIFY(!image(key)->isEditable());
    }

    void commandsOfARebuiltPageDoNothing()
    {
        QVERIFY(openInEditMode());
        const int key = m_page->editImageItems().firstKey();
        m_page->selectOnlyImage(key);
        send(m_page, EditImageEvent::FlipHorizontal, EditImageEvent::Commit);
        QCOMPARE(stack()->count(), 1);
        // The page's images were read again: the old history is inert, not applied to new items.
        m_page->raiseImageGeneration();
        const QRectF box = engineBox(image(key));
        stack()->undo();
        QVERIFY(sameRect(engineBox(image(key)), box));
    }

    void pictureConversion()
    {
        // Wider than 5000 pixels: read scaled down to fit.
        QImage wide(9000, 1800, QImage::Format_RGB32);
        wide.fill(QColor(200, 30, 30));
        QVERIFY(wide.save(path("wide.jpg"), "JPG"));
        const QString out = AddImageTask::convert(path("wide.jpg"));
        QVERIFY(!out.isEmpty());
        QCOMPARE(QImageReader(out).size(), QSize(5000, 1000));
        QVERIFY(QImage(out).pixelColor(4000, 500).red() > 180);
        QFile::remove(out);

        // Transparent areas stay transparent (a PNG); small pictures keep their size.
        QImage clear(400, 300, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QVERIFY(clear.save(path("clear.png")));
        const QString white = AddImageTask::convert(path("clear.png"));
        const QImage read(white);
        QCOMPARE(read.size(), QSize(400, 300));
        QCOMPARE(QImageReader(white).format(), QByteArray("png"));
        QCOMPARE(read.pixelColor(200, 150).alpha(), 0);
        // A JPEG that needs no scaling goes in byte for byte; an opaque PNG stays lossless.
        QImage photo(300, 200, QImage::Format_RGB32);
        photo.fill(QColor(20, 120, 200));
        QVERIFY(photo.save(path("photo.jpg"), "JPG", 70));
        const QString kept = AddImageTask::convert(path("photo.jpg"));
        QFile a(kept), b(path("photo.jpg"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
        QVERIFY(AddImageTask::removePrepared(kept));
        QVERIFY(QFile::exists(path("photo.jpg")));
        QVERIFY(photo.save(path("opaque.png")));
        const QString opaque = AddImageTask::convert(path("opaque.png"));
        QCOMPARE(QImageReader(opaque).format(), QByteArray("png"));
        QCOMPARE(QImage(opaque).pixelColor(150, 100), QColor(20, 120, 200));
        QFile::remove(opaque);
        // Each request writes a file of its own.
        const QString again = AddImageTask::convert(path("clear.png"));
        QVERIFY(!again.isEmpty() && again != white);
        QFile::remove(white);
        QFile::remove(again);

        // Not a picture.
        QVERIFY(writeBytes(path("not.png"), "plain text"));
        QVERIFY(AddImageTask::convert(path("not.png")).isEmpty());
    }

    // A picture with transparent parts placed by a click on the page keeps them: the saved image
    // has a soft mask, and the red image under it shows through.
    void placedPictureKeepsItsTransparency()
    {
        QVERIFY(openInEditMode());
        auto* edit = qobject_cast<EditModeManager*>(m_tab->view()->currentModeObject());
        QVERIFY(edit);
        QImage picture(200, 120, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter(&picture).fillRect(0, 0, 20, 120, Qt::black); // an opaque strip on the left
        QVERIFY(picture.save(path("clear-strip.png")));
        const QString prepared = AddImageTask::convert(path("clear-strip.png"));
        QVERIFY(!prepared.isEmpty());
        edit->setOperateType(3);
        edit->setPendingImagePath(prepared);
        m_page->showImagePreview();
        QVERIFY(m_page->imagePreview());
        // The preview's top-left follows the pointer; a click there places the picture.
        const QPointF at = m_page->pdfPage()->mapPoint(60, 660, false);
        const QPoint view = m_tab->view()->mapFromScene(m_page->mapToScene(at));
        QTest::mouseMove(m_tab->view()->viewport(), view);
        QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {}, view);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->editImageItems().size(), 4, 10000);
        const QString saved = path("placed.pdf");
        QCOMPARE(enginetest::saveAs(m_tab->controller()->document()->engineDocument(), saved), 1);
        QVERIFY(pdftools::qpdfCheck(saved));
        QProcess show;
        show.start(QStringLiteral("mutool"), {QStringLiteral("show"), saved, QStringLiteral("grep")});
        QVERIFY(show.waitForFinished(20000));
        QVERIFY2(show.readAllStandardOutput().contains("/SMask"), "the placed picture has no soft mask");
        // Where the picture lies over the red image, outside its strip, the red still shows.
        const QRectF box = engineBox(image(m_page->editImageItems().lastKey()));
        const QImage drawn = pdftools::pdftoppmPage(saved, 0);
        const QPointF overRed(std::max(box.left() + 30, 110.0), 625);
        QVERIFY2(box.contains(overRed),
                 qPrintable(
                     QStringLiteral("%1 %2 %3 %4").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom())));
        QCOMPARE(drawn.pixelColor(int(overRed.x()), int(792 - overRed.y())), QColor(Qt::red));
    }

    // LibreOffice clips each picture to its frame (re W n): dragged with the mouse, the picture
    // takes its clip along and shows whole where it went, in other readers too.
    void draggedPictureTakesItsClipAlong()
    {
        const QString source = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/picture.pdf");
        QVERIFY(QFile::exists(source));
        const QString copy = path("picture.pdf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(source, copy));
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        m_tab = openTab(copy, QSize(900, 900));
        QVERIFY(m_tab);
        m_tab->controller()->modes().switchMode(ModeType::Edit, EditOperate::Edit);
        m_page = m_tab->view()->pageItemAt(0);
        QVERIFY(m_page);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->editImageItems().size(), 1, 10000);
        EditImageItem* item = image(m_page->editImageItems().firstKey());
        const QRectF before = engineBox(item);
        QVERIFY(before.width() > 100);
        m_tab->view()->ensureVisible(m_page->mapRectToScene(item->mapRectToParent(item->boundingRect())));
        QWidget* viewport = m_tab->view()->viewport();
        const QPoint from = m_tab->view()->mapFromScene(item->mapToScene(item->boundingRect().center()));
        const double scale = m_tab->view()->scale();
        const QPoint to = from + QPoint(int(150 * scale), int(200 * scale)); // 150 pt right, 200 pt down
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(viewport, from + (to - from) * k / 4);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        QTRY_VERIFY(engineBox(item).left() > before.left() + 100);
        const QRectF after = engineBox(item);
        QCOMPARE(enginetest::saveAs(m_tab->controller()->document()->engineDocument(), path("moved.pdf")), 1);
        QVERIFY(pdftools::qpdfCheck(path("moved.pdf")));
        const QImage drawn = pdftools::pdftoppmPage(path("moved.pdf"), 0);
        QVERIFY(!drawn.isNull());
        const double height = drawn.height(); // 72 dpi: a pixel a point
        auto at = [&](double x, double y) { return drawn.pixelColor(int(x), int(height - y)); };
        // Left, middle and right of the moved picture are painted; where it was is paper.
        for (double fx : {0.1, 0.5, 0.9}) {
            const QColor c = at(after.left() + after.width() * fx, after.center().y());
            QVERIFY2(c != QColor(Qt::white), qPrintable(QStringLiteral("white at %1 of the width").arg(fx)));
        }
        QCOMPARE(at(before.center().x(), before.center().y()), QColor(Qt::white));
    }

    // After a save the page's image items come again from the saved file: a click selects an
    // image at once, and the angle field no longer shows the turn of the image rotated before.
    void imagesSelectableAfterSaving()
    {
        QVERIFY(openInEditMode());
        QSignalSpy angles(m_tab->hub(), &SignalCenter::editImageAngle);
        const int first = m_page->editImageItems().firstKey();
        m_page->selectOnlyImage(first);
        send(m_page, EditImageEvent::Rotate, EditImageEvent::Commit, 90.f);
        QVERIFY(!angles.isEmpty() && angles.last().first().toInt() == 90);
        QVERIFY(fixtures::save(m_tab->tab->controller()));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->editImageItems().size(), 3, 10000);
        EditImageItem* item = nullptr;
        for (const auto& candidate : m_page->editImageItems())
            if (std::abs(engineBox(candidate.data()).left() - 300) < 1) // the green one, not turned
                item = candidate.data();
        QVERIFY(item);
        QTRY_VERIFY(item->isVisible());
        angles.clear();
        const QPoint centre = m_tab->view()->mapFromScene(item->mapToScene(item->boundingRect().center()));
        QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(item->isChecked());
        QVERIFY(!angles.isEmpty());
        QCOMPARE(angles.last().first().toInt(), 0);
    }

    // An image at the view's right edge: its toolbar opens inside the view, not cut off beyond it.
    void toolbarStaysInsideTheView()
    {
        QVERIFY(openInEditMode());
        DocumentView* view = m_tab->view();
        view->motion()->setScale(2.0, false);
        QTRY_COMPARE(view->scale(), 2.0);
        EditImageItem* blue = nullptr;
        for (const auto& item : m_page->editImageItems())
            if (!blue || engineBox(item.data()).left() > engineBox(blue).left())
                blue = item.data();
        QVERIFY(blue);
        // Scrolled so that the image's right edge is a few pixels inside the view's.
        const QRectF sceneRect = blue->mapRectToScene(blue->boundingRect());
        QScrollBar* bar = view->horizontalScrollBar();
        const int right = view->mapFromScene(sceneRect.topRight()).x();
        bar->setValue(bar->value() + right - (view->viewport()->width() - 4));
        QTRY_VERIFY(std::abs(view->mapFromScene(sceneRect.topRight()).x() - (view->viewport()->width() - 4)) <= 1);
        const QPoint centre = view->mapFromScene(blue->mapToScene(blue->boundingRect().center()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(blue->menuItem() && blue->menuItem()->isVisible());
        const QSizeF column = blue->menuItem()->columnSize();
        const QPoint topLeft = view->mapFromScene(blue->menuItem()->scenePos());
        const QRect shown(topLeft, column.toSize());
        QVERIFY2(
            view->viewport()->rect().contains(shown),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    }

    // Escape while placing a picture drops it: the preview goes and the page's images show again.
    // Delete reaching the edit mode deletes the selected images, as the image's own Delete does.
    void escapeAndDeleteFromTheView()
    {
        QVERIFY(openInEditMode());
        auto* edit = qobject_cast<EditModeManager*>(m_tab->view()->currentModeObject());
        QVERIFY(edit);
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(path("pending.png")));
        edit->setOperateType(3);
        edit->setPendingImagePath(path("pending.png"));
        m_page->showImagePreview();
        QVERIFY(m_page->imagePreview() && m_page->imagePreview()->isVisible());
        QVERIFY(!image(m_page->editImageItems().firstKey())->isVisible());
        QTest::keyClick(m_tab->view(), Qt::Key_Escape);
        QVERIFY(edit->pendingImagePath().isEmpty());
        QVERIFY(!m_page->imagePreview()->isVisible());
        for (int key : m_page->editImageItems().keys())
            QVERIFY(image(key)->isVisible());

        edit->setOperateType(0);
        const int key = m_page->editImageItems().firstKey();
        // A press on the page's corner makes it the view's active page.
        QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {},
                          m_tab->view()->mapFromScene(m_page->mapToScene(QPointF(4, 4))));
        QTRY_COMPARE(m_tab->view()->input()->lastPageIndex(), 0);
        m_page->selectOnlyImage(key);
        // The key as the view hands it on when no item took it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        edit->keyPressEvent(&press);
        QVERIFY(press.isAccepted());
        QTRY_COMPARE(m_page->editImageItems().size(), 2);
        QVERIFY(!m_page->editImageItems().contains(key));
        QCOMPARE(stack()->count(), 1);
    }

    void progressCreepsAndStops()
    {
        EditImageProgress progress;
        progress.start();
        QTRY_COMPARE_WITH_TIMEOUT(progress.value(), 1, 5000);
        progress.setValue(101);
        progress.setValue(-1);
        QCOMPARE(progress.value(), 1);
        progress.setValue(81);
        QTRY_COMPARE_WITH_TIMEOUT(progress.value(), 82, 5000);
        // Halted: its creep timer is stopped, so no later step can come.
        auto* creep = progress.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(creep && !creep->isActive());
        QCOMPARE(progress.value(), 82);
        progress.setValue(100);
        QCOMPARE(progress.value(), 100);
    }

    void extractName_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("dotted folder") << "D:/a.b/my.file.pdf" << 0 << "my.file_page1_image";
        QTest::newRow("third page") << "D:/docs/report.pdf" << 2 << "report_page3_image";
        QTest::newRow("bare name") << "report" << 0 << "report_page1_image";
    }

    void extractName()
    {
        QFETCH(QString, document);
        QFETCH(int, page);
        QFETCH(QString, name);
        QCOMPARE(EditImageItem::proposedExtractName(document, page), name);
    }

    void extractFolder_data()
    {
        QTest::addColumn<QString>("lastSaveDir");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("folder");
        const QString tmp = QDir::tempPath();
        QTest::newRow("no last folder: the document's") << QString() << "/srv/docs/report.pdf"
                                                        << "/srv/docs";
        QTest::newRow("last folder gone") << "/no/such/folder"
                                          << "/srv/docs/report.pdf"
                                          << "/srv/docs";
        QTest::newRow("last folder") << tmp << "/srv/docs/report.pdf" << tmp;
        QTest::newRow("no document path") << QString() << "report" << QDir::homePath();
    }

    void extractFolder()
    {
        QFETCH(QString, lastSaveDir);
        QFETCH(QString, document);
        QFETCH(QString, folder);
        QCOMPARE(EditImageItem::proposedExtractFolder(lastSaveDir, document), folder);
    }

    void handlesKeepTheirScreenSize()
    {
        QVERIFY(openInEditMode());
        EditImageItem* item = image(m_page->editImageItems().firstKey());
        for (const double zoom : {1.0, 2.0}) {
            m_tab->view()->motion()->setScale(zoom, false);
            QTRY_VERIFY(std::abs(m_page->viewScale() - zoom) < 1e-6);
            item->slotChangeScale();
            QVERIFY(std::abs(item->handleRects()[0].width() * m_page->viewScale() - 9) < 1e-6);
            QVERIFY(std::abs(item->rotateZone().width() * m_page->viewScale() - 20) < 1e-6);
        }
    }
};

QTEST_MAIN(TstImageEdit)
#include "tst_imageedit.moc"
