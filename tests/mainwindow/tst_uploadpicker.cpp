/*
 * Drives the cloud folder picker with simulated mouse and key events and checks what it shows,
 * what it sends and which folder it hands on. One fixture with its service and drive lasts for the
 * whole run, while the drive's content and the picker are made anew around each test. Requests are
 * checked in two logs: the calls the service received and the calls CloudManager recorded. Answers
 * arrive through the event loop, so a test notes a count or sets up a spy first, acts, and then
 * waits for the change.
 */
#include "../cloud/CloudFixture.h"
#include "../widgets/WidgetTestUtil.h"

#include "cloud/SerializeConfig.h"
#include "mainwindow/DirectorySelectionWidget.h"
#include "mainwindow/DirectoryShowView.h"
#include "widgets/MessageDialog.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolTip>
#include <QUrlQuery>
#include <QtTest>

namespace {

QByteArray api(const char* path)
{
    return QByteArray("/api/v1/cloud") + path;
}

// Fully decoded, so an escaped "%2Fdocs%2F" compares equal to "/docs/". A key that is absent reads
// as an empty string, just like one sent empty.
QString queryValue(const ServiceCall& call, const QString& key)
{
    return QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(key, QUrl::FullyDecoded);
}

QStringList rowNames(const DirectoryShowView* view)
{
    QStringList names;
    for (const CloudFilePropInfo& info : view->rows())
        names << info.fileName;
    return names;
}

} // namespace

