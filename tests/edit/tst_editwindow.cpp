// Editing in the main window as a user does it, on real pages (R-intro and a LibreOffice report):
// keys and clicks on the page view, the block's context menu, handles, Add Text, the image's
// floating menu and its file dialogs; each result read back from the saved file with pdftotext,
// pdftoppm and pdfimages.
#include "../mainwindow/MainWindowTestUtil.h"
#include "../widgets/WidgetTestUtil.h"
#include "ControllerFixture.h"
#include "EditTestUtil.h"
#include "PdfTools.h"
#include "UrlCatcher.h"

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "app/appConfig.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "edit/EditCellItem.h"
#include "edit/EditImageItem.h"
#include "edit/EditImageProgress.h"
#include "engine/DocRenderRoute.h"
#include "engine/PDFBase.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "view/PageItem.h"

#include "dunmoor/RenderManager.h"
#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"
#include "ravelith/Ravelith.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <tuple>

namespace {

const char* const kRIntro = "/usr/share/R/doc/manual/R-intro.pdf";
// R-intro's page 8 is the middle page of the excerpt: Home and End have pages to go to.
constexpr int kRIntroPage = 1;

QString text16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

QString paragraphText(const EditCellItem* b)
{
    return b && b->paragraph() ? text16(b->paragraph()->text(-1, -1)) : QString();
}

QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput();
}

bool sameQuad(const PDSDK_FloatQuad& a, const PDSDK_FloatQuad& b, float tolerance = 0.01f)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a.p[i].x - b.p[i].x) > tolerance || std::abs(a.p[i].y - b.p[i].y) > tolerance)
            return false;
    return true;
}

QString quadText(const PDSDK_FloatQuad& q)
{
    return QStringLiteral("(%1 %2, %3 %4)").arg(q.p[3].x).arg(q.p[3].y).arg(q.p[1].x).arg(q.p[1].y);
}

// Where the pixels of `colour` (give or take `tolerance` a channel) lie; null when none.
QRect inkOf(const QImage& image, const QColor& colour, int tolerance = 40)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                found = found.united(QRect(x, y, 1, 1));
        }
    return found;
}

// The images of a file as `pdfimages -list` reads them: "width height enc" per image.
QStringList imageList(const QString& pdf)
{
    QStringList out;
    const QStringList lines = QString::fromUtf8(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
                                  .split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() > 8)
            out << QStringLiteral("%1 %2 %3").arg(f[3], f[4], f[8]);
    }
    return out;
}

} // namespace

class TstEditWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void deleteAtTheCaret_data();
    void deleteAtTheCaret();
    void doubleClickPlacesTheCaret_data();
    void doubleClickPlacesTheCaret();
    void pageKeysKeepTheView_data();
    void pageKeysKeepTheView();
    void alignAndDistributeFromTheBlockMenu();
    void resizeKeepsTheFirstLineIndent_data();
    void resizeKeepsTheFirstLineIndent();
    void handlesLeaveTheTextFree();
    void addedTextStaysOnThePage_data();
    void addedTextStaysOnThePage();
    void typingKeepsTheCaretInView();
    void typedLetterShowsOnScreen_data();
    void typedLetterShowsOnScreen();
    void idleFramesAreDrawnAroundTheirText();
    void editedFrameIsSolidWithRingedHandles();
    void caretAndPanelFollowTyping();
    void replacedPictureKeepsItsProportions_data();
    void replacedPictureKeepsItsProportions();
    void pictureDialogsListPictures();
    void screenshotsWhenAsked();

private:
    bool open(const QString& path, int pageIndex = 0);
    void close();
    PageItem* page() const { return view()->pageItemAt(m_pageIndex); }
    DocumentView* view() const { return m_tab->documentView().data(); }
    DocBusinessController* controller() const { return m_tab->controller().data(); }
    QUndoStack* stack() const { return controller()->undoStack().data(); }
    EditCellItem* blockWith(const QString& text) const;
    // Opened on the page, `block` the paragraph's and `at` where `word` starts in it.
    bool openAtWord(const QString& file, int pageIndex, const QString& paragraph, const QString& word,
                    EditCellItem*& block, int& at);
    // A viewport point of an item's point; items that ignore the view's zoom map right too.
    QPoint viewPoint(const QGraphicsItem* item, const QPointF& p) const
    {
        return item->deviceTransform(view()->viewportTransform()).map(p).toPoint();
    }
    // A quarter into character `index` of the block: its leading caret.
    QPoint pointAt(EditCellItem* b, int index) const;
    void clickAt(EditCellItem* b, int index, Qt::KeyboardModifiers mods = {});
    void doubleClick(const QPoint& viewportPoint);
    // Text editing, then a press on the frame beside the text: the block selected as a whole.
    void selectWhole(EditCellItem* b, Qt::KeyboardModifiers mods = {});
    void type(const QString& text);
    void key(int k, Qt::KeyboardModifiers mods = {});
    void clickButton(QAction* action);
    void clickRibbonTab(const QString& name);
    void clickQuickButton(QAction* action);
    // Ctrl+Z (Ctrl+Y) where the page has the focus, else the quick-access bar's Undo (Redo).
    void undo();
    void redo();
    // Ctrl+S to the focused widget; empty when the save succeeded and qpdf finds the file sound.
    QString save();
    QString savedText() const { return pdftools::pdftotextPage(m_path, m_pageIndex); }
    // Runs `act` on the file dialog that comes up next, from inside its loop.
    void onNextFileDialog(std::function<void(QFileDialog*)> act);
    // The enabled file names the dialog lists once `expected` shows.
    static QStringList listedFiles(QFileDialog* dialog, const QString& expected);
    // The folder the file dialogs start in, as if the user had last opened and saved there.
    static void rememberFolder(const QString& folder);
    // Types `text` into the dialog's name field and presses its Open or Save button.
    static void enterInDialog(QFileDialog* dialog, const QString& text);
    // Opens the block's context menu by a right click at `at` and runs `act` on it.
    void onBlockMenu(EditCellItem* b, const QPointF& at, std::function<void(QMenu*)> act);
    static QAction* actionNamed(QMenu* menu, const QString& text);
    static bool chooseFromMenu(QMenu* menu, const QString& entry, const QString& subEntry);
    EditImageItem* onlyImage() const;
    void pressMenuButton(EditImageItem* item, e_EditSubType type);

    fixtures::UnexpectedDialogs m_dialogs;
    QTemporaryDir m_dir;
    UrlCatcher m_files; // the file manager the extraction would show
    std::unique_ptr<MainWindow> m_window;
    DocTabPage* m_tab = nullptr;
    QString m_path;
    QString m_rintro; // R-intro pages 7 to 9
    QString m_report; // the LibreOffice report
    int m_pageIndex = 0;
};

void TstEditWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(OVD_Init());
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);
    skipDefaultAppQuestion();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_files, "open");
    m_dialogs.arm();
    m_report = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/edit/report.pdf");
    QVERIFY(QFile::exists(m_report));
    if (QFile::exists(QString::fromLatin1(kRIntro))) {
        m_rintro = m_dir.filePath(QStringLiteral("rintro-7-9.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--empty"), QStringLiteral("--pages"), QString::fromLatin1(kRIntro),
                                    QStringLiteral("7-9"), QStringLiteral("--"), m_rintro}),
                 0);
    }
}

void TstEditWindow::cleanup()
{
    close();
}

void TstEditWindow::close()
{
    if (m_window) {
        m_window.release(); // deleted with every other window, its questions answered
        deleteAllWindows();
        m_dialogs.arm();
    }
    m_tab = nullptr;
}

