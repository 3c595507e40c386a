/*
 * Checks which history records HistoryConfig keeps, which of their values it writes and which
 * signals it sends. Every test function and data row gets a fresh data folder and a new store, so
 * each starts without a history file. Tests build records with a path, a write mask and list
 * flags, hand them to the store, and check the outcome through the store, its signals or the JSON
 * file itself. The mask picks the groups of values to write; a record whose flags are all cleared
 * belongs to no list.
 */
#include "app/HistoryConfig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The mask decides what a save writes, so a test that sets further values must also pass the bits
// that cover them. A new PdfHistoryConfig already has its docInfo, which is why the path can be
// set right away.
PdfConfigPtr record(const QString& path, int mask, int flags = PdfHistoryConfig::Recent)
{
    PdfConfigPtr r(new PdfHistoryConfig);
    r->docInfo->setPath(path);
    r->writeMask = mask;
    r->fileFlags = flags;
    return r;
}

} // namespace

class TestHistory final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void writeMaskSelectsKeys_data();
    void writeMaskSelectsKeys();
    void savedRecordReadsBack();
    void oldestRecordMakesRoomForTheNewOne();
    void knownPathDoesNotTrim();
    void temporaryDocumentsStayOut_data();
    void temporaryDocumentsStayOut();
    void recordInNoListLeavesTheFile();
    void renameKeepsTheOldValues();
    void recordsWithoutInfoAreIgnored();
    void viewRectText_data();
    void viewRectText();

private:
    QJsonObject storedMember(const QString& path) const;
    // Worked out at each call, because init moves the data folder for every test.
    QString appData() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HistoryConfig> m_store;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The variable is set before the store is made, so the store cannot pick up the previous
    // test's folder.
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    m_store = std::make_unique<HistoryConfig>();
}

// Reads the file afresh, past the store. A missing file, unreadable JSON and an unknown path all
// give an empty object, so an empty result alone does not tell which it was.
QJsonObject TestHistory::storedMember(const QString& path) const
{
    QFile file(m_store->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("History").toObject().value(path).toObject();
}

void TestHistory::writeMaskSelectsKeys_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("keys");
    // OpenDt is in every row, so it is written whatever the mask. The keys are listed in the
    // sorted order QJsonObject returns, with capitals before the lower-case fileFlags.
    QTest::newRow("open time only") << 0x20 << QStringList{"OpenDt"};
    QTest::newRow("cover") << 0x01 << QStringList{"ImagePath", "OpenDt"};
    QTest::newRow("view") << 0x02 << QStringList{"FitViewType", "OpenDt", "PageIndex", "Scale", "ViewRect", "ViewType"};
    QTest::newRow("document info") << 0x10 << QStringList{"CreateDt", "ModifDt", "OpenDt", "Password"};
    QTest::newRow("flags") << 0x40 << QStringList{"OpenDt", "fileFlags"};
    QTest::newRow("navigation") << 0x80 << QStringList{"NaviView", "OpenDt"};
    // Masks add up: 130 is 0x80 + 0x02, navigation and view, and the 81 of the next row is 0x40 +
    // 0x10 + 0x01, flags, document info and cover.
    QTest::newRow("tab close") << 130 << QStringList{"FitViewType", "NaviView", "OpenDt",  "PageIndex",
                                                     "Scale",       "ViewRect", "ViewType"};
    QTest::newRow("open") << 81 << QStringList{"CreateDt", "ImagePath", "ModifDt", "OpenDt", "Password", "fileFlags"};
}

void TestHistory::writeMaskSelectsKeys()
{
    QFETCH(int, mask);
    QFETCH(QStringList, keys);
    m_store->saveHistory(record("/docs/a.pdf", mask));
    QCOMPARE(storedMember("/docs/a.pdf").keys(), keys);
}