class TstUploadPicker : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<DirectorySelectionWidget> m_picker;
    QJsonObject m_docs, m_sub, m_file;

    CloudDrive& drive() { return *m_fixture->drive; }
    DirectoryShowView* view() { return m_picker->view(); }

    // In the order received, so last() is the latest request. Tests compare its size with a count
    // taken beforehand.
    QList<ServiceCall> listings() { return m_fixture->service->calls("GET", api("/folder/directory/get-directory-children")); }

    // Gives -1 for a name that is not listed, which the deletion tests wait for as the sign that a
    // row has gone.
    int rowOf(const QString& name)
    {
        return int(rowNames(view()).indexOf(name));
    }
    // In viewport coordinates, hence the clicks go to viewport() and not to the view. The point
    // holds only for the rows as they are now.
    QPoint centreOf(int row) { return view()->visualRect(view()->model()->index(row, 0)).center(); }

    // Shows the root and waits for its rows.
    bool openAtRoot(const QStringList& files)
    {
        // Taken before the load, so that only the request made here can satisfy the wait below.
        const qsizetype before = listings().size();
        m_picker->setFileList(files);
        m_picker->loadFolder({});
        m_picker->show();
        if (!QTest::qWaitForWindowExposed(m_picker.get()))
            return false;
        // Three is the number of root entries init() creates (docs, a.pdf, v1.2). A change there
        // has to be followed here, or each test fails in init().
        return QTest::qWaitFor([&] { return listings().size() == before + 1 && view()->rows().size() == 3; }, 20000);
    }

    // The folder path OK hands on, or "none" when it hands on nothing.
    QString confirm()
    {
        // Both spies exist before the click because they record only what is emitted after their
        // construction. Nothing waits after the click, so the dialog has to close within it.
        QSignalSpy chosen(m_picker.get(), &DirectorySelectionWidget::selectDirFinish);
        QSignalSpy closed(m_picker.get(), &BaseModalDialog::closeDialog);
        m_picker->confirmButton()->click();
        if (closed.size() != 1 || closed.first().at(0).toInt() != BaseModalDialog::Confirmed)
            return QStringLiteral("not closed");
        // The folder path is the signal's second argument. The unmarked root is handed on as an
        // empty path, so "none" is needed to tell a missing signal from the root.
        return chosen.isEmpty() ? QStringLiteral("none") : chosen.first().at(1).toString();
    }

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        m_fixture = std::make_unique<CloudFixture>();
    }
    void cleanupTestCase()
    {
        // Users go before what they use: the widget first, then the manager, and last the fixture
        // that holds the service and the drive.
        m_picker.reset();
        CloudManager::release();
        m_fixture.reset();
    }
    void init()
    {
        // The tooltip belongs to the whole application; one left over from an earlier test could
        // be taken for the one renameInPlace() expects.
        QToolTip::hideText();
        m_fixture->resetDrive();
        m_docs = drive().addFolder(QString(), "docs");
        // Needs the id from the docs record, so docs has to be added first.
        m_sub = drive().addFolder(m_docs["file_id"].toString(), "sub");
        m_file = drive().addFile(QString(), "a.pdf", "%PDF-1.4");
        drive().addFolder(QString(), "v1.2");
        // Built after the drive is filled, so that its first listing already finds all the root's
        // entries.
        m_picker = std::make_unique<DirectorySelectionWidget>();
        // The file list is not empty because OK hands on a folder only when there are files to
        // upload.
        QVERIFY(openAtRoot({"/home/me/x.pdf"}));
    }
    void cleanup() { m_picker.reset(); }

    void theDialogAsBuilt()
    {
        QCOMPARE(m_picker->titleLabel()->text(), QStringLiteral("Upload to"));
        QCOMPARE(m_picker->size(), QSize(736, 496));
        // Opened at the root, the picker sends no folder id. Coming back through the
        // previous-folder button it sends CloudDrive::kRootId instead.
        QCOMPARE(queryValue(listings().last(), "file_id"), QString());
        QCOMPARE(m_picker->pathLabel()->text(), QStringLiteral("My Cloud"));
        QVERIFY(!m_picker->previousDirButton()->isEnabled());
        QVERIFY(WidgetTestUtil::saveScreen(m_picker.get(), "upload-picker"));
    }

    // OK targets the marked folder (without entering it), the folder a marked file lies in, or
    // the folder shown; one row is marked at a time.
    void okTakesTheMarkedFolderOrTheShownOne()
    {
        QCOMPARE(confirm(), QString()); // the root
        m_picker->show();
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(rowOf("a.pdf")));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(rowOf("docs")));
        QCOMPARE(view()->markedRow(), rowOf("docs"));
        // Counted in the records themselves: markedRow() names a single row and would not reveal a
        // second one still checked.
        int marked = 0;
        for (const CloudFilePropInfo& info : view()->rows())
            marked += info.checked;
        QCOMPARE(marked, 1);
        QVERIFY(WidgetTestUtil::saveScreen(m_picker.get(), "upload-picker-marked"));
        QCOMPARE(confirm(), QStringLiteral("/docs/"));

        // Shown again: the mark is gone.
        m_picker->hide();
        m_picker->show();
        QCOMPARE(view()->markedRow(), -1);
        // A file is no target itself. The file a.pdf lies in the root, whose path then reads "/"
        // and not the empty string of the unmarked case.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(rowOf("a.pdf")));
        QCOMPARE(confirm(), QStringLiteral("/"));

        // Without files OK only closes.
        m_picker->setFileList({});
        QCOMPARE(confirm(), QStringLiteral("none"));
    }

    // Entering a folder lists it by its id and path; OK then means that folder, not a row of the
    // previous listing; the previous-folder button loads the listing's parent.
    void navigationFollowsTheFolders()
    {
        // Marks a row of the root listing first, so that a mark surviving the change of folder
        // would show in the checks below.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(rowOf("a.pdf")));
        // Kept for all three events: once the double click is handled the listing may change, and
        // docs would have no row to look up.
        const QPoint docs = centreOf(rowOf("docs"));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, docs);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, docs);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, docs);
        QTRY_COMPARE(rowNames(view()), QStringList{"sub"});
        QCOMPARE(queryValue(listings().last(), "file_id"), m_docs["file_id"].toString());
        QCOMPARE(queryValue(listings().last(), "file_dir"), QStringLiteral("/docs/"));
        QCOMPARE(m_picker->pathLabel()->text(), cloudDisplayPath("/docs/", "My Cloud"));
        QVERIFY(m_picker->previousDirButton()->isEnabled());
        QCOMPARE(view()->markedRow(), -1);
        QCOMPARE(confirm(), QStringLiteral("/docs/"));

        const qsizetype before = listings().size();
        m_picker->previousDirButton()->click();
        QTRY_COMPARE(listings().size(), before + 1);
        QCOMPARE(queryValue(listings().last(), "file_id"), m_picker->currentFolder().fileId);
        // docs lies in the root: previous lists the root again, where it is disabled.
        QCOMPARE(m_picker->currentFolder().fileId, QString(CloudDrive::kRootId));
        QTRY_COMPARE(view()->rows().size(), 3);
        QTRY_VERIFY(!m_picker->previousDirButton()->isEnabled());

        // A listing for the cloud page leaves the picker's rows (the root's) alone.
        QSignalSpy listed(CloudManager::instance().get(), &CloudManager::getCloudList);
        // The wait for getCloudList makes sure the answer has arrived before the rows are counted.
        // The folder docs holds only "sub", so a picker that took this listing over would show one
        // row and not three.
        CloudManager::instance()->getDirectoryFile("/docs/", m_docs["file_id"].toString(), true);
        QTRY_COMPARE(listed.size(), 1);
        QCOMPARE(view()->rows().size(), 3);
    }

    // The second new folder is named "My Folder(1)" once the first has arrived; each opens the editor.
    void newFoldersGetFreeNames()
    {
        QSignalSpy created(CloudManager::instance().get(), &CloudManager::createDirectoryFinish);
        m_picker->newFolderButton()->click();
        // Disabled until the answer arrives, so a second click cannot pick a name while the first
        // folder is still missing from the rows.
        QVERIFY(!m_picker->newFolderButton()->isEnabled());
        QTRY_COMPARE(created.size(), 1);
        QVERIFY(m_picker->newFolderButton()->isEnabled());
        QCOMPARE(rowNames(view()).last(), QStringLiteral("My Folder"));
        auto* editor = view()->viewport()->findChild<QLineEdit*>("dirLineEdit");
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("My Folder"));
        // Ends the editor without a rename, so "My Folder" stays taken and the next folder has to
        // become "My Folder(1)".
        QTest::keyClick(editor, Qt::Key_Escape);
        m_picker->newFolderButton()->click();
        QTRY_COMPARE(created.size(), 2);
        QCOMPARE(rowNames(view()).last(), QStringLiteral("My Folder(1)"));
        // Looked up on the drive by the new record's id, which shows that the service stored the
        // name and not only that the row displays it.
        QCOMPARE(drive().record(created.last().at(1).value<CloudFilePropInfo>().fileId)["file_name"].toString(),
                 QStringLiteral("My Folder(1)"));
    }

    // The editor shows the name up to its last dot, drops refused characters as typed, and the
    // rename sent puts the old suffix back; the row follows the service's answer.
    void renameInPlace()
    {
        // The row number is kept because the name used to find it is about to change. For "v1.2"
        // the editor holds "v1"; entering "ab" therefore sends "ab.2".
        const int row = rowOf("v1.2");
        view()->edit(view()->model()->index(row, 0));
        auto* editor = view()->viewport()->findChild<QLineEdit*>("dirLineEdit");
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("v1"));
        editor->setText("ab");
        // Hiding a tooltip takes effect with a delay. Without the wait, an older one could satisfy
        // the visibility check after the refused key.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // Between "a" and "b", so the check also covers the cursor: refusing the "/" must leave it
        // at 1 and not move it to the end.
        editor->setCursorPosition(1);
        QTest::keyClicks(editor, "/");
        QCOMPARE(editor->text(), QStringLiteral("ab"));
        QCOMPARE(editor->cursorPosition(), 1);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Filename can not contain characters:/ \\ : * ? \" < > |"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(rowNames(view()).at(row), QStringLiteral("ab.2"));
        // value(0) gives an empty call when no rename was sent, so the check below fails instead
        // of reading past the list.
        const ServiceCall call = m_fixture->service->calls("POST", api("/folder/rename")).value(0);
        QVERIFY(call.body.contains("ab.2"));

        // An unchanged name sends nothing.
        const qsizetype asked = CloudManager::instance()->calls().size();
        view()->edit(view()->model()->index(rowOf("a.pdf"), 0));
        editor = view()->viewport()->findChild<QLineEdit*>("dirLineEdit");
        QTRY_VERIFY(editor && editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("a"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Gives a request that was only queued the chance to be made before the calls are counted.
        QCoreApplication::processEvents();
        QCOMPARE(CloudManager::instance()->calls().size(), asked);
    }

    // Deleting a file confirms first, then drops its cache folder and its record; an id that is
    // not a plain id never names a folder to remove.
    void deleteGoesThroughTheGuardedRemoval()
    {
        const QString id = m_file["file_id"].toString();
        const QString cache = cloudFileCacheDir(id);
        QVERIFY(!cache.isEmpty());
        QVERIFY(QDir().mkpath(cache));
        QFile cached(cache + "a.pdf");
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.close();
        // cleanPath resolves the "..", which makes this a folder beside the user's cloud folder.
        const QString victim = QDir::cleanPath(cloudUserDir() + "/../victim");
        QVERIFY(QDir().mkpath(victim));

        // Answers in the user's place: message boxes are confirmed, and -1 leaves other dialogs
        // alone. The answerer is global, so it is cleared again after use.
        BaseModalDialog::setAnswerer([](BaseModalDialog* box) {
            return qobject_cast<MessageDialog*>(box) ? int(BaseModalDialog::Confirmed) : -1;
        });
        m_picker->onDeleteFile(view()->rows().at(rowOf("a.pdf")));
        QTRY_COMPARE(rowOf("a.pdf"), -1);
        QVERIFY(!drive().contains(id));
        QVERIFY(!QFileInfo::exists(cache));

        CloudFilePropInfo hostile = view()->rows().first();
        hostile.kind = 0;
        hostile.fileId = QStringLiteral("../victim");
        m_picker->onDeleteFile(hostile);
        // Waits for the call carrying this id, so that the folder is looked at only after the
        // deletion has been taken up.
        QTRY_VERIFY(!CloudManager::instance()->calls().isEmpty() &&
                    CloudManager::instance()->calls().last().record.fileId == hostile.fileId);
        BaseModalDialog::setAnswerer({});
        QVERIFY(QFileInfo::exists(victim));
        QDir(victim).removeRecursively();

        // A folder is deleted after its own question; a cancelled question deletes nothing.
        BaseModalDialog::setAnswerer([](BaseModalDialog* box) {
            return qobject_cast<MessageDialog*>(box) ? int(BaseModalDialog::Cancelled) : -1;
        });
        const qsizetype asked = CloudManager::instance()->calls().size();
        m_picker->onDeleteFile(view()->rows().at(rowOf("docs")));
        // Set before the events are processed: a question still pending would now be confirmed and
        // show up as an extra call.
        BaseModalDialog::setAnswerer([](BaseModalDialog* box) {
            return qobject_cast<MessageDialog*>(box) ? int(BaseModalDialog::Confirmed) : -1;
        });
        QCoreApplication::processEvents();
        QCOMPARE(CloudManager::instance()->calls().size(), asked);
        m_picker->onDeleteFile(view()->rows().at(rowOf("docs")));
        BaseModalDialog::setAnswerer({});
        QTRY_COMPARE(rowOf("docs"), -1);
        QVERIFY(!drive().contains(m_docs["file_id"].toString()));
    }

    // A removal before the marked row keeps the mark on its record; removing the marked row clears it.
    void theMarkFollowsItsRow()
    {
        // The last row is marked so that removing the first one shifts it: with three rows the
        // mark moves from 2 to 1.
        const int last = int(view()->rows().size()) - 1;
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, centreOf(last));
        const QString marked = view()->markedItem().fileId;
        // Calls the handler of a finished deletion directly; no request is made and the drive
        // keeps its entry.
        m_picker->onDeleteFolderFinish(view()->rows().first());
        QCOMPARE(view()->markedRow(), last - 1);
        QCOMPARE(view()->markedItem().fileId, marked);
        m_picker->onDeleteFileFinish(view()->markedItem());
        QCOMPARE(view()->markedRow(), -1);
        QCOMPARE(confirm(), QString()); // the shown folder, the root
    }

    // Only a folder can be entered, so "Open" is missing for a file. The menu is built but not
    // run, and its texts are read in order.
    void rowMenuByKind()
    {
        const auto texts = [this](const QString& name) {
            // The caller owns the menu createMenu() returns; the pointer deletes it after each
            // reading.
            std::unique_ptr<QMenu> menu(
                m_picker->createMenu(view()->rows().at(rowOf(name)), view()->model()->index(rowOf(name), 0)));
            QStringList shown;
            for (QAction* action : menu->actions())
                shown << action->text();
            return shown;
        };
        QCOMPARE(texts("docs"), (QStringList{"Open", "Rename", "Delete"}));
        QCOMPARE(texts("a.pdf"), (QStringList{"Rename", "Delete"}));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TstUploadPicker)
#include "tst_uploadpicker.moc"
