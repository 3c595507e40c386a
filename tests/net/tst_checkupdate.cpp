// The update check end to end against the local service: offers, refusals, the download and the
// hand-off to the real upgrader, which replaces the package's files in a temporary installation folder.
#include "LocalService.h"
#include "UpdatePackage.h"
#include "app/BackgroundPool.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "net/CheckUpdate.h"
#include "net/DocumentWindows.h"
#include "net/RequestManager.h"
#include "net/UpdateProgress.h"
#include "net/UpdateWidget.h"
#include "widgets/MessageDialog.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>

namespace {

// Stands for the main windows: answers each close request from a script (true: all gone).
class ScriptedWindows final : public DocumentWindows {
public:
    // Taken from the front, one for each close request. An empty list means that every request
    // succeeds, so only tests about a refused close need to fill it.
    QList<bool> answers;
    int requests = 0;
    void closeTabs(Which, std::function<void(bool)> done) override
    {
        ++requests;
        const bool gone = answers.isEmpty() ? true : answers.takeFirst();
        // The answer comes from the event loop after closeTabs() has returned, so the caller must
        // cope with a late callback. Both values are captured by copy because the locals are gone
        // by then.
        QTimer::singleShot(0, [done, gone] { done(gone); });
    }
    bool hasCloudFileTab() const override { return false; }
};

// Gives the digest as lower-case hex text, the form in which the offer carries it.
QByteArray md5Of(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

} // namespace

// Each test serves an offer, calls checkUpdate() and waits for the outcome in the event loop.
// Dialogs are answered by the callback from initTestCase(), which counts offers and collects
// message texts; quits and close requests are counted as well, so a test can tell how far an
// update got. The argument of checkUpdate() separates a check the user asked for (true), which
// reports its result, from an automatic one (false), which stays quiet when there is nothing to
// install.
class TestCheckUpdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void goodPackageIsInstalled();
    void refusedOffer_data();
    void refusedOffer();
    void refusedPackage_data();
    void refusedPackage();
    void folderThatIsNotOursIsNotUpdated_data();
    void folderThatIsNotOursIsNotUpdated();
    void failedStartKeepsRunning();
    void latestAndNetworkMessages();
    void declinedMandatoryQuitsOnlyWhenTabsAreGone();

private:
    QString installFolder() const { return m_dir->path() + QStringLiteral("/opt/orvendel"); }
    // Written by the fake program when it runs, so its existence shows that a program was started
    // and its content shows which one.
    QString marker() const { return m_dir->path() + QStringLiteral("/marker"); }
    QString release() const { return m_dir->path() + QStringLiteral("/release"); }
    // Serves an offer for the package built from release(), signed for `version`.
    void serveOffer(const QString& version, const QString& fault = QString());
    // Joining the texts lets one comparison check both wording and number: the same message shown
    // twice gives "Upgrade failed.|Upgrade failed." and no longer matches.
    QString dialogTexts() const { return m_messages.join(QLatin1Char('|')); }

    std::unique_ptr<LocalService> m_service;
    // Built on a reference to *m_service, so it is declared after it: members are destroyed in
    // reverse order, and the environment goes first.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    std::unique_ptr<QTemporaryDir> m_dir;
    UpdateSigner m_signer;
    // Not owned: DocumentWindows::install() takes the object, and this pointer is kept to script
    // its answers.
    ScriptedWindows* m_windows = nullptr;
    QStringList m_messages;
    int m_offers = 0;
    int m_updateAnswer = BaseModalDialog::Confirmed;
    int m_quits = 0;
};

