// Reading and marking up text as a reader does on the real manuals: the ribbon's tools clicked,
// the pages dragged and clicked with the mouse, Ctrl+C typed, and the result read where the
// reader meets it (the clipboard, the selection bar, the saved file).
#include "AnnotFixtures.h"
#include "annot/AnnotBars.h"
#include "annot/AnnotNoteWidget.h"

#include "annot/AnnotColorMenu.h"
#include "annot/SelectFloatBar.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "widgets/BaseDialog.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"

#include "engine/PageMapping.h"

#include "ravelith/ITextPage.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCursor>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

using namespace annottest;

namespace {

const QString kCplusplus = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
const QString kRIntro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
const QString kRefman = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");

// The PDF box (left, bottom, right, top) of characters `first`..`last` of the first match of
// `text` on a page, through the engine's text layer.
QRectF charBox(DocumentView* view, int page, const QString& text, int first, int last)
{
    QMutexLocker locker(&Framework::instance()->engineMutex());
    ITextPage* layer = view->enginePage(page)->textPage();
    layer->load();
    const QString all = QString::fromStdString(layer->text(0, layer->charCount() - 1));
    const int at = int(all.indexOf(text));
    QRectF box;
    if (at >= 0) {
        PDSDK_FloatBox part;
        for (int i = 0, n = layer->countRects(at + first, at + last); i < n; ++i) {
            if (layer->rect(i, part))
                box |= QRectF(QPointF(part.left, part.bottom), QPointF(part.right, part.top)).normalized();
        }
    }
    layer->release();
    return box;
}

// A PDF point of a page in the viewport, through the page's display matrix (turned pages too).
QPoint screenPoint(DocumentView* view, int page, const QPointF& pdf)
{
    PageItem* item = view->pageItemAt(page);
    QMutexLocker locker(&Framework::instance()->engineMutex());
    const QPointF onItem = mapPagePoint(view->enginePage(page), pdf, false, item->boundingRect());
    return view->mapFromScene(item->mapToScene(onItem));
}

// Scrolls the view so that the PDF point of the page is well inside the viewport.
void bringIntoView(DocumentView* view, int page, const QPointF& pdf)
{
    PageItem* item = view->pageItemAt(page);
    QPointF onItem;
    {
        QMutexLocker locker(&Framework::instance()->engineMutex());
        onItem = mapPagePoint(view->enginePage(page), pdf, false, item->boundingRect());
    }
    view->ensureVisible(QRectF(item->mapToScene(onItem), QSizeF(1, 1)), 200, 200);
}

// Drags between two viewport points as a reader does, once the pointer is over text; true when
// the mode then holds a selection on `page`.
bool dragOnScreen(DocumentView* view, ReadModeManager* mode, int page, const QPoint& start, const QPoint& end)
{
    QWidget* viewport = view->viewport();
    QTest::mouseMove(viewport, start + QPoint(0, 30));
    QTest::mouseMove(viewport, start);
    if (!QTest::qWaitFor([mode] { return mode->charUnderPointer() >= 0; }, 10000))
        return false;
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(viewport, (start + end) / 2);
    QTest::mouseMove(viewport, end);
    const bool selected = QTest::qWaitFor([mode, page] { return mode->selectedCharRects().contains(page); }, 10000);
    if (!QTest::qWaitFor([mode] { return !mode->selectRequestPending(); }, 5000))
        qWarning("a select answer did not come");
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
    return selected;
}

// The ribbon button that shows `action`, wherever it sits on the current page.
Qtitan::RibbonButton* ribbonButton(DocPageRibbonTabBar* bar, QAction* action)
{
    for (Qtitan::RibbonPage* page : bar->findChildren<Qtitan::RibbonPage*>()) {
        if (!page->isVisible())
            continue;
        for (Qtitan::RibbonGroup* group : page->groups()) {
            Qtitan::RibbonButton* button = group->buttonByAction(action);
            if (button && button->isVisible())
                return button;
        }
    }
    return nullptr;
}

// Clicks the button's action part (a split button's menu part opens the menu instead).
bool clickRibbon(DocPageRibbonTabBar* bar, QAction* action)
{
    Qtitan::RibbonButton* button = ribbonButton(bar, action);
    if (!button)
        return false;
    const QPoint at(button->width() / 2, button->height() / 4);
    if (button->isMenuArea(at))
        return false;
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

QString clipboardText()
{
    return QApplication::clipboard()->text();
}

// Clicks the ribbon tab of that page index.
void clickRibbonTab(DocPageRibbonTabBar* bar, int index)
{
    const QPoint at = bar->tabRect(index).center();
    QWidget* child = bar->childAt(at);
    if (child)
        QTest::mouseClick(child, Qt::LeftButton, Qt::NoModifier, child->mapFrom(bar, at));
}

} // namespace

class TstReadingRoad : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The manual opened in a tab at 100 %, showing `page`, with the ribbon's Select tool clicked.
    std::unique_ptr<OpenTab> openManual(const QString& file, int page, const QString& workName = {})
    {
        if (!QFile::exists(file))
            return nullptr;
        const QString work = m_dir.filePath(workName.isEmpty() ? QFileInfo(file).fileName() : workName);
        if (work != file) {
            QFile::remove(work);
            if (!QFile::copy(file, work))
                return nullptr;
        }
        auto open = openTab(work, QSize(1200, 1000));
        if (!open)
            return nullptr;
        // Away from the screen's corner, so that window and screen coordinates differ.
        open->tab->move(150, 100);
        QApplication::setActiveWindow(open->tab.get());
        open->view()->motion()->setScale(1.0, false);
        open->view()->motion()->gotoPage(page, true);
        // The page's own size (a turned page is wider than tall) arrives after the layout.
        auto laidOut = [&] {
            PageItem* item = open->view()->pageItemAt(page);
            IPage* engine = open->controller()->enginePage(page);
            if (!item || !engine)
                return false;
            const QRectF box = item->boundingRect();
            return std::abs(box.width() / box.height() - engine->width() / engine->height()) < 0.02;
        };
        if (!QTest::qWaitFor(laidOut, 10000))
            return nullptr;
        if (!clickRibbon(open->tab->ribbonBar(), open->tab->ribbonBar()->selectAction()))
            return nullptr;
        return open;
    }