bool TstEditWindow::open(const QString& source, int pageIndex)
{
    // The user's own copy: saves write it.
    m_path = m_dir.filePath(QFileInfo(source).completeBaseName() + QStringLiteral("-") +
                            QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".pdf"));
    QFile::remove(m_path);
    if (!QFile::copy(source, m_path))
        return false;
    m_pageIndex = pageIndex;
    m_window = std::make_unique<MainWindow>();
    m_window->setGeometry(40, 40, 1300, 1000);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return false;
    m_tab = openLoadedPage(*m_window, m_path, 0, 20000);
    if (!m_tab)
        return false;
    QApplication::setActiveWindow(m_window.get());
    if (!QTest::qWaitForWindowActive(m_window.get()) && !qEnvironmentVariableIsSet("ORV_SCREENSHOT_DIR"))
        return false;
    clickButton(m_tab->ribbonBar()->editAction());
    if (!QTest::qWaitFor([this] { return controller()->modes().currentModeType() == ModeType::Edit; }, 20000))
        return false;
    // At 100 %, kept there (the tab fits the page to the window as it opens).
    view()->motion()->setScale(1.0, false);
    emit controller()->signalCenter()->sigChangeFitViewType(4);
    if (!QTest::qWaitFor([this] { return view()->scale() == 1.0; }))
        return false;
    if (pageIndex > 0)
        view()->motion()->gotoPage(pageIndex);
    return QTest::qWaitFor(
        [this] {
            const auto cells = page() ? page()->cellItems() : QList<QSharedPointer<EditCellItem>>();
            return !cells.isEmpty() && cells.first()->isVisible() && cells.first()->handleMargin() == 5.0;
        },
        20000);
}

bool TstEditWindow::openAtWord(const QString& file, int pageIndex, const QString& paragraph, const QString& word,
                               EditCellItem*& block, int& at)
{
    if (!open(file, pageIndex))
        return false;
    block = blockWith(paragraph);
    at = block ? int(paragraphText(block).indexOf(word)) : -1;
    return at > 0;
}

EditCellItem* TstEditWindow::blockWith(const QString& text) const
{
    for (const auto& b : page()->cellItems())
        if (b && b->paragraph() && paragraphText(b.data()).contains(text))
            return b.data();
    return nullptr;
}

QPoint TstEditWindow::pointAt(EditCellItem* b, int index) const
{
    const QPointF onPage = edittest::caretPointOnPage(b, index);
    return viewPoint(page(), onPage);
}

void TstEditWindow::clickAt(EditCellItem* b, int index, Qt::KeyboardModifiers mods)
{
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods, pointAt(b, index));
    QTRY_VERIFY(b->isTextEditing() || b->isCellSelected());
}

void TstEditWindow::doubleClick(const QPoint& viewportPoint)
{
    // Through the window, as the platform delivers it: two presses, the second a double click.
    const QPoint inWindow = view()->viewport()->mapTo(m_window.get(), viewportPoint);
    QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, inWindow);
}

void TstEditWindow::selectWhole(EditCellItem* b, Qt::KeyboardModifiers mods)
{
    if (!b->isTextEditing())
        clickAt(b, 1, mods);
    // The top band, left of the top handle.
    const QPointF strip(b->contentRect().left() + b->contentRect().width() / 4, b->edgeStrips().first().center().y());
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods, viewPoint(b, strip));
    QTRY_VERIFY(b->isCellSelected());
}

void TstEditWindow::type(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view()->viewport();
        QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
    }
}

void TstEditWindow::key(int k, Qt::KeyboardModifiers mods)
{
    // The view drops a key that comes within a moment of the one before, as a repeat.
    QTRY_VERIFY(!DocumentViewInput::navigationKeyThrottled());
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view()->viewport();
    QTest::keyClick(target, Qt::Key(k), mods);
}

void TstEditWindow::clickButton(QAction* action)
{
    // A ribbon page just brought up lays its buttons out a moment later.
    QToolButton* button = nullptr;
    const bool laidOut = QTest::qWaitFor([&] {
        for (QToolButton* b : m_tab->ribbonBar()->findChildren<QToolButton*>())
            if (b->defaultAction() == action && b->isVisible() && !b->rect().isEmpty())
                button = b;
        return button != nullptr;
    });
    QVERIFY2(laidOut && button, "no ribbon button for the action");
    QTest::mouseClick(button, Qt::LeftButton);
}

void TstEditWindow::undo()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == view() || view()->isAncestorOf(focus)))
        key(Qt::Key_Z, Qt::ControlModifier);
    else
        clickQuickButton(m_tab->ribbonBar()->undoAction()); // the page has no keyboard focus
}

void TstEditWindow::redo()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == view() || view()->isAncestorOf(focus)))
        key(Qt::Key_Y, Qt::ControlModifier);
    else
        clickQuickButton(m_tab->ribbonBar()->redoAction());
}

void TstEditWindow::clickQuickButton(QAction* action)
{
    QToolButton* button = nullptr;
    for (QToolButton* b : m_window->findChildren<QToolButton*>())
        if (b->defaultAction() == action && b->isVisible())
            button = b;
    QVERIFY2(button, qPrintable(action->text()));
    QTest::mouseClick(button, Qt::LeftButton);
}

void TstEditWindow::clickRibbonTab(const QString& name)
{
    for (QTabBar* bar : m_tab->ribbonBar()->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove('&') == name && bar->isVisible()) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                return;
            }
    QFAIL(qPrintable(QStringLiteral("no ribbon tab ") + name));
}

QString TstEditWindow::save()
{
    QSignalSpy saved(&controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == view() || view()->isAncestorOf(focus))) {
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    } else {
        // After a dialog the page has no keyboard focus: the quick-access bar's Save.
        clickQuickButton(m_tab->ribbonBar()->quickSaveAction());
    }
    if (!saved.wait(20000))
        return QStringLiteral("Ctrl+S saved nothing");
    if (saved.first().first().value<DocSaveRspParam>().result != 1)
        return QStringLiteral("save failed");
    QString report;
    return pdftools::qpdfCheck(m_path, &report) ? QString() : report;
}

void TstEditWindow::onNextFileDialog(std::function<void(QFileDialog*)> act)
{
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

void TstEditWindow::enterInDialog(QFileDialog* dialog, const QString& text)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(name && buttons);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, text);
    // The dialog's own button: Return would go to the name completer's list first.
    QAbstractButton* accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)
                                                                      : buttons->button(QDialogButtonBox::Save);
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    // A name the dialog did not take leaves it open: closed, so the test goes on to fail.
    if (dialog->isVisible())
        QTest::keyClick(dialog, Qt::Key_Escape);
}

void TstEditWindow::rememberFolder(const QString& folder)
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    SaveParam param = preferences->saveParam();
    param.LastOpenDir = folder;
    param.LastSaveDir = folder;
    preferences->setSaveParam(param);
}

QStringList TstEditWindow::listedFiles(QFileDialog* dialog, const QString& expected)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list)
        return {QStringLiteral("<no file list>")};
    const auto names = [list] {
        QStringList out;
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < list->model()->rowCount(root); ++r) {
            const QModelIndex i = list->model()->index(r, 0, root);
            if (i.flags() & Qt::ItemIsEnabled)
                out << i.data().toString();
        }
        out.sort();
        return out;
    };
    // The folder is read on a thread of its own: its files come in a moment later.
    const bool shown = QTest::qWaitFor([&] { return names().contains(expected); }, 5000);
    Q_UNUSED(shown);
    return names();
}

void TstEditWindow::onBlockMenu(EditCellItem* b, const QPointF& at, std::function<void(QMenu*)> act)
{
    bool ran = false;
    auto* poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, act, &ran] {
        QMenu* menu = WidgetTestUtil::shownMenu();
        if (!menu)
            return;
        poll->stop();
        poll->deleteLater();
        ran = true;
        act(menu);
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    });
    poll->start();
    // Through the window, as the platform delivers a right click: the press brings the menu.
    const QPoint inWindow = view()->viewport()->mapTo(m_window.get(), viewPoint(b, at));
    QTest::mouseClick(m_window->windowHandle(), Qt::RightButton, {}, inWindow);
    QTRY_VERIFY(ran);
}

