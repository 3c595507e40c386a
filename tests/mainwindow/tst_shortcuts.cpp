// The File menu's, the quick-access bar's and the view's shortcuts, pressed as a keyboard user
// presses them in a window holding several manuals beside a second window: each works wherever
// the keyboard is in the shown tab (the page, the ribbon, the navigation pane, the page-number
// field, right after a file dialog), acts on the shown tab only, and no key is claimed by two
// commands at once. Results are read where the user meets them: the dialog that comes up, the
// saved file read back by outside tools, the tab that goes.
#include "../doctab/RibbonFixture.h"
#include "ControllerFixture.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "app/SignalCenter.h"
#include "cloud/CloudManager.h"
#include "convert/PrinterInstance.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"
#include "navigation/NavigationBar.h"
#include "ribbon/RibbonTabBar.h"
#include "view/DocumentView.h"
#include "widgets/PreferencesDlg.h"
#include "widgets/ProPertiesWidget.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

QStringList g_ambiguous;
QtMessageHandler g_previousHandler = nullptr;

void catchAmbiguous(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Ambiguous shortcut")))
        g_ambiguous << message;
    g_previousHandler(type, context, message);
}

// Every text the dialog shows in its labels.
QString shownTexts(const QWidget* dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    for (const QLineEdit* field : dialog->findChildren<QLineEdit*>())
        texts << field->text();
    return texts.join(QLatin1Char('\n'));
}

// Where the keyboard is put before the keys are pressed.
enum class Place { Page, Ribbon, Navigation, PageField, AfterFileDialog };

} // namespace

class TestShortcuts final : public QObject {
    Q_OBJECT

private:
    QString copyManual(const QString& name)
    {
        const QString path = m_dir->filePath(name);
        QFile::copy(kManual, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // The key pressed where the keyboard is, as the window system delivers it: to the focused
    // widget, or to the window when nothing in it has the focus. A window the keyboard was given
    // back to (after a dialog) is active once its activation has arrived.
    static void press(MainWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        (void)QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 5000);
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != &window)
            target = &window;
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // Runs `start`; the file dialog it brings up is read (its title) and handled by `answer`, or
    // rejected. The title, empty when no file dialog came up.
    static QString withFileDialog(const std::function<void()>& start,
                                  const std::function<void(QFileDialog*)>& answer = {})
    {
        QString title;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !title.isEmpty())
                return;
            title = dialog->windowTitle();
            if (answer)
                answer(dialog);
            else
                dialog->reject();
        });
        poll.start();
        start();
        // The dialog runs its own loop inside start(); a queued answer still lands there.
        (void)QTest::qWaitFor([] { return !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 10000);
        return title;
    }

    // The keyboard put at `place` of the shown tab, as the user puts it there.
    void putKeyboard(MainWindow& window, DocTabPage* page, Place place)
    {
        switch (place) {
        case Place::Page: {
            QWidget* viewport = page->documentView()->viewport();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 20, viewport->height() / 2));
            break;
        }
        case Place::Ribbon:
            page->ribbonBar()->findChild<Qtitan::RibbonTabBar*>()->setFocus(Qt::TabFocusReason);
            break;
        case Place::Navigation: {
            auto buttons = page->navigationBar()->findChildren<QAbstractButton*>();
            QVERIFY(!buttons.isEmpty());
            buttons.first()->setFocus(Qt::TabFocusReason);
            break;
        }
        case Place::PageField: {
            QLineEdit* field = page->bottomBar()->pageNumberEdit();
            QTest::mouseClick(field, Qt::LeftButton);
            QTRY_VERIFY(field->hasFocus());
            break;
        }
        case Place::AfterFileDialog: {
            // The page had the keyboard when Add Image's file dialog came up and was cancelled.
            putKeyboard(window, page, Place::Page);
            ribbontest::clickTab(page->ribbonBar(), ovd::EditPage);
            QTRY_COMPARE(page->controller()->modes().currentModeType(), ModeType::Edit);
            QWidget* addImage =
                ribbontest::buttonWithText(page->ribbonBar(), ovd::EditPage, QStringLiteral("Add Image"));
            QVERIFY(addImage);
            // The page's buttons are laid out once it is shown.
            QTRY_VERIFY(addImage->isVisible() && addImage->width() > 0);
            const QString title = withFileDialog([addImage] { QTest::mouseClick(addImage, Qt::LeftButton); });
            QCOMPARE(title, QStringLiteral("Add Image"));
            break;
        }
        }
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The dialogs that came up: their class and the texts they showed.
    struct SeenDialog {
        QString className;
        QString texts;
    };
    QList<SeenDialog> m_dialogs;

