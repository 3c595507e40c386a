// The reading and comment modes with the real view: selection and copy, the selection bar,
// placing stickers, notes, the properties dialog and the annotation bar.
#include "AnnotFixtures.h"

#include "annot/AnnotBars.h"
#include "annot/AnnotCommands.h"
#include "annot/AnnotItems.h"
#include "annot/AnnotNoteWidget.h"
#include "annot/AnnotPropertiesWidget.h"
#include "annot/SelectFloatBar.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "widgets/DialogMgr.h"
#include "widgets/WindowWidthShadow.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>

using namespace annottest;

class TstAnnotModes : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<OpenTab> openText(const QString& name = QStringLiteral("text.pdf"))
    {
        QFile::remove(path("work-") + name);
        QFile::copy(path(name), path("work-") + name);
        auto open = openTab(path("work-") + name, QSize(900, 1100));
        // 100 % as the zoom box sets it: a free zoom, which a change of the view's room keeps.
        if (open) {
            open->view()->motion()->setScale(1.0, false);
            emit open->hub()->sigChangeFitViewType(4);
        }
        return open;
    }

    static QSharedPointer<ovd::AnnotCharsData> highlight(AnnotModeManager* mode, const QString& contents = {})
    {
        auto record = QSharedPointer<ovd::AnnotCharsData>::create();
        record->pageIndex = 0;
        record->color = QColor(255, 235, 59);
        record->contents = contents;
        record->charRects = {QRectF(96, 120, 300, 40)};
        record->rect = record->charRects.first();
        mode->pushCreateCommand(record);
        return record;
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
        QVERIFY(writeBytes(path("text.pdf"), textPages()));
    }

    void cleanup() { DialogMgr::setAnswerer({}); }

    // A drag from the first page into the second and Ctrl+C: both pages' text, in reading order.
    void copyAcrossTwoPages()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Read, ReadOperate::SelectText);
        ReadModeManager* read = readMode(*open);
        QVERIFY(read);
        DocumentView* view = open->view();
        view->motion()->gotoPage(0, true);
        // Both pages in view: the first page's bottom line and the second page's top line.
        view->motion()->setScale(0.4, false);
        QVERIFY(dragSelect(view, read, 0, {74, 608}, 1, {200, 708}));
        QTRY_VERIFY(read->selectedPageIndexes().size() == 2);
        QApplication::clipboard()->clear();
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        read->keyPressEvent(&copy);
        const QString text = QApplication::clipboard()->text();
        QVERIFY2(text.contains(QStringLiteral("Delta")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Golf")), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("Delta")) < text.indexOf(QStringLiteral("Golf")));
        QVERIFY(!text.contains(QStringLiteral("Alpha")));
        // The selection bar came up for the finished selection; its copy does the same.
        auto* bar = view->findChild<SelectFloatBar*>();
        QVERIFY(bar);
        QApplication::clipboard()->clear();
        bar->copySelectedText();
        QCOMPARE(QApplication::clipboard()->text(), text);
    }

    // However fast the pointer moves, one select request is out at a time and the newest
    // move replaces the one waiting.
    void oneSelectRequestAtATime()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Read, ReadOperate::SelectText);
        ReadModeManager* read = readMode(*open);
        DocumentView* view = open->view();
        const int before = read->selectRequestCount();
        PageItem* page = view->pageItemAt(0);
        // A burst faster than the answers: no event is processed between the moves.
        for (int i = 0; i < 200; ++i) {
            const QPoint at = viewportPoint(view, 0, {80.0 + i, 708});
            QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            read->pageMouseMoveEvent(page, &move);
        }
        QVERIFY(read->selectRequestCount() - before <= 1);
        QTRY_VERIFY(!read->selectRequestPending());
        QVERIFY(read->selectRequestCount() - before <= 3); // the waiting move went after the answer
        QTest::mouseMove(view->viewport(), viewportPoint(view, 0, {90, 740}));
        QTest::mouseMove(view->viewport(), viewportPoint(view, 0, {90, 708}));
        QTRY_VERIFY(read->charUnderPointer() >= 0);
    }

    // The bar's highlight button marks up the reading mode's selection at once.
    void selectionBarMarksUp()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Read, ReadOperate::SelectText);
        ReadModeManager* read = readMode(*open);
        DocumentView* view = open->view();
        QVERIFY(dragSelect(view, read, 0, {74, 708}, 0, {290, 708}));
        auto* bar = view->findChild<SelectFloatBar*>();
        QTRY_VERIFY(bar && bar->isVisible());
        bar->markUp(1);
        QCOMPARE(open->controller()->undoStack()->count(), 1);
        const auto records = recordsOf(open->controller(), 0, view->pageItemAt(0)->boundingRect());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()->kind, 1);
        QVERIFY(read->selectedCharRects().isEmpty());
        QVERIFY(!bar->isVisible());
    }

    // The annotation bar's note button opens the note wholly inside the view, also for an
    // annotation near the view's bottom, with the keyboard in its text: what is typed right after
    // the click is the comment.
    void noteOpensInsideTheViewWithTheKeyboard()
    {
        auto open = openText();
        QVERIFY(open);
        open->tab->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(open->tab.get()));
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        AnnotModeManager* mode = commentMode(*open);
        // Near the foot of page 1, so that the view can bring it to its own bottom.
        auto record = QSharedPointer<ovd::AnnotCharsData>::create();
        record->pageIndex = 0;
        record->color = QColor(255, 235, 59);
        record->charRects = {QRectF(96, 960, 300, 40)};
        record->rect = record->charRects.first();
        mode->pushCreateCommand(record);
        // A reader clicks the highlight while reading.
        open->controller()->modes().switchMode(ModeType::Read, 1);
        DocumentView* view = open->view();
        PageItem* page = view->pageItemAt(0);
        // The highlight 60 px above the view's bottom: a note below its top would leave the view.
        const QRectF mark = page->mapRectToScene(record->rect);
        const QRectF visible = view->visibleSceneRect();
        view->motion()->setShowViewRect(visible.translated(0, mark.top() + 60 - visible.bottom()));
        const QPoint on = view->mapFromScene(mark.center());
        QVERIFY(view->viewport()->height() - on.y() < 80);
        QVERIFY(view->viewport()->rect().contains(on));
        // The pointer is where the click is (the offscreen platform's cursor does not follow
        // the test's mouse events by itself).
        QCursor::setPos(view->viewport()->mapToGlobal(on));
        QTest::mouseMove(view->viewport(), on + QPoint(0, 100));
        QTest::mouseMove(view->viewport(), on);
        QTRY_VERIFY(readMode(*open)->hoveredAnnot() != 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, on);
        QTRY_VERIFY(mode->isFloatBarVisible());
        auto* noteButton = mode->floatBar()->findChild<QPushButton*>(QStringLiteral("editBtn"));
        QVERIFY(noteButton);
        QTest::mouseClick(noteButton, Qt::LeftButton);
        AnnotNoteWidget* note = nullptr;
        QTRY_VERIFY((note = page->noteWidgets().value(record->handle)) && note->isVisible());
        WindowWidthShadow* host = note->host();
        const QRect inView(view->mapFromGlobal(host->mapToGlobal(QPoint(0, 0))), host->size());
        QVERIFY2(view->rect().contains(inView), qPrintable(QStringLiteral("note at %1,%2 %3x%4 in a view of %5x%6")
                                                               .arg(inView.x())
                                                               .arg(inView.y())
                                                               .arg(inView.width())
                                                               .arg(inView.height())
                                                               .arg(view->width())
                                                               .arg(view->height())));
        QTRY_COMPARE(QApplication::focusWidget(), note->textEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed at once"));
        QCOMPARE(note->textEdit()->toPlainText(), QStringLiteral("Typed at once"));
        QCOMPARE(note->annotData()->contents, QStringLiteral("Typed at once"));
    }

    // A long comment's hover tip shows five whole lines, the fifth ending in "...", all of it
    // inside the tip; a short one shows as it is.
    void hoverTipShowsFiveLinesAndItsEllipsis()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("Line number %1").arg(i);
        const auto record = highlight(commentMode(*open), lines.join(QLatin1Char('\n')));
        open->controller()->modes().switchMode(ModeType::Read, 1);
        ReadModeManager* read = readMode(*open);
        DocumentView* view = open->view();
        const QPoint on = view->mapFromScene(view->pageItemAt(0)->mapRectToScene(record->rect).center());
        QTest::mouseMove(view->viewport(), on + QPoint(0, 120));
        QTest::mouseMove(view->viewport(), on);
        QWidget* tip = nullptr;
        QTRY_VERIFY((tip = read->annotHoverTip()) != nullptr);
        auto* text = tip->findChild<QTextEdit*>(QStringLiteral("hoverWidgetTextEdit"));
        QVERIFY(text);
        const QString shown = text->toPlainText();
        QVERIFY2(shown.startsWith(QStringLiteral("Line number 1\n")) && shown.endsWith(QStringLiteral("...")),
                 qPrintable(shown));
        QCOMPARE(shown.count(QLatin1Char('\n')), 4);
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        QVERIFY2(text->viewport()->rect().contains(text->cursorRect(end)),
                 qPrintable(QStringLiteral("the end of the fifth line at y %1 in %2 px")
                                .arg(text->cursorRect(end).bottom())
                                .arg(text->viewport()->height())));
        QVERIFY(text->document()->size().height() <= text->viewport()->height());
    }

    // Loading a note changes nothing; typing is one undo step per note; the text and the
    // note's open state are in the file.
    void noteTypingIsOneStep()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        AnnotModeManager* mode = commentMode(*open);
        const auto record = highlight(mode, QStringLiteral("Hi"));
        QUndoStack* stack = open->controller()->undoStack().data();
        QCOMPARE(stack->count(), 1);
        PageItem* page = open->view()->pageItemAt(0);
        page->openNotePopup(record);
        AnnotNoteWidget* note = page->noteWidgets().value(record->handle);
        QVERIFY(note);
        QCOMPARE(note->textEdit()->toPlainText(), QStringLiteral("Hi"));
        QCOMPARE(stack->count(), 1); // loading pushed nothing
        page->openNotePopup(record);
        QCOMPARE(page->noteWidgets().size(), 1);
        note->textEdit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(note->textEdit(), QStringLiteral(" there"));
        QCOMPARE(stack->count(), 2);
        QCOMPARE(record->contents, QStringLiteral("Hi there"));
        stack->undo();
        QCOMPARE(record->contents, QStringLiteral("Hi"));
        stack->redo();
        QCOMPARE(record->contents, QStringLiteral("Hi there"));
        QPointer<WindowWidthShadow> host = note->host();
        note->OnClose();
        QTRY_VERIFY(!host);
        QVERIFY(page->noteWidgets().isEmpty());
        const QString saved = path("note.pdf");
        QVERIFY(saveAs(*open, saved));
        const QJsonObject objects = pdftools::qpdfObjects(saved);
        bool contents = false;
        bool openKey = false;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
            if (dict.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/Highlight"))
                contents = dict.value(QStringLiteral("/Contents")).toString().contains(QStringLiteral("Hi there"));
            if (dict.value(QStringLiteral("/Subtype")).toString() == QStringLiteral("/Popup"))
                openKey = dict.contains(QStringLiteral("/Open"));
        }
        QVERIFY(contents);
        QVERIFY(openKey);
    }

    // Cancel leaves the annotation as it was; Apply pushes one step with the changes.
    void propertiesApplyOnly()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        AnnotModeManager* mode = commentMode(*open);
        const auto record = highlight(mode);
        mode->setSelectedAnnotData(record);
        QUndoStack* stack = open->controller()->undoStack().data();
        auto edit = [](AbsDialogWidget* content, int answer) {
            content->findChild<QSlider*>(QStringLiteral("hightLightSlider"))->setValue(40);
            content->findChild<QLineEdit*>(QStringLiteral("authorEdit"))->setText(QStringLiteral("Someone"));
            return answer;
        };
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) { return edit(content, 0x400); });
        mode->onProperitiesChanged();
        QCOMPARE(stack->count(), 1);
        QCOMPARE(record->opacity, 1.0);
        QVERIFY(record->author != QStringLiteral("Someone"));
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) { return edit(content, 0x800); });
        mode->onProperitiesChanged();
        QCOMPARE(stack->count(), 2);
        QCOMPARE(record->author, QStringLiteral("Someone"));
        const auto back = recordsOf(open->controller(), 0, open->view()->pageItemAt(0)->boundingRect());
        QVERIFY(qAbs(back.first()->opacity - 0.4) < 0.01);
        QCOMPARE(back.first()->author, QStringLiteral("Someone"));
        stack->undo();
        const auto undone = recordsOf(open->controller(), 0, open->view()->pageItemAt(0)->boundingRect());
        QVERIFY(qAbs(undone.first()->opacity - 1.0) < 0.01);
    }

    // A sticker placed with a click takes its picture's proportions; an unreadable picture
    // places nothing and says why.
    void stickerPlacement()
    {
        auto open = openText();
        QVERIFY(open);
        const QString picture = path("wide.png");
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        QFile broken(path("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        AnnotModeManager* mode =
            qobject_cast<AnnotModeManager*>(open->controller()->modes().modeManager(ModeType::Comment).data());
        QSignalSpy refused(mode, &AnnotModeManager::stickerRefused);
        DocumentView* view = open->view();
        const QPoint at = viewportPoint(view, 0, {200, 500});

        mode->armSticker(path("broken.png"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(open->controller()->undoStack()->count(), 0);

        mode->armSticker(picture);
        QCOMPARE(mode->armedAnnotType(), 6);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(open->controller()->undoStack()->count(), 1);
        const auto records = recordsOf(open->controller(), 0, view->pageItemAt(0)->boundingRect());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()->kind, 6);
        QVERIFY(qAbs(records.first()->rect.width() - 2 * records.first()->rect.height()) < 1);
        QVERIFY(view->pageItemAt(0)->annotItem(records.first()->handle));
    }

    // The annotation bar recolours through one undo step; Delete removes the annotation once.
    void annotationBar()
    {
        auto open = openText();
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        AnnotModeManager* mode = commentMode(*open);
        const auto record = highlight(mode);
        mode->setSelectedAnnotData(record);
        mode->showAnnotFloatBar();
        AnnotFloatBar* bar = mode->floatBar();
        QVERIFY(bar && bar->isVisible());
        bar->chooseColor(QColor(0, 200, 100));
        QCOMPARE(open->controller()->undoStack()->count(), 2);
        QCOMPARE(recordsOf(open->controller(), 0, open->view()->pageItemAt(0)->boundingRect()).first()->color,
                 QColor(0, 200, 100));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(bar, &del);
        QCOMPARE(open->controller()->undoStack()->count(), 3);
        QVERIFY(recordsOf(open->controller(), 0, open->view()->pageItemAt(0)->boundingRect()).isEmpty());
        QVERIFY(!mode->isFloatBarVisible());
    }

    // "Open all Pop-ups" skips what has no note of its own (links, pop-ups) and opens the rest.
    void openAllPopupsSkipsOthers()
    {
        TestPdf pdf;
        TestPdf::Annotation link;
        link.subtype = "Link";
        link.rect = {50, 50, 100, 100};
        TestPdf::Annotation note;
        note.subtype = "Highlight";
        note.rect = {72, 690, 300, 730};
        note.quadPoints = {72, 730, 300, 730, 72, 690, 300, 690};
        note.contents = QStringLiteral("note");
        note.popup = true;
        pdf.addPage().addText(72, 700, 28, QStringLiteral("Alpha")).addAnnotation(link).addAnnotation(note);
        QVERIFY(pdf.write(path("links.pdf")));
        auto open = openText(QStringLiteral("links.pdf"));
        QVERIFY(open);
        open->controller()->modes().switchMode(ModeType::Comment, 0);
        AnnotModeManager* mode = commentMode(*open);
        const auto records = recordsOf(open->controller(), 0, open->view()->pageItemAt(0)->boundingRect());
        QCOMPARE(records.size(), 1);
        mode->setSelectedAnnotData(records.first());
        mode->onAnnotOpenAllPopup();
        QCOMPARE(open->view()->pageItemAt(0)->noteWidgets().size(), 1);
        mode->closeAllPopups();
        QTRY_VERIFY(open->view()->pageItemAt(0)->noteWidgets().isEmpty());
    }
};

QTEST_MAIN(TstAnnotModes)
#include "tst_annotmodes.moc"