QAction* TstEditWindow::actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text && a->isVisible())
            return a;
    return nullptr;
}

// Clicks `entry` of the open menu, and `subEntry` of the submenu it opens.
bool TstEditWindow::chooseFromMenu(QMenu* menu, const QString& entry, const QString& subEntry)
{
    QAction* a = actionNamed(menu, entry);
    if (!a || !a->menu())
        return false;
    QTest::mouseMove(menu, menu->actionGeometry(a).center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QMenu* sub = a->menu();
    if (!QTest::qWaitFor([sub] { return sub->isVisible(); }, 5000))
        return false;
    QAction* chosen = actionNamed(sub, subEntry);
    if (!chosen || !chosen->isEnabled())
        return false;
    QTest::mouseMove(sub, sub->actionGeometry(chosen).center());
    QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(chosen).center());
    return true;
}

EditImageItem* TstEditWindow::onlyImage() const
{
    const auto images = page()->editImageItems();
    return images.size() == 1 ? images.first().data() : nullptr;
}

void TstEditWindow::pressMenuButton(EditImageItem* item, e_EditSubType type)
{
    EditMenuItem* menu = item->menuItem();
    QVERIFY(menu && menu->isVisible());
    const QPoint at = viewPoint(menu, menu->cellRect(type).center());
    QTest::mouseMove(view()->viewport(), at);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
}

// ---- keys ----------------------------------------------------------------------------------------

void TstEditWindow::deleteAtTheCaret_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("word"); // the caret goes before it
    QTest::newRow("R-intro page 8") << m_rintro << kRIntroPage << "R is an integrated suite"
                                    << "integrated";
    QTest::newRow("LibreOffice report") << m_report << 0 << "Waiting times at the entrance"
                                        << "entrance";
}

void TstEditWindow::deleteAtTheCaret()
{
    QFETCH(QString, file);
    QFETCH(int, pageIndex);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    if (file.isEmpty())
        QSKIP("the manual is not installed");
    EditCellItem* b = nullptr;
    int at = -1;
    QVERIFY(openAtWord(file, pageIndex, paragraph, word, b, at));
    const QString before = paragraphText(b);
    clickAt(b, at);
    QCOMPARE(b->caretIndex(), at);
    key(Qt::Key_Delete);
    QString after = before;
    after.remove(at, 1);
    QCOMPARE(paragraphText(b), after);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(b->caretIndex(), at);
    // One step back and forth.
    key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(paragraphText(b), before);
    key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(paragraphText(b), after);

    // At the paragraph's end there is nothing after the caret: no step, nothing changes.
    const int last = b->lastCharIndex();
    clickAt(b, last - 1);
    key(Qt::Key_Right);
    QTRY_COMPARE(b->caretIndex(), last);
    key(Qt::Key_Delete);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(paragraphText(b), after);

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QString saved = savedText().simplified();
    QString gone = word;
    gone.remove(0, 1);
    const QString precedingWord = before.left(at).simplified().section(' ', -1);
    QVERIFY2(saved.contains(precedingWord + ' ' + gone), qPrintable(saved));
    QVERIFY2(!saved.contains(precedingWord + ' ' + word), qPrintable(saved));
}

void TstEditWindow::doubleClickPlacesTheCaret_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("editingFirst"); // the block has a caret already
    QTest::newRow("R-intro, idle block") << m_rintro << kRIntroPage << "R is very much a vehicle"
                                         << "vehicle" << false;
    QTest::newRow("R-intro, editing block") << m_rintro << kRIntroPage << "R is very much a vehicle"
                                            << "vehicle" << true;
    QTest::newRow("LibreOffice report") << m_report << 0 << "Repairs to the old breakwater"
                                        << "breakwater" << true;
}

void TstEditWindow::doubleClickPlacesTheCaret()
{
    QFETCH(QString, file);
    QFETCH(int, pageIndex);
    QFETCH(QString, paragraph);
    QFETCH(QString, word);
    QFETCH(bool, editingFirst);
    if (file.isEmpty())
        QSKIP("the manual is not installed");
    EditCellItem* b = nullptr;
    int at = -1;
    QVERIFY(openAtWord(file, pageIndex, paragraph, word, b, at));
    const QString before = paragraphText(b);
    if (editingFirst)
        clickAt(b, 2);
    doubleClick(pointAt(b, at));
    // As a press: editing, the caret where the pointer is, no word selected, nothing changed.
    QTRY_VERIFY(b->isTextEditing());
    QCOMPARE(b->anchorIndex(), at);
    QCOMPARE(b->activeIndex(), -1);
    QCOMPARE(stack()->count(), 0);
    QVERIFY(!controller()->isModified());
    type(QStringLiteral("old "));
    QTRY_COMPARE(paragraphText(b), QString(before).insert(at, QStringLiteral("old ")));
    QCOMPARE(stack()->count(), 4);
    // The next click goes where it lands, as after any press.
    clickAt(b, 1);
    QTRY_COMPARE(b->caretIndex(), 1);

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QVERIFY2(savedText().simplified().contains(QStringLiteral("old ") + word), qPrintable(savedText()));
}

void TstEditWindow::pageKeysKeepTheView_data()
{
    QTest::addColumn<int>("keyCode");
    QTest::newRow("Home") << int(Qt::Key_Home);
    QTest::newRow("End") << int(Qt::Key_End);
    QTest::newRow("Page Up") << int(Qt::Key_PageUp);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown);
}

void TstEditWindow::pageKeysKeepTheView()
{
    QFETCH(int, keyCode);
    if (m_rintro.isEmpty())
        QSKIP("the manual is not installed");
    QVERIFY(open(m_rintro, kRIntroPage));
    EditCellItem* b = blockWith(QStringLiteral("R is an integrated suite"));
    QVERIFY(b);
    const int at = int(paragraphText(b).indexOf(QStringLiteral("suite")));
    clickAt(b, at);
    type(QStringLiteral("x")); // the keys go to the block's input proxy from here on
    QTRY_VERIFY(b->inputProxy() && b->inputProxy()->hasFocus());
    const int vertical = view()->verticalScrollBar()->value();
    const int horizontal = view()->horizontalScrollBar()->value();
    const int current = view()->currentPage();
    for (int i = 0; i < 3; ++i)
        key(keyCode);
    QCoreApplication::processEvents();
    QCOMPARE(view()->currentPage(), current);
    QCOMPARE(view()->verticalScrollBar()->value(), vertical);
    QCOMPARE(view()->horizontalScrollBar()->value(), horizontal);
    // The caret stayed: the next letter goes where the user still looks.
    QVERIFY(b->isTextEditing());
    QCOMPARE(b->caretIndex(), at + 1);
    type(QStringLiteral("y"));
    QVERIFY2(paragraphText(b).contains(QStringLiteral("xysuite")), qPrintable(paragraphText(b)));
    QCOMPARE(stack()->count(), 2);
}

// ---- the block's menu ----------------------------------------------------------------------------

