/*
 * Checks the functions that name, register, resolve and prune temporary copies of documents, and
 * hash.json, which ties the MD5 of a document's path to that path. Each test runs in a data folder
 * of its own, made by init(). A test registers copies, creates the copy files itself where it
 * needs them, and reads hash.json back through registry(), so the state on disk is checked as well
 * as the returned values. One test prunes on a pool thread and fixes the order with a semaphore.
 */
#include "app/SafeJsonFile.h"
#include "app/TempCopyRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The registry's key, worked out independently: the lower-case hex MD5 of the path's UTF-8 bytes,
// 32 characters.
QString md5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Leaves an empty file, which is enough for a copy to count as present. A failed QVERIFY here
// marks the test as failed but returns only from this helper.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Every write renames a new file over the registry: a new inode.
ino_t inode(const QString& path)
{
    // A missing file gives 0, so a test has to rule out 0 before it takes two equal numbers as
    // "not written".
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestWorkingCopies final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void copyNameIsPrefixAndPathHash_data();
    void copyNameIsPrefixAndPathHash();
    void pathFormsShareOneHash();
    void letterCaseMakesAnotherCopy();
    void resolveFindsTheDocumentOfACopy_data();
    void resolveFindsTheDocumentOfACopy();
    void lookupOfUnknownHashIsEmpty();
    void pruneKeepsEntriesWithCopies();
    void pruneAsideKeepsWhatIsRegisteredBeforeItRuns();
    void registryIsWrittenOnlyWhenItChanges();
    void damagedRegistryIsKeptAndReplaced();
    void registryIsUnreadableWithoutFolder();

private:
    QJsonObject registry() const;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWorkingCopies::init()
{
    // Runs before each test and each data row. Replacing the pointer deletes the previous folder,
    // so no registry or copy is carried over.
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    QVERIFY(QDir().mkpath(tempCopyFolder()));
}

QJsonObject TestWorkingCopies::registry() const
{
    // A missing, unreadable or damaged file reads as an empty object, so the checks on keys and
    // size fail instead of crashing.
    QFile file(tempCopyFolder() + "hash.json");
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void TestWorkingCopies::copyNameIsPrefixAndPathHash_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("working copy") << WorkingCopyPrefix;
    QTest::newRow("auto-save copy") << AutoSaveCopyPrefix;
}

void TestWorkingCopies::copyNameIsPrefixAndPathHash()
{
    QFETCH(QString, prefix);
    const QString doc = m_dir->filePath("docs/report.pdf");
    const QString copy = tempCopyPath(doc, prefix);
    // The name is joined without a separator, so tempCopyFolder() has to end in one slash; the
    // next check catches a doubled one.
    QCOMPARE(copy, tempCopyFolder() + prefix + md5(doc));
    QVERIFY(!copy.contains("//"));
    // Naming the copy reads and writes nothing; the code that writes it registers it.
    QVERIFY(!QFile::exists(tempCopyFolder() + "hash.json"));
    QCOMPARE(registerTempCopy(doc, prefix), copy);
    QCOMPARE(registry().value(md5(doc)).toString(), doc);
    // Registering writes only the registry entry. tempCopyExists() turns true once the file itself
    // is there.
    QVERIFY(!tempCopyExists(doc, prefix));
    touch(copy);
    QVERIFY(tempCopyExists(doc, prefix));
}

void TestWorkingCopies::pathFormsShareOneHash()
{
    const QString absolute = m_dir->filePath("docs/a.pdf");
    // The relative form is resolved against the current folder, which therefore has to be the one
    // that holds "docs".
    QDir::setCurrent(m_dir->path());
    const QString relative = QStringLiteral("docs/./a.pdf");
    const QString doubled = m_dir->path() + "/docs//a.pdf";
    const QString copy = registerTempCopy(absolute, WorkingCopyPrefix);
    QCOMPARE(registerTempCopy(doubled, WorkingCopyPrefix), copy);
    QCOMPARE(registerTempCopy(relative, WorkingCopyPrefix), copy);
    // The registry keeps the form of the latest call.
    QCOMPARE(registry().size(), 1);
    QCOMPARE(registry().value(md5(absolute)).toString(), relative);
}

void TestWorkingCopies::letterCaseMakesAnotherCopy()
{
    QVERIFY(registerTempCopy("/docs/A.pdf", WorkingCopyPrefix) != registerTempCopy("/docs/a.pdf", WorkingCopyPrefix));
    QCOMPARE(registry().size(), 2);
}

void TestWorkingCopies::resolveFindsTheDocumentOfACopy_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("working copy") << WorkingCopyPrefix;
    QTest::newRow("auto-save copy") << AutoSaveCopyPrefix;
}

