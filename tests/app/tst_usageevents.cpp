/*
 * Exercises GaDealer when no plug-in can take its events, along with the texts it builds about the
 * document and the system. GaDealer is one shared instance, so its open context carries over from
 * one case to the next; the round trip expects to find it untouched.
 */
#include "app/GaDealer.h"
#include "app/PluginHelp.h"

#include <QtTest>

// No analytics plug-in is loaded in this program.
class TestUsageEvents final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void withoutPluginEventsAreDropped();
    void openContextRoundTrip();
    void wordSize_data();
    void wordSize();
    void dimensionText();
};

void TestUsageEvents::withoutPluginEventsAreDropped()
{
    PluginHelp::instance()->loadPlugins(QDir::tempPath() + QStringLiteral("/no-such-plugin-folder"));
    // The expected warning must be announced before init runs, and the case fails if it does not
    // come. The sends after it have nothing to compare: they only have to return.
    QTest::ignoreMessage(QtWarningMsg, "ga plugin init error!");
    GaDealer::instance()->init();
    GaDealer::instance()->sendEvent("Performance", "StartupTime", "120");
    GaDealer::instance()->sendEventList("OpenFile", "Results", {"a", "b"});
}

void TestUsageEvents::openContextRoundTrip()
{
    auto dealer = GaDealer::instance();
    // Five empty texts until something is set, so no earlier case may set the context.
    QCOMPARE(dealer->openContext(), QStringList(5));
    const QStringList texts{"FromHomePage", "Local", "1024B", "x", "y"};
    dealer->setOpenContext(texts);
    QCOMPARE(dealer->openContext(), texts);
    // The getter's list can be changed and handed back to replace one entry while keeping the
    // others.
    QStringList changed = dealer->openContext();
    changed[0] = "FromSaveAs";
    dealer->setOpenContext(changed);
    QCOMPARE(dealer->openContext(), (QStringList{"FromSaveAs", "Local", "1024B", "x", "y"}));
}

// Names are matched, not measured: arm64 is none of the matched ones and gives unknown.
void TestUsageEvents::wordSize_data()
{
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QString>("expected");
    QTest::newRow("x86_64") << "x86_64"
                            << "64bit";
    QTest::newRow("i386") << "i386"
                          << "32bit";
    QTest::newRow("sparcv9") << "sparcv9"
                             << "64bit";
    QTest::newRow("arm64") << "arm64"
                           << "unknown";
}

void TestUsageEvents::wordSize()
{
    QFETCH(QString, architecture);
    QFETCH(QString, expected);
    QCOMPARE(GaDealer::wordSize(architecture), expected);
}

void TestUsageEvents::dimensionText()
{
    // The fifth field is the country of the default locale, so it is fixed here. Fields two and
    // six may be empty; the others may not.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
    const QString text = GaDealer::instance()->dimensionText();
    const QRegularExpression form(QStringLiteral("^&cd1=\\d+\\.\\d+\\.\\d+&cd2=[^&]*&cd3=[^&]+&cd4=[^&]+ "
                                                 "(32bit|64bit|unknown)&cd5=Switzerland&cd6=[^&]*$"));
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QVERIFY(text.contains(GaDealer::systemText()));
}

QTEST_GUILESS_MAIN(TestUsageEvents)
#include "tst_usageevents.moc"
