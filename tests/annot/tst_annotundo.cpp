// Every annotation change through the comment mode is one undo step: undo and redo move the
// engine between the states, and the saved file holds the state the stack is at.
#include "AnnotFixtures.h"

#include "annot/AnnotCommands.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "engine/PDFDocument.h"

#include "ravelith/IDocument.h"

#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace annottest;

namespace {

using Records = QList<QSharedPointer<ovd::AnnotData>>;
using Check = std::function<bool(const Records&)>;

// Builds a record with one text rectangle, and `rect` equal to it. `colour()` and
// `chainAcrossPageMove()` compare against this yellow as the state before their change, so a new
// colour here must be changed there too. Opacity stays at its default, which `opacityAndWidth()`
// expects to read back as 1.0.
QSharedPointer<ovd::AnnotCharsData> markupRecord(int kind, int pageIndex)
{
    auto record = QSharedPointer<ovd::AnnotCharsData>::create();
    record->kind = kind;
    record->pageIndex = pageIndex;
    record->color = QColor(255, 235, 59);
    // Kind 1 gets width 0, the other kinds 1; `opacityAndWidth()` places kind 2 and relies on that
    // 1 as its starting width.
    record->lineWidth = kind == 1 ? 0 : 1;
    record->charRects = {QRectF(96, 120, 300, 40)};
    record->rect = record->charRects.first();
    return record;
}

} // namespace