void TstEditWindow::alignAndDistributeFromTheBlockMenu()
{
    if (m_rintro.isEmpty())
        QSKIP("the manual is not installed");
    QVERIFY(open(m_rintro, kRIntroPage));
    const QStringList headings{QStringLiteral("1.1 The R environment"), QStringLiteral("1.2 Related software"),
                               QStringLiteral("1.3 R and statistics")};
    QList<EditCellItem*> blocks;
    QList<PDSDK_FloatQuad> before;
    QList<QRectF> frames;
    for (const QString& h : headings) {
        EditCellItem* b = blockWith(h);
        QVERIFY2(b, qPrintable(h));
        blocks << b;
        PDSDK_FloatQuad q;
        QVERIFY(b->paragraph()->bounds(q));
        before << q;
        frames << b->mapRectToParent(b->contentRect());
    }
    // The first heading selected as a whole, the others added with Ctrl.
    selectWhole(blocks[0]);
    selectWhole(blocks[1], Qt::ControlModifier);
    selectWhole(blocks[2], Qt::ControlModifier);
    QTRY_COMPARE(page()->checkedCellItems().size(), 3);
    const QPointF onFrame(blocks[0]->contentRect().left() + 30, blocks[0]->edgeStrips().first().center().y());

    // Both submenus are there, with their entries; Align Right lines the headings up.
    QStringList shown;
    onBlockMenu(blocks[0], onFrame, [&](QMenu* menu) {
        for (const QString& name : {QStringLiteral("Alignment"), QStringLiteral("Distribute")})
            if (QAction* a = actionNamed(menu, name); a && a->menu())
                for (QAction* sub : a->menu()->actions())
                    shown << name + ':' + sub->text() + (sub->isEnabled() ? "" : "(off)");
        QVERIFY(chooseFromMenu(menu, QStringLiteral("Alignment"), QStringLiteral("Align Right")));
    });
    QVERIFY2(shown.contains(QStringLiteral("Alignment:Align Right")) &&
                 shown.contains(QStringLiteral("Distribute:Vertically")),
             qPrintable(shown.join(", ")));
    QTRY_COMPARE(stack()->count(), 1);
    float right = 0;
    for (const PDSDK_FloatQuad& q : before)
        right = std::max({right, q.p[1].x, q.p[2].x});
    const double pageWidth = page()->pdfPage()->mediaBox()[2];
    for (int i = 0; i < 3; ++i) {
        PDSDK_FloatQuad q;
        blocks[i]->paragraph()->bounds(q);
        QVERIFY2(std::abs(std::max(q.p[1].x, q.p[2].x) - right) < 0.05, qPrintable(headings[i] + quadText(q)));
        // The frame is the heading's own, on the page, not the column's width moved along.
        QVERIFY2(std::abs((q.p[1].x - q.p[0].x) - (before[i].p[1].x - before[i].p[0].x)) < 0.05,
                 qPrintable(headings[i] + quadText(q)));
        QVERIFY(blocks[i]->mapRectToParent(blocks[i]->contentRect()).right() <= page()->boundingRect().right());
        QVERIFY(q.p[1].x <= pageWidth);
    }
    // Ctrl+Z: every frame exactly as before, in the engine and on the screen.
    key(Qt::Key_Z, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        PDSDK_FloatQuad q;
        blocks[i]->paragraph()->bounds(q);
        QVERIFY2(sameQuad(q, before[i]), qPrintable(headings[i] + quadText(q) + " was " + quadText(before[i])));
        const QRectF frame = blocks[i]->mapRectToParent(blocks[i]->contentRect());
        QVERIFY2(std::abs(frame.left() - frames[i].left()) < 0.02 && std::abs(frame.right() - frames[i].right()) < 0.02,
                 qPrintable(headings[i]));
    }

    // Distribute vertically: the middle heading goes midway between the outer ones, and back.
    QTRY_COMPARE(page()->checkedCellItems().size(), 3);
    onBlockMenu(blocks[0], onFrame, [&](QMenu* menu) {
        QVERIFY(chooseFromMenu(menu, QStringLiteral("Distribute"), QStringLiteral("Vertically")));
    });
    QTRY_COMPARE(stack()->index(), 1);
    PDSDK_FloatQuad middle;
    blocks[1]->paragraph()->bounds(middle);
    const auto midY = [](const PDSDK_FloatQuad& q) { return (q.p[1].y + q.p[3].y) / 2; };
    QVERIFY2(std::abs(midY(middle) - (midY(before[0]) + midY(before[2])) / 2) < 0.05, qPrintable(quadText(middle)));
    key(Qt::Key_Z, Qt::ControlModifier);
    blocks[1]->paragraph()->bounds(middle);
    QVERIFY2(sameQuad(middle, before[1]), qPrintable(quadText(middle) + " was " + quadText(before[1])));

    // Aligned again and saved: the headings end where the page's text ends.
    onBlockMenu(blocks[0], onFrame, [&](QMenu* menu) {
        QVERIFY(chooseFromMenu(menu, QStringLiteral("Alignment"), QStringLiteral("Align Right")));
    });
    QTRY_COMPARE(stack()->index(), 1);
    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const QList<pdftools::TextBox> lines = pdftools::lineBoxes(m_path, m_pageIndex + 1);
    int found = 0;
    for (const pdftools::TextBox& line : lines)
        for (const QString& h : headings)
            if (line.text.simplified().startsWith(h)) {
                ++found;
                QVERIFY2(std::abs(line.x1 - right) < 1.5 && line.x1 <= pageWidth,
                         qPrintable(QStringLiteral("%1 ends at %2").arg(h).arg(line.x1)));
            }
    QCOMPARE(found, 3);
}

// ---- handles -------------------------------------------------------------------------------------

void TstEditWindow::resizeKeepsTheFirstLineIndent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<QString>("paragraph");
    QTest::newRow("R-intro page 8") << m_rintro << kRIntroPage << "The term “environment” is intended";
    QTest::newRow("LibreOffice report") << m_report << 0 << "The harbour office handled more vessels";
}

void TstEditWindow::resizeKeepsTheFirstLineIndent()
{
    QFETCH(QString, file);
    QFETCH(int, pageIndex);
    QFETCH(QString, paragraph);
    if (file.isEmpty())
        QSKIP("the manual is not installed");
    QVERIFY(open(file, pageIndex));
    // The indent as the original file has it: the first line starts right of the second.
    const auto firstLines = [&paragraph](const QString& pdf, int pageNumber) {
        const QList<pdftools::TextBox> lines = pdftools::lineBoxes(pdf, pageNumber);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].text.simplified().startsWith(paragraph.section(' ', 0, 2)))
                return std::make_pair(lines[i], lines[i + 1]);
        return std::make_pair(pdftools::TextBox{}, pdftools::TextBox{});
    };
    const auto [was1, was2] = firstLines(m_path, m_pageIndex + 1);
    const double indent = was1.x0 - was2.x0;
    QVERIFY2(indent > 8, qPrintable(QString::number(indent)));

    EditCellItem* b = blockWith(paragraph);
    QVERIFY(b);
    const int linesBefore = [b] {
        int n = 0;
        for (int i = 0; i < b->paragraph()->charCount(); i = std::max(b->paragraph()->lineEndAt(i), i) + 1)
            ++n;
        return n;
    }();
    selectWhole(b);
    // The right handle 200 pixels (150 pt) to the left: a narrower paragraph with more lines.
    const QPointF handle = b->handleRects().value(4).center();
    QWidget* vp = view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(b, handle));
    QTest::mouseMove(vp, viewPoint(b, handle) + QPoint(-100, 0));
    QTest::mouseMove(vp, viewPoint(b, handle) + QPoint(-200, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, viewPoint(b, handle) + QPoint(-200, 0));
    QTRY_COMPARE(stack()->count(), 1);
    int linesAfter = 0;
    for (int i = 0; i < b->paragraph()->charCount(); i = std::max(b->paragraph()->lineEndAt(i), i) + 1)
        ++linesAfter;
    QVERIFY2(linesAfter > linesBefore, qPrintable(QStringLiteral("%1 -> %2").arg(linesBefore).arg(linesAfter)));
    // On the screen: the caret before the first letter stands an indent right of the second line's.
    PDSDK_FloatPoint top0, bottom0, top1, bottom1;
    b->paragraph()->caretLine(0, top0, bottom0);
    b->paragraph()->caretLine(b->paragraph()->lineEndAt(0) + 1, top1, bottom1);
    QVERIFY2(std::abs((top0.x - top1.x) - indent) < 0.6,
             qPrintable(QStringLiteral("%1 / %2").arg(top0.x - top1.x).arg(indent)));

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const auto [now1, now2] = firstLines(m_path, m_pageIndex + 1);
    QVERIFY2(std::abs((now1.x0 - now2.x0) - indent) < 0.6,
             qPrintable(QStringLiteral("%1 / %2: %3").arg(now1.x0 - now2.x0).arg(indent).arg(now1.text)));
    QVERIFY2(now1.x1 < was1.x1 - 30, qPrintable(now1.text));
}

