// Tabs in real main windows: a document tab dragged out moves with its controller into a new
// window, whose keys and menus then act on it, and the emptied window closes; many tabs overflow.
#include "../widgets/WidgetTestUtil.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/ListWidgetAction.h"
#include "widgets/MoreTabMenu.h"

#include <QCryptographicHash>
#include <QDrag>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

QByteArray hashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

MainWindow* windowHolding(DocTabPage* page)
{
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        if (window->tabPages().contains(page))
            return window;
    }
    return nullptr;
}

// Presses the page's tab and pulls it down out of the strip, through the window as a pointer
// would; the drag runner decides where it lands.
void pullOut(MainWindow* window, DocTabPage* page)
{
    nTabWidget* tabs = window->tabWidget();
    const int pageId = tabs->pageIdOf(page);
    nTabButton* tab = nullptr;
    for (nTabButton* candidate : tabs->tabBar()->tabs()) {
        if (candidate->pageId() == pageId)
            tab = candidate;
    }
    QVERIFY(tab);
    const QPoint start = tab->mapTo(window, QPoint(30, 10));
    // The window may close and go while the pointer is still down.
    const QPointer<QWindow> handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(0, 30));
    QTest::mouseMove(handle, start + QPoint(0, 80));
    if (handle)
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 80));
}

} // namespace

class TabDragTest final : public QObject {
    Q_OBJECT

private:
    QString writeDoc(const QString& name, const QString& title = QStringLiteral("Old")) const
    {
        const QString path = m_dir->filePath(name);
        TestPdf pdf;
        pdf.setInfo("Title", title).addPage().addText(72, 720, 14, QStringLiteral("Body text"));
        pdf.write(path);
        return path;
    }
    DocTabPage* openLoaded(MainWindow* window, const QString& file)
    {
        window->OnOpenFileWithTag(file, {});
        DocTabPage* page = window->docTabPage(window->tabWidget()->findTabByTip(file, Qt::CaseSensitive));
        if (!page || !QTest::qWaitFor([page] { return page->controller()->document() != nullptr; }, 10000))
            return nullptr;
        if (!QTest::qWaitFor([page] { return page->controller()->pendingTaskIds().isEmpty(); }, 10000))
            return nullptr;
        return page;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    fixtures::UnexpectedDialogs m_dialogs;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs.arm();
    }
    void cleanup()
    {
        nTabBar::setDragRunner({});
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnNo); });
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DialogMgr::setAnswerer({});
    }

    void tabDraggedOutKeepsItsDocumentAndItsCommands()
    {
        const QString file = writeDoc("moved.pdf");
        auto* source = new MainWindow;
        source->show();
        QVERIFY(QTest::qWaitForWindowExposed(source));
        QPointer<MainWindow> sourceGuard(source);
        DocTabPage* page = openLoaded(source, file);
        QVERIFY(page);
        const QSharedPointer<DocBusinessController> controller = page->controller();

        // Dropped on no strip: the page opens in a new window and the emptied one closes.
        nTabBar::setDragRunner([](QDrag*) { return Qt::IgnoreAction; });
        pullOut(source, page);
        QTRY_VERIFY(!sourceGuard);
        MainWindow* target = windowHolding(page);
        QVERIFY(target);
        QVERIFY(target->isVisible());
        // The new window opens under the pointer, but wholly on its screen.
        QVERIFY(target->screen()->availableGeometry().contains(target->geometry()));
        QCOMPARE(page->controller(), controller);
        QVERIFY(controller->document());
        const int movedId = target->tabWidget()->pageIdOf(page);
        QCOMPARE(target->tabWidget()->tabTip(movedId), file);

        // Two more tabs, so that a handler still holding an old page id would hit one of them.
        DocTabPage* second = openLoaded(target, writeDoc("second.pdf"));
        DocTabPage* third = openLoaded(target, writeDoc("third.pdf"));
        QVERIFY(second && third);
        target->tabWidget()->selectTab(movedId);

        // Ctrl+S in the new window saves the moved document: its mark goes, and closing it later
        // asks nothing.
        const QByteArray before = hashOf(file);
        DocumentInfo retitled = controller->documentInfo();
        retitled.setInfo(DocumentInfo::Title, QStringLiteral("Moved and saved"));
        controller->undoStack()->push(new SetPropertiesCommand(controller->documentInfo(), retitled, controller));
        QTRY_VERIFY(target->tabWidget()->tabState(movedId).testFlag(TabStateBit::Modified));
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 15000);
        QCOMPARE(saved.first().first().value<DocSaveRspParam>().result, 1);
        QTRY_VERIFY(!(target->tabWidget()->tabState(movedId).testFlag(TabStateBit::Modified)));

        // File > Close closes this tab and no other; the saved document then takes the file's place.
        const QPointer<DocTabPage> moved(page);
        emit page->toClose();
        QTRY_COMPARE(target->tabPages(), (QList<DocTabPage*>{second, third}));
        QTRY_VERIFY_WITH_TIMEOUT(!moved, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(hashOf(file) != before, 15000);
        QVERIFY(pdftools::qpdfCheck(file));
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Moved and saved"));
        QCOMPARE(m_dialogs.disarm(), 0);
    }

    // Eight documents do not fit at 140 px: the strip keeps them at 140 and shows its overflow
    // button, whose list names them all.
    void eightTabsOverflowInTheWindow()
    {
        WidgetTestUtil::applyStyleSheet();
        auto* window = new MainWindow;
        window->resize(1200, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (int i = 1; i <= 8; ++i)
            QVERIFY(openLoaded(window, writeDoc(QStringLiteral("Chapter %1 of the annual report.pdf").arg(i))));
        nTabBar* bar = window->tabWidget()->tabBar();
        QTRY_VERIFY(bar->moreTabButton()->isVisible());
        QCOMPARE(bar->tabWidth(), 140);
        QCOMPARE(bar->tabs().size(), 8);
        for (nTabButton* tab : bar->tabs())
            QCOMPARE(tab->width(), 156);
        QCOMPARE(bar->moreTabMenu()->listAction()->list()->count(), 8);
        QVERIFY(WidgetTestUtil::saveScreen(window, "mainwindow-eight-tabs"));
        QCOMPARE(m_dialogs.disarm(), 0);
    }
};

QTEST_MAIN(TabDragTest)
#include "tst_tabdrag.moc"