private slots:
    void initTestCase()
    {
        QVERIFY(startFramework());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        skipDefaultAppQuestion();
        PrinterInstance::installPrintService();
        g_previousHandler = qInstallMessageHandler(catchAmbiguous);
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs.clear();
        g_ambiguous.clear();
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            m_dialogs << SeenDialog{QString::fromLatin1(content->metaObject()->className()), shownTexts(content)};
            return int(DialogMgr::BtnClose);
        });
    }
    void cleanup() { deleteAllWindows(); }

    void everyShortcutActsOnTheShownTab_data()
    {
        QTest::addColumn<Place>("place");
        QTest::newRow("page view") << Place::Page;
        QTest::newRow("ribbon") << Place::Ribbon;
        QTest::newRow("navigation pane") << Place::Navigation;
        QTest::newRow("page-number field") << Place::PageField;
        QTest::newRow("after a file dialog") << Place::AfterFileDialog;
    }
    void everyShortcutActsOnTheShownTab()
    {
        QFETCH(Place, place);
        // A second window, opened first, holds a manual of its own.
        MainWindow other;
        other.resize(1200, 800);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QString otherFile = copyManual(QStringLiteral("other.pdf"));
        DocTabPage* otherPage = openLoadedPage(other, otherFile, 0, 30000);
        QVERIFY(otherPage);

        MainWindow window;
        window.resize(1400, 900);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<DocTabPage*> pages;
        QStringList files;
        for (const char* name : {"first.pdf", "shown.pdf", "last.pdf"}) {
            files << copyManual(QString::fromLatin1(name));
            pages << openLoadedPage(window, files.last(), 0, 30000);
            QVERIFY(pages.last());
        }
        DocTabPage* page = pages[1];
        window.tabWidget()->selectTab(window.tabWidget()->pageIdOf(page));
        QTRY_VERIFY(page->documentView()->isVisible());
        const auto controller = page->controller();
        const QString file = files[1];

        putKeyboard(window, page, place);
        if (QTest::currentTestFailed())
            return;
        const QString where = QTest::currentDataTag();

        // Properties, Preferences, Print: their dialogs, the first two about the shown file.
        struct DialogKey {
            int key;
            const char* expected;
        };
        for (const DialogKey& entry : {DialogKey{Qt::Key_D, "ProPertiesWidget"}, DialogKey{Qt::Key_K, "PreferencesDlg"},
                                       DialogKey{Qt::Key_P, "PrinterOption"}}) {
            m_dialogs.clear();
            press(window, entry.key);
            QTRY_VERIFY2(
                !m_dialogs.isEmpty(),
                qPrintable(
                    QStringLiteral("%1: Ctrl+%2 brought no dialog").arg(where, QKeySequence(entry.key).toString())));
            QCOMPARE(m_dialogs.first().className, QString::fromLatin1(entry.expected));
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        m_dialogs.clear();
        press(window, Qt::Key_D);
        QTRY_VERIFY(!m_dialogs.isEmpty());
        QVERIFY2(m_dialogs.first().texts.contains(file), qPrintable(m_dialogs.first().texts));
        QTRY_VERIFY(!QApplication::activeModalWidget());

        // Save to Cloud: the upload of the shown file begins (signed out, with the sign-in).
        CloudManager::instance()->clearCalls();
        press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const auto uploadOfShown = [&file] {
            for (const CloudManager::Call& call : CloudManager::instance()->calls())
                if (call.name == QLatin1String("chooseUploadDir"))
                    return call.arguments == QStringList{file};
            return false;
        };
        QTRY_VERIFY2(uploadOfShown(), qPrintable(where + QStringLiteral(": Ctrl+Shift+C began no upload of the file")));

        // Open: the window's own file dialog.
        QCOMPARE(withFileDialog([&] { press(window, Qt::Key_O); }), QStringLiteral("Open PDF Files"));

        // Edit: the shown tab goes into editing and out again (out and in after Add Image, which
        // left it editing).
        const bool editing = controller->modes().currentModeType() == ModeType::Edit;
        press(window, Qt::Key_E);
        QTRY_COMPARE(controller->modes().currentModeType(), editing ? ModeType::Read : ModeType::Edit);
        for (DocTabPage* hidden : {pages[0], pages[2], otherPage})
            QCOMPARE(hidden->controller()->modes().currentModeType(), ModeType::Read);
        press(window, Qt::Key_E);
        QTRY_COMPARE(controller->modes().currentModeType(), editing ? ModeType::Edit : ModeType::Read);

        // Undo and redo on the shown tab's changes only.
        editTitle(page, QStringLiteral("Shown title"));
        editTitle(pages[0], QStringLiteral("Hidden title"));
        editTitle(otherPage, QStringLiteral("Other title"));
        press(window, Qt::Key_Z);
        QTRY_VERIFY2(!controller->undoStack()->canUndo(), qPrintable(where + QStringLiteral(": Ctrl+Z did not undo")));
        // The properties are written by a task behind the loaded manuals' own work.
        QTRY_VERIFY_WITH_TIMEOUT(controller->documentInfo().info(DocumentInfo::Title).toString().isEmpty(), 20000);
        QVERIFY(pages[0]->controller()->undoStack()->canUndo());
        QVERIFY(otherPage->controller()->undoStack()->canUndo());
        press(window, Qt::Key_Y);
        QTRY_VERIFY2(controller->undoStack()->canUndo(), qPrintable(where + QStringLiteral(": Ctrl+Y did not redo")));
        QTRY_COMPARE_WITH_TIMEOUT(controller->documentInfo().info(DocumentInfo::Title).toString(),
                                  QStringLiteral("Shown title"), 20000);

        // Save: the shown file is written, once, the others are not.
        QSignalSpy saveAsked(controller->signalCenter().data(), &SignalCenter::saveFile);
        QSignalSpy saved(&controller->saveRoute(), &DocSaveRoute::saveFileFinish);
        press(window, Qt::Key_S);
        QTRY_VERIFY_WITH_TIMEOUT(controller->undoStack()->isClean(), 30000);
        QVERIFY(fixtures::queueIdle(controller));
        QCOMPARE(saveAsked.size(), 1);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Shown title"));
        QVERIFY(pdftools::qpdfCheck(file));
        QVERIFY(pdftools::pdftotextTitle(files[0]).isEmpty());
        QVERIFY(pdftools::pdftotextTitle(otherFile).isEmpty());

        // Close: the shown tab goes, the others stay.
        QPointer<DocTabPage> shown = page;
        press(window, Qt::Key_W);
        QTRY_VERIFY2(!shown, qPrintable(where + QStringLiteral(": Ctrl+W left the tab open")));
        nTabWidget* tabs = window.tabWidget();
        QCOMPARE(tabs->findTabByTip(file, Qt::CaseSensitive), -1);
        for (const QString& kept : {files[0], files[2]})
            QVERIFY(tabs->findTabByTip(kept, Qt::CaseSensitive) >= 0);
        QCOMPARE(other.tabWidget()->count(), 1);

        // Save as, on the tab shown now: the file dialog, and a copy where it was told.
        DocTabPage* now = window.docTabPage(tabs->currentPageId());
        QVERIFY(now);
        QTRY_VERIFY(now->controller()->document() && now->isVisible());
        const QString copy = m_dir->filePath(QStringLiteral("copy.pdf"));
        const QString title = withFileDialog([&] { press(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); },
                                             [&](QFileDialog* dialog) {
                                                 auto* name =
                                                     dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                                 name->setText(copy);
                                                 QTest::keyClick(name, Qt::Key_Return);
                                             });
        QCOMPARE(title, QStringLiteral("Save as PDF"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy) && pdftools::qpdfCheck(copy), 30000);
        QCOMPARE(pdftools::pdftotextTitle(copy), now == pages[0] ? QStringLiteral("Hidden title") : QString());
        QVERIFY(pdftools::pdftotextPage(copy, 0).contains(QLatin1String("An Introduction to R")));

        QVERIFY2(g_ambiguous.isEmpty(), qPrintable(g_ambiguous.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