void TestWorkingCopies::resolveFindsTheDocumentOfACopy()
{
    QFETCH(QString, prefix);
    const QString doc = QStringLiteral("/docs/contract.pdf");
    const QString copy = registerTempCopy(doc, prefix);
    // The copy may have been carried to any folder.
    const QString elsewhere = m_dir->filePath("downloads/" + QFileInfo(copy).fileName());
    bool flag = false;
    QCOMPARE(resolveTempCopyPath(elsewhere, &flag), doc);
    QVERIFY(flag);
    QCOMPARE(lookupTempCopySource(copy, prefix), doc);
    // The flag is still true from the call above, so this also shows that a path which is no copy
    // sets it back to false.
    QCOMPARE(resolveTempCopyPath(doc, &flag), doc);
    QVERIFY(!flag);
    // The hash is registered, so only the prefix in capitals keeps this name from being resolved;
    // it comes back unchanged.
    QCOMPARE(resolveTempCopyPath(m_dir->filePath(".@RUQ_" + md5(doc)), &flag), m_dir->filePath(".@RUQ_" + md5(doc)));
    QVERIFY(!flag);
}

void TestWorkingCopies::lookupOfUnknownHashIsEmpty()
{
    // With one known entry the registry exists, so the empty result comes from the unknown hash
    // and not from a missing file.
    registerTempCopy("/docs/known.pdf", WorkingCopyPrefix);
    QVERIFY(lookupTempCopySource(tempCopyFolder() + ".@ruq_" + md5("/docs/unknown.pdf"), WorkingCopyPrefix).isEmpty());
}

void TestWorkingCopies::pruneKeepsEntriesWithCopies()
{
    const QStringList docs = {"/docs/1.pdf", "/docs/2.pdf", "/docs/3.pdf", "/docs/4.pdf"};
    for (const QString& doc : docs)
        registerTempCopy(doc, WorkingCopyPrefix);
    // One copy of either kind keeps an entry: document 1 has its working copy, document 3 only an
    // auto-save copy although it was registered with the other prefix. Documents 2 and 4 have no
    // copy file and go.
    touch(tempCopyPath(docs[0], WorkingCopyPrefix));
    touch(tempCopyPath(docs[2], AutoSaveCopyPrefix));
    QDir(tempCopyFolder()).mkdir(md5(docs[3])); // a folder is no copy
    pruneHashRegistry();
    QStringList kept = {md5(docs[0]), md5(docs[2])};
    // QJsonObject returns its keys sorted, and the order of the hashes has nothing to do with that
    // of the documents.
    kept.sort();
    QCOMPARE(registry().keys(), kept);
    QVERIFY(QFile::exists(tempCopyPath(docs[0], WorkingCopyPrefix)));
}