void TstEditWindow::handlesLeaveTheTextFree()
{
    if (m_rintro.isEmpty())
        QSKIP("the manual is not installed");
    QVERIFY(open(m_rintro, kRIntroPage));
    EditCellItem* b = blockWith(QStringLiteral("1.1 The R environment"));
    QVERIFY(b);
    selectWhole(b);
    QTRY_VERIFY(b->isCellSelected());
    // What is painted: the handles' blue, and the frame's, lie outside the heading's letters.
    QCoreApplication::processEvents();
    const QImage shot = view()->viewport()->grab().toImage();
    const QRect text = QRectF(viewPoint(b, b->contentRect().topLeft()), viewPoint(b, b->contentRect().bottomRight()))
                           .toRect()
                           .adjusted(1, 1, -1, -1);
    const QColor blue(QStringLiteral("#2FBDF7"));
    QVERIFY(!inkOf(shot.copy(text.adjusted(-20, -20, 20, 20)), blue, 30).isNull());
    QCOMPARE(inkOf(shot.copy(text), blue, 30), QRect());
    // A click on the first or the last letter places the caret there; it resizes nothing.
    const int last = b->lastCharIndex() - 1;
    for (const int index : {0, last}) {
        selectWhole(b);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pointAt(b, index));
        QTRY_VERIFY(b->isTextEditing());
        QCOMPARE(b->blockState(), 0);
        QCOMPARE(b->caretIndex(), index);
    }
    QCOMPARE(stack()->count(), 0);
}

// ---- adding text ---------------------------------------------------------------------------------

void TstEditWindow::addedTextStaysOnThePage_data()
{
    QTest::addColumn<double>("x"); // where the click is, points from the left
    // Inside the text's margin, a long phrase away from the right edge of the text.
    QTest::newRow("before the margin") << 430.0;
    // Beyond it, close to the page's edge.
    QTest::newRow("beyond the margin") << 560.0;
}

void TstEditWindow::addedTextStaysOnThePage()
{
    QFETCH(double, x);
    QVERIFY(open(m_report));
    clickButton(m_tab->ribbonBar()->addTextAction());
    QTRY_COMPARE(controller()->modes().currentOperateType(), 1);
    // Below the last paragraph, where the page is empty.
    const QPoint click = viewPoint(page(), page()->pdfPage()->mapPoint(float(x), 200, false));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, click);
    QTRY_COMPARE(page()->addedCellItems().size(), 1);
    EditCellItem* added = page()->addedCellItems().first().data();
    const QString phrase = QStringLiteral("Signed for the harbour office by the clerk of the quay");
    type(phrase);
    QTRY_COMPARE(paragraphText(added), phrase);
    const QRectF frame = added->mapRectToParent(added->contentRect());
    QVERIFY2(
        page()->boundingRect().contains(frame),
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(frame.left()).arg(frame.top()).arg(frame.right()).arg(frame.bottom())));

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    const double pageWidth = page()->pdfPage()->mediaBox()[2];
    // Every word is on the page, so pdftotext reads the whole phrase.
    const QString text = savedText().simplified();
    QVERIFY2(text.contains(phrase), qPrintable(text));
    for (const pdftools::TextBox& line : pdftools::lineBoxes(m_path, 1))
        QVERIFY2(line.x1 <= pageWidth - 17, qPrintable(QStringLiteral("%1 ends at %2").arg(line.text).arg(line.x1)));
    // And drawn: the page's ink right of the click ends before the page's edge.
    const QImage drawn = pdftools::pdftoppmPage(m_path, 0, 72);
    QVERIFY(!drawn.isNull());
    const QRect ink = inkOf(drawn.copy(int(x) - 2, 0, drawn.width() - int(x) + 2, drawn.height()), Qt::black, 100);
    QVERIFY(!ink.isNull());
    QVERIFY2(int(x) - 2 + ink.right() < drawn.width() - 10, qPrintable(QString::number(ink.right())));
}

// A new text box near the bottom of the view: line after line typed into it, the view follows the
// caret, which stays in sight.
void TstEditWindow::typingKeepsTheCaretInView()
{
    QVERIFY(open(m_report));
    // Scrolled so that the empty part of the page below the last paragraph is at the view's foot.
    const QPointF spot = page()->pdfPage()->mapPoint(100, 200, false);
    auto* bar = view()->verticalScrollBar();
    const int viewBottom = view()->viewport()->height();
    bar->setValue(bar->value() + viewPoint(page(), spot).y() - (viewBottom - 60));
    QTRY_VERIFY(std::abs(viewPoint(page(), spot).y() - (viewBottom - 60)) <= 2);
    clickButton(m_tab->ribbonBar()->addTextAction());
    QTRY_COMPARE(controller()->modes().currentOperateType(), 1);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, viewPoint(page(), spot));
    QTRY_COMPARE(page()->addedCellItems().size(), 1);
    EditCellItem* added = page()->addedCellItems().first().data();
    const auto caretShown = [&] {
        if (added->caretTop() == added->caretBottom())
            return false;
        const QRect caret =
            view()->mapFromScene(added->mapToScene(QRectF(added->caretTop(), added->caretBottom()))).boundingRect();
        return view()->viewport()->rect().contains(caret);
    };
    // Ten lines are far more than the 60 pixels left below the first one.
    double caretY = -1e9;
    for (int line = 0; line < 10; ++line) {
        const int count = added->paragraph()->charCount();
        type(QStringLiteral("Line"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(added->paragraph()->charCount() >= count + 5);
        // The caret's answer for the new line is in: it stands lower than before, and in sight.
        QTRY_VERIFY(added->mapToScene(added->caretBottom()).y() > caretY + 1);
        caretY = added->mapToScene(added->caretBottom()).y();
        QTRY_VERIFY2(caretShown(), qPrintable(QStringLiteral("line %1").arg(line + 1)));
    }
    QVERIFY(viewPoint(page(), spot).y() < viewBottom - 100); // the view went down with the text
}

// Typed letters show on screen as soon as their paragraph is drawn again, and a key repaints only
// the part of the view it changed: that part joins the rest without a stale pixel anywhere, so
// the screen is what a repaint of the whole view paints; also where the paragraph grew by a line
// (its frame and what it moved) and shrank back again.
void TstEditWindow::typedLetterShowsOnScreen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    const QString line = QStringLiteral("lorem ipsum dolor sit amet ").repeated(5);
    QTest::newRow("a letter") << QStringLiteral("W") << 0;
    QTest::newRow("a line more") << line << 0;
    QTest::newRow("a line more, then less") << line << int(line.size());
}

