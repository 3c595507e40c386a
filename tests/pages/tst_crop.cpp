#include "../view/ViewFixtures.h"
#include "PdfTools.h"
#include "TestPdf.h"

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "pages/CropBtnWidget.h"
#include "pages/CropModeManager.h"
#include "pages/CropPage.h"
#include "pages/CropUndoCommand.h"
#include "pages/PdfSearcher.h"
#include "engine/DocSearchTask.h"
#include "pages/SelectAjustDlg.h"

#include <QFile>
#include <QLabel>
#include "ravelith/IPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/DefaultPaintLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMutexLocker>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

#include <cstring>

namespace {

// The page's /CropBox as `mutool show` reads it from the saved file (pages counted from 1).
QList<double> savedCropBox(const QString& path, int page)
{
    QProcess process;
    process.start(QStringLiteral("mutool"), {QStringLiteral("show"), path, QStringLiteral("pages/%1/CropBox").arg(page)});
    if (!process.waitForFinished(60000))
        return {};
    QList<double> values;
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    if (text.contains(QLatin1String("null")))
        return values;
    for (const QString& part : text.split(QRegularExpression("[\\[\\]\\s]+"), Qt::SkipEmptyParts))
        values.append(part.toDouble());
    return values;
}

bool sameBox(const PDSDK_FloatBox& a, const PDSDK_FloatBox& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

PDSDK_FloatBox engineCropBox(DocBusinessController* controller, int page)
{
    QMutexLocker lock(&Framework::instance()->engineMutex());
    PDSDK_FloatBox box;
    controller->enginePage(page)->cropBox(box);
    return box;
}

bool saveCopy(DocBusinessController* controller, const QString& path)
{
    QMutexLocker lock(&Framework::instance()->engineMutex());
    return controller->document()->saveTo(path, PDFDocument::SaveFlags, PDFDocument::Cipher, PDFDocument::KeyLength) == 1;
}

} // namespace

class TstCrop : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<viewtest::OpenTab> openCrop(const QString& name, const QByteArray& bytes)
    {
        if (!viewtest::writeBytes(path(name), bytes))
            return nullptr;
        auto open = viewtest::openTab(path(name), QSize(1000, 900));
        if (!open)
            return nullptr;
        open->tab->slotCropPageFromMenu(true);
        if (open->controller()->modes().currentModeType() != ModeType::Crop)
            return nullptr;
        return open;
    }

    static CropModeManager* cropMode(const viewtest::OpenTab& open)
    {
        return open.controller()->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>().data();
    }

    // Crops page `index` alone with the margins (points, as displayed) through the panel's Apply.
    static void applyMargins(viewtest::OpenTab& open, int index, const QMarginsF& points)
    {
        DocumentView* view = open.view();
        PageItem* item = view->pageItemAt(index);
        const double s = RenderUtil::winDpiScale();
        const QRectF page = item->boundingRect();
        view->pages()->cropPageItems() = {item};
        item->setCropState(true);
        item->cropItem()->setCropRect(page.adjusted(points.left() * s, points.top() * s, -points.right() * s,
                                                    -points.bottom() * s),
                                      true);
        CropBtnWidget* panel = cropMode(open)->cropButtons();
        panel->setPageItem(item);
        panel->applyCrop();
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
    }

