/*
 * Runs the thumbnail strip's move, remove and rotate commands on six-page PDFs and checks them
 * from several sides. Each test opens a file of its own in a tab and calls the strip. It then
 * looks at the undo stack, at the messages the controller's message center sent, or at a copy
 * saved to disk and read back. The log has to be attached before the command, and it is cleared
 * before an undo whose messages are compared. Undo and redo go through the controller's stack, the
 * same one the commands push to.
 */
#include "NavigationFixtures.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace navtest;
using Entry = MessageLog::Entry;

class TstPageCommands : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Null when the file cannot be written, so callers check the result before using it.
    std::unique_ptr<viewtest::OpenTab> openSix(const QString& name, const QList<int>& rotations = {})
    {
        if (!viewtest::writeBytes(path(name), labelledPages(6, rotations)))
            return nullptr;
        return viewtest::openTab(path(name));
    }

    // In the list the position is the page's index now and the value its index in the original
    // file. A failed save gives an empty list, which matches no expected order, so the comparison
    // fails too.
    QList<int> orderNow(viewtest::OpenTab& open, const QString& name)
    {
        if (!saveCopy(open.controller(), path(name)))
            return {};
        return savedOrder(path(name));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        // prefs is a copy, so the change counts only once it is set back. With Restore on, a
        // document could reopen where it was left.
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    // Pages 5 and 2 to the front land in ascending order; undo and redo replay the same content.
    void moveUndoRedo()
    {
        auto open = openSix("move.pdf");
        QVERIFY(open);
        MessageLog log(open->controller()->messageCenter().data());
        strip(*open)->movePages(0, {5, 2});
        // An entry holds the kind of change, the status (0 before, 1 after) and two page lists.
        // For a move these are the source pages in the order given and the indexes they land on.
        const QList<Entry> redo{{4, 0, {5, 2}, {0, 1}}, {4, 1, {5, 2}, {0, 1}}};
        QCOMPARE(log.entries, redo);
        // Taking 2 and 5 out leaves 0, 1, 3, 4; the two then go in front.
        QCOMPARE(orderNow(*open, "moved.pdf"), (QList<int>{2, 5, 0, 1, 3, 4}));
        QCOMPARE(open->controller()->document()->pageCount(), 6);

        log.entries.clear();
        open->controller()->undoStack()->undo();
        // Undo swaps the lists, now in ascending order: index 0 goes back to 2 and index 1 to 5.
        const QList<Entry> undo{{4, 0, {0, 1}, {2, 5}}, {4, 1, {0, 1}, {2, 5}}};
        QCOMPARE(log.entries, undo);
        QCOMPARE(orderNow(*open, "unmoved.pdf"), (QList<int>{0, 1, 2, 3, 4, 5}));

        open->controller()->undoStack()->redo();
        QCOMPARE(orderNow(*open, "redone.pdf"), (QList<int>{2, 5, 0, 1, 3, 4}));
        QVERIFY(pdftools::qpdfCheck(path("redone.pdf")));

        // Page wrappers follow the engine: each knows its new index.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(open->controller()->document()->page(i)->pageIndex(), i);
    }

    // A page moved onto its own index changes nothing but is still a step with both messages.
    void moveInPlace()
    {
        auto open = openSix("inplace.pdf");
        QVERIFY(open);
        MessageLog log(open->controller()->messageCenter().data());
        const int before = open->controller()->undoStack()->count();
        strip(*open)->movePages(3, {3});
        QCOMPARE(open->controller()->undoStack()->count(), before + 1);
        QCOMPARE(log.entries.size(), 2);
        QCOMPARE(orderNow(*open, "inplace-saved.pdf"), (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    void removeAndUndo()
    {
        auto open = openSix("remove.pdf");
        QVERIFY(open);
        ThumbGraphics* tiles = strip(*open);
        // The tiles arrive some time after the open, so wait for them before counting what a
        // removal leaves.
        QTRY_COMPARE(tiles->tileCount(), 6);
        MessageLog log(open->controller()->messageCenter().data());
        tiles->removePages({0, 3});
        // The pages are reported from the highest down. Removing 3 first leaves index 0 valid,
        // while removing 0 first would turn page 3 into index 2.
        const QList<Entry> redo{{2, 0, {3, 0}, {}}, {2, 1, {3, 0}, {}}};
        QCOMPARE(log.entries, redo);
        QCOMPARE(tiles->tileCount(), 4);
        QCOMPARE(orderNow(*open, "removed.pdf"), (QList<int>{1, 2, 4, 5}));

        log.entries.clear();
        open->controller()->undoStack()->undo();
        // Putting pages back runs upwards: 0 goes in front of 1, 2, 4, 5, and only then is index 3
        // the right place for page 3.
        const QList<Entry> undo{{1, 0, {0, 3}, {}}, {1, 1, {0, 3}, {}}};
        QCOMPARE(log.entries, undo);
        QCOMPARE(tiles->tileCount(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(tiles->tileAt(i)->pageIndex(), i);
        QCOMPARE(orderNow(*open, "restored.pdf"), (QList<int>{0, 1, 2, 3, 4, 5}));
        QVERIFY(pdftools::qpdfCheck(path("restored.pdf")));
    }

    void emptyListsMakeNoCommand()
    {
        auto open = openSix("empty.pdf");
        QVERIFY(open);
        const int before = open->controller()->undoStack()->count();
        // Must come before the call it covers. The test also fails if the warning never appears,
        // so this checks the message as well.
        QTest::ignoreMessage(QtWarningMsg, "movePages empty");
        strip(*open)->movePages(0, {});
        QTest::ignoreMessage(QtWarningMsg, "removePages empty");
        strip(*open)->removePages({});
        QTest::ignoreMessage(QtWarningMsg, "rotatePages empty");
        strip(*open)->rotatePages({}, 1);
        QCOMPARE(open->controller()->undoStack()->count(), before);
    }

    void rotation_data()
    {
        QTest::addColumn<int>("fileDegrees");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expected");
        // Direction 1 takes 90 degrees off and 2 adds 90, kept within 0 to 270: 0 - 90 gives 270,
        // and 270 + 90 gives 0.
        QTest::newRow("0 anticlockwise") << 0 << 1 << 270;
        QTest::newRow("90 anticlockwise") << 90 << 1 << 0;
        QTest::newRow("270 clockwise") << 270 << 2 << 0;
        QTest::newRow("0 clockwise") << 0 << 2 << 90;
    }

    // The turn is written as /Rotate; only the message after the change is sent, also on undo.
    void rotation()
    {
        QFETCH(int, fileDegrees);
        QFETCH(int, direction);
        QFETCH(int, expected);
        // All rows share one directory, so the row's name keeps their files apart.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        auto open = openSix(tag + ".pdf", {0, fileDegrees, 0, fileDegrees});
        QVERIFY(open);
        MessageLog log(open->controller()->messageCenter().data());
        strip(*open)->rotatePages({3, 1}, direction);
        // The pages were passed as 3, 1 but are reported in ascending order.
        const QList<Entry> sent{{8, 1, {1, 3}, {}}};
        QCOMPARE(log.entries, sent);
        QVERIFY(saveCopy(open->controller(), path(tag + "-turned.pdf")));
        QList<SavedPage> pages = savedPages(path(tag + "-turned.pdf"));
        QCOMPARE(pages.size(), 6);
        QCOMPARE(pages.at(1).rotate, expected);
        QCOMPARE(pages.at(3).rotate, expected);
        // Page 0 was not selected and must keep its rotation.
        QCOMPARE(pages.at(0).rotate, 0);

        log.entries.clear();
        open->controller()->undoStack()->undo();
        QCOMPARE(log.entries, sent);
        QVERIFY(saveCopy(open->controller(), path(tag + "-back.pdf")));
        pages = savedPages(path(tag + "-back.pdf"));
        QCOMPARE(pages.at(1).rotate, fileDegrees);
        QCOMPARE(pages.at(3).rotate, fileDegrees);
    }
};

QTEST_MAIN(TstPageCommands)
#include "tst_pagecommands.moc"