void TstEditWindow::typedLetterShowsOnScreen()
{
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QVERIFY(open(m_report));
    // A paragraph of some length well inside the view, away from its edges.
    QWidget* viewport = view()->viewport();
    EditCellItem* b = nullptr;
    for (const auto& cell : page()->cellItems()) {
        const QRect on = view()->mapFromScene(cell->sceneBoundingRect()).boundingRect();
        if (cell->paragraph() && cell->paragraph()->charCount() > 40 && on.top() > 100 &&
            on.bottom() < viewport->height() - 200 && (!b || on.top() < view()->mapFromScene(b->sceneBoundingRect()).boundingRect().top()))
            b = cell.data();
    }
    QVERIFY(b);
    // The panes the tab makes after its first page are made: they lay the window out again.
    QTRY_VERIFY(!StartupPhase::hasWaitingWork());
    clickAt(b, 2);
    QVERIFY(fixtures::queueIdle(m_tab->controller()));
    const auto screen = [&] {
        const QPoint at = viewport->mapTo(m_window.get(), QPoint(0, 0));
        return m_window->screen()
            ->grabWindow(m_window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // The caret blinks: its place is left out of every comparison.
    const auto withoutCaret = [&](QImage image) {
        const QRect caret =
            view()->mapFromScene(b->mapToScene(QRectF(b->caretTop(), b->caretBottom()).normalized())).boundingRect();
        QPainter(&image).fillRect(caret.adjusted(-4, -4, 4, 4), Qt::magenta);
        return image;
    };
    QTRY_COMPARE(m_tab->controller()->renderRoute().renderManager()->pendingCount(), 0);
    const QRect paragraph = view()->mapFromScene(b->sceneBoundingRect()).boundingRect() & viewport->rect();
    const double height = b->contentRect().height();
    const QImage before = screen();
    struct Paints final : QObject {
        bool areaBack = false;
        int after = 0;
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                after += areaBack;
                painted += static_cast<QPaintEvent*>(event)->region();
                whole |= static_cast<QPaintEvent*>(event)->region().boundingRect() == viewportRect;
            }
            return false;
        }
        QRect viewportRect;
        bool whole = false;
    } paints;
    paints.viewportRect = viewport->rect();
    viewport->installEventFilter(&paints);
    connect(&controller()->renderRoute(), &DocRenderRoute::renderFinished, &paints,
            [&paints](TaskId, const RenderResultParam& result) { paints.areaBack |= result.task.editArea; });
    type(typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::sendKeyEvent(QTest::KeyAction::Click, QApplication::focusWidget(), Qt::Key_Backspace, QString(),
                            Qt::NoModifier);
    QTRY_VERIFY(paints.after > 0);
    QVERIFY(fixtures::queueIdle(m_tab->controller()));
    QTRY_COMPARE(m_tab->controller()->renderRoute().renderManager()->pendingCount(), 0);
    QCoreApplication::processEvents();
    viewport->removeEventFilter(&paints);
    if (typed.size() > 1 && backspaces == 0)
        QVERIFY2(b->contentRect().height() > height + 5, "the paragraph gained no line");
    else
        QCOMPARE(b->contentRect().height(), height);
    // No key repainted the whole view.
    QVERIFY(!paints.whole);
    QVERIFY(!(QRegion(viewport->rect()) - paints.painted).isEmpty());
    const QImage shown = withoutCaret(screen());
    // The window painted afresh, with what lies over the view (its bars) as on screen.
    const QImage repainted = withoutCaret(m_window->grab(QRect(viewport->mapTo(m_window.get(), QPoint(0, 0)), viewport->size()))
                                              .toImage()
                                              .convertToFormat(QImage::Format_RGB32));
    QCOMPARE(shown.size(), repainted.size());
    QRect stale;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != repainted.pixel(x, y))
                stale |= QRect(x, y, 1, 1);
    QVERIFY2(stale.isNull(), qPrintable(QStringLiteral("stale pixels in %1,%2 %3x%4")
                                            .arg(stale.x()).arg(stale.y()).arg(stale.width()).arg(stale.height())));
    // And the letters are there: the paragraph on screen changed, or is back as it was.
    if (backspaces == 0)
        QVERIFY(withoutCaret(before).copy(paragraph) != shown.copy(paragraph));
}

// Every idle block on screen is framed by its dashed grey line, one pixel wide, on all four
// sides just outside its text, and nowhere inside it; a hovered one in blue.
void TstEditWindow::idleFramesAreDrawnAroundTheirText()
{
    QVERIFY(open(m_report));
    QWidget* viewport = view()->viewport();
    QTRY_COMPARE(m_tab->controller()->renderRoute().renderManager()->pendingCount(), 0);
    QCoreApplication::processEvents();
    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb grey = QColor(QStringLiteral("#C3C5CB")).rgb();
    int checked = 0;
    for (const auto& cell : page()->cellItems()) {
        if (!cell->isVisible() || cell->isTextEditing() || cell->isCellSelected() || cell->isSelected() ||
            cell->isUnderMouse())
            continue;
        // The frame runs one screen pixel outside the text.
        const QRectF content = cell->deviceTransform(view()->viewportTransform()).mapRect(cell->contentRect());
        const QRect frame(QPoint(qFloor(content.left()) - 1, qFloor(content.top()) - 1),
                          QPoint(qFloor(content.right()) + 1, qFloor(content.bottom()) + 1));
        if (!viewport->rect().adjusted(2, 2, -2, -2).contains(frame) || frame.width() < 20 || frame.height() < 8)
            continue;
        // Grey pixels along a side (the pixel beside it as well, for the rounding): about half of it, dashed.
        const auto greyAlong = [&](QPoint from, QPoint step, int length) {
            int count = 0;
            const QPoint across(step.y(), step.x());
            for (int i = 0; i < length; ++i) {
                const QPoint at = from + step * i;
                count += shot.pixel(at) == grey || shot.pixel(at + across) == grey || shot.pixel(at - across) == grey;
            }
            return count;
        };
        const int w = frame.width();
        const int h = frame.height();
        for (const auto& [from, step, length] :
             {std::tuple{frame.topLeft(), QPoint(1, 0), w}, std::tuple{frame.bottomLeft(), QPoint(1, 0), w},
              std::tuple{frame.topLeft(), QPoint(0, 1), h}, std::tuple{frame.topRight(), QPoint(0, 1), h}}) {
            const int count = greyAlong(from, step, length);

            QVERIFY2(count >= length / 3 && count <= length * 2 / 3 + 2,
                     qPrintable(QStringLiteral("%1 of %2 pixels grey along a side of %3")
                                    .arg(count)
                                    .arg(length)
                                    .arg(paragraphText(cell.data()).left(30))));
        }
        // Inside, the text and the paper only.
        const QRect inside = frame.adjusted(3, 3, -3, -3);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                QVERIFY(shot.pixel(x, y) != grey);
        ++checked;
    }
    QVERIFY(checked >= 3);
}

