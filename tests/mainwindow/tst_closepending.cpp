// A tab closed while its document still works: a permission prompt open and an engine task
// running, or its open password prompt up.
#include "EngineFixtures.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "engine/AbstractTask.h"
#include "engine/PDFDocument.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "view/DocumentView.h"
#include "widgets/BaseDialog.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/PasswordDialogWidget.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// A long engine run of the document, in slices (the engine mutex is free between them, as for
// every long task): it goes on, cancelled or not, until the test lets it end.
class HeldTask final : public AbstractTask {
public:
    HeldTask(QSemaphore& started, QSemaphore& release)
        : AbstractTask(QSharedPointer<ovd::TaskReqParam>::create()), m_started(started), m_release(release)
    {
    }
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override
    {
        if (!response)
            response = QSharedPointer<ovd::TaskRspParam>::create();
        if (!std::exchange(m_running, true))
            m_started.release();
        m_more = !m_release.tryAcquire(1, 5);
        return true;
    }
    bool hasMore() const override { return m_more; }

private:
    QSemaphore& m_started;
    QSemaphore& m_release;
    bool m_running = false;
    bool m_more = true;
};

} // namespace

class TstClosePending : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_source;
    // The held task's: it runs until m_release, also past a failed check.
    QSemaphore m_started;
    QSemaphore m_release;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        m_source = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        if (!QFile::exists(m_source))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
    }
    void cleanup()
    {
        m_release.release();
        DialogMgr::setAnswerer({});
        deleteAllWindows();
    }

    void closeWhilePromptAndTaskArePending_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab close button") << "button";
        QTest::newRow("File menu Close") << "menu";
        QTest::newRow("window close") << "window";
    }

    // The close takes the prompt away at once, hears no answer, and lets the engine document go
    // (putting the saved work in place) only once the worker reports the running task's end.
    void closeWhilePromptAndTaskArePending()
    {
        QFETCH(QString, how);
        // R-intro, allowed to print only, with a permission password.
        const QString file = path(how + ".pdf");
        QCOMPARE(fixtures::writeEncrypted(m_source, file, -3900, "owner", ""), 1);
        // The window deletes itself once closed; cleanup() deletes what is left.
        const QPointer<MainWindow> window = new MainWindow();
        window->resize(1200, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        DocTabPage* page = openLoadedPage(*window, file, 0, 20000);
        QVERIFY(page);
        const QPointer<DocBusinessController> controller(page->controller().data());
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        editTitle(page, "Saved before the close");
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 20000);
        QTRY_VERIFY(controller->pendingTaskIds().isEmpty());
        QSignalSpy modes(controller->signalCenter().data(), &SignalCenter::modeChanged);
        QSignalSpy closed(controller.data(), &DocBusinessController::documentClosed);

        // The Edit command needs the permission password: the prompt stays for the user.
        QPointer<CheckPermissionWidget> prompt;
        int others = 0;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* asked = qobject_cast<CheckPermissionWidget*>(content)) {
                prompt = asked;
                return -1;
            }
            ++others;
            return int(DialogMgr::BtnNo);
        });
        page->ribbonBar()->editAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(prompt, 10000);
        const QPointer<BaseDialog> frame = DialogMgr::frameOf(prompt->dialogId());
        QVERIFY(frame && frame->isVisible());

        m_started.acquire(m_started.available());
        m_release.acquire(m_release.available());
        controller->addTask(AbstractTask::wrap(new HeldTask(m_started, m_release)));
        QVERIFY(m_started.tryAcquire(1, 20000));

        if (how == "button") {
            nTabButton* tab = window->tabWidget()->tabBar()->tabs().value(0);
            QVERIFY(tab && tab->closeButton());
            tab->closeButton()->click();
        } else if (how == "menu") {
            QMenu* menu = page->ribbonBar()->fileMenu();
            QAction* close = nullptr;
            for (QAction* entry : menu->actions())
                close = entry->text() == QStringLiteral("Close") ? entry : close;
            QVERIFY(close);
            menu->popup(window->mapToGlobal(QPoint(20, 40)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(close).center());
        } else {
            auto* cross = window->findChild<QAbstractButton*>(QStringLiteral("TitleCloseBtn"));
            QVERIFY(cross);
            cross->click();
        }
        // The tab goes at once, and its prompt with it; the engine document waits for the task.
        QTRY_VERIFY(controller && controller->isClosing());
        QTRY_VERIFY(!frame);
        QCOMPARE(closed.count(), 0);

        m_release.release();
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 20000);
        QTRY_VERIFY(!controller);
        // The prompt's request was dropped: no mode change came of it.
        QCOMPARE(modes.count(), 0);
        QCOMPARE(others, 0);
        // The file holds what was saved, whole; nothing of the document is left behind.
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Saved before the close"));
        QVERIFY(pdftools::qpdfCheck(file));
        QVERIFY(!QFile::exists(tempCopyPath(file, WorkingCopyPrefix)));
        QVERIFY(!QFile::exists(tempCopyPath(file, AutoSaveCopyPrefix)));
        if (how == "window")
            QTRY_VERIFY(!window); // closed, and gone with its last tab
    }
    // The open password prompt waits without a loop of its own: the tab or the window closes
    // under it and takes it away, and nothing is written; opened again, the password typed into
    // the new prompt and OK open the document.
    void passwordPromptOutlivedByItsTab_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab close button") << "button";
        QTest::newRow("window close") << "window";
    }
    void passwordPromptOutlivedByItsTab()
    {
        QFETCH(QString, how);
        const QString file = path("locked-" + how + ".pdf");
        QCOMPARE(fixtures::writeEncrypted(m_source, file, -4, "owner", "user"), 1);
        const auto bytes = [&file] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        QPointer<PasswordDialogWidget> prompt;
        int others = 0;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* asked = qobject_cast<PasswordDialogWidget*>(content)) {
                prompt = asked;
                return -1;
            }
            ++others;
            return int(DialogMgr::BtnNo);
        });
        const QPointer<MainWindow> window = new MainWindow();
        window->resize(1200, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        window->openFile(file);
        QTRY_VERIFY_WITH_TIMEOUT(prompt, 20000);
        QPointer<BaseDialog> frame = DialogMgr::frameOf(prompt->dialogId());
        QVERIFY(frame && frame->isVisible());
        QCOMPARE(window->tabWidget()->count(), 1);

        if (how == "button") {
            nTabButton* tab = window->tabWidget()->tabBar()->tabs().value(0);
            QVERIFY(tab && tab->closeButton());
            tab->closeButton()->click();
            QTRY_COMPARE(window->tabWidget()->count(), 0);
        } else {
            auto* cross = window->findChild<QAbstractButton*>(QStringLiteral("TitleCloseBtn"));
            QVERIFY(cross);
            cross->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        }
        QTRY_VERIFY(!frame);
        QTRY_VERIFY(!prompt);
        QCOMPARE(others, 0);
        QCOMPARE(bytes(), before);
        if (!window)
            return;

        window->openFile(file);
        QTRY_VERIFY_WITH_TIMEOUT(prompt, 20000);
        frame = DialogMgr::frameOf(prompt->dialogId());
        QVERIFY(frame);
        QTest::keyClicks(prompt->passwordEdit(), QStringLiteral("user"));
        QAbstractButton* ok = frame->button(DialogMgr::BtnOk);
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        DocTabPage* page = window->docTabPage(window->tabWidget()->findTabByTip(file, Qt::CaseSensitive));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->document(), 20000);
        QTRY_VERIFY(!frame);
        QVERIFY(page->controller()->document()->pageCount() > 100);
        QCOMPARE(window->tabWidget()->count(), 1);
        QCOMPARE(others, 0);
    }
};

QTEST_MAIN(TstClosePending)
#include "tst_closepending.moc"