    // R-intro's page 9 title "Introduction and preliminaries" dragged over, until the bar shows.
    static bool selectChapterTitle(const OpenTab& open)
    {
        DocumentView* view = open.view();
        const QRectF from = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 0, 0);
        const QRectF to = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 29, 29);
        return !from.isEmpty() && !to.isEmpty() && dragSelect(view, readMode(open), 8, from.center(), 8, to.center()) &&
               QTest::qWaitFor([&open] { return selectBar(open) != nullptr; }, 10000);
    }

    // The selected lines where the screen shows them.
    static QRect globalSelection(const OpenTab& open)
    {
        const QRect shown = readMode(open)->selectionInViewport();
        return QRect(open.view()->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }

    static SelectFloatBar* selectBar(const OpenTab& open)
    {
        SelectFloatBar* bar = open.view()->findChild<SelectFloatBar*>();
        return bar && bar->isVisible() ? bar : nullptr;
    }

    void copyWithKeys(DocumentView* view)
    {
        QApplication::clipboard()->clear();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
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

    void cleanup() { QApplication::clipboard()->clear(); }

    // With the Select tool a drag over three lines paints the selection, shows the bar, and
    // Ctrl+C puts the text on the clipboard with its spaces and one line break per line.
    void dragSelectsAndCtrlCCopies()
    {
        auto open = openManual(kCplusplus, 40);
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocumentView* view = open->view();
        ReadModeManager* read = readMode(*open);
        QVERIFY(read);
        const QRectF from = charBox(view, 40, QStringLiteral("The combination"), 0, 0);
        const QRectF to = charBox(view, 40, QStringLiteral("declare a group"), 6, 6);
        QVERIFY(!from.isEmpty() && !to.isEmpty());
        QVERIFY(dragSelect(view, read, 40, from.center(), 40, to.center()));
        QVERIFY(!view->pageItemAt(40)->selectionRects().isEmpty());
        QTRY_VERIFY(selectBar(*open));
        // The bar comes up by the pointer, wherever the window is, above the lines selected.
        const QPoint released = view->viewport()->mapToGlobal(viewportPoint(view, 40, to.center()));
        const QRect bar = selectBar(*open)->geometry();
        QVERIFY2(released.x() >= bar.left() - 20 && released.x() <= bar.right() + 20 && bar.bottom() < released.y(),
                 qPrintable(QStringLiteral("bar at %1,%2, pointer at %3,%4")
                                .arg(bar.x())
                                .arg(bar.y())
                                .arg(released.x())
                                .arg(released.y())));
        QVERIFY(!bar.intersects(globalSelection(*open)));

        copyWithKeys(view);
        QTRY_VERIFY(!clipboardText().isEmpty());
        const QString text = clipboardText();
        QVERIFY2(text.startsWith(QStringLiteral("The combination of the predefined symbol __cplusplus")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\ndeclare")), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 2);
        QVERIFY(!text.contains(QLatin1Char('\r')));
        QVERIFY(text.contains(QStringLiteral("extern \"C\"\nfunctions offers the ability")));
    }

    // A dragged selection goes on from its ends with the keys: Ctrl+Shift+Left takes its end back
    // to the start of its last word, Shift+Right one character on.
    void keysMoveADraggedSelection()
    {
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        QVERIFY(selectChapterTitle(*open));
        DocumentView* view = open->view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        copyWithKeys(view);
        QTRY_COMPARE(clipboardText(), QStringLiteral("Introduction and "));
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        copyWithKeys(view);
        QTRY_COMPARE(clipboardText(), QStringLiteral("Introduction and p"));
    }

    // The selection bar's Copy button copies the same text and closes the bar.
    void selectionBarCopies()
    {
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        QVERIFY(selectChapterTitle(*open));
        auto* copy = selectBar(*open)->findChild<QPushButton*>(QStringLiteral("SelectCopyBtn"));
        QVERIFY(copy);
        QApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        QTRY_COMPARE(clipboardText(), QStringLiteral("Introduction and preliminaries"));
        QTRY_VERIFY(!selectBar(*open));
    }

    // The bar stands off the selection and inside the page area: above a selection at the view's
    // bottom, not over the status bar, below one at the view's top. Escape and Ctrl+F take it
    // away; the selection stays.
    void selectionBarKeepsOffTheTextAndGoesWithEscapeAndCtrlF_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<int>("key");
        QTest::newRow("at the bottom, Escape") << true << int(Qt::Key_Escape);
        QTest::newRow("at the top, Ctrl+F") << false << int(Qt::Key_F);
    }
    void selectionBarKeepsOffTheTextAndGoesWithEscapeAndCtrlF()
    {
        QFETCH(bool, atBottom);
        QFETCH(int, key);
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        DocumentView* view = open->view();
        const QRectF title = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 0, 29);
        QVERIFY(!title.isEmpty());
        PageItem* item = view->pageItemAt(8);
        QPointF onItem;
        {
            QMutexLocker locker(&Framework::instance()->engineMutex());
            onItem = mapPagePoint(view->enginePage(8), title.center(), false, item->boundingRect());
        }
        // The title's line 30 px from the viewport's bottom, or from its top.
        const QRectF visible = view->visibleSceneRect();
        const double lineY = item->mapToScene(onItem).y();
        const double shift =
            atBottom ? lineY + 30 / view->scale() - visible.bottom() : lineY - 30 / view->scale() - visible.top();
        view->motion()->setShowViewRect(visible.translated(0, shift));
        QVERIFY(selectChapterTitle(*open));
        const QRect bar = selectBar(*open)->geometry();
        const QRect selected = globalSelection(*open);
        const QRect pageArea(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        QVERIFY2(!bar.intersects(selected), qPrintable(QStringLiteral("bar %1,%2 %3x%4, selection %5,%6 %7x%8")
                                                           .arg(bar.x())
                                                           .arg(bar.y())
                                                           .arg(bar.width())
                                                           .arg(bar.height())
                                                           .arg(selected.x())
                                                           .arg(selected.y())
                                                           .arg(selected.width())
                                                           .arg(selected.height())));
        QVERIFY(pageArea.contains(bar));
        QVERIFY(atBottom ? bar.bottom() < selected.top() : bar.top() > selected.bottom());
        BottomStatusBar* status = open->tab->bottomBar();
        QVERIFY(!bar.intersects(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));

        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys && keys->window() == open->tab.get());
        QTest::keyClick(keys, Qt::Key(key), key == Qt::Key_F ? Qt::ControlModifier : Qt::NoModifier);
        QTRY_VERIFY(!selectBar(*open));
        QVERIFY(!item->selectionRects().isEmpty());
    }

    // Selecting text makes it the X primary selection, so a middle click pastes it elsewhere; a
    // file that forbids copying keeps its text there too, without asking for a password.
    void selectionIsThePrimarySelection()
    {
        if (!QGuiApplication::clipboard()->supportsSelection())
            QSKIP("the platform has no primary selection (run under X, as tst_readingroad_primary does)");
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
        QVERIFY(selectChapterTitle(*open));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection),
                     QStringLiteral("Introduction and preliminaries"));
        // The keys carry the selection on, and the primary selection with it.
        DocumentView* view = open->view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("Introduction and "));
        QVERIFY(QApplication::clipboard()->text(QClipboard::Clipboard).isEmpty());

        const QString locked = m_dir.filePath(QStringLiteral("primary-no-copy.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                                   {"--encrypt", "", "owner-7", "256", "--extract=n", "--", kRIntro, locked}),
                 0);
        auto restricted = openManual(locked, 8, QStringLiteral("primary-no-copy-open.pdf"));
        QVERIFY(restricted);
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
        QVERIFY(selectChapterTitle(*restricted));
        QVERIFY(QGuiApplication::clipboard()->text(QClipboard::Selection).isEmpty());
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<BaseDialog*>(top);
            QVERIFY(!(frame && frame->isVisible() && frame->findChild<CheckPermissionWidget*>()));
        }
    }

    // A file that forbids copying: Ctrl+C asks for the permissions password as the selection
    // bar's Copy does, also when the ribbon was clicked after the text was selected (the
    // keyboard is then the ribbon's); a cancelled prompt copies nothing, the right password
    // copies the text.
    void restrictedCopyAsksBothWays_data()
    {
        QTest::addColumn<bool>("fromKeys");
        QTest::addColumn<bool>("ribbonFirst");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Ctrl+C, cancelled") << true << false << false;
        QTest::newRow("Ctrl+C, password") << true << false << true;
        QTest::newRow("Comment tab, Ctrl+C") << true << true << true;
        QTest::newRow("bar, password") << false << false << true;
    }

    void restrictedCopyAsksBothWays()
    {
        QFETCH(bool, fromKeys);
        QFETCH(bool, ribbonFirst);
        QFETCH(bool, answer);
        QVERIFY2(QFile::exists(kRIntro), "R-intro.pdf (r-doc-pdf) is needed");
        const QString restricted = m_dir.filePath(QStringLiteral("no-copy.pdf"));
        if (!QFile::exists(restricted))
            QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                                       {"--encrypt", "", "owner-7", "256", "--extract=n", "--", kRIntro, restricted}),
                     0);
        auto open = openManual(restricted, 8, QStringLiteral("no-copy-open.pdf"));
        QVERIFY(open);
        QVERIFY(selectChapterTitle(*open));

        // The prompt as it comes up: cancelled, or the permissions password typed and OK'd.
        int asked = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&asked, answer] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* frame = qobject_cast<BaseDialog*>(top);
                auto* prompt = frame && frame->isVisible() ? frame->findChild<CheckPermissionWidget*>() : nullptr;
                if (!prompt || prompt->property("answered").toBool())
                    continue;
                prompt->setProperty("answered", true);
                ++asked;
                QTimer::singleShot(0, frame, [frame, prompt, answer] {
                    if (answer)
                        QTest::keyClicks(prompt->passwordEdit(), QStringLiteral("owner-7"));
                    frame->findChild<QPushButton*>(answer ? QStringLiteral("OK") : QStringLiteral("Cancel"))->click();
                });
            }
        });
        poll.start(20);
        if (ribbonFirst) {
            clickRibbonTab(open->tab->ribbonBar(), 2);
            QTRY_COMPARE(open->tab->ribbonBar()->currentPageIndex(), 2);
            QVERIFY(!open->view()->hasFocus());
        }
        QApplication::clipboard()->clear();
        if (fromKeys) {
            // To whatever has the keyboard, as the window delivers it.
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
        } else {
            auto* copy = selectBar(*open)->findChild<QPushButton*>(QStringLiteral("SelectCopyBtn"));
            QTest::mouseClick(copy, Qt::LeftButton);
        }
        QTRY_COMPARE(asked, 1);
        if (answer) {
            QTRY_COMPARE(clipboardText(), QStringLiteral("Introduction and preliminaries"));
        } else {
            // The cancel has run once its prompt is gone; what it leads to runs in the same turn.
            const auto promptShown = [] {
                const QWidgetList tops = QApplication::topLevelWidgets();
                return std::any_of(tops.cbegin(), tops.cend(), [](QWidget* top) {
                    return top->isVisible() && top->findChild<CheckPermissionWidget*>();
                });
            };
            QTRY_VERIFY(!promptShown());
            QCoreApplication::processEvents();
            QVERIFY(clipboardText().isEmpty());
        }
    }

    // A double-click takes the word under the pointer, a triple-click its whole line.
    void clicksSelectWordAndLine_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("copied");
        QTest::newRow("double-click") << 2 << "predefined";
        QTest::newRow("triple-click")
            << 3 << "The combination of the predefined symbol __cplusplus and the possibility to define extern \"C\"";
    }
    void clicksSelectWordAndLine()
    {
        QFETCH(int, clicks);
        QFETCH(QString, copied);
        auto open = openManual(kCplusplus, 40);
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocumentView* view = open->view();
        ReadModeManager* read = readMode(*open);
        const QRectF word = charBox(view, 40, QStringLiteral("predefined"), 3, 3);
        QVERIFY(!word.isEmpty());
        QVERIFY(clickTimes(view, read, viewportPoint(view, 40, word.center()), clicks));
        QTRY_VERIFY(!read->selectedCharRects().isEmpty());
        QTRY_VERIFY(!view->pageItemAt(40)->selectionRects().isEmpty());
        QTRY_VERIFY(selectBar(*open));
        // The word of the second click may be answered before the line of the third: copied
        // with the keys until the last click's selection is the one copied.
        QTRY_VERIFY_WITH_TIMEOUT((copyWithKeys(view), QCoreApplication::processEvents(), clipboardText() == copied),
                                 10000);
    }

    // Near the end of a 2,415-page manual, far from the first pages' items, the pointer still
    // finds the page and its words: a double-click copies the word.
    void wordOfALatePageIsCopied()
    {
        auto open = openManual(kRefman, 2399);
        QVERIFY2(open, "fullrefman.pdf (r-doc-pdf) is needed");
        DocumentView* view = open->view();
        ReadModeManager* read = readMode(*open);
        QVERIFY(read);
        const QRectF word = charBox(view, 2399, QStringLiteral("ReferenceClasses, 1209"), 3, 3);
        QVERIFY(!word.isEmpty());
        QVERIFY(clickTimes(view, read, viewportPoint(view, 2399, word.center()), 2));
        QTRY_VERIFY(!view->pageItemAt(2399)->selectionRects().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT((copyWithKeys(view), QCoreApplication::processEvents(),
                                  clipboardText() == QStringLiteral("ReferenceClasses")),
                                 10000);
    }

    // Each markup button, clicked in reading mode with a text selection, marks the selection up
    // at once, clears the blue selection and leaves the kind armed in comment mode; the saved
    // file holds the markup.
    void markupButtonsMarkTheSelection_data()
    {
        QTest::addColumn<int>("ribbonPage");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subtype");
        QTest::newRow("Highlight, Home") << int(ovd::HomePage) << 1 << "/Highlight";
        QTest::newRow("Underline, Comment") << int(ovd::CommentPage) << 2 << "/Underline";
        QTest::newRow("Strikethrough, Comment") << int(ovd::CommentPage) << 3 << "/StrikeOut";
        QTest::newRow("Tilde, Comment") << int(ovd::CommentPage) << 4 << "/Squiggly";
    }
    void markupButtonsMarkTheSelection()
    {
        QFETCH(int, ribbonPage);
        QFETCH(int, kind);
        QFETCH(QString, subtype);
        auto open = openManual(kCplusplus, 40);
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocumentView* view = open->view();
        ReadModeManager* read = readMode(*open);
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        clickRibbonTab(bar, ribbonPage);
        QTRY_COMPARE(bar->currentPageIndex(), ribbonPage);
        const QRectF from = charBox(view, 40, QStringLiteral("The combination"), 4, 4);
        const QRectF to = charBox(view, 40, QStringLiteral("The combination"), 14, 14);
        QVERIFY(dragSelect(view, read, 40, from.center(), 40, to.center()));
        QAction* const actions[] = {bar->highlightAction(), bar->underlineAction(), bar->strikethroughAction(),
                                    bar->tildeAction()};
        QAction* action = actions[kind - 1];
        QVERIFY(clickRibbon(bar, action));

        QTRY_COMPARE(open->controller()->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(open->controller()->modes().currentOperateType(), kind);
        QVERIFY(action->isChecked());
        QCOMPARE(commentMode(*open)->armedAnnotType(), kind);
        QTRY_COMPARE(open->controller()->undoStack()->count(), 1);
        QVERIFY(view->pageItemAt(40)->selectionRects().isEmpty());
        QVERIFY(read->selectedCharRects().isEmpty());

        const QString saved = m_dir.filePath(QStringLiteral("marked.pdf"));
        QFile::remove(saved);
        QVERIFY(saveAs(*open, saved));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
        const QString subtypes = pdftools::mutoolShow(saved, QStringLiteral("pages/41/Annots/*/Subtype"));
        QVERIFY2(subtypes.contains(subtype), qPrintable(subtypes));
    }

    // Without a selection the button arms its kind: the next drag in comment mode makes the
    // markup, and the selection it was made from does not stay painted over it (nor after undo).
    void highlightWithoutSelectionArmsTheKind()
    {
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        DocumentView* view = open->view();
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        QVERIFY(clickRibbon(bar, bar->highlightAction()));
        QTRY_COMPARE(open->controller()->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(open->controller()->modes().currentOperateType(), 1);
        QVERIFY(bar->highlightAction()->isChecked());
        AnnotModeManager* comment = commentMode(*open);
        QVERIFY(comment);
        QCOMPARE(open->controller()->undoStack()->count(), 0);

        const QRectF from = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 0, 0);
        const QRectF to = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 11, 11);
        QVERIFY(dragSelect(view, comment, 8, from.center(), 8, to.center()));
        QTRY_COMPARE(open->controller()->undoStack()->count(), 1);
        QTRY_VERIFY(view->pageItemAt(8)->selectionRects().isEmpty());
        QVERIFY(comment->selectedCharRects().isEmpty());
        open->controller()->undoStack()->undo();
        QVERIFY(view->pageItemAt(8)->selectionRects().isEmpty());
        open->controller()->undoStack()->redo();

        const QString saved = m_dir.filePath(QStringLiteral("armed.pdf"));
        QFile::remove(saved);
        QVERIFY(saveAs(*open, saved));
        QVERIFY(pdftools::qpdfCheck(saved));
        QVERIFY(pdftools::mutoolShow(saved, QStringLiteral("pages/9/Annots/*/Subtype"))
                    .contains(QStringLiteral("/Highlight")));
    }

    // A highlight on a turned page of R-intro (turned with qpdf) saves its quadrilateral with the
    // corners as the text stands, inside /Rect, and can be clicked and selected again after the
    // file is opened anew.
    void turnedPageHighlightRoundTrip_data()
    {
        QTest::addColumn<int>("rotate");
        for (int rotate : {0, 90, 180, 270})
            QTest::addRow("%d", rotate) << rotate;
    }
    void turnedPageHighlightRoundTrip()
    {
        QFETCH(int, rotate);
        QVERIFY2(QFile::exists(kRIntro), "R-intro.pdf (r-doc-pdf) is needed");
        const QString turned = m_dir.filePath(QStringLiteral("turned-%1.pdf").arg(rotate));
        QFile::remove(turned);
        QProcess qpdf;
        qpdf.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--rotate=+%1:9").arg(rotate), kRIntro, turned});
        QVERIFY(qpdf.waitForFinished(60000) && QFile::exists(turned));
        const QString saved = m_dir.filePath(QStringLiteral("turned-%1-marked.pdf").arg(rotate));
        QFile::remove(saved);
        QRectF first;
        QRectF last;
        {
            auto open = openManual(turned, 8, QStringLiteral("turned-%1-work.pdf").arg(rotate));
            QVERIFY(open);
            DocumentView* view = open->view();
            first = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 0, 0);
            last = charBox(view, 8, QStringLiteral("Introduction and preliminaries"), 11, 11);
            QVERIFY(!first.isEmpty() && !last.isEmpty());
            bringIntoView(view, 8, first.center());
            QVERIFY(dragOnScreen(view, readMode(*open), 8, screenPoint(view, 8, first.center()),
                                 screenPoint(view, 8, last.center())));
            DocPageRibbonTabBar* bar = open->tab->ribbonBar();
            QVERIFY(clickRibbon(bar, bar->highlightAction()));
            QTRY_COMPARE(open->controller()->undoStack()->count(), 1);
            QVERIFY(saveAs(*open, saved));
        }
        QVERIFY(pdftools::qpdfCheck(saved));
        const QList<double> quad =
            pdftools::numbersOf(pdftools::mutoolShow(saved, QStringLiteral("pages/9/Annots/*/QuadPoints")));
        QCOMPARE(quad.size(), 8);
        const QStringList subtypes =
            pdftools::mutoolShow(saved, QStringLiteral("pages/9/Annots/*/Subtype")).split(QLatin1Char('\n'));
        // mutool counts array entries from 1.
        const int highlight = int(subtypes.indexOf(QStringLiteral("/Highlight"))) + 1;
        QVERIFY(highlight >= 1);
        const QString annot = QStringLiteral("pages/9/Annots/%1/").arg(highlight);
        const QList<double> rect = pdftools::numbersOf(pdftools::mutoolShow(saved, annot + QStringLiteral("Rect")));
        QCOMPARE(rect.size(), 4);
        // The line runs along x in the page's own space: the first two corners share the top
        // edge, the last two the bottom one, and the quadrilateral covers the selected words.
        const double l = std::min(quad[0], quad[2]);
        const double r = std::max(quad[0], quad[2]);
        QVERIFY2(qFuzzyCompare(quad[1], quad[3]) && qFuzzyCompare(quad[5], quad[7]),
                 qPrintable(QString::number(rotate)));
        QVERIFY(qFuzzyCompare(quad[0], quad[4]) && qFuzzyCompare(quad[2], quad[6]));
        QVERIFY(l <= first.center().x() && r >= last.center().x());
        QVERIFY(std::min(quad[1], quad[5]) <= first.center().y() && std::max(quad[1], quad[5]) >= first.center().y());
        if (rotate != 180) {
            // Upper-left, upper-right, lower-left, lower-right of the upright text.
            QVERIFY2(quad[0] < quad[2] && quad[1] > quad[5], qPrintable(QString::number(rotate)));
        }
        for (int i = 0; i < 8; i += 2) {
            QVERIFY(quad[i] >= rect[0] - 0.01 && quad[i] <= rect[2] + 0.01);
            QVERIFY(quad[i + 1] >= rect[1] - 0.01 && quad[i + 1] <= rect[3] + 0.01);
        }
        const QList<double> bbox =
            pdftools::numbersOf(pdftools::mutoolShow(saved, annot + QStringLiteral("AP/N/BBox")));
        if (bbox.size() == 4) {
            QVERIFY(bbox[2] - bbox[0] <= rect[2] - rect[0] + 0.01);
            QVERIFY(bbox[3] - bbox[1] <= rect[3] - rect[1] + 0.01);
        }

        // Opened again, a click on the highlight selects it, with an upright box.
        auto again = openManual(saved, 8, QStringLiteral("turned-%1-again.pdf").arg(rotate));
        QVERIFY(again);
        DocumentView* view = again->view();
        ReadModeManager* read = readMode(*again);
        bringIntoView(view, 8, first.center());
        const QPoint on = screenPoint(view, 8, QRectF(first.center(), last.center()).center());
        QWidget* viewport = view->viewport();
        QTest::mouseMove(viewport, on + QPoint(0, 30));
        QTest::mouseMove(viewport, on);
        QTRY_VERIFY(read->hoveredAnnot() != 0);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, on);
        AnnotModeManager* comment = commentMode(*again);
        QVERIFY(comment);
        QTRY_VERIFY(comment->selectedAnnotData());
        auto chars = comment->selectedAnnotData().dynamicCast<ovd::AnnotCharsData>();
        QVERIFY(chars);
        QCOMPARE(chars->kind, 1);
        QCOMPARE(chars->charRects.size(), 1);
        QVERIFY(chars->charRects.first().width() > 0 && chars->charRects.first().height() > 0);
        QVERIFY(chars->rect.contains(chars->charRects.first().center()));
    }

    // A colour picked from a markup button's arrow menu arms that kind in that colour: the next
    // drag over text makes the markup, saved in the picked colour.
    void arrowMenuColourMarksTheNextDrag()
    {
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        const PreferParam before = preferences->preferParam();
        auto restore = qScopeGuard([&] { preferences->setPreferParam(before); });
        auto open = openManual(kCplusplus, 40);
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocumentView* view = open->view();
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        clickRibbonTab(bar, ovd::CommentPage);
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::CommentPage));
        Qtitan::RibbonButton* button = ribbonButton(bar, bar->underlineAction());
        QVERIFY(button);
        const QPoint arrow(button->width() / 2, button->height() - 4);
        QVERIFY(button->isMenuArea(arrow));

        // The menu runs a loop of its own: the third preset (#FFA53D) is clicked from inside it.
        AnnotColorMenu* menu = bar->colorMenu(2);
        QVERIFY(menu);
        bool picked = false;
        QTimer pick;
        connect(&pick, &QTimer::timeout, this, [&] {
            if (!picked && menu->isVisible() && QTest::qWaitForWindowExposed(menu)) {
                picked = true;
                QTest::mouseClick(menu->buttonGroup()->button(3), Qt::LeftButton);
            }
        });
        pick.start(20);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, arrow);
        QTRY_VERIFY(picked);
        QTRY_VERIFY(!menu->isVisible());
        pick.stop();
        QTRY_COMPARE(open->controller()->modes().currentModeType(), ModeType::Comment);
        QCOMPARE(open->controller()->modes().currentOperateType(), 2);

        AnnotModeManager* comment = commentMode(*open);
        QVERIFY(comment);
        const QRectF from = charBox(view, 40, QStringLiteral("The combination"), 4, 4);
        const QRectF to = charBox(view, 40, QStringLiteral("The combination"), 14, 14);
        QVERIFY(dragSelect(view, comment, 40, from.center(), 40, to.center()));
        QTRY_COMPARE(open->controller()->undoStack()->count(), 1);

        const QString saved = m_dir.filePath(QStringLiteral("coloured.pdf"));
        QFile::remove(saved);
        QVERIFY(saveAs(*open, saved));
        QVERIFY(pdftools::qpdfCheck(saved));
        const QStringList subtypes =
            pdftools::mutoolShow(saved, QStringLiteral("pages/41/Annots/*/Subtype")).split(QLatin1Char('\n'));
        const int underline = int(subtypes.indexOf(QStringLiteral("/Underline"))) + 1; // mutool counts from 1
        QVERIFY2(underline >= 1, qPrintable(subtypes.join(QLatin1Char(' '))));
        const QList<double> colour =
            pdftools::numbersOf(pdftools::mutoolShow(saved, QStringLiteral("pages/41/Annots/%1/C").arg(underline)));
        QCOMPARE(colour.size(), 3);
        const double expected[] = {255 / 255.0, 165 / 255.0, 61 / 255.0};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(colour[i] - expected[i]) < 0.01, qPrintable(QString::number(colour[i])));
    }

    // A highlight's comment tip shows the comment as it is now whenever the pointer comes back
    // to the highlight: after the note was written from the annotation bar (the tip was made,
    // empty, on the first hover), and after the Comment tab's Highlight tool took it away. The pointer
    // comes back from beside the page, where a move reads nothing.
    void hoverTipComesBackWithTheCommentAsItIsNow()
    {
        auto open = openManual(kRIntro, 8);
        QVERIFY2(open, "R-intro.pdf (r-doc-pdf) is needed");
        DocumentView* view = open->view();
        QWidget* viewport = view->viewport();
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        const QString title = QStringLiteral("Introduction and preliminaries");
        const QRectF from = charBox(view, 8, title, 0, 0);
        const QRectF to = charBox(view, 8, title, 11, 11);
        QVERIFY(clickRibbon(bar, bar->highlightAction()));
        QTRY_COMPARE(open->controller()->modes().currentModeType(), ModeType::Comment);
        AnnotModeManager* comment = commentMode(*open);
        QVERIFY(comment);
        QVERIFY(dragSelect(view, comment, 8, from.center(), 8, to.center()));
        QTRY_COMPARE(open->controller()->undoStack()->count(), 1);
        const QPoint on = screenPoint(view, 8, charBox(view, 8, title, 5, 5).center());
        const QPoint beside(4, on.y());
        PageItem* page = view->pageItemAt(8);
        QVERIFY(!page->mapRectToScene(page->boundingRect()).contains(view->mapToScene(beside)));
        const auto hover = [&](const QPoint& at) {
            QCursor::setPos(viewport->mapToGlobal(at));
            QTest::mouseMove(viewport, at);
        };
        // Home, the Hand tool, the pointer on the highlight.
        const auto read = [&] {
            clickRibbonTab(bar, ovd::HomePage);
            if (!QTest::qWaitFor([&] { return bar->currentPageIndex() == int(ovd::HomePage); }, 10000) ||
                !clickRibbon(bar, bar->handAction()))
                return static_cast<ReadModeManager*>(nullptr);
            ReadModeManager* mode = readMode(*open);
            hover(beside);
            hover(on);
            return QTest::qWaitFor([&] { return mode->hoveredAnnot() != 0; }, 10000) ? mode : nullptr;
        };
        const auto tipText = [](ReadModeManager* mode) {
            QWidget* tip = nullptr;
            if (!QTest::qWaitFor([&] { return (tip = mode->annotHoverTip()) != nullptr; }, 10000))
                return QStringLiteral("(no tip)");
            return tip->findChild<QTextEdit*>(QStringLiteral("hoverWidgetTextEdit"))->toPlainText();
        };
        ReadModeManager* mode = read();
        QVERIFY(mode);
        QVERIFY(!mode->annotHoverTip()); // no comment yet
        // A click on the highlight, the bar's note button, words, the note's close button.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, on);
        QTRY_VERIFY(comment->isFloatBarVisible());
        QTest::mouseClick(comment->floatBar()->findChild<QPushButton*>(QStringLiteral("editBtn")), Qt::LeftButton);
        AnnotNoteWidget* note = nullptr;
        QTRY_VERIFY((note = page->noteWidgets().value(mode->hoveredAnnot())) &&
                    QApplication::focusWidget() == note->textEdit());
        QTest::keyClicks(note->textEdit(), QStringLiteral("First words"));
        QTest::mouseClick(note->findChild<QToolButton*>(QStringLiteral("AnnotNoteClose")), Qt::LeftButton);
        QTRY_VERIFY(page->noteWidgets().isEmpty());
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, beside);
        QTRY_VERIFY(!comment->isFloatBarVisible());
        hover(beside);
        hover(on);
        QCOMPARE(tipText(mode), QStringLiteral("First words"));

        clickRibbonTab(bar, ovd::CommentPage);
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::CommentPage));
        QVERIFY(clickRibbon(bar, bar->highlightAction()));
        QTRY_COMPARE(open->controller()->modes().currentModeType(), ModeType::Comment);
        QVERIFY(!mode->annotHoverTip());
        QCOMPARE(read(), mode);
        QCOMPARE(tipText(mode), QStringLiteral("First words"));
    }

    // The Hand tool drags the page instead: nothing is selected or copied.
    void handToolSelectsNothing()
    {
        auto open = openManual(kCplusplus, 40);
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocumentView* view = open->view();
        ReadModeManager* read = readMode(*open);
        QVERIFY(clickRibbon(open->tab->ribbonBar(), open->tab->ribbonBar()->handAction()));
        QCOMPARE(open->controller()->modes().cursorType(), ReadOperate::Hand);
        const QPoint start = viewportPoint(view, 40, charBox(view, 40, QStringLiteral("The combination"), 0, 0).center());
        const QPoint end = viewportPoint(view, 40, charBox(view, 40, QStringLiteral("declare a group"), 6, 6).center());
        QWidget* viewport = view->viewport();
        QTest::mouseMove(viewport, start);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
        QTRY_VERIFY(!read->selectRequestPending());
        QVERIFY(read->selectedCharRects().isEmpty());
        QVERIFY(view->pageItemAt(40)->selectionRects().isEmpty());
        copyWithKeys(view);
        QVERIFY(clipboardText().isEmpty());
    }
};

QTEST_MAIN(TstReadingRoad)
#include "tst_readingroad.moc"
