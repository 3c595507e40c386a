// Text blocks of edit mode on a real document tab: geometry, caret, keys, commands, gestures and
// what the saved file holds afterwards.
#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"
#include "PdfTools.h"
#include "TestPdf.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/MessageCenter.h"
#include "app/PDFClientConfig.h"
#include "app/PluginHelp.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "edit/EditCellItem.h"
#include "edit/OVDEditCommands.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include "ravelith/IEditing.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUndoStack>
#include <QtTest>

using viewtest::OpenTab;

namespace {

// Three paragraphs in Helvetica: two lines on the left and one word further down.
const QByteArray kContent = "BT /F1 14 Tf 72 700 Td (Hello world) Tj ET\n"
                            "BT /F1 14 Tf 72 640 Td (Second paragraph here) Tj ET\n"
                            "BT /F1 14 Tf 300 560 Td (Third) Tj ET\n";

// A one-page file in Helvetica (object 5) whose page names its content `contentsRef`; object 4
// is a stream of `data` with `streamEntries` beside its length.
QByteArray onePageFile(const QByteArray& contentsRef, const QByteArray& data, const QByteArray& streamEntries = {})
{
    // The place in this list is the object's number less one: the catalog is object 1, the page
    // object 3, the stream object 4 and the font object 5. The references inside the strings rely
    // on that order, so a new object belongs at the end. The stream's length counts the data
    // alone, without the line break before endstream.
    const QList<QByteArray> objects{
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R>>>>/Contents " + contentsRef +
            ">>",
        "<</Length " + QByteArray::number(data.size()) + streamEntries + ">>stream\n" + data + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object's header is appended, since the cross-reference
        // table points at the number that opens "1 0 obj". The header line "%PDF-1.4" and its line
        // break fill nine bytes, so object 1 starts at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The six entries are the free entry 0 and the five objects; this count and /Size below are
    // fixed text and must change with the list. Every entry has to be 20 bytes long: ten digits of
    // offset and the ten bytes of " 00000 n " with its line break.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QString text16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// A null block, or one whose paragraph has been deleted, gives an empty text, so a comparison in a
// test fails with a message instead of the program crashing. The range -1, -1 reads the whole
// paragraph.
QString paragraphText(EditCellItem* block)
{
    return block && block->paragraph() ? text16(block->paragraph()->text(-1, -1)) : QString();
}

// A program that cannot be started and one that runs longer than 20 seconds both give an empty
// result. The callers search the output for a word or a font name, so either case shows up there
// as a failed check.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000))
        return {};
    return process.readAllStandardOutput();
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function and every data row, so each
// starts from a newly opened three-paragraph page in edit mode with an empty undo stack. The
// dialog watcher, the temporary directory and the plugin are shared by the whole run.
class TstTextEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void blockLiesOverItsParagraph();
    void handlesFollowTheZoom();
    void typingIsOneCommandPerKey();
    void keyTable_data();
    void keyTable();
    void windowShortcutsDoNotTakeEditingKeys();
    void inputMethodCommitIsOneCommand();
    void typingPreparesThePageOnceAhead();
    void formattingNeedsASelection();
    void clipboardCutUndo();
    void replayAfterTheBlocksAreGone();
    void blockFollowsItsParagraph();
    void deleteUndoRebindsEachBlockById();
    void pressZonesPickTheGesture_data();
    void pressZonesPickTheGesture();
    void frameDragIsClampedAtThePageEdge();
    void rightHandleDragResizes();
    void leftHandleDragMovesTheLeftEdge_data();
    void leftHandleDragMovesTheLeftEdge();
    void rubberBandAndCtrlKeepTheSelection();
    void addTextByClick();
    void addedTextOnDamagedPagesIsSaved_data();
    void addedTextOnDamagedPagesIsSaved();
    void damagedPageRefusesEdits();
    void alignAndDistribute_data();
    void alignAndDistribute();
    void flipsAreTheirOwnInverse();
    void scriptedEditSavesExactlyTheEdits();
    void screenshotsWhenAsked();

private:
    // Writes the bytes to text.pdf in the temporary directory, always under the same name, and
    // opens them in a tab. False means the file could not be written, the tab did not open or its
    // window did not become active.
    bool openFixture(const QByteArray& pdf);
    void enterEdit(int operateType = 0);
    PageItem* page() const { return m_tab->view()->pageItemAt(0); }
    // Blocks are counted in the order of the page's text: on the usual page 0 is "Hello world", 1
    // "Second paragraph here" and 2 "Third". An index past the list gives null, so wait for the
    // blocks before using one.
    EditCellItem* block(int i) const { return page()->cellItems().value(i).data(); }
    QUndoStack* stack() const { return m_tab->controller()->undoStack().data(); }
    // Takes a point in the item's own coordinates, so the item passed must be the one the point
    // was measured in: the block for its handles and strips, the page item for mapped page points.
    // The result is rounded to whole view pixels, which is why tests after a drag allow a
    // tolerance.
    QPoint viewPoint(const QGraphicsItem* item, const QPointF& p) const
    {
        return m_tab->view()->mapFromScene(item->mapToScene(p));
    }
    // Clicks at the middle of character `index` of the block.
    void clickAtIndex(EditCellItem* b, int index);
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString());
    QString saveAndRead();
    // Where a save writes: the document's own file.
    QString savedPath() const { return m_tab->controller()->documentInfo().path(); }
    // Looks at the newest command on the stack, not at the stack's index, so after an undo it
    // still names the command that was undone. QUndoCommand is no QObject; the cast across finds
    // the QObject side of the command, whose class name comes with its namespace, as in
    // "OVDEdit::TextInsertCommand". An empty stack gives an empty string.
    QString lastCommandClass() const
    {
        const QUndoCommand* c = stack()->count() ? stack()->command(stack()->count() - 1) : nullptr;
        const auto* o = dynamic_cast<const QObject*>(c);
        return o ? QString::fromLatin1(o->metaObject()->className()) : QString();
    }

    // Armed once in initTestCase() and asked for its result in cleanupTestCase(). A test that
    // installs its own dialog answerer, as damagedPageRefusesEdits() does, has to call resume()
    // when it is done.
    fixtures::UnexpectedDialogs m_dialogs;
    QTemporaryDir m_dir;
    QObject* m_plugin = nullptr; // the usage-event recorder
    QString m_path;
    // Owns the open tab. Every helper reaches the view, the controller and the undo stack through
    // it, so pointers to blocks taken from it must not be used after it is reset or replaced.
    std::unique_ptr<OpenTab> m_tab;
};

bool TstTextEdit::openFixture(const QByteArray& pdf)
{
    m_path = m_dir.filePath(QStringLiteral("text.pdf"));
    QFile::remove(m_path);
    if (!viewtest::writeBytes(m_path, pdf))
        return false;
    // When a test opens a second document, the tab made by init() is destroyed by this assignment,
    // after the new one has been created. A test that needs the old one gone first resets m_tab
    // itself.
    m_tab = viewtest::openTab(m_path, QSize(900, 700));
    if (!m_tab)
        return false;
    QApplication::setActiveWindow(m_tab->tab.get());
    // An X server without a window manager may never activate the window; pictures need no keys.
    return QTest::qWaitForWindowActive(m_tab->tab.get()) || qEnvironmentVariableIsSet("ORV_SCREENSHOT_DIR");
}

void TstTextEdit::initTestCase()
{
    // Test mode sends the standard locations to directories of their own, away from the user's
    // settings. It goes first so that whatever looks up such a path later gets the test one.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(OVD_Init());
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);
    m_dialogs.arm();

