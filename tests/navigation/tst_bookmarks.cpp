/*
 * Drives the bookmark panel of an opened PDF tab and checks the result both in the live tree and
 * in a saved copy of the file. The tests that need a document get it from openOutlined(), which
 * writes PDF bytes to a temporary directory, opens them in a tab and waits for the outline to
 * load. Edits then go through panel slots, mouse and key events, model drops or commands pushed on
 * the undo stack. titles() renders the model as text, while outlineOf() and outlineItem() read the
 * saved copy through mutool and qpdf. Tree updates and engine work can finish after the call that
 * started them, so tests wait with the QTRY macros and save once the queue is idle. The dialog
 * answerer and the drag runner are static hooks and have to be reset after use.
 */
#include "NavigationFixtures.h"

#include "../widgets/FileDialogAnswerer.h"

#include "app/PDFClientConfig.h"
#include "app/PrintRequest.h"
#include "app/appConfig.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "navigation/BookmarkCommands.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkPropDialog.h"
#include "navigation/BookmarkTreeView.h"
#include "navigation/BookmarkView.h"
#include "navigation/NaviPage.h"
#include "widgets/DialogMgr.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUndoStack>

using namespace navtest;

namespace {

// The page is zero-based, while the tree and mutool count from one: mark("One", 0) reads back as
// "One@1" and "0 One 1". Children are passed by value, so a whole subtree can be written as one
// expression.
TestPdf::Bookmark mark(const QString& title, int page, const QList<TestPdf::Bookmark>& children = {})
{
    TestPdf::Bookmark bookmark;
    bookmark.title = title;
    bookmark.page = page;
    bookmark.top = 700;
    bookmark.children = children;
    return bookmark;
}

// Six labelled pages; Three is red and bold, Two has a child.
QByteArray outlinedPages()
{
    TestPdf pdf;
    for (int i = 0; i < 6; ++i) {
        // Widths run from 600 for the first page to 650 for the sixth.
        pdf.addPage(600 + 10 * i, 792);
        // The label uses the zero-based index, so the page that the tree calls 4 carries the text
        // "Page 3". The print test relies on that difference.
        pdf.addText(72, 700, 24, QStringLiteral("Page %1").arg(i));
    }
    TestPdf::Bookmark three = mark("Three", 3);
    three.color = QColor(255, 0, 0);
    // Outline style flags in PDF are bits: 1 is italic and 2 is bold.
    three.style = 2;
    pdf.addBookmark(mark("One", 0));
    pdf.addBookmark(mark("Two", 1, {mark("Two A", 2)}));
    pdf.addBookmark(three);
    pdf.addBookmark(mark("Four", 4));
    pdf.addBookmark(mark("Five", 5));
    return pdf.build();
}

// `mutool show outline` as "depth title page" lines.
QStringList outlineOf(const QString& path)
{
    // Works line by line on mutool's text. A child of a top-level bookmark comes out as "1 Two A
    // 3": depth from zero, title, page from one.
    QStringList lines;
    for (const QString& line : pdftools::mutoolOutline(path).split('\n', Qt::SkipEmptyParts)) {
        // The first and the last quotation mark bound the title, so a title that itself contains
        // quotation marks stays whole. Lines without such a pair are skipped.
        const qsizetype open = line.indexOf('"');
        const qsizetype close = line.lastIndexOf('"');
        if (open < 0 || close <= open)
            continue;
        // A top-level line has one tab before its title, which gives depth 0; two tabs give depth
        // 1.
        const int depth = int(line.left(open).count('\t')) - 1;
        // The search starts behind the title, so a title containing "#page=" is not taken for the
        // destination.
        const qsizetype page = line.indexOf(QStringLiteral("#page="), close);
        // Six is the length of "#page=". The number ends at the next '&', so "#page=3&zoom=0"
        // gives "3"; a line with no page gives "-".
        const QString number = page < 0 ? QStringLiteral("-") : line.mid(page + 6).section('&', 0, 0);
        // Title and number are filled in by one arg() call, so a title containing "%3" is not
        // itself expanded.
        lines << QStringLiteral("%1 %2 %3").arg(depth).arg(line.mid(open + 1, close - open - 1), number);
    }
    return lines;
}

// The outline item dictionary with this title, read by qpdf.
QJsonObject outlineItem(const QString& path, const QString& title)
{
    // Goes through the objects of the file and takes the first dictionary whose /Title matches. An
    // object without a "value" dictionary yields an empty one and is passed over. When nothing
    // matches, the result is an empty object, and reading /C from it gives an empty array that
    // fails the comparison.
    const QJsonObject objects = pdftools::qpdfObjects(path);
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = it.value().toObject().value("value").toObject();
        // qpdf's JSON marks a text string with the prefix "u:", so the title has to be compared
        // with it.
        if (dict.value("/Title").toString() == QStringLiteral("u:") + title)
            return dict;
    }
    return {};
}

