/*
 * Exercises the engine's global entry points: start and stop, the log, the font mapper, and
 * paragraph and page calls made without a page. The engine starts once before the first test and
 * stops after the last, so the tests share it along with one temporary directory. Qt Test runs the
 * slots in declared order, and both log tests point the engine at that same directory.
 */
#include "EngineTestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

// Engine start, its own log, and the system font list.
class TstEngineServices : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        QVERIFY(OVD_Init()); // a second start does nothing
    }

    void cleanupTestCase() { OVD_UnInit(); }

    void engineWritesItsOwnLog()
    {
        OVD_SetLogPath((m_dir.path() + "/").toUtf8().constData());
        OVD_LogPrint("SnapShotCommand::onRedo", 42, " called");
        // Starts at -1 so that the 1 checked below can only have been written by the failed open.
        int code = -1;
        open(m_dir.filePath("missing.pdf"), code);
        QCOMPARE(code, 1);
        const QStringList logs = QDir(m_dir.path()).entryList({"Ravelith-*.log"});
        QCOMPARE(logs.size(), 1);
        QFile log(m_dir.filePath(logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // The three arguments are joined as name, colon, number and then text, so the leading
        // space in " called" is kept.
        QVERIFY(text.contains("SnapShotCommand::onRedo:42 called"));
        QVERIFY(text.contains("missing.pdf"));
    }

    void passwordsNeverReachTheLog()
    {
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        int code = -1;
        open(m_dir.filePath("missing.pdf"), code, "TopSecret123");
        const QStringList logs = QDir(m_dir.path()).entryList({"Ravelith-*.log"});
        QFile log(m_dir.filePath(logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("TopSecret123"));
    }

    void fontMapperListsSystemFaces()
    {
        IFontMapper* mapper = OVD_GetFontMapper();
        QCOMPARE(OVD_GetFontMapper(), mapper);
        QVERIFY(mapper->scanSystemFonts());
        QVERIFY(mapper->faceCount() > 0);
        const std::string first = mapper->faceName(0);
        QVERIFY(!first.empty());
        // findFace returns 0 for no match and at least 1 for a match, while faceName counts from 0
        // to faceCount() - 1, so the two numberings must not be mixed.
        QVERIFY(mapper->findFace(first.c_str(), -1) >= 1);
        QCOMPARE(mapper->findFace("No Such Face Anywhere", -1), 0);
        QCOMPARE(mapper->faceName(-1), std::string());
        QCOMPARE(mapper->faceName(mapper->faceCount()), std::string());

        Held<IFont> font(mapper->createFont(nullptr, mapper->findFace(first.c_str(), -1), 12, 0.f, false));
        QVERIFY(font);
        QCOMPARE(font->faceName(), first);
        // Face 0, the "not found" result, still yields a usable font.
        Held<IFont> fallback(mapper->createFont(nullptr, 0, 12, 0.f, false));
        QVERIFY(fallback);
        // Fonts for characters belong to a document's cache: without one there is none.
        QVERIFY(mapper->fontForChar(nullptr, nullptr, u'A', 0, -1) == nullptr);
    }

    void editingCallsWithoutAPage()
    {
        // A layout exists but holds nothing until attached to a page.
        Held<ILayout> layout(OVD_CreateLayout());
        QVERIFY(layout);
        QVERIFY(!layout->attach(nullptr));
        QCOMPARE(layout->paragraphCount(), 0);
        QVERIFY(layout->paragraph(0) == nullptr);
        // A record is never null; one that holds nothing undoes nothing.
        Held<IParaUndoItem> record(OVD_CreateParaUndoItem(0));
        QVERIFY(record);
        QVERIFY(!record->undo(layout.get()));
        QVERIFY(!record->redo(nullptr));
        QVERIFY(!record->undoAnnot(nullptr));
        // Zero and null handles are refused through the return value: false, null or 0.
        QVERIFY(!OVD_CopyPageHandler(0, nullptr));
        QVERIFY(OVD_ClonePageHandler(0) == nullptr);
        OVD_DestroyPageHandler(nullptr);
        QCOMPARE(OVD_CopyAnnotBody(nullptr, nullptr), uint64_t(0));
    }
};

QTEST_GUILESS_MAIN(TstEngineServices)
#include "tst_engineservices.moc"