    QDir(m_dir.filePath("plugins")).mkpath(QStringLiteral("."));
    // loadPlugins() takes a directory, so the recorder is copied alone into an empty one.
    // alignAndDistribute() later reads the recorded events from the properties of this plugin
    // object.
    QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), m_dir.filePath("plugins/EGaPlugin.so")));
    PluginHelp::instance()->loadPlugins(m_dir.filePath("plugins"));
    GaDealer::instance()->init();
    m_plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
    QVERIFY(m_plugin);
}

void TstTextEdit::cleanupTestCase()
{
    // The result is checked once for the whole run, so a failure here does not name the test
    // function that caused it.
    QCOMPARE(m_dialogs.disarm(), 0);
}

// When a check fails here, Qt Test skips the test function and goes on to the next. The page must
// be open before enterEdit(), which works on m_tab.
void TstTextEdit::init()
{
    TestPdf pdf;
    pdf.addPage().addContent(kContent);
    QVERIFY(openFixture(pdf.build()));
    enterEdit();
}

// At 100 % a line of 14 pt text is taller than the handle squares at its edges, so a click in
// its middle row places the caret.
static void showAtFullSize(DocumentView* view)
{
    // Tests compute click positions from the current view transform, so this waits until the view
    // reports the scale 1.0. A position taken before that could lie on another character or
    // handle.
    view->motion()->setScale(1.0, false);
    emit view->controller()->signalCenter()->sigChangeFitViewType(4);
    QTRY_COMPARE(view->scale(), 1.0);
}

void TstTextEdit::cleanup()
{
    // The clipboard belongs to the application and outlives the tab, so text cut or copied by one
    // test would otherwise be there for the next. Resetting m_tab is harmless where a test has
    // already closed it.
    QApplication::clipboard()->clear();
    m_tab.reset();
}

// With operateType 0 this also waits for the three blocks of the usual page. Any other type
// returns before that wait; tests with another page call changeMode() and showAtFullSize()
// themselves, since a page with two blocks would run into the timeout here.
void TstTextEdit::enterEdit(int operateType)
{
    m_tab->controller()->modes().changeMode(ModeType::Edit, operateType);
    showAtFullSize(m_tab->view());
    if (operateType != 0)
        return;
    // The blocks appear some time after the mode change. The size is tested first, so block(0) and
    // block(2) are not followed while they would still be null.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cellItems().size() == 3 && block(0)->isVisible() && block(2)->isVisible(), 10000);
    // The margin follows the zoom, and the positions of handles and edge strips follow the margin,
    // so tests may read them only once it has settled at its value for 100 %.
    QTRY_COMPARE(block(0)->handleMargin(), 5.0);
}

// Places the caret before character `index` by a real click. It needs the caret line after the
// character too, so the index must be below the text's length: 0 to 10 for "Hello world". A failed
// check here returns from this helper only; the calling test carries on, already marked as failed.
void TstTextEdit::clickAtIndex(EditCellItem* b, int index)
{
    PDSDK_FloatPoint top;
    PDSDK_FloatPoint bottom;
    QVERIFY(b->paragraph()->caretLine(index, top, bottom));
    PDSDK_FloatPoint next;
    PDSDK_FloatPoint nextBottom;
    QVERIFY(b->paragraph()->caretLine(index + 1, next, nextBottom));
    const QPointF onPage = b->pdfPage()->mapPoint((top.x + next.x) / 2 - 0.01f, (top.y + bottom.y) / 2, false);
    // Slightly left of the middle of the character lands on its leading caret.
    const QPointF left = b->pdfPage()->mapPoint(top.x + (next.x - top.x) * 0.25f, (top.y + bottom.y) / 2, false);
    Q_UNUSED(onPage);
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {}, viewPoint(page(), left));
}

// Sends the key to the widget with the focus, because typing moves the focus from the view to the
// block's input proxy. The text is passed apart from the key code: a typed "b" comes with code 98,
// which is not Qt::Key_B (66), so the text has to say what is inserted.
void TstTextEdit::key(int k, Qt::KeyboardModifiers mods, const QString& text)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_tab->view()->viewport();
    QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key(k), text, mods);
}

// Failures come back as a marker in angle brackets in place of the page's text, so a caller that
// looks for its words fails and prints the reason. Otherwise each run of white space becomes one
// space, and the untouched page reads "Hello world Second paragraph here Third".
QString TstTextEdit::saveAndRead()
{
    if (!fixtures::save(m_tab->tab->controller()))
        return QStringLiteral("<save failed>");
    QString report;
    if (!pdftools::qpdfCheck(savedPath(), &report))
        return QStringLiteral("<qpdf: %1>").arg(report);
    return pdftools::pdftotextPage(savedPath(), 0).simplified();
}

// ---- geometry ------------------------------------------------------------------------------------

void TstTextEdit::blockLiesOverItsParagraph()
{
    for (int i = 0; i < 3; ++i) {
        EditCellItem* b = block(i);
        PDSDK_FloatQuad quad;
        QVERIFY(b->paragraph()->bounds(quad));
        // Brings the corners from page points, with y upwards, to the page item's units, with y
        // downwards. The corners run 0 bottom left, 1 bottom right, 2 top right, 3 top left; the
        // other tests index them the same way, mostly without this mapping.
        b->pdfPage()->mapQuad(quad);
        const QRectF content = b->mapRectToParent(b->contentRect());
        QVERIFY2(qAbs(content.left() - quad.p[3].x) < 0.01 && qAbs(content.top() - quad.p[3].y) < 0.01,
                 qPrintable(QStringLiteral("block %1").arg(i)));
        QVERIFY(qAbs(content.right() - quad.p[2].x) < 0.01 && qAbs(content.bottom() - quad.p[0].y) < 0.01);
    }
    QCOMPARE(paragraphText(block(0)), QStringLiteral("Hello world"));
    // Idle blocks answer the pointer only over their text; edge strips join once selected.
    QVERIFY(!block(0)->shape().contains(block(0)->edgeStrips().first().center()));
    block(0)->setCellSelected(true);
    QVERIFY(block(0)->shape().contains(block(0)->edgeStrips().first().center()));
}

void TstTextEdit::handlesFollowTheZoom()
{
    EditCellItem* b = block(1);
    // Sizes in item units are the screen size divided by the zoom, so handles look equally large
    // at every zoom: 5 at 100 % becomes 5 / 2 = 2.5 at 200 %, and the rotate zone goes from 24 to
    // 12.
    QCOMPARE(b->handleMargin(), 5.0);
    QCOMPARE(b->rotateZoneHeight(), 24.0);
    const QRectF before = b->mapRectToParent(b->contentRect());
    m_tab->view()->motion()->setScale(2.0, 0);
    QTRY_COMPARE(b->handleMargin(), 2.5);
    QCOMPARE(b->rotateZoneHeight(), 12.0);
    // The content stays over the paragraph; the frame around it shrinks in item units.
    const QRectF after = b->mapRectToParent(b->contentRect());
    QVERIFY(qAbs(after.left() - before.left()) < 0.01 && qAbs(after.width() - before.width()) < 0.01);
    // Key 12 is the bottom-right corner handle. A handle is two margins wide, 2 * 2.5 = 5 here,
    // which is 10 on the screen. The height below adds two margins above and two below the text,
    // 10, and the rotate zone of 12, so 22 in all.
    QCOMPARE(b->handleRects().value(12).width(), 5.0);
    // Handles straddle a frame one margin outside the text: two margins of room on each side.
    QCOMPARE(b->boundingRect().height(), b->contentRect().height() + 4 * 2.5 + 12);
    // Each handle is shrunk by a hundredth on every side, so one that just touches the text's edge
    // does not count as covering it through rounding.
    for (auto it = b->handleRects().cbegin(); it != b->handleRects().cend(); ++it)
        QVERIFY2(!b->contentRect().intersects(it.value().adjusted(0.01, 0.01, -0.01, -0.01)),
                 qPrintable(QString::number(it.key())));
}

// ---- typing and keys -----------------------------------------------------------------------------