// Each test runs on a fresh tab from `init()`, changes a record and pushes it through the comment
// mode, then judges the result by records read back from the engine rather than by the one it
// edited.
class TstAnnotUndo : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    std::unique_ptr<OpenTab> m_open;
    // Counts on across the tests, so each `chain()` call saves under a file name of its own.
    int m_saves = 0;

    AnnotModeManager* mode() const { return commentMode(*m_open); }
    QUndoStack* stack() const { return m_open->controller()->undoStack().data(); }
    QRectF pageRect(int page = 0) const { return m_open->view()->pageItemAt(page)->boundingRect(); }
    Records live(int page = 0) const
    {
        return recordsOf(m_open->controller(), page, pageRect(page));
    }

    // Applies a change, then undoes and redoes it, checking the engine each time, and saves:
    // the file read back must hold the changed state and pass qpdf.
    void chain(const std::function<void()>& change, const Check& before, const Check& after, int page = 0)
    {
        QVERIFY(before(live(page)));
        // Taken relative to the current index because most callers have already pushed a creation:
        // in `colour()` the index goes from 1 to 2.
        const int steps = stack()->index();
        change();
        // A change that pushes two commands, or none, fails here. A failed check returns from
        // `chain()` only, so the calling test still runs its remaining lines.
        QCOMPARE(stack()->index(), steps + 1);
        QVERIFY2(after(live(page)), "after the change");
        stack()->undo();
        QVERIFY2(before(live(page)), "after undo");
        stack()->redo();
        QVERIFY2(after(live(page)), "after redo");
        const QString saved = path(QStringLiteral("chain%1.pdf").arg(++m_saves));
        QVERIFY(saveAs(*m_open, saved));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
        const auto reopened = fixtures::openController(saved);
        QVERIFY(reopened);
        // The reopened controller has no view here, so the page rectangle of the open tab serves
        // for both readings and the coordinates stay comparable.
        QVERIFY2(after(recordsOf(reopened.data(), page, pageRect(page))), "in the saved file");
    }

    // Returns the same object that was pushed: tests edit its fields and hand it to the next push,
    // and read its name and handle to find the annotation again.
    QSharedPointer<ovd::AnnotCharsData> placeMarkup(int kind = 1)
    {
        auto record = markupRecord(kind, 0);
        mode()->pushCreateCommand(record);
        return record;
    }

    QString stickerPicture()
    {
        const QString file = path("sticker.png");
        if (!QFile::exists(file)) {
            QImage picture(200, 100, QImage::Format_RGB32);
            picture.fill(QColor(20, 160, 220));
            // The temporary painter is destroyed at the end of this statement, so painting has
            // ended before the picture is saved. The left half becomes red and the right half
            // stays blue, which lets the opacity test look for both.
            QPainter(&picture).fillRect(0, 0, 100, 100, QColor(230, 60, 30));
            picture.save(file);
        }
        return file;
    }

    QSharedPointer<ovd::StickerData> placeSticker()
    {
        auto record = QSharedPointer<ovd::StickerData>::create();
        record->pageIndex = 0;
        record->imageFile = stickerPicture();
        // 64 by 32 keeps the 2:1 shape of the 200 by 100 picture.
        record->rect = QRectF(200, 400, 64, 32);
        mode()->pushCreateCommand(record);
        return record;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the preferences are touched, so that standard paths lead to Qt's test
        // locations and not to the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("text.pdf"), textPages()));
    }

    void init()
    {
        // `QFile::copy` does not overwrite, so the previous test's working file must go first.
        QFile::remove(path("work.pdf"));
        QVERIFY(QFile::copy(path("text.pdf"), path("work.pdf")));
        m_open = openTab(path("work.pdf"), QSize(900, 1100));
        QVERIFY(m_open);
        m_open->view()->motion()->setScale(1.0, false);
        m_open->controller()->modes().switchMode(ModeType::Comment, 0);
        QVERIFY(mode());
    }

    void cleanup()
    {
        // The stack belongs to the open tab's controller, so it is emptied while that still
        // exists. The check covers an `init()` that failed before a tab was there.
        if (m_open)
            stack()->clear();
        m_open.reset();
    }

    void create()
    {
        // Captured by reference: the record exists only once the change has run, and the later
        // check reads its name then.
        QSharedPointer<ovd::AnnotCharsData> record;
        chain([&] { record = placeMarkup(); }, [](const Records& r) { return r.isEmpty(); },
              [&](const Records& r) { return r.size() == 1 && r.first()->name == record->name; });
        // The push itself changed nothing more: one annotation, not two.
        QCOMPARE(live().size(), 1);
    }

    void deleteAnnotation()
    {
        const auto record = placeMarkup();
        record->contents = QStringLiteral("kept");
        mode()->pushAnnotWordCommand(record, 0x20);
        PageItem* page = m_open->view()->pageItemAt(0);
        QVERIFY(page->annotBubbleItem(record->handle));
        mode()->deleteAnnot(record);
        QVERIFY(!page->annotBubbleItem(record->handle));
        stack()->undo();
        QVERIFY(page->annotBubbleItem(record->handle)); // the bubble comes back with it
        // The undone delete is still ahead on the stack at index 2. The new delete replaces it and
        // brings the index to 3, so the one-step check in `chain()` holds.
        chain([&] { mode()->deleteAnnot(record); },
              [&](const Records& r) { return r.size() == 1 && r.first()->contents == QStringLiteral("kept"); },
              [](const Records& r) { return r.isEmpty(); });
    }

    void colour()
    {
        const auto record = placeMarkup();
        chain(
            [&] {
                // The record already carries the new colour when it is pushed, so undo can only
                // pass if the old colour is recovered from somewhere other than this field.
                record->color = QColor(200, 30, 40);
                mode()->pushColorCommand(record, 1);
            },
            [](const Records& r) { return r.size() == 1 && r.first()->color == QColor(255, 235, 59); },
            [](const Records& r) { return r.size() == 1 && r.first()->color == QColor(200, 30, 40); });
        QCOMPARE(record->color, QColor(200, 30, 40));
    }

    // The properties dialog's group: opacity (a value above 1 counts in 255ths) and width.
    void opacityAndWidth()
    {
        const auto record = placeMarkup(2);
        chain(
            [&] {
                record->opacity = 128;
                // Expected back as 3: the fraction is cut off, not rounded to 4.
                record->lineWidth = 3.7;
                // Both flags go in one push, so opacity and width must come back together with a
                // single undo.
                mode()->pushPropertiesCommand(record, 0x4 | 0x8);
            },
            [](const Records& r) {
                return r.size() == 1 && qAbs(r.first()->opacity - 1.0) < 0.01 &&
                       r.first().staticCast<ovd::AnnotCharsData>()->lineWidth == 1;
            },
            [](const Records& r) {
                return r.size() == 1 && qAbs(r.first()->opacity - 128.0 / 255) < 0.01 &&
                       r.first().staticCast<ovd::AnnotCharsData>()->lineWidth == 3;
            });
    }

    void contents()
    {
        const auto record = placeMarkup();
        chain(
            [&] {
                record->contents = QStringLiteral("A comment");
                mode()->pushAnnotWordCommand(record, 0x20 | 0x40);
            },
            [](const Records& r) { return r.size() == 1 && r.first()->contents.isEmpty(); },
            [](const Records& r) { return r.size() == 1 && r.first()->contents == QStringLiteral("A comment"); });
        QVERIFY(m_open->view()->pageItemAt(0)->annotBubbleItem(record->handle));
    }

    void moveAndResize_data()
    {
        QTest::addColumn<QRectF>("target");
        // Same size at a new place; the next row keeps the corner and doubles both sides.
        QTest::addRow("move") << QRectF(300, 500, 64, 32);
        QTest::addRow("resize") << QRectF(200, 400, 128, 64);
    }
    void moveAndResize()
    {
        QFETCH(QRectF, target);
        const auto record = placeSticker();
        QVERIFY(record->handle);
        // Allows less than one unit of difference per value, since the rectangle is also compared
        // after a save and reopen.
        auto near = [](const QRectF& a, const QRectF& b) {
            return qAbs(a.left() - b.left()) < 1 && qAbs(a.top() - b.top()) < 1 && qAbs(a.width() - b.width()) < 1 &&
                   qAbs(a.height() - b.height()) < 1;
        };
        chain(
            [&] {
                record->rect = target;
                mode()->pushResizeCommand(record, 0);
            },
            [&](const Records& r) { return r.size() == 1 && near(r.first()->rect, QRectF(200, 400, 64, 32)); },
            [&](const Records& r) { return r.size() == 1 && near(r.first()->rect, target); });
    }

    // Pasting copies the annotation under a name of its own, also when the copied one has
    // been deleted meanwhile; the picture survives an opacity change and the save.
    void pasteAndStickerPicture()
    {
        const auto record = placeSticker();
        QVERIFY(record->handle);
        // `onAnnotCopy()` takes no argument, so the selection has to be set first.
        mode()->setSelectedAnnotData(record);
        mode()->onAnnotCopy();
        QVERIFY(mode()->clipboardAnnotData());
        chain([&] { mode()->onAnnotPaste(); }, [](const Records& r) { return r.size() == 1; },
              [&](const Records& r) {
                  // The copy is expected second in the list and 15 units to the right: left 200
                  // becomes 215.
                  return r.size() == 2 && r.at(1)->name != record->name && r.at(1)->handle != record->handle &&
                         qAbs(r.at(1)->rect.left() - (record->rect.left() + 15)) < 1;
              });
        mode()->deleteAnnot(record);
        mode()->onAnnotPaste();
        const Records after = live();
        // The original is gone, so these two are the first and second paste.
        QCOMPARE(after.size(), 2);
        QVERIFY(after.at(0)->handle != record->handle && after.at(1)->handle != record->handle);
        QVERIFY(after.at(0)->name != after.at(1)->name);

        record->opacity = 0.5;
        stack()->undo(); // the second paste
        stack()->undo(); // the delete: the sticker is back
        const auto sticker = live().first();
        // Not above 1, so it is taken as a fraction, unlike the 128 in `opacityAndWidth()`.
        sticker->opacity = 0.5;
        mode()->pushPropertiesCommand(sticker, 0x4);
        const QString saved = path("opacity.pdf");
        QVERIFY(saveAs(*m_open, saved));
        const QImage page = pdftools::pdftoppmPage(saved, 0, 72);
        QVERIFY(!page.isNull());
        // Pixels per item unit, taken from the widths and used for both axes to find the sticker
        // in the rendered page.
        const double sx = page.width() / pageRect().width();
        const QRect area(int(sticker->rect.left() * sx), int(sticker->rect.top() * sx), int(sticker->rect.width() * sx),
                         int(sticker->rect.height() * sx));
        // Half of a red over white and half of a blue over white: the picture is still drawn.
        QVERIFY(hasColourIn(page, area, QColor(242, 157, 142), 30));
        // At half opacity each channel is the mean with white: blue (20, 160, 220) gives about
        // (137, 207, 237). Finding both colours shows that both halves of the picture are there.
        QVERIFY(hasColourIn(page, area, QColor(137, 207, 237), 30));
    }

    // A page moved between the change and its undo: the command finds its page by the page's
    // own handle and its annotation by the annotation's.
    void chainAcrossPageMove()
    {
        const auto record = placeMarkup();
        record->color = QColor(10, 100, 200);
        mode()->pushColorCommand(record, 1);
        PDFDocument* document = m_open->controller()->document();
        {
            // The lock covers just the direct engine calls; the block ends before the view reloads
            // and the stack is used.
            QMutexLocker locker(&Framework::instance()->engineMutex());
            IPageOrganizer* organizer = document->engineDocument()->pageOrganizer();
            // Moves the annotated page from index 0 to 1 directly in the engine, so the move is no
            // step on the undo stack and the undos below leave it in place. The result is kept so
            // that the organizer is released before a failing `QVERIFY` can return.
            const bool moved = organizer->movePage(0, 1);
            organizer->release();
            QVERIFY(moved);
        }
        // The view takes the pages at their new places, as after the page commands.
        m_open->view()->notices()->reloadPage(0, false);
        m_open->view()->notices()->reloadPage(1, false);
        QVERIFY(live(1).size() == 1);
        stack()->undo(); // colour back, on page 2 now
        QCOMPARE(live(1).first()->color, QColor(255, 235, 59));
        // The record was made with page index 0; undo must also bring it up to date with the
        // page's new place.
        QCOMPARE(record->pageIndex, 1);
        stack()->undo(); // creation undone
        QVERIFY(live(1).isEmpty());
        // Creation first, then the colour; both must land on the moved page, and page 0 must stay
        // empty.
        stack()->redo();
        stack()->redo();
        QCOMPARE(live(1).size(), 1);
        QCOMPARE(live(1).first()->color, QColor(10, 100, 200));
        QVERIFY(live(0).isEmpty());
    }
};

QTEST_MAIN(TstAnnotUndo)
#include "tst_annotundo.moc"
