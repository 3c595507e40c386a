// The file dialogs as a user meets them from a document tab: Create PDF lists the Office and
// picture files of its folder, Save As starts in the document's own folder with its name, and
// Open starts in the folder last opened from, with no name typed in. Qt's own dialog is read as
// it stands on the screen: its folder, its name field, its filters and the files it lists.

#include "../doctab/RibbonFixture.h"
#include "MainWindowTestUtil.h"
#include "TestPdf.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"

#include <ravelith/Ravelith.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// What a file dialog showed when it came up, then it is cancelled.
struct Seen {
    QString folder;
    QString name;
    QStringList filters;
    QStringList listed;
};

// The names the dialog's list shows in its folder, once the folder has been read.
QStringList listedNames(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->model())
        return {};
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

// Runs `start` (which brings up a file dialog, maybe after a menu) and reads the dialog; the
// menu's entry `entry` is clicked when a menu comes up first. `expected` names files the
// dialog's folder must list before it is read.
Seen whenDialogShows(const std::function<void()>& start, const QString& entry, const QStringList& expected)
{
    Seen seen;
    bool done = false;
    QElapsedTimer shown; // a dialog that never lists the files is read as it is after a while
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu && !entry.isEmpty()) {
            // Clicked from a fresh call: the entry's dialog runs a loop of its own, in which this
            // poll must go on.
            for (QAction* action : menu->actions())
                if (action->text() == entry)
                    QTimer::singleShot(0, menu, [menu, action] {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    });
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || done)
            return;
        if (!shown.isValid())
            shown.start();
        const QStringList names = listedNames(dialog);
        for (const QString& name : expected)
            if (!names.contains(name) && shown.elapsed() < 10000)
                return; // the folder is still being read
        done = true;
        seen.folder = dialog->directory().absolutePath();
        seen.name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        seen.filters = dialog->nameFilters();
        seen.listed = names;
        dialog->reject();
    });
    poll.start(20);
    start();
    // The dialog runs its own loop inside `start`, and is read and closed there.
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        qWarning("no file dialog came up");
    return seen;
}

void rememberOpenFolder(const QString& folder)
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    SaveParam param = preferences->saveParam();
    param.LastOpenDir = folder;
    preferences->setSaveParam(param);
}

} // namespace

class TstFileDialogs final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_files;
    QString m_document;
    std::unique_ptr<MainWindow> m_window;
    DocTabPage* m_page = nullptr;

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        // A home of the test's own, without a desktop folder, as many Linux homes are.
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("home"))));
        QStandardPaths::setTestModeEnabled(true);
        // Qt's own dialog, whatever desktop the machine runs.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        m_files = m_dir.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(m_files));
        QVERIFY(write(m_files + QStringLiteral("/report.docx"), "PK\x03\x04 not much of a report"));
        QVERIFY(write(m_files + QStringLiteral("/Sheet.XLSX"), "PK\x03\x04 nor of a sheet"));
        QVERIFY(write(m_files + QStringLiteral("/photo.png"), "\x89PNG\r\n\x1A\n"));
        QVERIFY(write(m_files + QStringLiteral("/notes.txt"), "a plain note"));
        const QString documents = m_dir.filePath(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documents));
        m_document = documents + QStringLiteral("/minutes.pdf");
        QVERIFY(TestPdf().addPage().addText(72, 720, 14, QStringLiteral("Minutes of the meeting")).write(m_document));
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1400, 900);
        m_window->show();
        m_page = openLoadedPage(*m_window, m_document, 0, 30000);
        QVERIFY(m_page);
    }

    void cleanupTestCase()
    {
        m_page = nullptr;
        m_window.reset();
        deleteAllWindows();
        OVD_UnInit();
    }

    // Create PDF's filter is one Qt reads: the folder's Office and picture files are listed,
    // whatever their case, and nothing else.
    void createPdfListsOfficeAndPictureFiles()
    {
        rememberOpenFolder(m_files);
        DocPageRibbonTabBar* bar = m_page->ribbonBar();
        ribbontest::clickTab(bar, ovd::ConvertPage);
        Qtitan::RibbonButton* create = ribbontest::buttonWithText(bar, ovd::ConvertPage, QStringLiteral("&Create PDF"));
        QVERIFY(create);
        QTRY_VERIFY(create->isVisible() && create->width() > 0);
        const QStringList office{QStringLiteral("Sheet.XLSX"), QStringLiteral("photo.png"),
                                 QStringLiteral("report.docx")};
        const Seen seen = whenDialogShows([create] { QTest::mouseClick(create, Qt::LeftButton); }, {}, office);
        QCOMPARE(seen.folder, m_files);
        QCOMPARE(seen.listed, office);
        QVERIFY2(seen.filters.value(0).startsWith(QLatin1String("All files (*.xls *.xlsx ")),
                 qPrintable(seen.filters.join(QLatin1String(" | "))));
    }

    // Save As from the File menu: the document's folder, its name with "_copy".
    void saveAsStartsBesideTheDocument()
    {
        auto* file = m_page->ribbonBar()->findChild<QToolButton*>(QStringLiteral("FileButton"));
        QVERIFY(file);
        // The dialog reads its folder after it shows: its list is read once the document is in it.
        const Seen seen = whenDialogShows([file] { QTest::mouseClick(file, Qt::LeftButton); },
                                          QStringLiteral("Save as"), {QStringLiteral("minutes.pdf")});
        QCOMPARE(seen.folder, QFileInfo(m_document).absolutePath());
        QCOMPARE(seen.name, QStringLiteral("minutes_copy.pdf"));
        QVERIFY(seen.listed.contains(QStringLiteral("minutes.pdf")));
    }

    // Open from the File menu: the folder last opened from, or the home folder when none is
    // remembered and there is no desktop folder; the name field empty either way.
    void openStartsInTheLastFolder_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last folder") << m_dir.filePath(QStringLiteral("documents"))
                                     << m_dir.filePath(QStringLiteral("documents"));
        QTest::newRow("none, no desktop") << QString() << m_dir.filePath(QStringLiteral("home"));
        QTest::newRow("gone") << m_dir.filePath(QStringLiteral("documents/removed"))
                              << m_dir.filePath(QStringLiteral("documents"));
    }

    void openStartsInTheLastFolder()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        rememberOpenFolder(remembered);
        auto* file = m_page->ribbonBar()->findChild<QToolButton*>(QStringLiteral("FileButton"));
        const Seen seen =
            whenDialogShows([file] { QTest::mouseClick(file, Qt::LeftButton); }, QStringLiteral("Open"), {});
        QCOMPARE(seen.folder, expected);
        QCOMPARE(seen.name, QString());
        QCOMPARE(seen.filters, QStringList{QStringLiteral("PDF files (*.pdf)")});
    }
};

QTEST_MAIN(TstFileDialogs)
#include "tst_filedialogs.moc"