void TestCheckUpdate::initTestCase()
{
    m_service = std::make_unique<LocalService>();
    m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
    // The public half of the key that serveOffer() signs with. The deploy values are set before
    // PDFClientConfig::instance() is first called below.
    m_environment->setDeployValue(QStringLiteral("Update/PublicKey"),
                                  QString::fromLatin1(m_signer.publicKey().toBase64()));
    m_environment->setDeployValue(QStringLiteral("Update/DownloadHosts"), QStringLiteral("127.0.0.1"));
    // Must be announced before the warning is logged. Qt Test also reports a failure if an
    // announced message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open config: "));
    PDFClientConfig::instance();
    auto windows = std::make_unique<ScriptedWindows>();
    // Taken before the move, which leaves the unique_ptr empty.
    m_windows = windows.get();
    DocumentWindows::install(std::move(windows));
    // Counting in place of quitting keeps the test program running, and the tests can check that a
    // quit was or was not asked for.
    CheckUpdate::instance()->setQuitHandler([this] { ++m_quits; });
    // Every box is answered at once: the offer by m_updateAnswer, messages by their close.
    BaseModalDialog::setAnswerer([this](BaseModalDialog* dialog) {
        // The offer is told apart by its type, so m_updateAnswer affects no other dialog.
        if (qobject_cast<UpdateWidget*>(dialog)) {
            ++m_offers;
            return m_updateAnswer;
        }
        if (auto* box = qobject_cast<MessageDialog*>(dialog)) {
            // "Restart Now" to the notice before the windows close (the update road checks it).
            if (box->tipLabel()->text().contains(QStringLiteral("ready to install")))
                return int(BaseModalDialog::Confirmed);
            // The notice handled above returns before this line, so it does not appear in
            // dialogTexts(), and a successful update leaves the list empty.
            m_messages << box->tipLabel()->text();
            return int(BaseModalDialog::Closed);
        }
        return -1; // the download dialog closes by itself
    });
}

void TestCheckUpdate::init()
{
    // Replacing the pointer deletes the folder of the test before, so each test and data row
    // starts with fresh files.
    m_dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(installFolder());
    QDir().mkpath(release());
    updatepkg::writeFakeProgram(installFolder(), marker(), QStringLiteral("old"));
    // The real upgrader is copied next to the fake program. QFile::copy() does not overwrite, so
    // this relies on the folder being new.
    QVERIFY(QFile::copy(QStringLiteral(UPGRADER_EXE), installFolder() + QStringLiteral("/orvendel-upgrader")));
    updatepkg::writeFakeProgram(release(), marker(), QStringLiteral("new"));
    // CheckUpdate is one shared instance: without this it would keep the folder of the previous
    // test, which is deleted by now, or the one a data row has set.
    CheckUpdate::instance()->setInstallFolder(installFolder());
    // Clears a package and a progress file that an earlier test or run may have left.
    QFile::remove(CheckUpdate::packagePath());
    QFile::remove(CheckUpdate::progressPath());
    // The service lives through all tests, and several of them count its calls or expect none, so
    // routes and calls start empty.
    m_service->clearRoutes();
    m_service->clearCalls();
    m_messages.clear();
    m_offers = m_quits = 0;
    m_updateAnswer = BaseModalDialog::Confirmed;
    m_windows->answers.clear();
    m_windows->requests = 0;
}