// Writes the rows under parent as "title@page", with children in brackets behind their parent:
// "Two@2 [Two A@3]". It calls itself for rows that have children, so one list comparison covers
// titles, page labels, order and nesting at once.
QStringList titles(BookmarkModel* model, const QModelIndex& parent = {})
{
    QStringList list;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString() + '@' + index.data(BookmarkModel::PageTextRole).toString();
        if (model->rowCount(index) > 0)
            text += " [" + titles(model, index).join(", ") + ']';
        list << text;
    }
    return list;
}

} // namespace

// Source documents and saved copies are put in m_dir, which is deleted together with the test
// object. Test functions share that directory and therefore keep to file names of their own.
class TstBookmarks : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An opened document with shortcuts into it. Only tab owns anything: panel, model and stack
    // are taken out of that tab and must not be used after tab is reset. A null panel means that
    // opening or loading failed, which is why tests check it before anything else.
    struct Open {
        std::unique_ptr<viewtest::OpenTab> tab;
        BookmarkView* panel = nullptr;
        BookmarkModel* model = nullptr;
        QUndoStack* stack = nullptr;
        // Makes a new index on each call. A plain QModelIndex may no longer be valid once rows are
        // inserted, moved or removed, so tests ask again after an edit instead of keeping one.
        QModelIndex row(int row, const QModelIndex& parent = {}) const { return model->index(row, 0, parent); }
        bool idle() const { return fixtures::queueIdle(tab->tab->controller()); }
    };

    // Opens the bytes under the given name and waits up to 10 seconds for expectedTop top-level
    // rows; children are not counted. With expectedTop 0 the wait can end at once, because a model
    // that has not been filled yet matches too, so such a caller should also check idle().
    // Failures come back as a null panel, since a QVERIFY cannot be used in a function that
    // returns a value.
    Open openOutlined(const QString& name, const QByteArray& bytes = outlinedPages(), int expectedTop = 5)
    {
        Open open;
        if (!viewtest::writeBytes(path(name), bytes))
            return open;
        open.tab = viewtest::openTab(path(name), QSize(1000, 800));
        if (!open.tab)
            return open;
        // The bookmark page is selected before the panel and its model are fetched.
        open.tab->tab->navigationView()->selectNaviPage(PdfCommon::NaviBookmark);
        open.panel = open.tab->tab->navigationView()->bookmarkView().data();
        open.model = open.panel->bookmarkModel();
        open.stack = open.tab->controller()->undoStack().data();
        BookmarkModel* model = open.model;
        // On a timeout the tab stays open but panel is cleared, so the caller's first check stops
        // the test.
        if (!QTest::qWaitFor([model, expectedTop] { return model->rowCount() == expectedTop; }, 10000))
            open.panel = nullptr;
        return open;
    }

    // idle() is asked first: if it returns false no copy is written, and the caller's QVERIFY
    // fails instead of a half-finished edit being compared.
    static bool save(const Open& open, const QString& target)
    {
        return open.idle() && saveCopy(open.tab->controller(), target);
    }