void TstTextEdit::typingIsOneCommandPerKey()
{
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    // Index 6 lies between the space and the "w". After a click the caret is the anchor alone, and
    // an active index of -1 means that no selection has been started.
    QCOMPARE(b->anchorIndex(), 6);
    QCOMPARE(b->activeIndex(), -1);
    QTRY_VERIFY(b->caretTop() != b->caretBottom()); // the worker's caret line arrived

    for (const QChar c : QStringLiteral("big "))
        key(c.unicode(), Qt::NoModifier, QString(c));
    // Each of the four characters is a command of its own, never merged with the one before, so
    // each undo below takes back exactly one letter. The caret goes from 6 to 10 with them and
    // back to 9 when the space is undone.
    QCOMPARE(stack()->count(), 4);
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::TextInsertCommand"));
    QCOMPARE(paragraphText(b), QStringLiteral("Hello big world"));
    QCOMPARE(b->caretIndex(), 10);

    stack()->undo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello bigworld"));
    QCOMPARE(b->caretIndex(), 9);
    stack()->redo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello big world"));
    // The redo above has brought the space back, so these two steps remove the space and the "g"
    // and leave "Hello biworld".
    stack()->undo();
    stack()->undo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello biworld"));
}

// Every row starts on "Hello world" with the caret at 6 and, where selectTo is given, with the
// text from 6 to there selected. An empty command means the key must leave the undo stack alone.
// No selection has two forms in the last columns: active -1 after a click or an edit, and both
// indexes equal after an arrow key.
void TstTextEdit::keyTable_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectTo"); // -1: caret at 6 only
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("active");

    // The modifiers are kept as int because QFETCH must name exactly the type given to addColumn;
    // keyTable() turns them back into modifiers.
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("letter") << int(Qt::Key_X) << none << "x" << -1 << "OVDEdit::TextInsertCommand" << "Hello xworld" << 7 << -1;
    // The selection 6 to 8 is "wo"; one replace command puts "x" in its place, giving "Hello xrld"
    // with the caret behind the new letter at 7.
    QTest::newRow("over selection") << int(Qt::Key_X) << none << "x" << 8 << "OVDEdit::TextReplaceCommand" << "Hello xrld" << 7 << -1;
    QTest::newRow("tab reaching the block") << int(Qt::Key_Tab) << none << "\t" << -1 << "OVDEdit::TextInsertCommand" << "Hello \tworld" << 7 << -1;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "" << -1 << "OVDEdit::TextBackspaceCommand" << "Helloworld" << 5 << -1;
    QTest::newRow("backspace selection") << int(Qt::Key_Backspace) << none << "" << 8 << "OVDEdit::TextRemoveCommand" << "Hello rld" << 6 << -1;
    QTest::newRow("delete at caret") << int(Qt::Key_Delete) << none << "" << -1 << "OVDEdit::TextRemoveCommand" << "Hello orld" << 6 << -1;
    QTest::newRow("delete selection") << int(Qt::Key_Delete) << none << "" << 9 << "OVDEdit::TextRemoveCommand" << "Hello ld" << 6 << -1;
    // The break counts as one character of the paragraph and reads as a space, so the text shows
    // two spaces and the caret moves from 6 to 7.
    QTest::newRow("return") << int(Qt::Key_Return) << none << "\r" << -1 << "OVDEdit::TextInsertReturnCommand" << "Hello  world" << 7 << -1;
    QTest::newRow("shift right") << int(Qt::Key_Right) << shift << "" << -1 << "" << "Hello world" << 6 << 7;
    QTest::newRow("shift left") << int(Qt::Key_Left) << shift << "" << -1 << "" << "Hello world" << 6 << 5;
    // Without Shift the arrow goes on from the selection's active end, not from its start: 8
    // becomes 9, and the anchor follows to close the selection.
    QTest::newRow("right") << int(Qt::Key_Right) << none << "" << 8 << "" << "Hello world" << 9 << 9;
    // Ctrl+Left moves by one character, from 6 to 5, and not by a word.
    QTest::newRow("ctrl left moves the caret") << int(Qt::Key_Left) << ctrl << "" << -1 << "" << "Hello world" << 5 << 5;
    QTest::newRow("select all") << int(Qt::Key_A) << ctrl << "\x01" << -1 << "" << "Hello world" << 0 << 11;
    // Ctrl with a letter delivers a control character as the key's text. This row and the next
    // make sure that such a character does not end up in the paragraph when the block has no use
    // for the shortcut.
    QTest::newRow("ctrl shift a inserts nothing") << int(Qt::Key_A) << (ctrl | shift) << "\x01" << -1 << "" << "Hello world" << 6 << -1;
    QTest::newRow("ctrl z is not the block's") << int(Qt::Key_Z) << ctrl << "\x1a" << -1 << "" << "Hello world" << 6 << -1;
    // AltGr arrives as Ctrl and Alt together. The printable text decides here, so "@" is inserted
    // although Ctrl is down.
    QTest::newRow("altgr text is inserted") << int(Qt::Key_Q) << int(ctrl | Qt::AltModifier) << "@" << -1 << "OVDEdit::TextInsertCommand" << "Hello @world" << 7 << -1;
}

void TstTextEdit::keyTable()
{
    QFETCH(int, keyCode);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(int, selectTo);
    QFETCH(QString, command);
    QFETCH(QString, after);
    QFETCH(int, anchor);
    QFETCH(int, active);

    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    QCOMPARE(b->anchorIndex(), 6);
    if (selectTo >= 0)
        b->setSelection(6, selectTo);
    const int before = stack()->count();
    // Backspace and Delete inside the text must change characters only. The signal that asks for
    // whole blocks to be deleted has to stay silent for every row.
    QSignalSpy deleted(m_tab->hub(), &SignalCenter::deleteParagraphItems);
    if (keyCode == Qt::Key_Tab) {
        // Tab moves focus between widgets; a Tab that reaches the block is text.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        // Handing the event to the block through the scene bypasses the widgets, which would use
        // the key for the focus.
        m_tab->view()->scene()->sendEvent(b, &tab);
    } else {
        key(keyCode, Qt::KeyboardModifiers(mods), text);
    }
    if (command.isEmpty()) {
        QCOMPARE(stack()->count(), before);
    } else {
        QCOMPARE(stack()->count(), before + (keyCode == Qt::Key_Return && selectTo >= 0 ? 2 : 1));
        QCOMPARE(lastCommandClass(), command);
    }
    QCOMPARE(paragraphText(b), after);
    QCOMPARE(b->anchorIndex(), anchor);
    QCOMPARE(b->activeIndex(), active);
    QVERIFY(deleted.isEmpty());
}