void TestCheckUpdate::cleanup()
{
    // A package check still running on the worker must not outlive its test's files or the
    // program's teardown.
    backgroundPool()->waitForDone();
    // Gives back the write permission that the read-only row takes away; without it the temporary
    // folder's contents could not be deleted.
    QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The order of steps matters: pack, make the manifest, sign it, and only then damage the file or
// the signature. A fault put in before packing ends up in a correctly signed package, while one
// put in later breaks the match with what was signed.
void TestCheckUpdate::serveOffer(const QString& version, const QString& fault)
{
    // Placed beside release(), not inside it, so the archive does not become part of what is
    // packed.
    const QString package = m_dir->path() + QStringLiteral("/upgrade.7z");
    QStringList extra;
    // Seen from release(), ../marker is the file marker() names, and -spf makes the archiver keep
    // the path as given, so the entry's name climbs out of the target folder.
    if (fault == QLatin1String("dotdot"))
        extra = {QStringLiteral("-spf"), QStringLiteral("../marker")};
    else if (fault == QLatin1String("symlink"))
        QFile::link(QStringLiteral("/etc/passwd"), release() + QStringLiteral("/passwd"));
    // Opening for writing creates an empty file, which gives the ../marker entry something to
    // pack. It is removed again after packing, because an existing marker would look like a
    // program that has already run.
    QFile(marker()).open(QIODevice::WriteOnly);
    QVERIFY(updatepkg::pack(release(), package, extra));
    QFile::remove(marker());
    // Describes the intact package; the flip below comes after this and after signing.
    const QByteArray manifest = updatepkg::manifestFor(package, version);
    QByteArray signature = m_signer.sign(manifest).toBase64();
    if (fault == QLatin1String("flip")) {
        // The service's MD5 is that of the changed file: only the signed SHA-256 catches it.
        QVERIFY(updatepkg::flipByte(package));
    }
    // The fifth line of the manifest, index 4, holds the SHA-256 that goes into the offer.
    const QList<QByteArray> lines = manifest.split('\n');
    QString url = m_service->baseUrl(LocalService::Host::Update) + QStringLiteral("/obj/upgrade.7z");
    if (fault == QLatin1String("http"))
        url = m_service->baseUrl(LocalService::Host::Plain) + QStringLiteral("/obj/upgrade.7z");
    else if (fault == QLatin1String("foreign"))
        url = m_service->baseUrl(LocalService::Host::Foreign) + QStringLiteral("/obj/upgrade.7z");
    // A genuine signature by the right key, but over another text: the check has to fail on the
    // content, not on the key or the encoding.
    if (fault == QLatin1String("badsig"))
        signature = m_signer.sign("orvendel-update/1\n").toBase64();
    else if (fault == QLatin1String("nosig"))
        signature.clear();
    // upgrade_type 101 makes the offer mandatory, 1 leaves it optional. The MD5 is computed here,
    // after a possible flip, whereas SHA256 still comes from the manifest.
    QJsonObject offer{{"NeedUpdate", 1},
                      {"Version", version},
                      {"Release Date", "Tue, 02 Jan 2024 23:30:00 GMT"},
                      {"What's News", "Faster."},
                      {"DownloadURL", url},
                      {"upgrade_type", fault == QLatin1String("mandatory") ? 101 : 1},
                      {"FileSize", QString::number(QFileInfo(package).size())},
                      {"MD5", QString::fromLatin1(md5Of(package))},
                      {"SHA256", QString::fromLatin1(lines.at(4))},
                      {"Signature", QString::fromLatin1(signature)}};
    const QByteArray body = QJsonDocument(offer).toJson();
    // The service answers only a request whose query and digest check.
    m_service->route("GET", "/update", [body](const ServiceCall& call) {
        // Rebuilds the digest from the values that arrived, in the fixed order a, lang, pid,
        // platform, v. A client that joins them in another order gets the 403 below and the test
        // fails.
        const QUrlQuery query(QString::fromLatin1(call.query));
        const QString signedText =
            QStringLiteral("a=%1&lang=%2&pid=%3&platform=%4&v=%5")
                .arg(query.queryItemValue("a"), query.queryItemValue("lang"), query.queryItemValue("pid"),
                     query.queryItemValue("platform"), query.queryItemValue("v"));
        const QByteArray digest =
            QCryptographicHash::hash((signedText + "&key=Orv3nd3lUpd4te16").toLatin1(), QCryptographicHash::Md5)
                .toHex();
        // package_type is not among the digested values, so the digest says nothing about it and
        // it is compared separately.
        if (query.queryItemValue("verify").toLatin1() != digest || query.queryItemValue("platform") != "linux" ||
            query.queryItemValue("package_type") != "2")
            return ServiceReply::json("{}", 403);
        return ServiceReply::json(body);
    });
    m_service->route("GET", "/obj/upgrade.7z", ServiceReply::file(package));
}

void TestCheckUpdate::goodPackageIsInstalled()
{
    serveOffer(QStringLiteral("99.0.0"));
    // Created before the check starts, since a spy records only signals sent after it is
    // connected.
    QSignalSpy started(CheckUpdate::instance(), &CheckUpdate::upgraderStarted);
    CheckUpdate::instance()->checkUpdate(true);
    // The wait covers the reply, the download, the package check and the closing of the windows,
    // all of which run through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
    QCOMPARE(m_offers, 1);
    QCOMPARE(m_windows->requests, 1);
    QCOMPARE(m_quits, 1);
    // The signal carries the program first and its argument list second: the package, then the
    // folder to update.
    QCOMPARE(started.at(0).at(1).toStringList(), QStringList({CheckUpdate::packagePath(), installFolder()}));
    QVERIFY(started.at(0).at(0).toString().startsWith(CheckUpdate::upgraderFolder()));
    // The upgrader replaces the program and starts it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker()), 20000);
    QFile written(marker());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // init() gives the installed program the word "old" and the packed one "new", so "new" proves
    // that the file was replaced before it was started.
    QCOMPARE(written.readAll().trimmed(), QByteArray("new"));
    // A file the package does not hold stays as it was.
    QVERIFY(QFileInfo(installFolder() + QStringLiteral("/orvendel-upgrader")).isExecutable());
    QVERIFY(m_messages.isEmpty());
}

void TestCheckUpdate::refusedOffer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QString latest = QStringLiteral("The version is already the latest version.");
    const QString untrusted = QStringLiteral(
        "An update was offered, but it could not be verified as coming from Orvendel PDF. Nothing was downloaded.");
    // The service says NeedUpdate 1 and the signature is good, yet 0.0.9 is not newer, so the
    // client must compare versions itself.
    QTest::newRow("lower version") << QStringLiteral("0.0.9") << QString() << latest;
    QTest::newRow("http") << QStringLiteral("99.0.0") << QStringLiteral("http") << untrusted;
    QTest::newRow("foreign host") << QStringLiteral("99.0.0") << QStringLiteral("foreign") << untrusted;
    QTest::newRow("bad signature") << QStringLiteral("99.0.0") << QStringLiteral("badsig") << untrusted;
    QTest::newRow("missing signature") << QStringLiteral("99.0.0") << QStringLiteral("nosig") << untrusted;
}