// The start's prune runs on a pool thread; a document that registers its copy before the prune
// gets there (its copy not written yet) keeps its entry, the orphans of earlier runs go.
void TestWorkingCopies::pruneAsideKeepsWhatIsRegisteredBeforeItRuns()
{
    registerTempCopy("/docs/old.pdf", WorkingCopyPrefix);
    touch(registerTempCopy("/docs/kept.pdf", WorkingCopyPrefix));
    QThreadPool pool;
    // With a single thread, the job waiting on the semaphore holds back the prune queued behind it
    // until release().
    pool.setMaxThreadCount(1);
    QSemaphore held;
    pool.start([&held] { held.acquire(); });
    pruneHashRegistryAside(&pool);
    // The caller's thread goes on while the prune waits.
    registerTempCopy("/docs/opening.pdf", WorkingCopyPrefix);
    // Registering this document again while the prune waits spares its entry, though it was first
    // registered before the prune was queued and has no copy file.
    registerTempCopy("/docs/old.pdf", AutoSaveCopyPrefix);
    held.release();
    pool.waitForDone();
    QStringList kept = {md5("/docs/kept.pdf"), md5("/docs/opening.pdf"), md5("/docs/old.pdf")};
    kept.sort();
    QCOMPARE(registry().keys(), kept);
    // Once it ran, a copy registered without being written is an orphan again.
    pruneHashRegistryAside(&pool);
    pool.waitForDone();
    QCOMPARE(registry().keys(), QStringList{md5("/docs/kept.pdf")});
}

// Each start prunes the registry and each save registers its copy: nothing new is no write.
void TestWorkingCopies::registryIsWrittenOnlyWhenItChanges()
{
    const QString path = tempCopyFolder() + "hash.json";
    touch(registerTempCopy("/docs/a.pdf", WorkingCopyPrefix));
    const ino_t first = inode(path);
    QVERIFY(first != 0);
    registerTempCopy("/docs/a.pdf", WorkingCopyPrefix);
    pruneHashRegistry();
    QCOMPARE(inode(path), first);
    QCOMPARE(registry().keys(), QStringList({md5("/docs/a.pdf")}));

    registerTempCopy("/docs/b.pdf", WorkingCopyPrefix);
    const ino_t second = inode(path);
    QVERIFY(second != first);
    QCOMPARE(registry().size(), 2);
    // b has no copy: pruned, written.
    pruneHashRegistry();
    // The new file exists beside the old one until the rename, so its inode must differ from the
    // second. The first one's number is free by now and could come back, hence no comparison with
    // it.
    QVERIFY(inode(path) != second);
    QCOMPARE(registry().keys(), QStringList({md5("/docs/a.pdf")}));
}

void TestWorkingCopies::damagedRegistryIsKeptAndReplaced()
{
    const QString path = tempCopyFolder() + "hash.json";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[\"not an object\"");
    }
    // Has to come before the call that warns. The test also fails if the warning never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged file kept as:"));
    registerTempCopy("/docs/a.pdf", WorkingCopyPrefix);
    QCOMPARE(registry().keys(), QStringList({md5("/docs/a.pdf")}));
    QFile bak(SafeJsonFile::backupPath(path));
    QVERIFY(bak.open(QIODevice::ReadOnly));
    QCOMPARE(bak.readAll(), QByteArray("[\"not an object\""));
}

void TestWorkingCopies::registryIsUnreadableWithoutFolder()
{
    QVERIFY(QDir(tempCopyFolder()).removeRecursively());
    const QString copy = registerTempCopy("/docs/a.pdf", WorkingCopyPrefix);
    QCOMPARE(QFileInfo(copy).fileName(), ".@ruq_" + md5("/docs/a.pdf"));
    // Without a registry the lookup gives back the hash taken from the copy's name, unlike an
    // unknown hash in a readable registry, which gives an empty string.
    QCOMPARE(lookupTempCopySource(copy, WorkingCopyPrefix), md5("/docs/a.pdf"));
    pruneHashRegistry();
    QVERIFY(!QFile::exists(tempCopyFolder() + "hash.json"));
}

QTEST_GUILESS_MAIN(TestWorkingCopies)
#include "tst_workingcopies.moc"