    // Displayed margins move the edges of the unrotated box that the rotation shows on that side;
    // the saved /CropBox says so. A negative media-box origin is kept, not set to 0.
    void rotationTable_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("media");
        QTest::addColumn<QList<double>>("expected"); // left bottom right top
        const QRectF letter(0, 0, 612, 792);
        // Margins left 10, top 20, right 30, bottom 40 as the page is shown.
        QTest::newRow("0") << 0 << letter << QList<double>{10, 40, 582, 772};
        QTest::newRow("90") << 90 << letter << QList<double>{20, 10, 572, 762};
        QTest::newRow("180") << 180 << letter << QList<double>{30, 20, 602, 752};
        QTest::newRow("270") << 270 << letter << QList<double>{40, 30, 592, 782};
        QTest::newRow("negative origin") << 0 << QRectF(-90, -50, 612, 792) << QList<double>{-80, -10, 492, 722};
    }

    void rotationTable()
    {
        QFETCH(int, rotate);
        QFETCH(QRectF, media);
        QFETCH(QList<double>, expected);
        TestPdf pdf;
        pdf.addPage(612, 792).addText(72, 700, 24, QStringLiteral("Cropped"));
        pdf.setMediaBox({media.left(), media.top(), media.right(), media.bottom()});
        if (rotate)
            pdf.setRotate(rotate);
        pdf.addPage(612, 792);
        auto open = openCrop(QStringLiteral("rot%1.pdf").arg(rotate), pdf.build());
        QVERIFY(open);
        applyMargins(*open, 0, QMarginsF(10, 20, 30, 40));
        QCOMPARE(open->controller()->modes().currentModeType(), ModeType::Read);
        QVERIFY(saveCopy(open->controller(), path("rot-saved.pdf")));
        QVERIFY(pdftools::qpdfCheck(path("rot-saved.pdf")));
        const QList<double> box = savedCropBox(path("rot-saved.pdf"), 1);
        QCOMPARE(box.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(box.at(i) - expected.at(i)) < 0.01, qPrintable(QString::number(box.at(i))));
        // The other page was not listed and keeps its box.
        QVERIFY(savedCropBox(path("rot-saved.pdf"), 2).isEmpty() ||
                savedCropBox(path("rot-saved.pdf"), 2) == (QList<double>{0, 0, 612, 792}));
        // The page item shows the new size.
        const double s = RenderUtil::winDpiScale();
        const QSizeF shown = open->view()->pageItemAt(0)->boundingRect().size();
        QVERIFY(std::abs(shown.width() - ((rotate % 180 ? 792 : 612) - 40) * s) < 1);
    }

    // One Apply over three pages is one undo step; undo, redo, undo alternate the engine boxes
    // bit for bit and bring the page sizes back.
    void undoRedoBitIdentical()
    {
        auto open = openCrop("three.pdf", TestPdf::simple(3));
        QVERIFY(open);
        DocumentView* view = open->view();
        DocBusinessController* controller = open->controller();
        QList<PDSDK_FloatBox> before;
        QList<QSizeF> sizes;
        for (int i = 0; i < 3; ++i) {
            before.append(engineCropBox(controller, i));
            sizes.append(view->pageItemAt(i)->boundingRect().size());
        }
        const double s = RenderUtil::winDpiScale();
        view->pages()->cropPageItems() = {view->pageItemAt(0), view->pageItemAt(1), view->pageItemAt(2)};
        for (int i = 0; i < 3; ++i) {
            PageItem* item = view->pageItemAt(i);
            item->cropItem()->setCropRect(item->boundingRect().adjusted(7.3 * s, 11.1 * s, -13.7 * s, -5.9 * s), true);
        }
        CropBtnWidget* panel = cropMode(*open)->cropButtons();
        panel->setPageItem(view->pageItemAt(0));
        const int steps = controller->undoStack()->count();
        panel->applyCrop();
        QCOMPARE(controller->undoStack()->count(), steps + 1);
        QList<PDSDK_FloatBox> after;
        for (int i = 0; i < 3; ++i) {
            after.append(engineCropBox(controller, i));
            QVERIFY(!sameBox(after.at(i), before.at(i)));
        }
        QUndoStack* stack = controller->undoStack().data();
        for (const bool undo : {true, false, true}) {
            undo ? stack->undo() : stack->redo();
            for (int i = 0; i < 3; ++i) {
                QVERIFY(sameBox(engineCropBox(controller, i), undo ? before.at(i) : after.at(i)));
                if (undo)
                    QCOMPARE(view->pageItemAt(i)->boundingRect().size(), sizes.at(i));
            }
        }
        QVERIFY(saveCopy(controller, path("three-undone.pdf")));
        const QList<double> saved = savedCropBox(path("three-undone.pdf"), 2);
        QVERIFY(saved.isEmpty() || saved == (QList<double>{0, 0, 612, 792}));
    }

    // Hit rectangles follow the crop box: moved by the cut margins after Apply, and where they
    // were after undo (a stale text page would keep the cropped offsets).
    void searchRectanglesFollowCropUndo()
    {
        TestPdf pdf;
        pdf.addPage().addText(200, 500, 14, "apple pie");
        auto open = openCrop("apple.pdf", pdf.build());
        QVERIFY(open);
        const QSharedPointer<DocBusinessController> controller = open->tab->controller();
        const auto hitRects = [&]() -> QList<QRectF> {
            const auto searcher = PdfSearcher::create(controller);
            auto request = QSharedPointer<DocSearchReqParam>::create();
            request->searcher = searcher;
            request->text = QStringLiteral("apple");
            request->generation = searcher->newGeneration();
            QSignalSpy hits(searcher.data(), &PdfSearcher::searchResult);
            QSignalSpy done(searcher.data(), &PdfSearcher::docSearchFinish);
            controller->addTask(AbstractTask::wrap(new DocSearchTask(request)));
            if (!done.wait(10000) || hits.size() != 1)
                return {};
            return hits.at(0).at(0).value<QSharedPointer<SearchResultData>>()->rects;
        };
        const QList<QRectF> before = hitRects();
        QCOMPARE(before.size(), 1);
        applyMargins(*open, 0, QMarginsF(50, 60, 10, 10));
        const QList<QRectF> cropped = hitRects();
        QCOMPARE(cropped.size(), 1);
        const double s = RenderUtil::winDpiScale(); // page-item units per point
        QVERIFY(qAbs(before.at(0).left() - cropped.at(0).left() - 50 * s) < 1.0);
        QVERIFY(qAbs(before.at(0).top() - cropped.at(0).top() - 60 * s) < 1.0);
        controller->undoStack()->undo();
        QCOMPARE(hitRects(), before);
    }

    // Handles: corners before edges, nothing beyond an edge's end; edges stop 8 short of the
    // opposite one and at the page; a move stays on the page; mirrored rectangles are clipped
    // or dropped by the other pages.
    void frameEditing()
    {
        auto open = openCrop("frame.pdf", TestPdf::simple(2));
        QVERIFY(open);
        CropPage frame(nullptr, nullptr);
        frame.setPageRect(QRectF(0, 0, 400, 500));
        frame.setCropRect(QRectF(100, 100, 200, 300), true);
        struct Hit {
            QPointF at;
            int handle;
        };
        const QList<Hit> hits = {{{103, 104}, 4}, {{297, 96}, 5}, {{100, 250}, 0}, {{300, 250}, 1},
                                 {{200, 102}, 2}, {{200, 398}, 3}, {{100, 410}, -1}, {{200, 250}, -1}};
        for (const Hit& hit : hits)
            QCOMPARE(frame.hitHandle(hit.at), hit.handle);
        QCOMPARE(frame.cursorShapeAt({103, 104}), Qt::SizeFDiagCursor);

        frame.setHandle(1);
        frame.resizeTo({50, 0});
        QCOMPARE(frame.cropRect().right(), 108.0);
        frame.resizeTo({900, 0});
        QCOMPARE(frame.cropRect().right(), 400.0);
        frame.setHandle(0);
        frame.resizeTo({-30, 0});
        QCOMPARE(frame.cropRect().left(), 0.0);

        frame.setCropRect(QRectF(100, 100, 200, 300), true);
        frame.setMoveAnchor({150, 150});
        frame.moveTo({450, 150});
        QCOMPARE(frame.cropRect(), QRectF(200, 100, 200, 300));
        frame.setCropRect(QRectF(0, 0, 400, 100), true);
        frame.setMoveAnchor({10, 10});
        frame.moveTo({-50, 10});
        QCOMPARE(frame.cropRect().left(), 0.0);

        // Outside the page on any side: null; partly outside: clipped. Unclamped: ignored.
        for (const QRectF& outside : {QRectF(400, 0, 10, 10), QRectF(-20, 0, 20, 10), QRectF(0, 500, 10, 10),
                                      QRectF(0, -30, 10, 30)}) {
            frame.setCropRect(outside, true);
            QVERIFY(frame.cropRect().isNull());
        }
        frame.setCropRect(QRectF(350, 450, 100, 100), true);
        QCOMPARE(frame.cropRect(), QRectF(350, 450, 50, 50));
        frame.setCropRect(QRectF(300, 0, 200, 10), false);
        QCOMPARE(frame.cropRect(), QRectF(350, 450, 50, 50));
    }

    // The panel stays with the active frame: hidden while the scroll bar is dragged, back at its
    // corner when the drag ends, hidden once the view has left the frame's page.
    void panelFollowsTheView()
    {
        auto open = openCrop("follow.pdf", TestPdf::simple(6));
        QVERIFY(open);
        DocumentView* view = open->view();
        PageItem* item = view->pageItemAt(0);
        item->setCropState(true);
        CropBtnWidget* panel = cropMode(*open)->cropButtons();
        QVERIFY(panel->isVisible());
        const QPoint corner = panel->pos();
        QScrollBar* bar = view->verticalScrollBar();
        emit bar->sliderMoved(bar->value());
        QVERIFY(!panel->isVisible());
        emit bar->sliderReleased();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->pos(), corner);
        // The page turn signals before it moves; the next position signal finds the frame gone.
        view->motion()->gotoPage(5, true);
        emit view->sigUpdateCropBtnPos();
        QVERIFY(!panel->isVisible());
        // No active frame: a drag leaves the panel alone.
        item->setCropState(false);
        panel->show();
        emit bar->sliderMoved(bar->value());
        QVERIFY(panel->isVisible());
    }

    // The size label's decimals follow the unit: two for cm and inches, one for mm, none for
    // points; 96 units are an inch and 72 points.
    void sizeLabelUnits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("cm") << "cm" << "21.00cm*29.70cm";
        QTest::newRow("mm") << "mm" << "210.0mm*297.0mm";
        QTest::newRow("Inches") << "Inches" << "8.27Inches*11.69Inches";
        QTest::newRow("Point") << "Point" << "595Point*842Point";
    }

    void sizeLabelUnits()
    {
        QFETCH(QString, unit);
        QFETCH(QString, text);
        if (!QFileInfo::exists(path("label.pdf")))
            QVERIFY(viewtest::writeBytes(path("label.pdf"), TestPdf::simple(1)));
        auto open = viewtest::openTab(path("label.pdf"));
        QVERIFY(open);
        cropMode(*open)->setCropUnit(unit);
        CropPage* frame = open->view()->pageItemAt(0)->cropItem();
        frame->setRect(QRectF(0, 0, 793.7007874, 1122.519685));
        QCOMPARE(frame->sizeText(), text);
        frame->setRect(QRectF(0, 0, 96, 96));
        if (unit == "Inches")
            QCOMPARE(frame->sizeText(), QStringLiteral("1.00Inches*1.00Inches"));
        if (unit == "Point")
            QCOMPARE(frame->sizeText(), QStringLiteral("72Point*72Point"));
    }

    // Under the program's style sheet each margin box has its edge's picture beside it: the four
    // pictures are drawn and tell the edges apart.
    void marginBoxesAreLabelled()
    {
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        auto open = openCrop("labels.pdf", TestPdf::simple(1));
        QVERIFY(open);
        DocumentView* view = open->view();
        SelectAjustDlg dialog(view);
        dialog.setPageItem(view->pageItemAt(view->currentPage()));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<QImage> pictures;
        for (const char* name : {"cropTop", "cropBottom", "cropLeft", "cropRight"}) {
            auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            const QImage picture = label->grab().toImage();
            int drawn = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x)
                    drawn += qBlue(picture.pixel(x, y)) > 200 && qRed(picture.pixel(x, y)) < 120;
            }
            QVERIFY2(drawn > 10, name);
            QVERIFY(!pictures.contains(picture));
            pictures.append(picture);
        }
        qApp->setStyleSheet(QString());
    }

    // The dialog shows the margins of the page's rectangle, converts them with the unit, refuses
    // a margin that crosses the opposite edge, evens out pairs when the ratio is fixed and
    // shrinks to a centred 8 x 8 square when a fixed-ratio change leaves no area.
    void settingDialog()
    {
        auto open = openCrop("dialog.pdf", TestPdf::simple(5));
        QVERIFY(open);
        DocumentView* view = open->view();
        PageItem* item = view->pageItemAt(view->currentPage());
        CropPage* frame = item->cropItem();
        const QRectF page = frame->pageRect();
        const double cm = CropPage::unitFactor("cm");
        frame->setRect(page.adjusted(2.54 * cm, 1 * cm, -2.54 * cm, -3 * cm));
        SelectAjustDlg dialog(view);
        dialog.setPageItem(item);
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Top)->value(), 1.0);
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Left)->value(), 2.54);

        dialog.unitBox()->setCurrentText("Inches");
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Left)->value(), 1.0);
        QCOMPARE(cropMode(*open)->cropUnit(), QStringLiteral("Inches"));
        dialog.unitBox()->setCurrentText("Point");
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Left)->value(), 72.0);
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Left)->decimals(), 0);
        dialog.unitBox()->setCurrentText("cm");

        // A top margin past the bottom edge snaps back.
        dialog.marginBox(SelectAjustDlg::Top)->setValue(page.height() / cm);
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Top)->value(), 1.0);
        dialog.marginBox(SelectAjustDlg::Top)->setValue(2);
        QVERIFY(std::abs(frame->cropRect().top() - 2 * cm) < 1e-6);

        // Fixed ratio: top 2 and bottom 3 become 2.5 each; the rectangle is inset symmetrically.
        dialog.fixedRatioBox()->click();
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Top)->value(), 2.5);
        QCOMPARE(dialog.marginBox(SelectAjustDlg::Bottom)->value(), 2.5);
        QVERIFY(std::abs(frame->cropRect().top() - 2.5 * cm) < 1e-6);
        QVERIFY(std::abs(page.bottom() - frame->cropRect().bottom() - 2.5 * cm) < 1e-6);
        // A change that would leave no area: the centred 8 x 8 square, which Cancel restores.
        dialog.marginBox(SelectAjustDlg::Top)->setValue(page.height() / cm);
        const QRectF square(page.left() + (page.width() - 8) / 2, page.top() + (page.height() - 8) / 2, 8, 8);
        QCOMPARE(frame->cropRect(), square);
        frame->setRect(page);
        dialog.onCancel();
        QCOMPARE(frame->cropRect(), square);
    }

    // Save Setting keeps the chosen pages in the crop list with the rectangle clipped to each;
    // the subset filters spare the active page; the range choice does not.
    void saveSettingSubsets()
    {
        auto open = openCrop("subset.pdf", TestPdf::simple(5));
        QVERIFY(open);
        DocumentView* view = open->view();
        PageItem* active = view->pageItemAt(1);
        view->motion()->gotoPage(1, true);
        SelectAjustDlg dialog(view);
        dialog.setPageItem(active);
        dialog.initPageRange();
        QVERIFY(dialog.allPagesRadio()->isChecked());
        const auto listed = [view] {
            QList<int> pages;
            for (const PageItem* item : view->pages()->cropPageItems())
                pages.append(item->pageIndex());
            return pages;
        };
        dialog.subsetBox()->setCurrentIndex(1);
        dialog.slotOkBtn();
        QCOMPARE(listed(), (QList<int>{0, 1, 2, 4}));
        dialog.subsetBox()->setCurrentIndex(2);
        dialog.slotOkBtn();
        QCOMPARE(listed(), (QList<int>{1, 3}));

        dialog.rangeRadio()->click();
        dialog.subsetBox()->setCurrentIndex(0);
        dialog.rangeEdit()->setText("3-4");
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.slotOkBtn();
        QCOMPARE(listed(), (QList<int>{2, 3}));
        QVERIFY(active->cropItem()->cropRect().isNull());
        dialog.rangeEdit()->setText("3,,4");
        QVERIFY(!dialog.saveButton()->isEnabled());
        QCOMPARE(dialog.rangeEdit()->property("state").toString(), QStringLiteral("error"));
    }
};

QTEST_MAIN(TstCrop)
#include "tst_crop.moc"