void TestCheckUpdate::refusedOffer()
{
    QFETCH(QString, version);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    serveOffer(version, fault);
    // Compared again after the refusal to show that the installation was left untouched.
    const QString before = updatepkg::snapshot(installFolder());
    CheckUpdate::instance()->checkUpdate(true);
    // Said before anything was tried, so not "Upgrade failed.".
    QTRY_COMPARE_WITH_TIMEOUT(dialogTexts(), message, 10000);
    QCOMPARE(m_offers, 0);
    QVERIFY(m_service->calls("GET", "/obj/upgrade.7z").isEmpty());
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
    // An automatic check keeps quiet about it.
    m_messages.clear();
    QSignalSpy replies(RequestManager::instance().get(), &RequestManager::responseFilter);
    CheckUpdate::instance()->checkUpdate(false);
    // The offer's reply handed back: the check has answered it (or not) by the next look.
    QTRY_VERIFY(std::any_of(replies.cbegin(), replies.cend(),
                            [](const QList<QVariant>& reply) { return reply.at(2).toByteArray().contains("NeedUpdate"); }));
    // One request from the check the user asked for and one from the automatic check: the silence
    // below is not due to a check that was never sent.
    QCOMPARE(m_service->calls("GET", "/update").size(), 2);
    QVERIFY(m_messages.isEmpty());
}

void TestCheckUpdate::refusedPackage_data()
{
    QTest::addColumn<QString>("fault");
    // The flipped byte breaks the signed SHA-256. The other two packages match their signature, so
    // they have to be refused for the entries they contain.
    QTest::newRow("flipped byte") << QStringLiteral("flip");
    QTest::newRow("dot dot entry") << QStringLiteral("dotdot");
    QTest::newRow("symlink entry") << QStringLiteral("symlink");
}

void TestCheckUpdate::refusedPackage()
{
    QFETCH(QString, fault);
    serveOffer(QStringLiteral("99.0.0"), fault);
    const QString before = updatepkg::snapshot(installFolder());
    QSignalSpy started(CheckUpdate::instance(), &CheckUpdate::upgraderStarted);
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_COMPARE_WITH_TIMEOUT(dialogTexts(), QStringLiteral("Upgrade failed."), 20000);
    // The offer itself is in order, so it is shown and accepted; the refusal comes after the
    // download and before the upgrader or a quit.
    QCOMPARE(m_offers, 1);
    QVERIFY(!m_service->calls("GET", "/obj/upgrade.7z").isEmpty());
    QCOMPARE(started.size(), 0);
    QCOMPARE(m_quits, 0);
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
}