void TstTextEdit::windowShortcutsDoNotTakeEditingKeys()
{
    // A window shortcut on Ctrl+Left, as the status bar has, must not turn the page while a block edits.
    int fired = 0;
    // The shortcut lives on the stack although the tab is its parent: it is destroyed at the end
    // of this function, while the tab still exists, and so takes itself off the parent's list of
    // children.
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_Left), m_tab->tab.get());
    shortcut.setContext(Qt::WindowShortcut);
    connect(&shortcut, &QShortcut::activated, this, [&fired] { ++fired; });

    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    key('a', Qt::NoModifier, QStringLiteral("a")); // moves focus to the input proxy
    QTRY_VERIFY(b->inputProxy() && b->inputProxy()->hasFocus());
    // Qt offers a key to the focused widget before it activates a shortcut for it. The counter
    // stays at 0 only when the editing side claims the key; the caret then moves from 7, behind
    // the typed "a", to 6.
    QTest::keyClick(b->inputProxy(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(fired, 0);
    QCOMPARE(b->caretIndex(), 6);
    QCOMPARE(paragraphText(b), QStringLiteral("Hello aworld"));
}

void TstTextEdit::inputMethodCommitIsOneCommand()
{
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    QInputMethodEvent preedit(QStringLiteral("ne"), {});
    // Text still being composed belongs to the input method, so it adds no command and leaves the
    // undo stack empty. Only the commit below changes the paragraph: four characters in a single
    // command, with the caret going from 6 to 10.
    QVERIFY(m_tab->view()->scene()->sendEvent(b, &preedit));
    QCOMPARE(stack()->count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("new "));
    m_tab->view()->scene()->sendEvent(b, &commit);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(paragraphText(b), QStringLiteral("Hello new world"));
    QCOMPARE(b->caretIndex(), 10);
}

void TstTextEdit::formattingNeedsASelection()
{
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    // Bold and font size apply to a range of characters, so with a bare caret they push nothing.
    // The alignment belongs to the whole paragraph and works without a selection.
    emit m_tab->hub()->editTextBoldChange();
    emit m_tab->hub()->editFontSizeChange(20);
    QCOMPARE(stack()->count(), 0);
    emit m_tab->hub()->editTextAlignChange(1);
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::SetTextAlignCommand"));

    // The range 6 to 11 is "world", so index 7 lies inside it and index 2 outside. The undo below
    // must bring back the selection as well as the weight, because the superscript command that
    // follows works on it.
    b->setSelection(6, 11);
    emit m_tab->hub()->editTextBoldChange();
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::SetTextBoldCommand"));
    QVERIFY(b->paragraph()->isBoldAt(7));
    QVERIFY(!b->paragraph()->isBoldAt(2));
    stack()->undo();
    QVERIFY(!b->paragraph()->isBoldAt(7));
    QCOMPARE(b->anchorIndex(), 6);
    QCOMPARE(b->activeIndex(), 11);
    emit m_tab->hub()->editTextSuperScriptChange();
    QVERIFY(b->paragraph()->isSuperscriptAt(8));
    b->setSelection(6, 11);
    // The signal is a toggle: on text that is already superscript it pushes the command that takes
    // the script away.
    emit m_tab->hub()->editTextSuperScriptChange();
    QVERIFY(!b->paragraph()->isSuperscriptAt(8));
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::SetTextNoScriptCommand"));

    // Two blocks selected as wholes each format all of their text.
    b->setCellSelected(true);
    block(1)->setCellSelected(true);
    const int before = stack()->count();
    emit m_tab->hub()->editTextItalicChange();
    // One signal gives one command for each selected block. Index 20 is the last character of
    // "Second paragraph here", which is 21 long, so the whole text is covered from end to end.
    QCOMPARE(stack()->count(), before + 2);
    QVERIFY(block(1)->paragraph()->isItalicAt(0) && block(1)->paragraph()->isItalicAt(20));
}

// Keys typed while the worker waits for the engine share one preparation of the page; leaving
// edit mode drops one that has not started, and the typed text still reaches the file.
void TstTextEdit::typingPreparesThePageOnceAhead()
{
    const auto controller = m_tab->tab->controller();
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    // Work left over from opening the page has to be finished first, or the numbers of waiting
    // preparations below would include it.
    QVERIFY(fixtures::queueIdle(controller));
    {
        // The engine lock is recursive: the keys take it here, the worker cannot.
        QMutexLocker hold(&Framework::instance()->engineMutex());
        // Each key would ask for its own preparation of the page, but while one is waiting the
        // next key shares it: four keys leave one in the queue, not four.
        for (const QChar c : QStringLiteral("big ")) {
            key(c.unicode(), Qt::NoModifier, QString(c));
            QCoreApplication::processEvents(); // each key's preparation is asked for at once
        }
        QCOMPARE(controller->renderRoute().waitingPagePreparations(), 1);
    }
    QVERIFY(fixtures::queueIdle(controller));
    QCOMPARE(controller->renderRoute().waitingPagePreparations(), 0);
    {
        // The lock keeps the new preparation waiting, so that the mode change finds it not yet
        // started. The count must drop to 0 while the lock is still held, which shows that it was
        // dropped and not carried out.
        QMutexLocker hold(&Framework::instance()->engineMutex());
        key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCOMPARE(controller->renderRoute().waitingPagePreparations(), 1);
        controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
        QCOMPARE(controller->renderRoute().waitingPagePreparations(), 0);
    }
    QVERIFY(fixtures::queueIdle(controller));
    const QString saved = saveAndRead();
    QVERIFY2(saved.contains(QStringLiteral("Hello big xworld")), qPrintable(saved));
}

void TstTextEdit::clipboardCutUndo()
{
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    b->setSelection(0, 5);
    key(Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello"));
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(paragraphText(b), QStringLiteral(" world"));
    // Undo brings back the paragraph and its selection but leaves the clipboard as the cut set it.
    // The paste further down depends on "Hello" still being there.
    stack()->undo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello world"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello"));
    QCOMPARE(b->anchorIndex(), 0);
    QCOMPARE(b->activeIndex(), 5);

    // A selection with both ends at 6 is empty. Copying it must not overwrite the clipboard, and
    // the paste then inserts at 6 and gives "Hello Helloworld".
    b->setSelection(6, 6);
    key(Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03")); // nothing selected: clipboard kept
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello"));
    key(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(paragraphText(b), QStringLiteral("Hello Helloworld"));
    QCOMPARE(stack()->index(), 1); // the undone cut made way for the paste
    b->setSelection(0, 5);
    // With the first five characters selected, the paste takes their place in one replace command,
    // not in a removal followed by an insertion.
    key(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::TextReplaceCommand"));
}

// ---- commands without their blocks ---------------------------------------------------------------

void TstTextEdit::replayAfterTheBlocksAreGone()
{
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    for (const QChar c : QStringLiteral("big "))
        key(c.unicode(), Qt::NoModifier, QString(c));
    b->setCellSelected(true);
    block(2)->setCellSelected(true);
    emit m_tab->hub()->moveParagraphItems(page(), 10, -4);
    // Four commands for the letters of "big " and one for the move, although two blocks were
    // selected for it.
    QCOMPARE(stack()->count(), 5);

    // The page is reloaded: every block is destroyed.
    QPointer<EditCellItem> gone(b);
    // The list names the reloaded pages by index, here the first. The guarded pointer above turns
    // null when its block is destroyed, which the check after the message relies on.
    QSharedPointer<ovd::NotifyMsg> msg = QSharedPointer<ovd::NotifyMsg>::create(ovd::PageReloaded, 1, QList<int>{0});
    m_tab->controller()->messageCenter()->sendMessage(ovd::PageReloaded, msg, true);
    QVERIFY(!gone);

    // From here the commands have no blocks to work through and must find their paragraphs
    // themselves. Two undos and one redo leave all four letters typed and the move taken back, and
    // the saved file has to show exactly that.
    stack()->undo(); // the move
    stack()->undo(); // the space
    stack()->redo(); // the space again
    m_tab->controller()->modes().changeMode(ModeType::Read, ReadOperate::Hand);
    const QString saved = saveAndRead();
    QVERIFY2(saved.contains(QStringLiteral("Hello big world")), qPrintable(saved));
    // The move was undone: "Third" stands where it was.
    const QByteArray bbox =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), savedPath(), QStringLiteral("-")});
    // The position stands in the tag before the word, so the last "<word" ahead of the match is
    // its own tag. "Third" was written at x 300, and the 40 bytes looked at are enough to hold the
    // tag's first attribute.
    const int at = bbox.indexOf(">Third<");
    QVERIFY(at > 0);
    QVERIFY2(bbox.mid(bbox.lastIndexOf("<word", at), 40).contains("xMin=\"300.0"), bbox.constData());
}