// While a block is typed into, its frame is a solid blue line on all four sides between the
// handles, and each handle a blue disc in a white ring, centred where the frame's corner or the
// middle of its side is.
void TstEditWindow::editedFrameIsSolidWithRingedHandles()
{
    QVERIFY(open(m_report));
    QWidget* viewport = view()->viewport();
    EditCellItem* b = nullptr;
    for (const auto& cell : page()->cellItems()) {
        const QRect on = view()->mapFromScene(cell->sceneBoundingRect()).boundingRect();
        if (cell->paragraph() && cell->paragraph()->charCount() > 40 && viewport->rect().adjusted(10, 10, -10, -10).contains(on) &&
            cell->contentRect().height() >= 6 * cell->handleMargin())
            b = cell.data();
    }
    QVERIFY(b);
    clickAt(b, 2);
    type(QStringLiteral("ab"));
    QVERIFY(fixtures::queueIdle(m_tab->controller()));
    QTRY_COMPARE(m_tab->controller()->renderRoute().renderManager()->pendingCount(), 0);
    QCoreApplication::processEvents();
    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb blue = QColor(QStringLiteral("#2FBDF7")).rgb();
    const auto light = [&](QPoint p) {
        const QColor c = shot.pixelColor(p);
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    const QTransform toView = b->deviceTransform(view()->viewportTransform());
    const QRectF frame = toView.mapRect(b->frameRect());
    // Each handle's centre with the ways the frame runs on from it.
    const QMap<int, QList<QPoint>> along{{1, {{0, 1}, {0, -1}}},  {4, {{0, 1}, {0, -1}}},  {2, {{1, 0}, {-1, 0}}},
                                         {8, {{1, 0}, {-1, 0}}},  {3, {{1, 0}, {0, 1}}},   {6, {{-1, 0}, {0, 1}}},
                                         {9, {{1, 0}, {0, -1}}},  {12, {{-1, 0}, {0, -1}}}};
    QList<QPointF> centres;
    const QMap<int, QRectF> handles = b->handleRects();
    for (auto it = along.cbegin(); it != along.cend(); ++it)
        centres << toView.map(handles.value(it.key()).center());
    // Along each side, away from the handles, the frame's pixel (or the one beside it) is blue.
    const auto side = [&](QPointF from, QPointF to) {
        const QPointF step = (to - from) / QLineF(from, to).length();
        const QPoint across(qRound(step.y()), qRound(step.x()));
        int missing = 0;
        for (double t = 0; t <= QLineF(from, to).length(); t += 1) {
            const QPointF at = from + step * t;
            if (std::any_of(centres.cbegin(), centres.cend(), [&](QPointF c) { return QLineF(c, at).length() < 9; }))
                continue;
            const QPoint p(qFloor(at.x()), qFloor(at.y()));
            missing += shot.pixel(p) != blue && shot.pixel(p + across) != blue && shot.pixel(p - across) != blue;
        }
        return missing;
    };
    QCOMPARE(side(frame.topLeft(), frame.topRight()), 0);
    QCOMPARE(side(frame.bottomLeft(), frame.bottomRight()), 0);
    QCOMPARE(side(frame.topLeft(), frame.bottomLeft()), 0);
    QCOMPARE(side(frame.topRight(), frame.bottomRight()), 0);
    // Each handle: blue around its centre, and its white ring (4 to 6 pixels out) parts it from
    // the blue frame where the frame runs on.
    for (auto it = along.cbegin(); it != along.cend(); ++it) {
        const QPointF c = toView.map(handles.value(it.key()).center());
        const QString where = QStringLiteral("handle %1 at %2,%3").arg(it.key()).arg(c.x()).arg(c.y());
        const QPoint at(qFloor(c.x()), qFloor(c.y()));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                QVERIFY2(shot.pixel(at + QPoint(dx, dy)) == blue, qPrintable(where));
        for (const QPoint way : it.value()) {
            bool ring = false;
            for (int r = 4; r <= 6; ++r)
                ring |= light(at + way * r);
            QVERIFY2(ring, qPrintable(where));
        }
    }
}

// Typing in a paragraph leaves the caret after the typed letters and the panel showing that
// paragraph's face and size; moving on to a paragraph in another format and typing there shows
// that one's, and back in the first its own again.
void TstEditWindow::caretAndPanelFollowTyping()
{
    QVERIFY(open(m_report));
    auto* faceBox = m_window->findChild<QComboBox*>(QStringLiteral("fontComboBox"));
    auto* sizeBox = m_window->findChild<QComboBox*>(QStringLiteral("fontSizeComboBox"));
    QVERIFY(faceBox && sizeBox);
    QStringList listed;
    for (int i = 0; i < faceBox->count(); ++i)
        listed << faceBox->itemText(i);
    // Two paragraphs of some length whose third letter is set in different formats.
    const auto formatOf = [](EditCellItem* b, int index) {
        QMutexLocker lock(&Framework::instance()->engineMutex());
        return EditCellItem::textPropertyOf(b->paragraph(), index);
    };
    EditCellItem* first = nullptr;
    EditCellItem* second = nullptr;
    for (const auto& cell : page()->cellItems()) {
        if (!cell->isVisible() || !cell->paragraph() || cell->paragraph()->charCount() < 12)
            continue;
        if (!first) {
            first = cell.data();
        } else if (!second) {
            const TextProperty a = formatOf(first, 2);
            const TextProperty b = formatOf(cell.data(), 2);
            if (a.face != b.face || std::abs(a.size - b.size) > 0.5)
                second = cell.data();
        }
    }
    QVERIFY(first && second);
    const auto sizeText = [](double size) {
        return qFuzzyCompare(size, double(qint64(size))) ? QString::number(size, 'g', 6) : QString::number(size, 'f', 1);
    };
    for (EditCellItem* b : {first, second, first}) {
        clickAt(b, 2);
        type(QStringLiteral("ab"));
        QVERIFY(fixtures::queueIdle(m_tab->controller()));
        QCoreApplication::processEvents();
        const TextProperty at = formatOf(b, b->propertyIndex());
        QVERIFY(!at.isEmpty());
        // The face may show elided: what shows starts the listed family's name.
        const QString family = PDFBase::listedFamily(at.face, listed);
        QString shown = faceBox->lineEdit()->text();
        if (shown.endsWith(QChar(0x2026)))
            shown.chop(1);
        QVERIFY2(!shown.isEmpty() && family.startsWith(shown), qPrintable(shown + QStringLiteral(" / ") + family));
        QCOMPARE(sizeBox->currentText(), sizeText(at.size));
        QCOMPARE(paragraphText(b).mid(2, 2), QStringLiteral("ab"));
        // The caret line the view shows is the engine's at the caret, after "ab".
        QCOMPARE(b->caretIndex(), 4);
        PDSDK_FloatPoint top{};
        PDSDK_FloatPoint bottom{};
        {
            QMutexLocker lock(&Framework::instance()->engineMutex());
            b->paragraph()->caretLine(4, top, bottom);
        }
        const QPointF expected = b->pdfPage()->mapPoint(top.x, top.y, false);
        const QPointF shownTop = b->mapToParent(b->caretTop());
        const QPointF shownBottom = b->mapToParent(b->caretBottom());
        const QPointF caret = std::abs(shownTop.y() - expected.y()) < std::abs(shownBottom.y() - expected.y()) ? shownTop : shownBottom;
        QVERIFY2(std::abs(caret.x() - expected.x()) < 0.5 && std::abs(caret.y() - expected.y()) < 0.5,
                 qPrintable(QStringLiteral("caret at %1, %2; the engine's %3, %4")
                                .arg(caret.x()).arg(caret.y()).arg(expected.x()).arg(expected.y())));
    }
}

// ---- pictures ------------------------------------------------------------------------------------

void TstEditWindow::replacedPictureKeepsItsProportions_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("encoding"); // as pdfimages names it
    QTest::newRow("PNG") << "PNG"
                         << "image";
    QTest::newRow("JPEG") << "JPG"
                          << "jpeg";
}