void TestHistory::savedRecordReadsBack()
{
    // 0xd3 is 0x80 + 0x40 + 0x10 + 0x02 + 0x01, so all the groups from the mask table are written
    // and can be compared.
    const PdfConfigPtr r = record("/docs/a.pdf", 0xd3, PdfHistoryConfig::Recent | PdfHistoryConfig::Starred);
    r->pageIndex = 4;
    r->scale = 1.25;
    r->viewType = 3;
    r->fitViewType = 1;
    r->viewRect = QRectF(10.4, 20.6, 300, 400);
    r->naviView = 2;
    r->openTime = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6));
    r->docInfo->setLockState("LOCKED");
    r->docInfo->setInfo(DocumentInfo::CreationDate, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QSignalSpy updated(m_store.get(), &HistoryConfig::ToUpdateOpenHis);
    m_store->saveHistory(r);
    QCOMPARE(updated.count(), 1);

    const PdfConfigPtr back = m_store->history("/docs/a.pdf");
    QCOMPARE(back->pageIndex, 4);
    QCOMPARE(back->scale, 1.25);
    QCOMPARE(back->viewType, 3);
    QCOMPARE(back->fitViewType, 1);
    // The corner comes back rounded to whole numbers: 10.4 becomes 10 and 20.6 becomes 21.
    QCOMPARE(back->viewRect, QRectF(10, 21, 300, 400));
    QCOMPARE(back->naviView, 2);
    QCOMPARE(back->openTime, r->openTime);
    QCOMPARE(back->fileFlags, 3);
    // A record read back carries the mask for the open time only, not the one it was saved with.
    // Whoever changes another value must add its bit before saving.
    QCOMPARE(back->writeMask, 0x20);
    QCOMPARE(back->docInfo->lockState(), QStringLiteral("LOCKED"));
    // No cover given: the MD5 of the path names the picture.
    const QByteArray md5 = QCryptographicHash::hash("/docs/a.pdf", QCryptographicHash::Md5).toHex();
    QCOMPARE(back->coverImagePath, QString::fromLatin1(md5 + ".png"));
    QVERIFY(m_store->contains("/docs/a.pdf"));
    QVERIFY(!m_store->contains("/docs/b.pdf"));
    // An unknown path still gives a usable record, not null; its flags are 0.
    QCOMPARE(m_store->history("/docs/b.pdf")->fileFlags, 0);

    const PdfConfigPtr opened = updated.first().first().value<PdfConfigPtr>();
    QCOMPARE(opened->docInfo->info(DocumentInfo::CreationDate).toString(), QStringLiteral("2020-01-01T00:00:00.000"));
}

void TestHistory::oldestRecordMakesRoomForTheNewOne()
{
    // 200 records, opened one minute apart; "/docs/137.pdf" was opened first.
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    QVariantMap all;
    for (int i = 0; i < HistoryConfig::MaxRecords; ++i) {
        // Record 137 is dated one minute before the start and the others i minutes after it, so
        // the oldest is first neither in path order nor in order of insertion. Once it is gone,
        // record 0 is the oldest.
        const int minutes = i == 137 ? -1 : i;
        all.insert(QStringLiteral("/docs/%1.pdf").arg(i),
                   QVariantMap{{"OpenDt", start.addSecs(60 * minutes)}, {"fileFlags", 1}});
    }
    m_store->setValue({"History"}, all);

    QStringList events;
    // Both signals write to one list, which shows their order; two separate spies would only give
    // counts.
    connect(m_store.get(), &HistoryConfig::ToDeleteData, this,
            [&events](PdfConfigPtr r) { events << "delete " + r->docInfo->path(); });
    connect(m_store.get(), &HistoryConfig::ToAddItem, this,
            [&events](PdfConfigPtr r) { events << "add " + r->docInfo->path(); });
    m_store->addHistory(record("/docs/new.pdf", 0x51));
    QCOMPARE(events, QStringList({"delete /docs/137.pdf", "add /docs/new.pdf"}));
    QCOMPARE(m_store->historyList().size(), HistoryConfig::MaxRecords);

    m_store->addHistory(record("/docs/newer.pdf", 0x51));
    // The open time of new.pdf was not set by the test, yet it must not be taken for the oldest
    // record.
    QCOMPARE(events.at(2), QStringLiteral("delete /docs/0.pdf"));
    QCOMPARE(m_store->historyList().size(), HistoryConfig::MaxRecords);
    QVERIFY(m_store->contains("/docs/new.pdf"));
}

void TestHistory::knownPathDoesNotTrim()
{
    QVariantMap all;
    for (int i = 0; i < HistoryConfig::MaxRecords; ++i)
        all.insert(QStringLiteral("/docs/%1.pdf").arg(i), QVariantMap{{"fileFlags", 1}});
    m_store->setValue({"History"}, all);
    QSignalSpy deleted(m_store.get(), &HistoryConfig::ToDeleteData);
    QSignalSpy added(m_store.get(), &HistoryConfig::ToAddItem);
    // The store is full, but a path it already holds adds no record, so nothing has to go. The add
    // signal is sent all the same.
    m_store->addHistory(record("/docs/5.pdf", 0x51));
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(added.count(), 1);
}

void TestHistory::temporaryDocumentsStayOut_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("working copy") << QStringLiteral("/temp/");
    QTest::newRow("ocr result") << QStringLiteral("/ocrTemp/");
}

