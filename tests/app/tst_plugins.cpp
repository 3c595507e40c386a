/*
 * Tests plug-in loading and usage events with one test library, copied under different file names
 * into folders of a temporary directory. PluginHelp and GaDealer are reached through instance(),
 * so what one test loads is still there for the next. The slots therefore depend on their declared
 * order: the first expects nothing loaded, the later ones use the second folder and its plug-ins,
 * and the last one releases the dealer.
 */
#include "app/GaDealer.h"
#include "app/PluginHelp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPlugins final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyKnownNamesDirectlyInTheFolderLoad();
    void wantedListNarrowsTheKnownNames();
    void lookupByInterfaceName();
    void usageEventsReachThePlugin();
    void releasingTheDealerDropsThePlugin();

private:
    void place(const QString& relativePath);

    // Shared by all tests, since the folder filled in one is loaded again in the next.
    QTemporaryDir m_dir;
};

void TestPlugins::initTestCase()
{
    // Points QStandardPaths at test locations, away from the user's real settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QFileInfo::exists(QStringLiteral(ORV_TEST_GA_PLUGIN)));
}

// A failed QVERIFY here ends only this helper; the calling test runs on, though it is marked as
// failed. QFile::copy does not overwrite, so each path can be placed once.
void TestPlugins::place(const QString& relativePath)
{
    const QString path = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), path));
}

void TestPlugins::onlyKnownNamesDirectlyInTheFolderLoad()
{
    place("first/sub/LogPlugin.so"); // sub-folders are not searched
    place("first/logplugin.so");     // letter case matters
    place("first/OtherPlugin.so");   // not a plug-in the program knows
    place("first/EGaPlugin.so.bak");
    PluginHelp::instance()->loadPlugins(m_dir.filePath("first"));
    for (const char* name : {"LogPlugin", "logplugin", "OtherPlugin", "EGaPlugin"})
        QVERIFY2(!PluginHelp::instance()->getPlugin(QLatin1String(name)), name);
}

void TestPlugins::wantedListNarrowsTheKnownNames()
{
    place("second/EGaPlugin.so");
    place("second/LogPlugin.so");
    PluginHelp::instance()->loadPlugins(m_dir.filePath("second"), {QStringLiteral("EGaPlugin.so")});
    QVERIFY(PluginHelp::instance()->getPlugin("EGaPlugin"));
    QVERIFY(!PluginHelp::instance()->getPlugin("LogPlugin"));
}

void TestPlugins::lookupByInterfaceName()
{
    // The same folder again, now without a list: LogPlugin, left out by the test before, must load
    // this time.
    PluginHelp::instance()->loadPlugins(m_dir.filePath("second"));
    QObject* log = PluginHelp::instance()->getPlugin("LogPlugin");
    QVERIFY(log);
    // A plug-in answers to its interface name as well as its file's base name, but not to a mere
    // part such as Log.
    QCOMPARE(PluginHelp::instance()->getPlugin("LogInterface"), log);
    QVERIFY(!PluginHelp::instance()->getPlugin("Log"));
    QVERIFY(PluginHelp::instance()->getPlugin("EGaPlugin") != log);
}

void TestPlugins::usageEventsReachThePlugin()
{
    // The test plug-in exposes what it was told as properties, so the calls can be checked without
    // its class.
    QObject* plugin = PluginHelp::instance()->getPlugin("EGaPlugin");
    QVERIFY(plugin);
    auto dealer = GaDealer::instance();
    dealer->init();
    const QStringList initArgs = plugin->property("initArgs").toStringList();
    QCOMPARE(initArgs.size(), 7);
    QCOMPARE(initArgs.at(1), QStringLiteral("Orvendel PDF"));
    QCOMPARE(initArgs.at(2).split('.').size(), 4);

    dealer->setAccountEmailSource([] { return QStringLiteral("ann@example.com"); });
    dealer->onLoginStateChange(true, QStringLiteral("ann@example.com"));
    dealer->sendEvent("OCRDownload", "DownloadTip", "Download");
    // Still one after init, sign-in and a single send: the first two do not count as events.
    QCOMPARE(plugin->property("eventCount").toInt(), 1);
    QCOMPARE(plugin->property("category").toString(), QStringLiteral("OCRDownload"));
    QCOMPARE(plugin->property("action").toString(), QStringLiteral("DownloadTip"));
    QCOMPARE(plugin->property("labels").toStringList(), QStringList{"Download"});
    QCOMPARE(plugin->property("userEmail").toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(plugin->property("userText").toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(plugin->property("fixedText").toString(), QStringLiteral("product"));
    QVERIFY(plugin->property("dimensions").toString().startsWith("&cd1="));

    dealer->onLoginStateChange(false, QString());
    // Sent after signing out, so the user text must now be empty instead of keeping the earlier
    // account.
    dealer->sendEventList("OpenFile", "Results", {"a", "b"});
    QCOMPARE(plugin->property("labels").toStringList(), (QStringList{"a", "b"}));
    QCOMPARE(plugin->property("signedIn").toBool(), false);
    QCOMPARE(plugin->property("userText").toString(), QString());
}

void TestPlugins::releasingTheDealerDropsThePlugin()
{
    // Has to stay in the last test: instance() gives null from here on, and the EGaPlugin object
    // is gone with the dealer.
    GaDealer::release();
    QVERIFY(!GaDealer::instance());
    QVERIFY(!PluginHelp::instance()->getPlugin("EGaPlugin")); // no dangling root object
}

QTEST_GUILESS_MAIN(TestPlugins)
#include "tst_plugins.moc"