void TstEditWindow::replacedPictureKeepsItsProportions()
{
    QFETCH(QString, format);
    QFETCH(QString, encoding);
    const QColor magenta(200, 30, 200);
    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(magenta);
    const QString picture = m_dir.filePath(QStringLiteral("square.") + format.toLower());
    QVERIFY(square.save(picture, format.toLatin1().constData(), 95));

    QVERIFY(open(m_report));
    QTRY_VERIFY(onlyImage());
    EditImageItem* image = onlyImage();
    // Selected by a click, turned a quarter by its floating menu: a 300 x 200 picture on its side.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, viewPoint(image, image->boundingRect().center()));
    QTRY_VERIFY(image->menuItem() && image->menuItem()->isVisible());
    const QSizeF wide = image->itemRect().size();
    QVERIFY(wide.width() > wide.height() * 1.4);
    pressMenuButton(image, RotateLeft);
    QTRY_COMPARE(stack()->count(), 1);
    const QRectF turned = image->itemRect();
    QVERIFY2(std::abs(turned.width() - wide.height()) < 1 && std::abs(turned.height() - wide.width()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(turned.width()).arg(turned.height())));
    // Then made larger by its bottom-right handle (which keeps the proportions).
    const QPoint corner = viewPoint(image, image->boundingRect().bottomRight() - QPointF(1, 1));
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, corner);
    QTest::mouseMove(view()->viewport(), corner + QPoint(20, 20));
    QTest::mouseMove(view()->viewport(), corner + QPoint(40, 40));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, corner + QPoint(40, 40));
    QTRY_COMPARE(stack()->count(), 2);
    const QRectF resized = image->itemRect();
    QVERIFY2(resized.width() > turned.width() + 20 && resized.height() > turned.height() + 20,
             qPrintable(QStringLiteral("%1 x %2").arg(resized.width()).arg(resized.height())));

    // Replace: the file dialog, the picture chosen by name; the progress closes by itself.
    DialogMgr::setAnswerer([](AbsDialogWidget* content) {
        return qobject_cast<EditImageProgress*>(content) ? -1 : int(DialogMgr::BtnCancel);
    });
    rememberFolder(m_dir.path());
    onNextFileDialog([picture](QFileDialog* dialog) { enterInDialog(dialog, QFileInfo(picture).fileName()); });
    QTRY_VERIFY(image->menuItem()->isVisible());
    pressMenuButton(image, Replace);
    QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 3, 20000);
    m_dialogs.resume();
    // The square takes the old picture's whole placement, turn and size, keeping its proportions
    // inside the old frame, centred there; the frame follows.
    const QRectF frame = image->itemRect();
    QVERIFY2(std::abs(frame.width() - frame.height()) < 1 && std::abs(frame.width() - resized.width()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
    QVERIFY(std::abs(frame.center().x() - resized.center().x()) < 1 &&
            std::abs(frame.center().y() - resized.center().y()) < 1);

    // Undo: the old picture and its frame again; redo: the square (a save empties the stack).
    undo();
    QTRY_VERIFY(std::abs(image->itemRect().height() - resized.height()) < 1);
    QVERIFY(std::abs(image->itemRect().width() - resized.width()) < 1);
    redo();
    QTRY_VERIFY(std::abs(image->itemRect().height() - frame.height()) < 1);

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QCOMPARE(imageList(m_path), QStringList{QStringLiteral("200 200 ") + encoding});
    // Drawn where the frame says: the saved page at 96 dpi has the page item's units.
    const QImage drawn = pdftools::pdftoppmPage(m_path, 0, 96);
    const QRect ink = inkOf(drawn, magenta, 50);
    const QRectF onPage = frame.translated(-page()->boundingRect().topLeft());
    QVERIFY2(std::abs(ink.left() - onPage.left()) < 2 && std::abs(ink.right() + 1 - onPage.right()) < 2 &&
                 std::abs(ink.top() - onPage.top()) < 2 && std::abs(ink.bottom() + 1 - onPage.bottom()) < 2,
             qPrintable(QStringLiteral("drawn %1,%2 %3x%4, frame %5,%6 %7x%8")
                            .arg(ink.left())
                            .arg(ink.top())
                            .arg(ink.width())
                            .arg(ink.height())
                            .arg(onPage.left())
                            .arg(onPage.top())
                            .arg(onPage.width())
                            .arg(onPage.height())));
}

void TstEditWindow::pictureDialogsListPictures()
{
    const QString folder = m_dir.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 60));
    QVERIFY(picture.save(folder + QStringLiteral("/chart.png")));
    QVERIFY(picture.save(folder + QStringLiteral("/photo.jpg")));
    QFile notes(folder + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a picture") > 0);
    notes.close();
    const QStringList pictures{QStringLiteral("chart.png"), QStringLiteral("photo.jpg")};
    rememberFolder(folder);
    QVERIFY(open(m_report));
    DialogMgr::setAnswerer([](AbsDialogWidget* content) {
        return qobject_cast<EditImageProgress*>(content) ? -1 : int(DialogMgr::BtnCancel);
    });

    // Add Image on the ribbon: the folder's pictures are listed, and one is chosen by its name.
    QStringList listed;
    QString title;
    const auto choose = [&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        listed = listedFiles(dialog, QStringLiteral("chart.png"));
        enterInDialog(dialog, QStringLiteral("chart.png"));
    };
    onNextFileDialog(choose);
    clickRibbonTab(QStringLiteral("Edit"));
    clickButton(m_tab->ribbonBar()->addImageAction());
    QTRY_COMPARE(controller()->modes().currentOperateType(), 3);
    QCOMPARE(title, QStringLiteral("Add Image"));
    QCOMPARE(listed, pictures);
    // Placed by a click, saved lossless as it came; the picture is prepared on the task worker,
    // which under load takes as long as the replacement below.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      viewPoint(page(), page()->pdfPage()->mapPoint(100, 150, false)));
    QTRY_COMPARE_WITH_TIMEOUT(page()->editImageItems().size(), 2, 20000);

    // Replace Image from the picture's floating menu lists the same.
    EditImageItem* image = nullptr;
    for (const auto& i : page()->editImageItems())
        if (i->itemRect().width() > 150)
            image = i.data();
    QVERIFY(image);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, viewPoint(image, image->boundingRect().center()));
    QTRY_VERIFY(image->menuItem() && image->menuItem()->isVisible());
    listed.clear();
    onNextFileDialog(choose);
    pressMenuButton(image, Replace);
    QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 2, 20000);
    QCOMPARE(title, QStringLiteral("Replace Image"));
    QCOMPARE(listed, pictures);

    // Extract asks where to save under the title "Save" and writes the picture there.
    QTRY_VERIFY(image->menuItem()->isVisible());
    const QString extracted = folder + QStringLiteral("/extracted.png");
    onNextFileDialog([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        enterInDialog(dialog, QStringLiteral("extracted"));
    });
    pressMenuButton(image, Extract);
    QTRY_VERIFY(QFile::exists(extracted));
    QCOMPARE(title, QStringLiteral("Save"));
    QCOMPARE(QImage(extracted).size(), QSize(120, 80));
    m_dialogs.resume();

    const QString report = save();
    QVERIFY2(report.isEmpty(), qPrintable(report));
    QCOMPARE(imageList(m_path), (QStringList{QStringLiteral("120 80 image"), QStringLiteral("120 80 image")}));
}

// With ORV_SCREENSHOT_DIR set (run under Xvfb), R-intro's page 8: a Delete at a caret, a double
// click and typing, a resize by the right handle.
void TstEditWindow::screenshotsWhenAsked()
{
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORV_SCREENSHOT_DIR not set");
    if (m_rintro.isEmpty())
        QSKIP("the manual is not installed");
    QVERIFY(open(m_rintro, kRIntroPage));
    const auto shoot = [&](const QString& name) {
        // The caret's place and the page's new pixels are in.
        QVERIFY(fixtures::queueIdle(m_tab->controller()));
        QTRY_COMPARE(controller()->renderRoute().renderManager()->pendingCount(), 0);
        QCoreApplication::processEvents();
        QVERIFY(m_window->grab().save(QDir(dir).filePath(name)));
    };
    EditCellItem* b = blockWith(QStringLiteral("R is an integrated suite"));
    QVERIFY(b);
    const int at = int(paragraphText(b).indexOf(QStringLiteral("integrated")));
    clickAt(b, at);
    key(Qt::Key_Delete);
    key(Qt::Key_Delete);
    shoot(QStringLiteral("delete.png"));
    EditCellItem* c = blockWith(QStringLiteral("R is very much a vehicle"));
    QVERIFY(c);
    doubleClick(pointAt(c, int(paragraphText(c).indexOf(QStringLiteral("vehicle")))));
    QTRY_VERIFY(c->isTextEditing());
    type(QStringLiteral("fast "));

    shoot(QStringLiteral("doubleclick-typed.png"));
    EditCellItem* d = blockWith(QStringLiteral("The term “environment”"));
    QVERIFY(d);
    selectWhole(d);
    shoot(QStringLiteral("selected.png"));
    const QPointF handle = d->handleRects().value(4).center();
    QWidget* vp = view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, viewPoint(d, handle));
    QTest::mouseMove(vp, viewPoint(d, handle) + QPoint(-120, 0));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, viewPoint(d, handle) + QPoint(-120, 0));
    shoot(QStringLiteral("resized.png"));
}

QTEST_MAIN(TstEditWindow)
#include "tst_editwindow.moc"