private slots:
    void initTestCase()
    {
        // No print queue whatever the machine has: printing goes to a file.
        qputenv("CUPS_SERVER", QFile::encodeName(path(QStringLiteral("no-cups.sock"))));
        // Sends QStandardPaths to its test locations. It comes before the configuration is used,
        // so that settings stored there stay apart from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        PrinterInstance::installPrintService();
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        // The preferences are copied, changed in one field and set back, which leaves the other
        // fields as they were.
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    // Qt Test runs this after each test function and each data row, also after a failed one. A
    // test can therefore leave its answerer installed without it replying to dialogs of the next
    // test.
    void cleanup() { DialogMgr::setAnswerer({}); }

    void readsTheOutline()
    {
        Open open = openOutlined("read.pdf");
        QVERIFY(open.panel);
        QCOMPARE(titles(open.model), (QStringList{"One@1", "Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"}));
        // Page 1 of the stack is shown when there are bookmarks; emptyOutline() expects page 0.
        QCOMPARE(open.panel->stackedWidget()->currentIndex(), 1);
        const QModelIndex three = open.row(2);
        QCOMPARE(three.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QVERIFY(three.data(Qt::FontRole).value<QFont>().bold());
        // 12 is also the lower limit that textSizeSteps() finds.
        QCOMPARE(three.data(Qt::FontRole).value<QFont>().pixelSize(), 12);
        // Two A leads up to Two and from there to the invalid root index, so the nesting is
        // exactly two levels deep.
        QVERIFY(!open.row(0, open.row(1)).parent().parent().isValid());
        QVERIFY(!open.row(1).parent().isValid());
    }

    void emptyOutline()
    {
        // Has to be set before the document is opened. The text must match the emitted warning
        // letter for letter, and the test fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Bookmark Parase error");
        Open open = openOutlined("empty.pdf", labelledPages(2), 0);
        QVERIFY(open.panel);
        // Zero rows are also what an unloaded model has, so the queue has to be idle before the
        // stack page is read.
        QVERIFY(open.idle());
        QCOMPARE(open.panel->stackedWidget()->currentIndex(), 0);
    }

    // Every kind of edit through the panel, then the saved file as mutool and qpdf read it, and
    // the file opened again.
    void editsSurviveSaveAndReopen()
    {
        // The edits build on each other, and row numbers below refer to the tree as the steps
        // before have left it.
        Open open = openOutlined("edit.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();

        // Add after Five, named in the editor that opens on it.
        open.tab->view()->motion()->gotoPage(2, true);
        tree->setCurrentIndex(open.row(4));
        // The new bookmark takes the page the view shows. The view was sent to index 2, hence
        // "Added@3" further down.
        open.panel->slotAddBtnClicked();
        QTRY_COMPARE(open.model->rowCount(), 6);
        auto* editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"));
        // The editor may open later than the slot returns, so it is looked up again on each try
        // until it is found and visible.
        QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) && editor->isVisible());
        editor->setText(QStringLiteral("Added"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(open.row(5).data().toString(), QStringLiteral("Added"));

        // Rename One; Escape still keeps the typed title.
        tree->setCurrentIndex(open.row(0));
        open.panel->slotRename();
        QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) && editor->isVisible());
        editor->setText(QStringLiteral("First"));
        QTest::keyClick(editor, Qt::Key_Escape);

        // Drop Five onto First: it becomes First's first child. An unknown drag id moves nothing.
        QMimeData forged;
        QByteArray bytes;
        // Writes a drag payload by hand in the model's own format, with an id that belongs to no
        // bookmark here.
        QDataStream(&bytes, QIODevice::WriteOnly) << qint64(987654);
        forged.setData(BookmarkModel::MimeType, bytes);
        QVERIFY(!open.model->dropMimeData(&forged, Qt::MoveAction, -1, -1, open.row(0)));
        std::unique_ptr<QMimeData> drag(open.model->mimeData({open.row(4)}));
        // Row -1 and column -1 mean a drop on the parent index itself. The call returns false
        // although the row was moved, as the child count below shows; the forged drop returned
        // false as well, so the return value does not tell the two apart.
        QVERIFY(!open.model->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, open.row(0)));
        QCOMPARE(open.model->rowCount(open.row(0)), 1);

        // Four: blue and italic through the properties dialog.
        tree->setCurrentIndex(open.row(3));
        // With Five moved under First, Added is now row 4 and Four is still row 3. Selecting it
        // with ClearAndSelect leaves no other row for the dialog to change.
        tree->selectionModel()->select(open.row(3), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The answerer stands in for the user: it gets the dialog's content and returns the button
        // pressed. A dialog other than the properties one is cancelled, so the colour check
        // further down would fail.
        DialogMgr::setAnswerer([](AbsDialogWidget* content) {
            auto* dialog = qobject_cast<BookmarkPropDialog*>(content);
            if (!dialog)
                return int(DialogMgr::BtnCancel);
            dialog->slotColorClicked(QColor(0, 0, 255));
            // Entry 2 is italic, which the saved file confirms as /F 1.
            dialog->fontSelect()->setCurrentIndex(2);
            return int(DialogMgr::BtnApply);
        });
        open.panel->slotProperties();

        // Two A now leads to the page the view shows.
        open.tab->view()->motion()->gotoPage(5, true);
        tree->setCurrentIndex(open.row(0, open.row(1)));
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnOk); });
        // The command asks for confirmation, which the answerer gives with OK. The view is on
        // index 5, so the label becomes "6".
        open.panel->slotSetdestination();
        QTRY_COMPARE(open.row(0, open.row(1)).data(BookmarkModel::PageTextRole).toString(), QStringLiteral("6"));

        // The same tree as in the comparison below, in mutool's notation; the two have to be
        // changed together.
        const QStringList expected{"0 First 1", "1 Five 6", "0 Two 2", "1 Two A 6", "0 Three 4", "0 Four 5", "0 Added 3"};
        QTRY_COMPARE(titles(open.model),
                     (QStringList{"First@1 [Five@6]", "Two@2 [Two A@6]", "Three@4", "Four@5", "Added@3"}));
        QVERIFY(save(open, path("edit-saved.pdf")));
        QCOMPARE(outlineOf(path("edit-saved.pdf")), expected);
        QVERIFY(pdftools::qpdfCheck(path("edit-saved.pdf")));
        const QJsonObject four = outlineItem(path("edit-saved.pdf"), "Four");
        // PDF stores the colour as red, green and blue from 0 to 1, so (0, 0, 255) becomes 0 0 1.
        QCOMPARE(four.value("/C").toArray(), (QJsonArray{0, 0, 1}));
        QCOMPARE(four.value("/F").toInt(), 1);
        // Three was not edited and has to keep its red.
        QCOMPARE(outlineItem(path("edit-saved.pdf"), "Three").value("/C").toArray(), (QJsonArray{1, 0, 0}));

        // Opened again: the same tree, Four blue and italic.
        open.tab.reset();
        QFile saved(path("edit-saved.pdf"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The default of five top-level rows fits the edited tree too: one was added and one
        // became a child.
        Open again = openOutlined("reopen.pdf", saved.readAll());
        QVERIFY(again.panel);
        QCOMPARE(titles(again.model), (QStringList{"First@1 [Five@6]", "Two@2 [Two A@6]", "Three@4", "Four@5", "Added@3"}));
        QCOMPARE(again.row(3).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QVERIFY(again.row(3).data(Qt::FontRole).value<QFont>().italic());
    }

    // Create, rename, undo twice, redo twice: the new title in tree and engine, the editor only
    // opened the first time.
    void createRenameUndoRedo()
    {
        Open open = openOutlined("chain.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        tree->setCurrentIndex(open.row(1));
        // The new row goes directly after the current one, Two, and so becomes row 2.
        open.panel->slotAddBtnClicked();
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) && editor->isVisible());
        editor->setText(QStringLiteral("Named"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(open.row(2).data().toString(), QStringLiteral("Named"));
        QVERIFY(open.idle());
        // Creating and naming are two steps, which is why the first undo brings back the default
        // title and the second removes the row.
        QCOMPARE(open.stack->count(), 2);

        open.stack->undo();
        QTRY_COMPARE(open.row(2).data().toString(), QStringLiteral("New Bookmark"));
        open.stack->undo();
        QTRY_COMPARE(open.model->rowCount(), 5);
        open.stack->redo();
        QTRY_COMPARE(open.model->rowCount(), 6);
        open.stack->redo();
        QTRY_COMPARE(open.row(2).data().toString(), QStringLiteral("Named"));
        QVERIFY(open.idle());
        // Redoing the creation must not start editing again, so no editor may be left in the tree.
        QTRY_VERIFY(!tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit")));
        QVERIFY(save(open, path("chain-saved.pdf")));
        // The saved lines are One, Two, Two A and Named, so index 3 is the new one. section()
        // picks the second word, the title, and leaves its page out of the check.
        QCOMPARE(outlineOf(path("chain-saved.pdf")).at(3).section(' ', 1, 1), QStringLiteral("Named"));
    }

    // Deleting the third of five and undoing puts it back third, in tree and file; redo after
    // undo takes it out again.
    void deleteUndoRedo()
    {
        Open open = openOutlined("delete.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        // Two is chosen because it has a child: deleting it has to take Two A out as well, and
        // undo has to bring both back in place.
        tree->setCurrentIndex(open.row(1));
        tree->selectionModel()->select(open.row(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        open.panel->slotDelete();
        // Compared without waiting, so the row has to be gone when the slot returns. Undo and redo
        // below are waited for.
        QCOMPARE(open.model->rowCount(), 4);
        QVERIFY(save(open, path("deleted.pdf")));
        QCOMPARE(outlineOf(path("deleted.pdf")), (QStringList{"0 One 1", "0 Three 4", "0 Four 5", "0 Five 6"}));

        open.stack->undo();
        QTRY_COMPARE(titles(open.model), (QStringList{"One@1", "Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"}));
        QVERIFY(save(open, path("undeleted.pdf")));
        QCOMPARE(outlineOf(path("undeleted.pdf")),
                 (QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"}));

        open.stack->redo();
        QTRY_COMPARE(open.model->rowCount(), 4);
        QVERIFY(save(open, path("redeleted.pdf")));
        // Four lines mean that Two A is gone along with Two.
        QCOMPARE(outlineOf(path("redeleted.pdf")).size(), 4);
    }

    // A bookmark dragged with the mouse: dropped on the line near a row's edge it goes between
    // the rows, dropped on a row's middle it becomes the row's first child; the marker drawn while
    // dragging is a line or a frame accordingly, and none shows over the dragged one's own child.
    // The saved outline has the new tree; undo puts it back.
    void mouseDragPutsItWhereTheMarkerSays_data()
    {
        QTest::addColumn<int>("dragged");    // top-level row
        QTest::addColumn<QString>("over");   // "row" or "row/child"
        QTest::addColumn<QString>("where");  // "top", "bottom" or "middle" of the row
        QTest::addColumn<QString>("marker"); // "line", "frame" or "none"
        QTest::addColumn<QStringList>("outline");
        // Row 4 is Five and the target "2" is Three, so Five lands between Three and Four.
        QTest::newRow("line under Three")
            << 4 << "2"
            << "bottom"
            << "line" << QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Five 6", "0 Four 5"};
        QTest::newRow("line over One") << 3 << "0"
                                       << "top"
                                       << "line" << QStringList{"0 Four 5",  "0 One 1",   "0 Two 2",
                                                                "1 Two A 3", "0 Three 4", "0 Five 6"};
        // Two is expanded, so the place directly below its row is the one before Two A. Five
        // therefore becomes Two's first child and not its next sibling.
        QTest::newRow("line under open Two")
            << 4 << "1"
            << "bottom"
            << "line" << QStringList{"0 One 1", "0 Two 2", "1 Five 6", "1 Two A 3", "0 Three 4", "0 Four 5"};
        QTest::newRow("frame on Three") << 4 << "2"
                                        << "middle"
                                        << "frame" << QStringList{"0 One 1",   "0 Two 2",  "1 Two A 3",
                                                                  "0 Three 4", "1 Five 6", "0 Four 5"};
        // Two is dragged over Two A. The drop has to be refused, and the expected outline is the
        // unchanged one.
        QTest::newRow("not into its own child")
            << 1 << "1/0"
            << "middle"
            << "none" << QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"};
    }

    void mouseDragPutsItWhereTheMarkerSays()
    {
        QFETCH(int, dragged);
        QFETCH(QString, over);
        QFETCH(QString, where);
        QFETCH(QString, marker);
        QFETCH(QStringList, outline);
        Open open = openOutlined("drag.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        // Two A has a rectangle to aim at only while its parent is expanded, and the "line under
        // open Two" row depends on the open state as well.
        tree->expand(open.row(1));
        QWidget* viewport = tree->viewport();
        // "1/0" means child 0 of top-level row 1; a plain "2" is top-level row 2.
        const QModelIndex target =
            over.contains('/') ? open.row(over.section('/', 1).toInt(), open.row(over.section('/', 0, 0).toInt()))
                               : open.row(over.toInt());
        const QRect rect = tree->visualRect(target);
        // Two pixels inside the upper or lower edge count as "between rows", the centre as "onto
        // the row".
        const QPoint at(rect.center().x(), where == QLatin1String("top")      ? rect.top() + 2
                                           : where == QLatin1String("bottom") ? rect.bottom() - 2
                                                                              : rect.center().y());
        // The colour the tree is expected to paint its marker in.
        const QColor green(0, 173, 111);
        BookmarkTreeView::DropTarget shown;
        QImage painted;
        bool dropped = false;
        // The platform's part of the drag: the pointer enters the tree, moves to the spot, drops.
        BookmarkTreeView::setDragRunner([&](QDrag* drag) {
            // The runner takes the place of the blocking platform drag. It captures the locals by
            // reference, so it has to be removed before they go out of scope. sendEvent() delivers
            // at once, so the outcome of each event can be read on the following line.
            const Qt::DropActions actions = Qt::MoveAction;
            QDragEnterEvent enter(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QDragMoveEvent move(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            // Marker and picture are taken between move and drop, while the marker is still up.
            shown = tree->shownDropTarget();
            painted = viewport->grab().toImage();
            QDropEvent drop(QPointF(at), actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &drop);
            dropped = drop.isAccepted();
            // Reports to the tree what a real drag would: a move if the drop was accepted,
            // otherwise nothing.
            return dropped ? Qt::MoveAction : Qt::IgnoreAction;
        });
        const QPoint press = tree->visualRect(open.row(dragged)).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseMove(viewport, press + QPoint(0, 2));
        // Goes beyond the distance Qt asks for before a press followed by a move counts as a drag.
        QTest::mouseMove(viewport, press + QPoint(0, QApplication::startDragDistance() + 10));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, press + QPoint(0, 20));
        BookmarkTreeView::setDragRunner({});

        if (marker == QLatin1String("none")) {
            QVERIFY(!shown.valid && !dropped);
        } else {
            QVERIFY(shown.valid && dropped);
            QCOMPARE(shown.onto, marker == QLatin1String("frame"));
            // What the tree painted over its rows: the whole line, or the frame's edges.
            const QRect line = shown.marker;
            // For a frame the probe sits one pixel below the top edge, at half the width; for a
            // line it is the centre.
            const QPoint check = shown.onto ? QPoint(line.center().x(), line.top() + 1) : line.center();
            // The grabbed image is in device pixels while the marker is in widget coordinates. At
            // a ratio of 2 the point (50, 10) is found at (100, 20).
            const qreal ratio = painted.devicePixelRatio();
            QCOMPARE(painted.pixelColor(check * ratio), green);
            if (!shown.onto) {
                // A thin stroke that spans more than half of the row.
                QVERIFY2(line.height() <= 3 && line.width() > rect.width() / 2,
                         qPrintable(QString::number(line.height())));
                QVERIFY(std::abs(line.center().y() - (where == QLatin1String("top") ? rect.top() : rect.bottom())) <=
                        2);
            } else {
                // The centre of the frame must not be green: it is an outline around the row and
                // not a filled box.
                QCOMPARE(painted.pixelColor(QPoint(line.center().x(), line.center().y()) * ratio) == green, false);
            }
        }
        QVERIFY(open.idle());
        QVERIFY(save(open, path("dragged.pdf")));
        QCOMPARE(outlineOf(path("dragged.pdf")), outline);
        QVERIFY(pdftools::qpdfCheck(path("dragged.pdf")));
        // A refused drop has left no step on the stack, so there is nothing to undo.
        if (dropped) {
            open.stack->undo();
            QVERIFY(open.idle());
            QVERIFY(save(open, path("undragged.pdf")));
            QCOMPARE(outlineOf(path("undragged.pdf")),
                     (QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"}));
        }
    }

    // Undoing a move puts the bookmark back after its old preceding sibling; colour undo restores
    // each bookmark's own colour.
    void moveAndColourUndo()
    {
        Open open = openOutlined("move.pdf");
        QVERIFY(open.panel);
        std::unique_ptr<QMimeData> drag(open.model->mimeData({open.row(3)}));
        // Four is dropped on Two itself and becomes its first child, ahead of Two A.
        open.model->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, open.row(1));
        QCOMPARE(titles(open.model), (QStringList{"One@1", "Two@2 [Four@5, Two A@3]", "Three@4", "Five@6"}));
        QVERIFY(save(open, path("moved.pdf")));
        QCOMPARE(outlineOf(path("moved.pdf")),
                 (QStringList{"0 One 1", "0 Two 2", "1 Four 5", "1 Two A 3", "0 Three 4", "0 Five 6"}));
        // Four has to return between Three and Five, not to the end of the list.
        open.stack->undo();
        QTRY_COMPARE(titles(open.model), (QStringList{"One@1", "Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"}));
        QVERIFY(save(open, path("unmoved.pdf")));
        QCOMPARE(outlineOf(path("unmoved.pdf")),
                 (QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"}));

        // Pushing runs the command, and the stack takes ownership of it. The two rows start with
        // different colours, One black and Three red, so undo passes only if the command remembers
        // a colour per bookmark.
        open.stack->push(new BookmarkColorCommand(QColor(0, 128, 0), {open.row(0), open.row(2)}, open.panel));
        QTRY_COMPARE(open.row(2).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
        open.stack->undo();
        QTRY_COMPARE(open.row(2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QCOMPARE(open.row(0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
        QVERIFY(save(open, path("colours.pdf")));
        QCOMPARE(outlineItem(path("colours.pdf"), "Three").value("/C").toArray(), (QJsonArray{1, 0, 0}));
    }

    // The panel as a user drives it: add after Two and name it, rename One, drop Three onto it,
    // delete Four; then Ctrl+Z five times and Ctrl+Y five times, each key pressed without
    // waiting for the one before. Tree and saved outline follow every step.
    void panelEditsUndoneAndRedoneByKeys()
    {
        Open open = openOutlined("road.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        open.tab->tab->activateWindow();
        const auto clickRow = [tree](const QModelIndex& index) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(index).center());
        };
        // QVERIFY contains a plain return, so a helper that uses it must return nothing. A failure
        // leaves the helper and not the test function.
        const auto clickButton = [&open](const char* name) {
            auto* button = open.panel->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY(button && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        };
        const auto typeName = [tree](const QString& name) {
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) &&
                        editor->isVisible());
            // Selects the title already in the editor, so that the typed one replaces it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
        };
        const QStringList original{"One@1", "Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"};
        const QStringList originalOutline{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"};

        clickRow(open.row(1));
        // Follows the click on the row, so that the view is on index 2 when the bookmark is added
        // and it reads "Added@3".
        open.tab->view()->motion()->gotoPage(2, true);
        clickButton("addBtn");
        typeName(QStringLiteral("Added"));
        QTRY_COMPARE(open.row(2).data().toString(), QStringLiteral("Added"));
        clickRow(open.row(0));
        clickButton("renameBtn");
        typeName(QStringLiteral("First"));
        QTRY_COMPARE(open.row(0).data().toString(), QStringLiteral("First"));
        // A drop on the tree hands the dragged row to the model like this.
        std::unique_ptr<QMimeData> drag(open.model->mimeData({open.row(3)}));
        // Added has pushed Three to row 3. Once Three is under First, Four moves up into row 3,
        // which the wait below looks for.
        open.model->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, open.row(0));
        QTRY_COMPARE(open.row(3).data().toString(), QStringLiteral("Four"));
        clickRow(open.row(3));
        clickButton("deleteBtn");
        const QStringList edited{"First@1 [Three@4]", "Two@2 [Two A@3]", "Added@3", "Five@6"};
        QTRY_COMPARE(titles(open.model), edited);
        QVERIFY(open.idle());
        // Create, name, rename, move and delete: five steps, matching the five key presses in each
        // loop below.
        QCOMPARE(open.stack->count(), 5);
        QVERIFY(save(open, path("road-edited.pdf")));
        const QStringList editedOutline{"0 First 1", "1 Three 4", "0 Two 2", "1 Two A 3", "0 Added 3", "0 Five 6"};
        QCOMPARE(outlineOf(path("road-edited.pdf")), editedOutline);

        // The key events go to the tree, so it gets the focus first.
        tree->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(titles(open.model), original);
        QVERIFY(open.idle());
        QCOMPARE(open.stack->index(), 0);
        QVERIFY(save(open, path("road-undone.pdf")));
        QCOMPARE(outlineOf(path("road-undone.pdf")), originalOutline);

        for (int i = 0; i < 5; ++i)
            QTest::keyClick(tree, Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE(titles(open.model), edited);
        QVERIFY(open.idle());
        QVERIFY(save(open, path("road-redone.pdf")));
        QCOMPARE(outlineOf(path("road-redone.pdf")), editedOutline);
        QVERIFY(pdftools::qpdfCheck(path("road-redone.pdf")));
    }

    // One Ctrl+Z takes back one step and one Ctrl+Y brings it back, wherever the keyboard is in
    // the panel: add a bookmark and name it, rename it, delete it, then each key in turn with
    // the tree read after it settles; the saved outline at the end.
    void panelUndoRedoOneStepPerKey_data()
    {
        QTest::addColumn<bool>("keysInTree");
        QTest::newRow("after the delete button") << false;
        QTest::newRow("in the tree") << true;
    }
    void panelUndoRedoOneStepPerKey()
    {
        QFETCH(bool, keysInTree);
        Open open = openOutlined("steps.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        open.tab->tab->activateWindow();
        // The window has to be active, because the test asks for the focus widget and sends its
        // keys there.
        QVERIFY(QTest::qWaitForWindowActive(open.tab->tab.get()));
        const auto clickButton = [&open](const char* name) {
            auto* button = open.panel->findChild<QPushButton*>(QLatin1String(name));
            QVERIFY(button && button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        };
        // The title typed into the row's editor; the editor is gone before the next one opens.
        const auto typeName = [tree](const QString& name) {
            QLineEdit* editor = nullptr;
            QTRY_VERIFY((editor = tree->findChild<QLineEdit*>(QStringLiteral("bookmarkLineEdit"))) &&
                        editor->isVisible());
            // Becomes null once the editor is deleted. Without this wait the next lookup by object
            // name could still find the old editor.
            const QPointer<QLineEdit> open(editor);
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(!open);
        };
        const QStringList rest{"Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"};
        // steps.at(n) is the tree with n undo steps applied. The first and the last entry are
        // equal, since the bookmark is added and then deleted again, so titles alone cannot tell
        // these two states apart and the stack index is compared as well.
        const QList<QStringList> steps{
            QStringList{"One@1"} + rest,
            QStringList{"One@1", "New Bookmark@1"} + rest,
            QStringList{"One@1", "Added@1"} + rest,
            QStringList{"One@1", "Renamed@1"} + rest,
            QStringList{"One@1"} + rest,
        };
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(open.row(0)).center());
        clickButton("addBtn");
        typeName(QStringLiteral("Added"));
        QTRY_COMPARE(titles(open.model), steps.at(2));
        clickButton("renameBtn");
        typeName(QStringLiteral("Renamed"));
        QTRY_COMPARE(titles(open.model), steps.at(3));
        clickButton("deleteBtn");
        QTRY_COMPARE(titles(open.model), steps.at(4));
        QVERIFY(open.idle());
        QCOMPARE(open.stack->index(), 4);
        if (keysInTree)
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(open.row(0)).center());
        // Without the extra click the focus is wherever the delete button left it, and that has to
        // be inside the panel for the keys to reach it.
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys && open.panel->isAncestorOf(keys));

        const auto press = [&](Qt::Key key, int step) {
            // The focus widget is asked for again at each press, as an undo or redo may move the
            // focus.
            QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
            QTRY_VERIFY(open.idle());
            QCOMPARE(open.stack->index(), step);
            QTRY_COMPARE(titles(open.model), steps.at(step));
        };
        const QStringList restOutline{"0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"};
        press(Qt::Key_Z, 3);
        // Only the delete is taken back, in the file too.
        QVERIFY(save(open, path("steps-undone.pdf")));
        QCOMPARE(outlineOf(path("steps-undone.pdf")), QStringList({"0 One 1", "0 Renamed 1"}) + restOutline);
        for (int step = 2; step >= 0; --step)
            press(Qt::Key_Z, step);
        // Stops at step 3, where Renamed still exists, so the file can be checked before the last
        // redo deletes it.
        for (int step = 1; step <= 3; ++step)
            press(Qt::Key_Y, step);
        QVERIFY(save(open, path("steps-redone.pdf")));
        QCOMPARE(outlineOf(path("steps-redone.pdf")), QStringList({"0 One 1", "0 Renamed 1"}) + restOutline);
        press(Qt::Key_Y, 4);
    }

    // Page removal, its undo and a page move leave every bookmark on its page: in the tree and
    // in the file, and nothing of it is an undo step of its own.
    void pageChangesKeepBookmarksOnTheirPages()
    {
        Open open = openOutlined("pages.pdf");
        QVERIFY(open.panel);
        ThumbGraphics* tiles = open.tab->tab->navigationView()->thumbnailView()->graphics();
        // One loses its page and is shown with "..." in place of a number; the others move down by
        // one, as from "Two@2" to "Two@1".
        tiles->removePages({0});
        QCOMPARE(titles(open.model), (QStringList{"One@...", "Two@1 [Two A@2]", "Three@3", "Four@4", "Five@5"}));
        open.stack->undo();
        QCOMPARE(titles(open.model), (QStringList{"One@1", "Two@2 [Two A@3]", "Three@4", "Four@5", "Five@6"}));
        QVERIFY(save(open, path("pages-undone.pdf")));
        QCOMPARE(outlineOf(path("pages-undone.pdf")),
                 (QStringList{"0 One 1", "0 Two 2", "1 Two A 3", "0 Three 4", "0 Four 5", "0 Five 6"}));

        // The page at index 5 goes to the front: Five now leads to page 1 and the others move up
        // by one. The new step also discards the undone removal, so one step is left on the stack.
        tiles->movePages(0, {5});
        QCOMPARE(titles(open.model), (QStringList{"One@2", "Two@3 [Two A@4]", "Three@5", "Four@6", "Five@1"}));
        // Only the move is a step: the bookmarks followed without steps of their own.
        QCOMPARE(open.stack->count(), 1);
        QVERIFY(save(open, path("pages-moved.pdf")));
        QCOMPARE(outlineOf(path("pages-moved.pdf")),
                 (QStringList{"0 One 2", "0 Two 3", "1 Two A 4", "0 Three 5", "0 Four 6", "0 Five 1"}));
    }

    // "Print Page" in the panel's menu prints the page of the bookmark picked, not the page the
    // view shows; with no bookmark picked it prints the view's page.
    void printPagePrintsTheBookmarksPage()
    {
        Open open = openOutlined("print.pdf");
        QVERIFY(open.panel);
        BookmarkTreeView* tree = open.panel->treeView();
        QAction* printPage = nullptr;
        // The action is found by its visible text, so changing that label in the menu breaks this
        // lookup.
        for (QAction* action : open.panel->findChild<QPushButton*>(QStringLiteral("moreBtn"))->menu()->actions()) {
            if (action->text() == QStringLiteral("Print Page"))
                printPage = action;
        }
        QVERIFY(printPage);
        const auto manager = PrinterInstance::instance()->printerManager();
        // Triggers the action, answers the file dialog with out and returns the page range shown
        // in the print dialog, followed by the text of the first printed page. It returns a value,
        // so it reports a timeout as "no job" instead of using a QTRY macro.
        const auto printed = [&](const QString& out) {
            // Set up before the action is triggered, so that a job finishing early is not missed.
            QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
            FileDialogAnswerer files({out});
            QString range;
            DialogMgr::setAnswerer([&range](AbsDialogWidget* content) {
                range = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"))->text();
                return 0;
            });
            printPage->trigger();
            DialogMgr::setAnswerer({});
            if (!QTest::qWaitFor(
                    [&] {
                        return std::any_of(finished.cbegin(), finished.cend(), [](const QList<QVariant>& args) {
                            // Preview jobs are not counted; the wait is for a finished job that
                            // printed.
                            return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                        });
                    },
                    30000))
                return QStringLiteral("no job");
            return range + QLatin1Char(' ') + pdftools::pdftotextPage(out, 0).simplified();
        };
        open.tab->view()->motion()->gotoPage(1, true);
        QTRY_COMPARE(open.tab->view()->currentPage(), 1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(open.row(2)).center());
        QCOMPARE(tree->currentIndex().siblingAtColumn(0), open.row(2));
        // Puts the view back on index 1 after the click, so that the bookmark's page and the
        // view's page differ and the printout shows which one was used.
        open.tab->view()->motion()->gotoPage(1, true);
        QTRY_COMPARE(open.tab->view()->currentPage(), 1);
        // The range field counts from one and the page text from zero, so both "4" and "Page 3"
        // stand for the page at index 3.
        QCOMPARE(printed(path("three.pdf")), QStringLiteral("4 Page 3"));
        // An invalid index clears the current row, which leaves the view's page, index 1, to be
        // printed as "2 Page 1".
        tree->setCurrentIndex({});
        QCOMPARE(printed(path("current.pdf")), QStringLiteral("2 Page 1"));
    }

    void textSizeSteps()
    {
        // The size steps need no panel, so the model is made without one.
        BookmarkModel model(nullptr);
        QList<bool> grew;
        for (int i = 0; i < 7; ++i)
            grew << model.enlargeTextSize();
        // Six steps lead from the starting size to 24; at that limit the call returns false and
        // changes nothing.
        QCOMPARE(grew, (QList<bool>{true, true, true, true, true, true, false}));
        QCOMPARE(model.textSize(), 24);
        // Ends because shrinkTextSize() returns false at the lower limit.
        while (model.shrinkTextSize()) {
        }
        QCOMPARE(model.textSize(), 12);
    }
};

// Supplies main() with a QApplication. The moc include below is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TstBookmarks)
#include "tst_bookmarks.moc"