void TestCheckUpdate::folderThatIsNotOursIsNotUpdated_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("told");
    // An empty folder stands for the test's own installation folder, which is then made read-only.
    QTest::newRow("read-only") << QString() << QStringLiteral("you may not change its folder");
    // A folder Debian's packages list: their package manager updates it, even for the super-user.
    QTest::newRow("dpkg's") << QLibraryInfo::path(QLibraryInfo::PluginsPath) << QStringLiteral("package manager");
}

void TestCheckUpdate::folderThatIsNotOursIsNotUpdated()
{
    QFETCH(QString, folder);
    QFETCH(QString, told);
    serveOffer(QStringLiteral("99.0.0"));
    if (folder.isEmpty())
        QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::ExeOwner);
    else
        CheckUpdate::instance()->setInstallFolder(folder);
    // Taken after the permissions change, so that change cannot count as a difference. In the
    // package manager row it still covers the test's own folder, not the one given to CheckUpdate.
    const QString before = updatepkg::snapshot(installFolder());
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_VERIFY_WITH_TIMEOUT(dialogTexts().contains(told), 10000);
    QVERIFY(m_service->calls("GET", "/obj/upgrade.7z").isEmpty());
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
}

void TestCheckUpdate::failedStartKeepsRunning()
{
    serveOffer(QStringLiteral("99.0.0"));
    // An upgrader that cannot be started.
    const QString upgrader = installFolder() + QStringLiteral("/orvendel-upgrader");
    // Without the execute permission the process cannot start, although the file is there and
    // readable.
    QFile::setPermissions(upgrader, QFile::ReadOwner | QFile::WriteOwner);
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_COMPARE_WITH_TIMEOUT(dialogTexts(), QStringLiteral("Upgrade failed."), 20000);
    // The windows had already been asked to close when the start failed, so the program must stay
    // running and report it.
    QCOMPARE(m_windows->requests, 1);
    QCOMPARE(m_quits, 0);
    // Documents not all closed (a cancelled or failed save): no upgrader either.
    QFile::setPermissions(upgrader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The second run ends in the same text; without clearing, the wait below would be met at once
    // by the first message.
    m_messages.clear();
    m_windows->answers = {false};
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_COMPARE_WITH_TIMEOUT(dialogTexts(), QStringLiteral("Upgrade failed."), 20000);
    QCOMPARE(m_quits, 0);
}

void TestCheckUpdate::latestAndNetworkMessages()
{
    // Two checks in a row, the automatic one first. The text is expected exactly once, so the
    // automatic check must have said nothing.
    m_service->route("GET", "/update", ServiceReply::json(R"({"NeedUpdate":0})"));
    CheckUpdate::instance()->checkUpdate(false);
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_COMPARE(dialogTexts(), QStringLiteral("The version is already the latest version."));
    m_messages.clear();
    m_service->route("GET", "/update", ServiceReply::json("{}", 500));
    CheckUpdate::instance()->checkUpdate(true);
    QTRY_COMPARE(dialogTexts(), QStringLiteral("The network is abnormal. Please check the network and try again."));
    // Two checks against the first reply and one against the 500 make three, so neither of the
    // paired checks was dropped.
    QCOMPARE(m_service->calls("GET", "/update").size(), 3);
}

void TestCheckUpdate::declinedMandatoryQuitsOnlyWhenTabsAreGone()
{
    serveOffer(QStringLiteral("99.0.0"), QStringLiteral("mandatory"));
    // Closing the dialog declines the offer, which for a mandatory update means that the program
    // has to quit.
    m_updateAnswer = BaseModalDialog::Closed;
    // The first close is cancelled by the user: the offer comes again; the second closes all.
    m_windows->answers = {false, true};
    CheckUpdate::instance()->checkUpdate(false);
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 10000);
    // Offer, declined, close refused; offer again, declined, close done, quit: two offers, two
    // close requests and one quit.
    QCOMPARE(m_offers, 2);
    QCOMPARE(m_windows->requests, 2);
}

// Creates the full application object, which the dialogs need.
QTEST_MAIN(TestCheckUpdate)
#include "tst_checkupdate.moc"
