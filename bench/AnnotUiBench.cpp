// Annotations through the page view on a real manual: the select round trip per pointer move
// (request, engine task, answer on the GUI thread) against MuPDF's structured-text selection of
// the same span, and placing 500 highlights through the comment mode with 200 pages loaded.
// Not a test: run it by hand, pinned to the timing cores (taskset -c 0,1).
#include "BenchOffline.h"
#include "engine/AnnotData.h"
#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"
#include "ravelith/Ravelith.h"

#include <mupdf/fitz.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>

namespace {

const QString kManual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
// Zero-based, so it is page 41 to the reader.
constexpr int kPage = 40;
// Both sides make this many moves, so their figures rest on the same number of values.
constexpr int kMoves = 200;

// Times in milliseconds; both stay 0 when there are no values.
struct Stats {
    double median = 0;
    double p95 = 0;
};

Stats stats(QList<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return {};
    // With 200 values these are entries 100 and 190 of the sorted list. With an even count the
    // median is the upper middle value, not a mean.
    return {values.at(values.size() / 2), values.at(std::min<qsizetype>(values.size() - 1, values.size() * 95 / 100))};
}

// MuPDF: the same drag on the same page, one selection per move from a kept text page.
Stats mupdfSelection(const QSizeF& size)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // Must come before opening; without handlers the context knows no document type.
    fz_register_document_handlers(ctx);
    fz_document* doc = fz_open_document(ctx, kManual.toUtf8().constData());
    fz_page* page = fz_load_page(ctx, doc, kPage);
    // The text page is built once, outside the timing, so a move pays for the selection alone.
    fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, nullptr);
    const fz_rect bounds = fz_bound_page(ctx, page);
    QList<double> times;
    const fz_point start{float(bounds.x0 + 72), float(bounds.y0 + 100)};
    for (int i = 0; i < kMoves; ++i) {
        // x sweeps from left to right every 20 moves while y creeps down the page. On a page of
        // 612 by 792 points with its origin at 0, move 30 ends at x = 72 + 468 * 10 / 20 = 306 and
        // y = 100 + 592 * 30 / 200 = 188.8.
        const fz_point end{float(bounds.x0 + 72 + (size.width() - 144) * (i % 20) / 20.0),
                           float(bounds.y0 + 100 + (size.height() - 200) * i / kMoves)};
        QElapsedTimer timer;
        timer.start();
        fz_quad quads[1000];
        const int count = fz_highlight_selection(ctx, text, start, end, quads, 1000);
        // Copying the text is timed too; the caller owns the string and frees it after the timer
        // is read.
        char* copied = fz_copy_selection(ctx, text, start, end, 0);
        times.append(timer.nsecsElapsed() / 1e6);
        fz_free(ctx, copied);
        Q_UNUSED(count)
    }
    // The context goes last, since each drop needs it.
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return stats(times);
}