// The commands change the paragraph; its block, and no other, lays itself out again: typed text
// widens the outline, undo brings it back.
void TstTextEdit::blockFollowsItsParagraph()
{
    EditCellItem* b = block(0);
    const QRectF before = b->updateArea();
    const QRectF other = block(2)->updateArea();
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    for (const QChar c : QStringLiteral("much wider "))
        key(c.unicode(), Qt::NoModifier, QString(c));
    QCOMPARE(paragraphText(b), QStringLiteral("Hello much wider world"));
    const QRectF typed = b->updateArea();
    // Longer text may run on in its line or wrap into another, so growth in either direction will
    // do. The area of the third block, compared below, must not change at all.
    QVERIFY2(typed.width() > before.width() + 20 || typed.height() > before.height() + 5,
             qPrintable(QStringLiteral("%1x%2").arg(typed.width()).arg(typed.height())));
    QCOMPARE(block(2)->updateArea(), other);
    // The text "much wider " has eleven characters and each was a command of its own, so eleven
    // undos lead back to the start.
    for (int i = 0; i < 11; ++i)
        stack()->undo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello world"));
    const QRectF undone = b->updateArea();
    QVERIFY2(std::abs(undone.width() - before.width()) < 1 && std::abs(undone.height() - before.height()) < 1,
             qPrintable(QStringLiteral("%1x%2 against %3x%4")
                            .arg(undone.width())
                            .arg(undone.height())
                            .arg(before.width())
                            .arg(before.height())));
}

void TstTextEdit::deleteUndoRebindsEachBlockById()
{
    // Two overlapping paragraphs: the old centre of one lies inside the other.
    m_tab.reset();
    TestPdf pdf;
    pdf.addPage().addContent("BT /F1 14 Tf 72 700 Td (Alpha beta gamma delta) Tj ET\n"
                             "BT /F1 14 Tf 100 703 Td (Over) Tj ET\n");
    QVERIFY(openFixture(pdf.build()));
    // enterEdit() is of no use here, since it waits for three blocks and this page has two.
    m_tab->controller()->modes().changeMode(ModeType::Edit, EditOperate::Edit);
    showAtFullSize(m_tab->view());
    QTRY_VERIFY_WITH_TIMEOUT(page()->cellItems().size() == 2 && block(1)->isVisible(), 10000);
    const QString first = paragraphText(block(0));
    const QString second = paragraphText(block(1));
    QVERIFY(first != second);
    block(0)->setCellSelected(true);
    block(1)->setCellSelected(true);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    m_tab->view()->scene()->sendEvent(block(1), &del);
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::ParagraphDeleteCommand"));
    // Deleting takes the paragraphs away but keeps the block items, hidden and without a
    // paragraph, so that undo can give each its own back.
    QVERIFY(!block(0)->paragraph() && !block(1)->paragraph());
    QVERIFY(!block(0)->isVisible() && !block(1)->isVisible());
    QCOMPARE(page()->pdfPage()->layout()->paragraphCount(), 0);
    stack()->undo();
    // The texts are compared block by block. A search by position could swap the two, because they
    // overlap; after the undo each block must hold the paragraph it had before.
    QCOMPARE(paragraphText(block(0)), first);
    QCOMPARE(paragraphText(block(1)), second);
    QVERIFY(block(0)->isVisible() && block(1)->isVisible());
    stack()->redo();
    QCOMPARE(page()->pdfPage()->layout()->paragraphCount(), 0);
    const QString saved = saveAndRead();
    QVERIFY2(!saved.contains(QStringLiteral("Alpha")) && !saved.contains(QStringLiteral("Over")), qPrintable(saved));
}

// ---- mouse ---------------------------------------------------------------------------------------

void TstTextEdit::pressZonesPickTheGesture_data()
{
    QTest::addColumn<int>("zone"); // a handle key, 17 an edge strip, 0 the content
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("selected");
    // For handles and strips the expected mode is the number of the zone itself, and the block
    // stays selected as a whole. A press on the content gives mode 0, ends that selection and
    // starts text editing.
    QTest::newRow("right handle") << 4 << 4 << true;
    QTest::newRow("bottom-right corner") << 12 << 12 << true;
    QTest::newRow("top-left corner") << 3 << 3 << true;
    QTest::newRow("top strip") << 17 << 17 << true;
    QTest::newRow("content") << 0 << 0 << false;
}

void TstTextEdit::pressZonesPickTheGesture()
{
    QFETCH(int, zone);
    QFETCH(int, mode);
    QFETCH(bool, selected);
    EditCellItem* b = block(1);
    b->setCellSelected(true); // strips take presses only on a selected block
    QPointF at;
    // The top strip has a handle in its middle, so the press is moved 20 units aside; the exact
    // centre would pick the handle.
    if (zone == 17)
        at = QPointF(b->contentRect().center().x() + 20, b->edgeStrips().first().center().y());
    else if (zone == 0)
        at = b->contentRect().center();
    else
        at = b->handleRects().value(zone).center();
    QTest::mousePress(m_tab->view()->viewport(), Qt::LeftButton, {}, viewPoint(b, at));
    QCOMPARE(b->blockState(), mode);
    QCOMPARE(b->isCellSelected(), selected);
    // A block is either selected as a whole or editing its text, never both after a press.
    QCOMPARE(b->isTextEditing(), !selected);
    QTest::mouseRelease(m_tab->view()->viewport(), Qt::LeftButton, {}, viewPoint(b, at));
    QCOMPARE(stack()->count(), 0); // no movement, nothing committed
}

void TstTextEdit::frameDragIsClampedAtThePageEdge()
{
    EditCellItem* b = block(2);
    b->setCellSelected(true);
    QPointF oldCorner;
    {
        PDSDK_FloatQuad q;
        b->paragraph()->bounds(q);
        oldCorner = QPointF(q.p[3].x, q.p[3].y);
    }
    // On the top strip, clear of the top handle in its middle.
    const QPointF start(b->contentRect().left() + 8, b->edgeStrips().first().center().y());
    QWidget* vp = m_tab->view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(b, start));
    const QPointF farPoint = viewPoint(b, start) + QPoint(3000, 0);
    QMouseEvent far(QEvent::MouseMove, farPoint, vp->mapToGlobal(farPoint), Qt::NoButton, Qt::LeftButton, {});
    // Far right of the view: the pointer is off the page, so the page edge inside the view holds it.
    const QPointF pageRight = page()->boundingRect().topRight();
    // The pointer ends one unit inside the page's right edge, at the height where the drag began.
    // It holds the block near its left side, so unclamped the rest of the block would hang over
    // the edge, and any change in height would be an error.
    const QPoint nearEdge = viewPoint(page(), QPointF(pageRight.x() - 1, b->mapToParent(start).y()));
    QSignalSpy moves(m_tab->hub(), &SignalCenter::moveParagraphItems);
    QTest::mouseMove(vp, nearEdge);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, nearEdge);
    // The block reports a drag once, on release, which gives one undo step for the whole movement.
    QCOMPARE(moves.size(), 1);
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::ParagraphMoveCommand"));
    PDSDK_FloatQuad q;
    b->paragraph()->bounds(q);
    // The third number of the media box is its right edge, which equals the page's width because
    // this page begins at 0. The block's right side must end at most 10 pt short of it and, for
    // rounding, at most 0.5 pt beyond.
    const double pageWidth = b->pdfPage()->mediaBox()[2];
    QVERIFY2(q.p[1].x <= pageWidth + 0.5 && q.p[1].x > pageWidth - 10, qPrintable(QString::number(q.p[1].x)));
    QCOMPARE(double(q.p[3].y), oldCorner.y());
    stack()->undo();
    b->paragraph()->bounds(q);
    QCOMPARE(double(q.p[3].x), oldCorner.x());
}

