// The cloud folders built from the account's and the service's ids, and the display of a cloud path.
#include "LocalService.h"
#include "cloud/CloudManager.h"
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

    // Signed out there is no user folder, so nothing can be built on it; signed in, only plain ids
    // inside the user's folder give a folder, and a link out of it is refused.
    void cacheFolders()
    {
        UserRightsCenter::instance()->clearSession();
        QVERIFY(cloudUserDir().isEmpty());
        QVERIFY(cloudFileCacheDir(QStringLiteral("f1")).isEmpty());

        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        const QString userDir = cloudUserDir();
        QCOMPARE(userDir, CloudManager::cloudCacheFolder() + QStringLiteral("u1/"));
        QCOMPARE(cloudFileCacheDir(QStringLiteral("f1")), userDir + QStringLiteral("f1/"));
        QVERIFY(cloudFileCacheDir(QStringLiteral("../u2")).isEmpty());
        QVERIFY(cloudFileCacheDir(QString()).isEmpty());

        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(userDir));
        QVERIFY(QFile::link(outside.path(), userDir + QStringLiteral("linked")));
        QVERIFY(cloudFileCacheDir(QStringLiteral("linked")).isEmpty());
        QFile::remove(userDir + QStringLiteral("linked"));
    }
};

QTEST_MAIN(TestCloudPaths)
#include "tst_cloudpaths.moc"
