// The cloud folders built from the account's and the service's ids, the names taken from the
// service, the display of a cloud path and the streamed content hash.
#include "LocalService.h"
#include "cloud/CloudManager.h"
#include "cloud/LocalFileInfo.h"
#include "net/UserRightsCenter.h"

#include <QJsonObject>
#include <QtTest>

class TestCloudPaths final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
    }
    void cleanupTestCase()
    {
        UserRightsCenter::instance()->clearSession();
    }

    void displayPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nested") << "/a/b/" << "My Cloud > a > b";
        QTest::newRow("no leading slash") << "a/b" << "My Cloud > a > b";
        QTest::newRow("root") << "/" << "My Cloud";
        QTest::newRow("empty") << "" << "My Cloud";
        // One trailing separator goes, as a folder path ends with one; a second one is kept.
        QTest::newRow("two trailing") << "/a/b//"
                                      << "My Cloud > a > b > ";
    }
    void displayPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(cloudDisplayPath(path, QStringLiteral("My Cloud")), shown);
    }

    void plainIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("plain");
        QTest::newRow("letters digits") << "Ab9_-x" << true;
        QTest::newRow("64") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("separator") << "a/b" << false;
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) << false;
    }
    void plainIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, plain);
        QCOMPARE(isPlainCloudId(id), plain);
    }

    // Signed out the cloud root is the user folder; signed in, the user's own folder. Both are
    // made when asked for. Only plain ids inside the user folder give a folder, and a link out of
    // it is refused.
    void cacheFolders()
    {
        QDir(CloudManager::cloudCacheFolder()).removeRecursively();
        UserRightsCenter::instance()->clearSession();
        QCOMPARE(cloudUserDir(), CloudManager::cloudCacheFolder());
        QVERIFY(QFileInfo(CloudManager::cloudCacheFolder()).isDir());
        QCOMPARE(cloudFileCacheDir(QStringLiteral("f1")), CloudManager::cloudCacheFolder() + QStringLiteral("f1/"));
        QCOMPARE(CloudPredefine::uploadConfigPath("f1"), CloudManager::cloudCacheFolder() + "f1/uploadConfig.ini");

        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        const QString userDir = cloudUserDir();
        QCOMPARE(userDir, CloudManager::cloudCacheFolder() + QStringLiteral("u1/"));
        QVERIFY(QFileInfo(userDir).isDir());
        QCOMPARE(cloudFileCacheDir(QStringLiteral("f1")), userDir + QStringLiteral("f1/"));
        QVERIFY(cloudFileCacheDir(QStringLiteral("../u2")).isEmpty());
        QVERIFY(cloudFileCacheDir(QString()).isEmpty());

        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(userDir));
        QVERIFY(QFile::link(outside.path(), userDir + QStringLiteral("linked")));
        QVERIFY(cloudFileCacheDir(QStringLiteral("linked")).isEmpty());
        QFile::remove(userDir + QStringLiteral("linked"));
    }

    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain") << "a b.pdf" << "a b.pdf";
        QTest::newRow("parent") << "../x" << "x";
        QTest::newRow("only parent") << ".." << "";
        QTest::newRow("slash") << "/" << "";
        QTest::newRow("backslash") << "..\\..\\evil.pdf" << "evil.pdf";
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral(".pdf") << "";
        QTest::newRow("empty") << "" << "";
    }
    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, plain);
        QCOMPARE(CloudPredefine::plainFileName(name), plain);
    }

    // The record files lie in the file's folder; an unsafe id gives no path at all, so no writer
    // and no delete can reach outside (or the whole user folder, for an empty id).
    void recordPathsAndCache()
    {
        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        const QString userDir = cloudUserDir();
        QCOMPARE(CloudPredefine::uploadConfigPath("123"), userDir + "123/uploadConfig.ini");
        QCOMPARE(CloudPredefine::downloadConfigPath("123"), userDir + "123/downloadConfig.ini");
        QCOMPARE(CloudPredefine::fileDownloadConfigPath("123"), userDir + "123/fileDownloadConfig.ini");
        for (const QString& unsafe : {QString(), QStringLiteral("../x"), QStringLiteral("/"), QStringLiteral("a\\b")}) {
            QVERIFY(CloudPredefine::uploadConfigPath(unsafe).isEmpty());
            QVERIFY(CloudPredefine::newUploadCopyPath(unsafe).isEmpty());
            QVERIFY(!CloudPredefine::removeCacheDir(unsafe));
        }
        QVERIFY(QDir(userDir).exists() || QDir().mkpath(userDir));
        QVERIFY(QFileInfo::exists(userDir));

        QCOMPARE(cloudFileIdFromPath(userDir + "123/doc.pdf"), QStringLiteral("123"));
        QVERIFY(cloudFileIdFromPath(QDir::homePath() + "/123/doc.pdf").isEmpty());
        // A folder whose name merely starts like the cloud root is the user's own.
        const QString root = QDir::cleanPath(CloudManager::cloudCacheFolder());
        QVERIFY(isCloudCachePath(root + "/u1/123/doc.pdf"));
        QVERIFY(!isCloudCachePath(root + "-mine/doc.pdf"));
        QVERIFY(!isCloudCachePath(QDir::homePath() + "/docs" + root + "/x.pdf"));
        QVERIFY(!isCloudCachePath(root + "/../cloud-other/x.pdf"));
        QVERIFY(!isCloudCachePath(root));
    }

    // Two copies asked for in the same instant never share a name.
    void uploadCopiesAreUnique()
    {
        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        QSet<QString> names;
        for (int i = 0; i < 50; ++i) {
            const QString path = CloudPredefine::newUploadCopyPath("f9");
            QVERIFY(path.startsWith(cloudUserDir() + "f9/temp_"));
            QVERIFY(path.endsWith(".pdf"));
            names.insert(path);
        }
        QCOMPARE(names.size(), 50);
    }

    // The hash runs on the pool and arrives by callback; a missing file gives an empty hash.
    void streamedHash()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray data(3 * 1024 * 1024 + 5, 'q');
        file.write(data);
        file.close();
        QObject context;
        QStringList hashes;
        CloudPredefine::computeFileHash(path, &context, [&](const QString& hash) { hashes << hash; });
        CloudPredefine::computeFileHash(dir.filePath("missing"), &context, [&](const QString& hash) { hashes << hash; });
        QVERIFY(hashes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(hashes.size(), 2, 20000);
        QVERIFY(hashes.contains(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex())));
        QVERIFY(hashes.contains(QString()));
        QCOMPARE(LocalFileInfo(path, true).hash, hashes.value(hashes.indexOf(QRegularExpression(".+"))));
    }
};

QTEST_MAIN(TestCloudPaths)
#include "tst_cloudpaths.moc"