// A picture of comment mode for a look: highlights, a sticker, an open note, the annotation bar.
int takeShot(DocTabPage& tab, const QString& target)
{
    DocumentView* view = tab.documentView().data();
    DocBusinessController* controller = tab.controller().data();
    view->motion()->setScale(1.0, false);
    view->motion()->gotoPage(kPage, true);
    QTest::qWait(1500);
    controller->modes().switchMode(ModeType::Comment, 0);
    auto* comment = qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment));
    PageItem* page = view->pageItemAt(kPage);
    const QRectF box = page->boundingRect();
    QSharedPointer<ovd::AnnotCharsData> first;
    const QColor colours[] = {QColor(255, 235, 59), QColor(47, 189, 247), QColor(244, 67, 54)};
    // Kinds 1 to 3 in three colours, at 20, 26 and 32 per cent of the page height. Only the first
    // carries a text, and it is the one opened and selected below.
    for (int i = 0; i < 3; ++i) {
        auto record = QSharedPointer<ovd::AnnotCharsData>::create();
        record->kind = i + 1;
        record->pageIndex = kPage;
        record->color = colours[i];
        record->lineWidth = 1;
        record->contents = i == 0 ? QStringLiteral("Worth reading twice: the rule of three.") : QString();
        record->charRects = {QRectF(box.width() * 0.12, box.height() * (0.2 + 0.06 * i), box.width() * 0.6, 18)};
        record->rect = record->charRects.first();
        comment->pushCreateCommand(record);
        if (!first)
            first = record;
    }
    if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).size()) {
        auto sticker = QSharedPointer<ovd::StickerData>::create();
        sticker->pageIndex = kPage;
        QImage picture(160, 160, QImage::Format_ARGB32);
        picture.fill(QColor(46, 160, 67));
        const QString file = QDir::temp().filePath(QStringLiteral("annot-shot-sticker.png"));
        picture.save(file);
        sticker->imageFile = file;
        sticker->rect = QRectF(box.width() * 0.7, box.height() * 0.42, 64, 64);
        comment->pushCreateCommand(sticker);
    }
    page->openNotePopup(first);
    comment->setSelectedAnnotData(first);
    // Item to scene to view to screen: the pointer is put on the middle of the first highlight
    // before the bar is asked for.
    QCursor::setPos(view->viewport()->mapToGlobal(view->mapFromScene(page->mapToScene(first->rect.center()))));
    page->createAnnotItem(first);
    comment->showAnnotFloatBar();
    QTest::qWait(1500);
    // Grabs the whole screen, so popups and bars that are windows of their own are in the picture.
    const QPixmap shot = tab.screen()->grabWindow(0);
    controller->undoStack()->clear();
    return shot.save(target) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    QApplication app(argc, argv);
    // Sends the standard paths to test folders, away from the user's own settings and data; set
    // before the tab is built.
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    DocTabPage tab;
    tab.resize(1200, 1400);
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab))
        return 1;
    // The spy is connected before the open, so the signal can't slip past it.
    QSignalSpy shown(&tab, &DocTabPage::documentShown);
    tab.openFile(kManual);
    if (!shown.wait(30000)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(kManual));
        return 1;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--shot")
        return takeShot(tab, QString::fromLocal8Bit(argv[2]));
    DocumentView* view = tab.documentView().data();
    DocBusinessController* controller = tab.controller().data();
    view->motion()->setScale(1.0, false);
    view->motion()->gotoPage(kPage, true);
    controller->modes().switchMode(ModeType::Read, ReadOperate::SelectText);
    auto* read = qobject_cast<ReadModeManager*>(view->modeObject(ModeType::Read));
    QTest::qWait(1500);
    PageItem* page = view->pageItemAt(kPage);
    const QRectF box = page->boundingRect();

    // Press on the page's first lines, then drag down the page: one round trip per move.
    auto at = [view, page](const QPointF& onItem) { return view->mapFromScene(page->mapToScene(onItem)); };
    const QPoint start = at({box.width() * 0.12, box.height() * 0.13});
    // Moving off the point and back gives the viewport a real move that ends at the press point.
    // The press then waits until a character is found there, since the drag should start on text.
    QTest::mouseMove(view->viewport(), start + QPoint(0, 30));
    QTest::mouseMove(view->viewport(), start);
    if (!QTest::qWaitFor([read] { return read->charUnderPointer() >= 0; }, 5000))
        std::fprintf(stderr, "no text under the press point\n");
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    QList<double> ours;
    for (int i = 0; i < kMoves; ++i) {
        // Nearly the path of mupdfSelection(), in fractions of the page: at 816 by 1056 pixels
        // move 30 ends at x = 408, y = 254.5, which is 306 and 190.9 points.
        const QPoint end = at({box.width() * (0.12 + 0.76 * (i % 20) / 20.0), box.height() * (0.13 + 0.74 * i / kMoves)});
        QElapsedTimer timer;
        timer.start();
        // Handed straight to the mode manager, so the view's own event handling isn't in the time.
        // The left button is held, as in a drag.
        QMouseEvent move(QEvent::MouseMove, end, view->viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        read->pageMouseMoveEvent(page, &move);
        // Not QTest::qWaitFor: it sleeps 10 ms between looks, which this would measure.
        QElapsedTimer guard;
        guard.start();
        // Ends once the request is no longer pending; after 5 s the move is given up, yet its time
        // still counts.
        while (read->selectRequestPending() && guard.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (read->selectRequestPending())
            std::fprintf(stderr, "an answer did not come\n");
        ours.append(timer.nsecsElapsed() / 1e6);
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    const Stats own = stats(ours);
    // At scale 1 the page item has 96 pixels to the inch, while MuPDF counts 72 points: 816 by
    // 1056 becomes 612 by 792.
    const QSizeF points(box.width() / (96.0 / 72.0), box.height() / (96.0 / 72.0));
    const Stats reference = mupdfSelection(points);
    std::printf("select per move, page %d of cplusplus.pdf (%d moves)\n", kPage + 1, kMoves);
    std::printf("  program : median %.2f ms, p95 %.2f ms\n", own.median, own.p95);
    std::printf("  MuPDF   : median %.2f ms, p95 %.2f ms\n", reference.median, reference.p95);
    // The floor of 1e-6 keeps a reference time of 0 from dividing by zero.
    std::printf("  ratio   : median %.1f, p95 %.1f\n", own.median / std::max(1e-6, reference.median),
                own.p95 / std::max(1e-6, reference.p95));

    // 500 highlights through the comment mode with 200 pages loaded.
    {
        // Holds the engine mutex while this thread parses the pages; the block ends the lock
        // before the highlights are placed.
        QMutexLocker locker(&Framework::instance()->engineMutex());
        for (int i = 0; i < 200; ++i) {
            if (IPage* engine = controller->enginePage(i))
                engine->parse();
        }
    }
    controller->modes().switchMode(ModeType::Comment, 0);
    auto* comment = qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment));
    QElapsedTimer placing;
    placing.start();
    // Pages 0 to 99 get three highlights and 100 to 199 two, in rows at y = 120, 160 and 200 that
    // don't touch, being 30 high.
    for (int i = 0; i < 500; ++i) {
        auto record = QSharedPointer<ovd::AnnotCharsData>::create();
        record->pageIndex = i % 200;
        record->color = QColor(255, 235, 59);
        record->charRects = {QRectF(96, 120 + (i / 200) * 40, 300, 30)};
        record->rect = record->charRects.first();
        comment->pushCreateCommand(record);
    }
    // The loop runs no events itself, so painting put off to the event loop is not in this figure.
    const double total = placing.nsecsElapsed() / 1e6;
    std::printf("500 highlights with 200 pages loaded: %.0f ms, %.2f ms each, undo steps %d\n", total, total / 500,
                controller->undoStack()->count());
    controller->undoStack()->clear();
    return 0;
}