void TstTextEdit::rightHandleDragResizes()
{
    EditCellItem* b = block(1);
    b->setCellSelected(true);
    PDSDK_FloatQuad before;
    b->paragraph()->bounds(before);
    QWidget* vp = m_tab->view()->viewport();
    const QPointF handle = b->handleRects().value(4).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(b, handle));
    QTest::mouseMove(vp, viewPoint(b, handle + QPointF(40, 0)));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, viewPoint(b, handle + QPointF(40, 0)));
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::ParagraphResizeCommand"));
    auto* resize = dynamic_cast<const OVDEdit::ParagraphResizeCommand*>(stack()->command(stack()->count() - 1));
    QVERIFY(resize);
    // Side 1 stands for the right edge. The delta is in points: the drag of 40 page-item units at
    // 96 to the inch is 40 * 72 / 96 = 30. The left edge and the top must not move with it.
    QCOMPARE(resize->side(), 1);
    QVERIFY2(qAbs(resize->delta() - 30.0) < 1.0, qPrintable(QString::number(resize->delta()))); // 40 units = 30 pt
    QCOMPARE(resize->topShift(), 0.0);
    PDSDK_FloatQuad after;
    b->paragraph()->bounds(after);
    QVERIFY(after.p[2].x > before.p[2].x + 25);
    QCOMPARE(after.p[3].x, before.p[3].x);
    stack()->undo();
    b->paragraph()->bounds(after);
    QCOMPARE(after.p[2].x, before.p[2].x);
}

void TstTextEdit::leftHandleDragMovesTheLeftEdge_data()
{
    QTest::addColumn<double>("drag"); // page-item units, + to the right
    QTest::newRow("in") << 40.0;
    QTest::newRow("out") << -40.0;
}

void TstTextEdit::leftHandleDragMovesTheLeftEdge()
{
    QFETCH(double, drag);
    EditCellItem* b = block(1);
    b->setCellSelected(true);
    PDSDK_FloatQuad before;
    b->paragraph()->bounds(before);
    QWidget* vp = m_tab->view()->viewport();
    // Key 1 is the left handle. Dragged 40 units inwards the edge moves by 40 * 0.75 = 30 pt to
    // the right, dragged outwards by 30 pt to the left, and the right edge stays put in both
    // cases.
    const QPointF handle = b->handleRects().value(1).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(b, handle));
    QTest::mouseMove(vp, viewPoint(b, handle + QPointF(drag, 0)));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, viewPoint(b, handle + QPointF(drag, 0)));
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::ParagraphResizeCommand"));
    PDSDK_FloatQuad after;
    b->paragraph()->bounds(after);
    // The left side follows the pointer (40 units = 30 pt), the right side stays.
    QVERIFY2(qAbs(after.p[3].x - (before.p[3].x + drag * 0.75)) < 1.0, qPrintable(QString::number(after.p[3].x)));
    QVERIFY2(qAbs(after.p[2].x - before.p[2].x) < 1.0, qPrintable(QString::number(after.p[2].x)));
    stack()->undo();
    b->paragraph()->bounds(after);
    QCOMPARE(after.p[3].x, before.p[3].x);
}

void TstTextEdit::rubberBandAndCtrlKeepTheSelection()
{
    auto* edit = qobject_cast<EditModeManager*>(m_tab->view()->modeObject(ModeType::Edit));
    QVERIFY(edit);
    // A band that ends off the page selects nothing.
    edit->pageDragEvent(page(), QPointF(10, 10), QPointF(-50, -50));
    // The spy is set up after this first band, so the signals read from it below come from the two
    // bands that do select blocks.
    QVERIFY(page()->checkedCellItems().isEmpty());
    QSignalSpy distribute(m_tab->hub(), &SignalCenter::editDistributeEnableChange);
    const QRectF first = block(0)->mapRectToParent(block(0)->contentRect());
    const QRectF second = block(1)->mapRectToParent(block(1)->contentRect());
    // The band ends in the middle of the second block, so a block need only be partly covered to
    // be selected. Two blocks are too few to distribute, and the signal says so; the third one
    // turns it on.
    edit->pageDragEvent(page(), first.topLeft() - QPointF(5, 5), second.center());
    QCOMPARE(page()->checkedCellItems().size(), 2);
    QVERIFY(!block(2)->isCellSelected());
    QCOMPARE(distribute.last().first().toBool(), false);
    // A second band adds, never removes.
    const QRectF third = block(2)->mapRectToParent(block(2)->contentRect());
    edit->pageDragEvent(page(), third.center(), third.bottomRight() + QPointF(3, 3));
    QCOMPARE(page()->checkedCellItems().size(), 3);
    QCOMPARE(distribute.last().first().toBool(), true);
    // Delete on a selected block routes to the edit mode, which removes all three as one command.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    m_tab->view()->scene()->sendEvent(block(0), &del);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(page()->pdfPage()->layout()->paragraphCount(), 0);
}

void TstTextEdit::addTextByClick()
{
    m_tab->controller()->modes().changeMode(ModeType::Edit, EditOperate::AddText);
    // mapPoint turns page points, counted from the bottom, into page-item units, counted from the
    // top. The point 100, 300 is empty on this page.
    const QPoint click = viewPoint(page(), page()->pdfPage()->mapPoint(100, 300, false));
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {}, click);
    // New text is held in a list of its own, apart from the blocks found on the page.
    QTRY_COMPARE(page()->addedCellItems().size(), 1);
    EditCellItem* added = page()->addedCellItems().first().data();
    QVERIFY(added->isTextEditing());
    for (const QChar c : QStringLiteral("Added"))
        key(c.unicode(), Qt::NoModifier, QString(c));
    QCOMPARE(paragraphText(added), QStringLiteral("Added"));
    m_tab->controller()->modes().changeMode(ModeType::Read, ReadOperate::Hand);
    QVERIFY(fixtures::save(m_tab->tab->controller()));
    const QByteArray bbox = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), savedPath(), QStringLiteral("-")});
    const int at = bbox.indexOf(">Added<");
    QVERIFY2(at > 0, bbox.constData());
    // Its word starts at the clicked point: x 100 pt, top near 792 - 300.
    const QByteArray line = bbox.mid(bbox.lastIndexOf("<word", at), at - bbox.lastIndexOf("<word", at));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"")).match(QString::fromUtf8(line));
    QVERIFY(m.hasMatch());
    // pdftotext measures y from the top of the page, so the clicked height 300 becomes 792 - 300 =
    // 492. The tolerances leave room for the side bearing of the "A" and for the space between the
    // box's top and the caret.
    QVERIFY2(qAbs(m.captured(1).toDouble() - 100) < 3, line.constData());
    QVERIFY2(qAbs(m.captured(2).toDouble() - 492) < 6, line.constData());
}

void TstTextEdit::addedTextOnDamagedPagesIsSaved_data()
{
    QTest::addColumn<QByteArray>("contentsRef"); // how the page names its content, object 4
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("pageText"); // what poppler reads of the page beside the new text
    // Other readers take the rest of the page into an array left open: the new text too.
    QTest::newRow("an array left open") << QByteArray("4 0 R") << kContent + "[ (lost) TJ\n"
                                        << QStringLiteral("Hello world");
    // The new text's font objects are numbered on from the file's last object, 5: one of its
    // streams took the number the page's content names.
    QTest::newRow("content naming a missing object") << QByteArray("7 0 R") << kContent << QString();
}