void TestHistory::temporaryDocumentsStayOut()
{
    QFETCH(QString, folder);
    QSignalSpy added(m_store.get(), &HistoryConfig::ToAddItem);
    m_store->addHistory(record(appData() + folder + "copy.pdf", 0x51));
    QCOMPARE(added.count(), 0);
    // Not even an empty history file may be made for such a document.
    QVERIFY(!QFile::exists(m_store->filePath()));
}

void TestHistory::recordInNoListLeavesTheFile()
{
    m_store->saveHistory(record("/docs/a.pdf", 0x51, PdfHistoryConfig::Starred));
    QSignalSpy deleted(m_store.get(), &HistoryConfig::ToDeleteData);
    const PdfConfigPtr r = m_store->history("/docs/a.pdf");
    r->fileFlags &= ~PdfHistoryConfig::Starred;
    // Without this bit the cleared flag would not be written, as the record was read with the mask
    // for the open time only. With no flag left, saving removes the entry, and no delete signal is
    // sent.
    r->writeMask |= PdfHistoryConfig::FileFlagsMask;
    m_store->saveHistory(r);
    QVERIFY(storedMember("/docs/a.pdf").isEmpty());
    QVERIFY(!m_store->contains("/docs/a.pdf"));
    QCOMPARE(deleted.count(), 0);
}

void TestHistory::renameKeepsTheOldValues()
{
    const PdfConfigPtr old = record("/docs/old.pdf", 0xd3, PdfHistoryConfig::Starred | PdfHistoryConfig::Pinned);
    old->pageIndex = 9;
    old->scale = 2;
    old->viewRect = QRectF(1, 2, 3, 4);
    old->openTime = QDateTime(QDate(2023, 6, 7), QTime(8, 9, 10));
    m_store->saveHistory(old);

    QSignalSpy deleted(m_store.get(), &HistoryConfig::ToDeleteData);
    // The new record holds nothing but its path; page, scale, view, open time and flags all have
    // to come from the old one.
    PdfConfigPtr renamed(new PdfHistoryConfig);
    renamed->docInfo->setPath("/docs/new.pdf");
    m_store->renameHistory(renamed, m_store->history("/docs/old.pdf"));
    QCOMPARE(deleted.count(), 0);
    QVERIFY(!m_store->contains("/docs/old.pdf"));
    const PdfConfigPtr back = m_store->history("/docs/new.pdf");
    QCOMPARE(back->pageIndex, 9);
    QCOMPARE(back->scale, 2.0);
    QCOMPARE(back->viewRect, QRectF(1, 2, 3, 4));
    QCOMPARE(back->openTime, old->openTime);
    QCOMPARE(back->fileFlags, PdfHistoryConfig::Starred | PdfHistoryConfig::Pinned);
}

void TestHistory::recordsWithoutInfoAreIgnored()
{
    PdfConfigPtr bare(new PdfHistoryConfig);
    // Takes away the document info, and with it the path under which the record would be stored.
    bare->docInfo.reset();
    QSignalSpy added(m_store.get(), &HistoryConfig::ToAddItem);
    QSignalSpy deleted(m_store.get(), &HistoryConfig::ToDeleteData);
    m_store->addHistory(bare);
    m_store->saveHistory(bare);
    m_store->removeHistory(bare);
    // Here the new record is complete and only the old one lacks its info; that alone must stop
    // the rename.
    m_store->renameHistory(record("/docs/x.pdf", 0x20), bare);
    // An empty path is refused as well, even with almost every mask bit set.
    m_store->saveHistory(record(QString(), 0xdf));
    QCOMPARE(added.count() + deleted.count(), 0);
    QVERIFY(!QFile::exists(m_store->filePath()));
}

void TestHistory::viewRectText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("four numbers") << "[10,20,300,400]" << QRectF(10, 20, 300, 400);
    QTest::newRow("empty") << "" << QRectF();
    QTest::newRow("no comma") << "[12]" << QRectF();
    // Missing parts count as 0, so two numbers give a corner with no size, whereas text without a
    // comma gives an empty rectangle at the origin.
    QTest::newRow("two parts") << "[5,6]" << QRectF(5, 6, 0, 0);
}

void TestHistory::viewRectText()
{
    QFETCH(QString, text);
    QFETCH(QRectF, rect);
    QCOMPARE(HistoryConfig::textToRect(text), rect);
    // Writing rounds as well: 10.2 becomes 10 and 20.7 becomes 21. This does not depend on the
    // row.
    QCOMPARE(HistoryConfig::rectToText(QRectF(10.2, 20.7, 300, 400)), QStringLiteral("[10,21,300,400]"));
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