// Text added by a click on a page whose content is damaged in a way the drawing code passes
// over is in the saved file for poppler and passes qpdf's check.
void TstTextEdit::addedTextOnDamagedPagesIsSaved()
{
    QFETCH(QByteArray, contentsRef);
    QFETCH(QByteArray, content);
    QFETCH(QString, pageText);
    // This replaces the page opened by init(). The blocks of the new page are not waited for, as
    // the test needs only the page itself to click on.
    QVERIFY(openFixture(onePageFile(contentsRef, content)));
    m_tab->controller()->modes().changeMode(ModeType::Edit, EditOperate::AddText);
    showAtFullSize(m_tab->view());
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {},
                      viewPoint(page(), page()->pdfPage()->mapPoint(100, 300, false)));
    QTRY_COMPARE(page()->addedCellItems().size(), 1);
    for (const QChar c : QStringLiteral("Added"))
        key(c.unicode(), Qt::NoModifier, QString(c));
    m_tab->controller()->modes().changeMode(ModeType::Read, ReadOperate::Hand);
    const QString read = saveAndRead();
    QVERIFY2(read.contains(QLatin1String("Added")) && read.contains(pageText) && !read.contains(QLatin1String("lost")),
             qPrintable(read));
}

// A page whose compressed content stream was cut short (MuPDF decodes only its first half) is
// not edited: writing it back would drop the rest. A click to add text or on its text says so,
// and neither the document nor its file changes.
void TstTextEdit::damagedPageRefusesEdits()
{
    QByteArray content = kContent;
    // Forty more lines, from y 500 down to 500 - 39 * 11 = 71, make the stream long enough that
    // half of it still decodes to some text while a good part is lost.
    for (int i = 0; i < 40; ++i)
        content += QByteArray("BT /F1 10 Tf 72 ") + QByteArray::number(500 - i * 11) + " Td (Filler line " +
                   QByteArray::number(i) + ") Tj ET\n";
    const QByteArray zlib = qCompress(content).mid(4); // qCompress puts the length first
    const QByteArray cut = zlib.left(zlib.size() / 2);
    // The stream's length is that of the shortened data, so the file's structure is intact and
    // only the compressed data ends too early.
    QVERIFY(openFixture(onePageFile("4 0 R", cut, "/Filter/FlateDecode")));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QStringList messages;
    // While this answerer is set, the messages are collected here and each box is answered with
    // OK. It writes into a local list, so it must not stay in place after this function;
    // m_dialogs.resume() follows once the messages have been compared.
    DialogMgr::setAnswerer([&messages](AbsDialogWidget* content) {
        if (auto* box = qobject_cast<TextDialogWidget*>(content))
            messages << box->textLabel()->text();
        return int(DialogMgr::BtnOk);
    });
    const QString refusal = QStringLiteral("The content of this page is damaged, so the page cannot be edited.");
    // Add Text, then a click where the page shows "Hello world".
    m_tab->controller()->modes().changeMode(ModeType::Edit, EditOperate::AddText);
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {},
                      viewPoint(page(), page()->pdfPage()->mapPoint(100, 300, false)));
    QTRY_COMPARE(messages, QStringList{refusal});
    QVERIFY(page()->addedCellItems().isEmpty());
    m_tab->controller()->modes().changeMode(ModeType::Edit, EditOperate::Edit);
    showAtFullSize(m_tab->view());
    QTest::mouseClick(m_tab->view()->viewport(), Qt::LeftButton, {},
                      viewPoint(page(), page()->pdfPage()->mapPoint(80, 705, false)));
    // Each refused click shows its message exactly once, so the second refusal makes two entries.
    QTRY_COMPARE(messages, (QStringList{refusal, refusal}));
    QVERIFY(page()->cellItems().isEmpty());
    QVERIFY(!m_tab->controller()->isModified());
    QCOMPARE(stack()->count(), 0);
    m_dialogs.resume();
    // The tab is closed before the file is read again, so that anything written on closing would
    // be noticed too. The bytes must equal those read before the first click.
    m_tab.reset();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// ---- block arrangement ---------------------------------------------------------------------------

void TstTextEdit::alignAndDistribute_data()
{
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<int>("kind"); // 0-8 align, 100/101 distribute horizontally/vertically
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::newRow("one block left") << QList<int>{1} << 0 << QList<QPointF>{{0, 0}};
    QTest::newRow("already aligned left") << QList<int>{0, 1} << 0 << QList<QPointF>{{0, 0}, {0, 0}};
    // Expected moves are in points with y upwards, one for each block: the third block goes from x
    // 300 to 72, which is -228, and in the next row from the height 560 to 700, which is 140.
    QTest::newRow("left") << QList<int>{0, 2} << 0 << QList<QPointF>{{0, 0}, {-228, 0}};
    QTest::newRow("top") << QList<int>{0, 2} << 2 << QList<QPointF>{{0, 0}, {0, 140}};
    // The pair -1, -1 is no distance but a mark for the test to compare the block's middle with
    // the middle of the page.
    QTest::newRow("centre on page") << QList<int>{2} << 6 << QList<QPointF>{{-1, -1}};
    // With lines at 700, 640 and 560 the middle one belongs at 630, hence about -10. For that
    // block the test works out the target from the outer two and does not read this value.
    QTest::newRow("vertical spacing") << QList<int>{0, 1, 2} << 101 << QList<QPointF>{{0, 0}, {0, -10}, {0, 0}};
}

void TstTextEdit::alignAndDistribute()
{
    QFETCH(QList<int>, blocks);
    QFETCH(int, kind);
    QFETCH(QList<QPointF>, moves);
    QList<PDSDK_FloatQuad> before;
    for (int i : blocks) {
        block(i)->setCellSelected(true);
        PDSDK_FloatQuad q;
        block(i)->paragraph()->bounds(q);
        before.append(q);
    }
    auto* edit = qobject_cast<EditModeManager*>(m_tab->view()->modeObject(ModeType::Edit));
    edit->connectPageItem(page(), true);
    const int events = m_plugin->property("eventCount").toInt();
    if (kind >= 100)
        emit m_tab->hub()->editObjDistributeChange(kind - 100);
    else
        emit m_tab->hub()->editObjAlignChange(kind);
    // One command is pushed however many blocks are selected, and also where nothing has to move,
    // as in the rows whose moves are all zero.
    QCOMPARE(stack()->count(), 1);
    // One usage event per command, after it was pushed.
    QCOMPARE(m_plugin->property("eventCount").toInt(), events + 1);
    QCOMPARE(m_plugin->property("category").toString(), QStringLiteral("Edit"));
    QCOMPARE(m_plugin->property("action").toString(), QStringLiteral("EditText"));
    QCOMPARE(m_plugin->property("labels").toStringList(), (QStringList{"TextBlock", "Alignment"}));
    for (int k = 0; k < blocks.size(); ++k) {
        PDSDK_FloatQuad q;
        block(blocks[k])->paragraph()->bounds(q);
        // The top-left corner before and after gives the move, in points. Alignment must only
        // shift a block, so one corner is enough to follow it.
        const QPointF moved(q.p[3].x - before[k].p[3].x, q.p[3].y - before[k].p[3].y);
        if (moves[k] == QPointF(-1, -1)) {
            // Centred on the media box.
            QVERIFY(qAbs((q.p[1].x + q.p[3].x) / 2 - 306) < 0.5 && qAbs((q.p[1].y + q.p[3].y) / 2 - 396) < 0.5);
        } else if (kind == 101 && k == 1) {
            // The middle block ends midway between the outer middles, whatever their heights.
            PDSDK_FloatQuad a;
            PDSDK_FloatQuad c;
            block(blocks[0])->paragraph()->bounds(a);
            block(blocks[2])->paragraph()->bounds(c);
            const double mid = ((a.p[1].y + a.p[3].y) / 2 + (c.p[1].y + c.p[3].y) / 2) / 2;
            QVERIFY2(qAbs((q.p[1].y + q.p[3].y) / 2 - mid) < 0.01, qPrintable(QString::number(moved.y())));
        } else {
            QVERIFY2(qAbs(moved.x() - moves[k].x()) < 0.6 && qAbs(moved.y() - moves[k].y()) < 0.6,
                     qPrintable(QStringLiteral("%1: %2, %3").arg(k).arg(moved.x()).arg(moved.y())));
        }
    }
    // A single undo has to bring back all the selected blocks, since they were arranged by one
    // command.
    stack()->undo();
    for (int k = 0; k < blocks.size(); ++k) {
        PDSDK_FloatQuad q;
        block(blocks[k])->paragraph()->bounds(q);
        QVERIFY(qAbs(q.p[3].x - before[k].p[3].x) < 0.01 && qAbs(q.p[3].y - before[k].p[3].y) < 0.01);
    }
}

void TstTextEdit::flipsAreTheirOwnInverse()
{
    EditCellItem* b = block(2);
    b->setCellSelected(true);
    PDSDK_FloatQuad before;
    b->paragraph()->bounds(before);
    QSignalSpy parse(m_tab->hub(), &SignalCenter::needParsePages);
    // The slot is on the page item and works on its selected blocks, so the block has to be
    // selected first. It also asks for the page to be parsed again, which the spy checks below.
    page()->onEditObjVFlip();
    PDSDK_FloatQuad flipped;
    b->paragraph()->bounds(flipped);
    // Mirrored about its own middle: the box stays where it was, its top now at the bottom.
    QVERIFY(qAbs((flipped.p[1].y + flipped.p[3].y) - (before.p[1].y + before.p[3].y)) < 0.01);
    QVERIFY(qAbs(flipped.p[3].y - before.p[0].y) < 0.01);
    QVERIFY(!parse.isEmpty());
    // The bounds are compared at all four corners, because a mirrored block fills the same box and
    // only the order of the corners tells the difference. After the horizontal flip the top-left
    // corner stands where the top-right one was.
    stack()->undo();
    PDSDK_FloatQuad back;
    b->paragraph()->bounds(back);
    for (int i = 0; i < 4; ++i)
        QVERIFY(qAbs(back.p[i].x - before.p[i].x) < 0.01 && qAbs(back.p[i].y - before.p[i].y) < 0.01);
    page()->onEditObjHFlip();
    b->paragraph()->bounds(flipped);
    QVERIFY(qAbs(flipped.p[3].x - before.p[2].x) < 0.01);
    stack()->undo();
    page()->onEditObjClockwiseRotate();
    stack()->undo();
    b->paragraph()->bounds(back);
    for (int i = 0; i < 4; ++i)
        QVERIFY(qAbs(back.p[i].x - before.p[i].x) < 0.05 && qAbs(back.p[i].y - before.p[i].y) < 0.05);
}

// ---- the whole road ------------------------------------------------------------------------------

void TstTextEdit::scriptedEditSavesExactlyTheEdits()
{
    // Read before any edit and compared after the save with only the first line replaced, so a
    // change to any other text on the page fails the test.
    const QString original = pdftools::pdftotextPage(m_path, 0).simplified();
    EditCellItem* b = block(0);
    clickAtIndex(b, 6);
    QTRY_VERIFY(b->isTextEditing());
    for (const QChar c : QStringLiteral("brave "))
        key(c.unicode(), Qt::NoModifier, QString(c));
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    // Typing six characters has moved the caret from 6 to 12, and five steps to the right end at
    // 17, the end of "Hello brave world". The selection is thus "world", and index 13 lies within
    // it.
    QCOMPARE(b->activeIndex(), 17);
    emit m_tab->hub()->editTextBoldChange();
    QVERIFY(b->paragraph()->isBoldAt(13));

    // Drag block 2 by its frame by (10, -4) pt: 40/3 and 16/3 page-item units.
    EditCellItem* moved = block(2);
    moved->setCellSelected(true);
    QWidget* vp = m_tab->view()->viewport();
    const QPointF start(moved->contentRect().left() + 8, moved->edgeStrips().first().center().y());
    // Page items use 96 units to the inch and the page 72 points. Item coordinates grow downwards,
    // so the positive 4 * unit moves the text down, which is -4 pt on the page.
    const double unit = 96.0 / 72.0;
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(moved, start));
    const QPoint end = viewPoint(moved, start + QPointF(10 * unit, 4 * unit));
    QTest::mouseMove(vp, end);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, end);
    QCOMPARE(lastCommandClass(), QStringLiteral("OVDEdit::ParagraphMoveCommand"));
    const int count = stack()->count();
    // Six typed characters, one bold command and one move. The three undos below go through the
    // move, the weight and the last typed space, three different kinds of command, before the
    // redos restore them.
    QCOMPARE(count, 8);

    for (int i = 0; i < 3; ++i)
        stack()->undo();
    for (int i = 0; i < 3; ++i)
        stack()->redo();
    QCOMPARE(paragraphText(b), QStringLiteral("Hello brave world"));

    // The spy must exist before the save starts, because the save finishes on a signal; the file
    // is read only once that has arrived.
    QSignalSpy saved(&m_tab->tab->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QVERIFY(m_tab->controller()->saveRoute().save(SaveOnly) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 10000);
    QString report;
    QVERIFY2(pdftools::qpdfCheck(savedPath(), &report), qPrintable(report));
    const QString text = pdftools::pdftotextPage(savedPath(), 0).simplified();
    QCOMPARE(text, QString(original).replace(QStringLiteral("Hello world"), QStringLiteral("Hello brave world")));
    const QByteArray fonts = runTool(QStringLiteral("pdffonts"), {savedPath()});
    QVERIFY2(fonts.contains("Bold"), fonts.constData());
    const QByteArray bbox = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), savedPath(), QStringLiteral("-")});
    const int at = bbox.indexOf(">Third<");
    QVERIFY(at > 0);
    const QString word = QString::fromUtf8(bbox.mid(bbox.lastIndexOf("<word", at), 80));
    const auto m = QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\"")).match(word);
    QVERIFY(m.hasMatch());
    // The word was written at x 300 and moved by 10 pt. The pointer travels in whole pixels, so
    // the result may be off by up to a point.
    QVERIFY2(qAbs(m.captured(1).toDouble() - 310) < 1.0, qPrintable(word));
}

// With ORV_SCREENSHOT_DIR set (run under Xvfb), writes edit mode at 100 % and 200 %: frames,
// handles, a caret, a selection and the panel showing the caret's properties.
void TstTextEdit::screenshotsWhenAsked()
{
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORV_SCREENSHOT_DIR not set");
    m_tab->tab->resize(1400, 900);
    for (const double zoom : {1.0, 2.0}) {
        m_tab->view()->motion()->setScale(zoom, false);
        emit m_tab->hub()->sigChangeFitViewType(4);
        // The margin of 5 / zoom, so 5 and then 2.5, shows that the blocks have followed the new
        // scale; the click positions used below depend on it.
        QTRY_COMPARE(block(0)->handleMargin(), 5.0 / zoom);
        m_tab->view()->motion()->setShowViewRect(block(0)->sceneBoundingRect().adjusted(-40, -40, 300, 200));
        // The second block is selected as a whole to show its frame, while the click puts the
        // caret at 2 in the first. Three steps to the right then select "llo", the characters 2 to
        // 5.
        block(1)->setCellSelected(true);
        clickAtIndex(block(0), 2);
        QTRY_VERIFY(block(0)->isTextEditing());
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        QTRY_VERIFY(block(0)->caretTop() != block(0)->caretBottom());
        // Rendering goes on in the background, so the picture is taken only when nothing is
        // pending. The files are named after the zoom in percent, edit-100.png and edit-200.png.
        QTRY_COMPARE(m_tab->renderManager()->pendingCount(), 0);
        QVERIFY(m_tab->tab->grab().save(QDir(dir).filePath(QStringLiteral("edit-%1.png").arg(int(zoom * 100)))));
    }
}

// Creates the application object and runs the slots of the class. The include after it is needed
// because the class with Q_OBJECT is defined in a .cpp file, and its generated code has to be
// compiled together with it.
QTEST_MAIN(TstTextEdit)
#include "tst_textedit.moc"
