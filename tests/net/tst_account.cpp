#include "LocalService.h"

#include "app/GaDealer.h"
#include "app/PluginHelp.h"
#include "app/SettingsUtil.h"
#include "keelrun/Keelrun.h"
#include "keelrun/SignInWindow.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/UserRightsCenter.h"
#include "widgets/DialogMgr.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

using Host = LocalService::Host;

const QString kToken = QStringLiteral("tok-5f0e9c1d");

// The sign-in result as the library hands it over. Tests vary only the user id to get rejected
// results, and the same map, turned into JSON, serves as the body of the register reply.
QVariantMap signInData(const QString& userId = QStringLiteral("u_42"), const QString& token = kToken)
{
    // The expiry is 30 days ahead (2592000 s), far beyond the 176400 s within which a restored
    // sign-in is renewed.
    return {{"email", "ann@example.com"},
            {"user_id", userId},
            {"account_uid", 42},
            {"authorization", token},
            {"auth_expired", QDateTime::currentSecsSinceEpoch() + 30 * 86400},
            {"account_token", "acc-1"},
            {"st_id", "st-1"}};
}

// The user-data reply. The default total is 5 * 1024^3 = 5368709120, which does not fit in 32
// bits, so a narrowing conversion would show. The score total, 2000, differs from the 3000 in
// storeSignedIn(), which tells fetched figures from restored ones.
QByteArray userInfoReply(const QString& avatar = QString(), qint64 totalFlow = 5368709120LL)
{
    QJsonObject data{{"user_id", "u_42"},       {"email", "ann@example.com"}, {"avatar", avatar},
                     {"total_flow", totalFlow}, {"use_flow", 1127428916},     {"total_score", 2000},
                     {"use_score", 120},        {"created_at", 1600000000},   {"server_unix", 1700000000}};
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson(QJsonDocument::Compact);
}

QByteArray pngBytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled to give the same bytes on each call.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

QString authorizationHeader()
{
    // value() gives an empty string both for a missing entry and for an empty one; a test that
    // cares about the difference has to ask contains() as well.
    return RequestResource::instance()->headers().value(QStringLiteral("Authorization"));
}

// Emits the library's own signal, so no window or network is involved. Callers check isLogin() on
// the next line, which relies on the center handling the signal before emit returns.
void signIn(const QVariantMap& data = signInData(), int code = 200)
{
    emit Keelrun::Keelrun::instance()->sendOauthToken(code, QString(), data);
}

// The stored record as another start of the program would read it.
AccountRecord storedRecord()
{
    AccountRecord record;
    record.load();
    return record;
}

// Replies for `path` ("/api/v1/user/info") the request layer has handed back; each one's own
// handler has run by the time the spy is read again from the event loop.
int repliesFor(const QSignalSpy& replies, const QString& path)
{
    // Argument 4 of responseFilter is compared with the path. The count covers what arrived since
    // the spy was created, so the spy must exist before the request whose reply is awaited.
    return int(std::count_if(replies.cbegin(), replies.cend(),
                             [&path](const QList<QVariant>& reply) { return reply.at(4).toString() == path; }));
}

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test function and, where
// a _data() function supplies rows, around each row. A failed check returns from the test function
// at once, so whatever must be undone belongs in cleanup() or in a scope guard, not at the end of
// a test.
class TestAccount final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void libraryStartsWithTheDeploymentsValues_data();
    void libraryStartsWithTheDeploymentsValues();
    void restoredRecordDecidesTheStart_data();
    void restoredRecordDecidesTheStart();
    void renewalKeepsTheUser();
    void signInAnnouncesOnceAfterUserDataAndPicture_data();
    void signInAnnouncesOnceAfterUserDataAndPicture();
    void signInResultsThatChangeNothing_data();
    void signInResultsThatChangeNothing();
    void logoutTellsTheServiceAndForgets();
    void lateRepliesOfAnOldSessionAreDropped();
    void passwordChangeShowsOneMessageAndSignsOutOnce();
    void signInPageEventsReachTheAnalytics();

private:
    std::unique_ptr<UserRightsCenter> makeCenter();
    void storeSignedIn(qint64 expirySecs);

    // Declared ahead of m_env, which is built on it; members are destroyed in reverse order, so
    // the environment goes before the service it refers to.
    LocalService m_service;
    std::unique_ptr<LocalServiceEnvironment> m_env;
    QTemporaryDir m_plugins;
    // The center under test. Assigning a new one constructs it before the old one is destroyed, so
    // the two exist side by side for a moment.
    std::unique_ptr<UserRightsCenter> m_center;
};

void TestAccount::initTestCase()
{
    m_env = std::make_unique<LocalServiceEnvironment>(m_service);
    QVERIFY(m_plugins.isValid());
    // The copy is named after the key by which getPlugin() is asked for it, and it lies alone in a
    // temporary directory, so loadPlugins() finds nothing else there.
    QVERIFY(QFile::copy(QStringLiteral(ORV_TEST_GA_PLUGIN), m_plugins.filePath("EGaPlugin.so")));
    PluginHelp::instance()->loadPlugins(m_plugins.path());
    QVERIFY(PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin")));
    GaDealer::instance()->init();
    // Answers dialogs in code, as no user is there to close them. The lambda captures nothing, so
    // it can stay installed for the whole run.
    DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
}

void TestAccount::init()
{
    m_service.clearRoutes();
    m_service.clearCalls();
    // Both verbs of the logout path get a success reply, so a test that signs out needs no route
    // of its own; the tests look only at the DELETE call.
    m_service.route("POST", "/api/v1/user/logout", ServiceReply::json(R"({"code":200})"));
    m_service.route("DELETE", "/api/v1/user/logout", ServiceReply::json(R"({"code":200})"));
    // Empties the stored sign-in; otherwise the next center would restore the session an earlier
    // test left behind.
    SettingsUtil::setAuth(QString());
    // One session object per program; here each test makes its own, so the shared header is reset.
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), QString()}});
}

void TestAccount::cleanup()
{
    // The center goes first, so that neither the closing window nor the replies released
    // afterwards find one to act on.
    m_center.reset();
    if (QWidget* window = Keelrun::Keelrun::instance()->signInWindow())
        window->close();
    // A test that fails while a reply is held never reaches its own release, so the leftovers are
    // let go here.
    m_service.releaseHeld();
}

std::unique_ptr<UserRightsCenter> TestAccount::makeCenter()
{
    return std::make_unique<UserRightsCenter>();
}

// Writes the record a previous run would have left. It must run before makeCenter(), because the
// center decides on its start state during construction. An expirySecs of 0 stands for an expiry
// that is not set.
void TestAccount::storeSignedIn(qint64 expirySecs)
{
    AccountRecord record;
    record.userId = QStringLiteral("u_42");
    record.email = QStringLiteral("ann@example.com");
    record.authorization = kToken;
    record.authExpired = AccountRecord::timeFromSecs(expirySecs);
    record.totalFlow = 5368709120LL;
    record.useFlow = 77;
    record.totalScore = 3000;
    record.useScore = 5;
    record.save();
}

void TestAccount::libraryStartsWithTheDeploymentsValues_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<QVariant>("storedUiType");
    QTest::addColumn<int>("uiType");

    QTest::newRow("production, no ui type") << false << QVariant() << 1;
    // The invalid QVariant of the first row means no stored setting, for which 1 is expected; the
    // second row stores 2, so a default cannot pass for the stored value.
    QTest::newRow("test services, ui type 2") << true << QVariant(2) << 2;
}

void TestAccount::libraryStartsWithTheDeploymentsValues()
{
    QFETCH(bool, test);
    QFETCH(QVariant, storedUiType);
    QFETCH(int, uiType);
    // Both pairs of credentials are set in both rows, so picking the pair of the wrong environment
    // gives a wrong value rather than an empty one.
    m_env->setDeployValue(QStringLiteral("Account/AppId"), QStringLiteral("prod-id"));
    m_env->setDeployValue(QStringLiteral("Account/AppSecret"), QStringLiteral("prod-secret"));
    m_env->setDeployValue(QStringLiteral("Account/TestAppId"), QStringLiteral("test-id"));
    m_env->setDeployValue(QStringLiteral("Account/TestAppSecret"), QStringLiteral("test-secret"));
    m_env->setDeployValue(QStringLiteral("Account/ProductId"), QStringLiteral("5150"));
    QSettings().setValue(QStringLiteral("uiType"), storedUiType);
    if (!storedUiType.isValid())
        QSettings().remove(QStringLiteral("uiType"));
    const bool wasTest = RequestResource::instance()->isTestEnv();
    // Switched before the center is made, because the center passes the ids and addresses to the
    // library as it starts.
    RequestResource::instance()->setTestEnv(test);
    // Puts the environment back even when a check below fails and leaves the function early.
    auto restore = qScopeGuard([wasTest] { RequestResource::instance()->setTestEnv(wasTest); });

    m_center = makeCenter();
    Keelrun::Keelrun* library = Keelrun::Keelrun::instance();
    QCOMPARE(library->moduleBag(), m_center->bag());
    QCOMPARE(m_center->bag()->appId(), test ? QStringLiteral("test-id") : QStringLiteral("prod-id"));
    QCOMPARE(m_center->bag()->appSecret(), test ? QStringLiteral("test-secret") : QStringLiteral("prod-secret"));
    QCOMPARE(m_center->bag()->productId(), QStringLiteral("5150"));
    QCOMPARE(m_center->bag()->productName(), QStringLiteral("Orvendel PDF"));
    const Host account = test ? Host::AccountTest : Host::AccountProduction;
    const Host api = test ? Host::ApiTest : Host::ApiProduction;
    QCOMPARE(library->paramMap().value("centerBackendUrl"), m_service.baseUrl(account));
    QCOMPARE(library->paramMap().value("url"), m_service.baseUrl(api));
    const QMap<QString, QVariant> params = library->moduleParams();
    QCOMPARE(params.value("uiType").toInt(), uiType);
    QCOMPARE(params.value("product").toString(), QStringLiteral("Docmarrow"));
    QCOMPARE(params.value("showUserDlg").toBool(), false);
    // On x86_64 the text must end in " 64bit" with the space; on other architectures only the
    // ending "bit" is checked.
    QVERIFY(
        params.value("system").toString().endsWith(QSysInfo::currentCpuArchitecture() == "x86_64" ? " 64bit" : "bit"));

    // While signed in, even an empty sign-in result refreshes the user data.
    storeSignedIn(0);
    // The record without an expiry counts as signed in. That is what makes the empty result below
    // trigger a request; the same result while signed out changes nothing, as
    // signInResultsThatChangeNothing() checks.
    m_center = makeCenter();
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply()));
    signIn(QVariantMap(), 200);
    QTRY_COMPARE(m_service.calls("POST", "/api/v1/user/info").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(m_service.calls("POST", "/api/v1/user/info").first().body)["sync"].toInt(), 1);
}

void TestAccount::restoredRecordDecidesTheStart_data()
{
    QTest::addColumn<qint64>("expiry"); // seconds from now; 0: unset
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("renews");
    QTest::addColumn<bool>("inClear"); // the record's JSON written into Settings.ini by hand

    QTest::newRow("expired") << qint64(-60) << false << false << false;
    QTest::newRow("expiry unset") << qint64(0) << true << true << false;
    // The boundary is 49 * 3600 = 176400 s. This row and the next lie 600 s to either side of it,
    // so the time the test itself takes cannot move a row across.
    QTest::newRow("expires within 49 hours") << qint64(176400 - 600) << true << true << false;
    QTest::newRow("expires later") << qint64(176400 + 600) << true << false << false;
    // Has the same expiry as the row before, so only the form in which the record is stored can
    // explain the refusal.
    QTest::newRow("planted in clear") << qint64(176400 + 600) << false << false << true;
}

void TestAccount::restoredRecordDecidesTheStart()
{
    QFETCH(qint64, expiry);
    QFETCH(bool, signedIn);
    QFETCH(bool, renews);
    QFETCH(bool, inClear);
    // The renewal is answered with a failure code, so the restored record keeps its values and the
    // test sees only whether the request was sent.
    m_service.route("POST", "/api/v1/user/renewal", ServiceReply::json(R"({"code":500})"));
    // A 0 is passed on as it is, since adding it to the current time would mean "expires now"
    // instead of "not set"; -60 becomes a minute ago.
    storeSignedIn(expiry == 0 ? 0 : QDateTime::currentSecsSinceEpoch() + expiry);
    if (inClear) {
        QSettings settings(SettingsUtil::settingsFilePath(), QSettings::IniFormat);
        // The argument is evaluated first: the protected record is loaded and turned into JSON,
        // which then replaces it under the same key. The settings object ends with this block and
        // writes its changes out before the center reads them.
        settings.setValue(QStringLiteral("Auth"), QString::fromUtf8(storedRecord().toJson()));
    }

    m_center = makeCenter();
    QCOMPARE(m_center->isLogin(), signedIn);
    QCOMPARE(authorizationHeader(), signedIn ? kToken : QString());
    // The figures of the stored record, whatever its expiry; of a record that is not ours, the
    // defaults of no record at all.
    QCOMPARE(m_center->cloudTotal(), inClear ? 2147483648LL : 5368709120LL);
    // Compares two truth values: the total is 3000, as stored, exactly when the record was
    // accepted. An expired record still supplies its figures to the center that finds it.
    QCOMPARE(m_center->aiTotal() == 3000, !inClear);
    if (!signedIn && !inClear) {
        // The emptied record is stored again; the next start captures zeros.
        QVERIFY(storedRecord().userId.isEmpty());
        // With the expired row the first center still reports 5368709120, but the record it stored
        // back is empty, so a second center starts from 0. That is not the 2147483648 used when
        // there is no valid record.
        QCOMPARE(makeCenter()->cloudTotal(), 0);
    }
    if (renews) {
        QTRY_COMPARE(m_service.calls("POST", "/api/v1/user/renewal").size(), 1);
        const ServiceCall call = m_service.calls("POST", "/api/v1/user/renewal").first();
        QCOMPARE(call.host, LocalService::hostName(Host::ApiProduction));
        QCOMPARE(call.header("Authorization"), kToken.toLatin1());
    } else {
        // The absence of a request cannot be polled for, so the test waits four times the delay
        // before looking.
        QTest::qWait(400); // the renewal would leave 100 ms after the start
        QVERIFY(m_service.calls("POST", "/api/v1/user/renewal").isEmpty());
    }
    // A restored session waits for its first user data before it is announced.
    QVERIFY(m_service.calls("POST", "/api/v1/user/info").isEmpty());
}

void TestAccount::renewalKeepsTheUser()
{
    const qint64 newExpiry = QDateTime::currentSecsSinceEpoch() + 90 * 86400;
    // A renewal reply carries only the new authorisation and its expiry.
    m_service.route("POST", "/api/v1/user/renewal",
                    ServiceReply::json(QJsonDocument(QJsonObject{{"code", 200},
                                                                 {"data", QJsonObject{{"authorization", "tok-2"},
                                                                                      {"auth_expired", newExpiry}}}})
                                           .toJson()));
    // One hour is well inside the 49 hours, so the center asks for a renewal by itself soon after
    // it starts.
    storeSignedIn(QDateTime::currentSecsSinceEpoch() + 3600);
    m_center = makeCenter();
    // Only this check waits. The ones after it expect the handler to have updated the header and
    // the stored record by the time the new authorisation is visible.
    QTRY_COMPARE(m_center->accountRecord()->authorization, QStringLiteral("tok-2"));
    QVERIFY(m_center->isLogin());
    QCOMPARE(m_center->accountRecord()->email, QStringLiteral("ann@example.com"));
    QCOMPARE(m_center->accountRecord()->authExpired.toSecsSinceEpoch(), newExpiry);
    QCOMPARE(authorizationHeader(), QStringLiteral("tok-2"));
    QCOMPARE(storedRecord().authorization, QStringLiteral("tok-2"));
    QCOMPARE(storedRecord().userId, QStringLiteral("u_42"));
}

void TestAccount::signInAnnouncesOnceAfterUserDataAndPicture_data()
{
    QTest::addColumn<int>("avatarHost");
    QTest::addColumn<QString>("avatarPath");
    QTest::addColumn<bool>("pictureHeld");

    // A host of -1 means the reply carries an empty avatar address; the announcement must then
    // come without any picture.
    QTest::newRow("no picture") << -1 << QString() << false;
    QTest::newRow("picture on the API host") << int(Host::ApiProduction) << "/avatar.png" << true;
    QTest::newRow("picture on another host") << int(Host::Foreign) << "/avatar.png" << true;
    // The last three rows expect no picture but still one announcement: a refused, oversized or
    // missing picture must not hold up the sign-in. The missing one simply has no route.
    QTest::newRow("picture over http") << int(Host::Plain) << "/avatar.png" << false;
    QTest::newRow("picture too large") << int(Host::ApiProduction) << "/huge.png" << false;
    QTest::newRow("picture missing") << int(Host::ApiProduction) << "/missing.png" << false;
}

void TestAccount::signInAnnouncesOnceAfterUserDataAndPicture()
{
    QFETCH(int, avatarHost);
    QFETCH(QString, avatarPath);
    QFETCH(bool, pictureHeld);
    const QString avatar = avatarHost < 0 ? QString() : m_service.baseUrl(Host(avatarHost)) + avatarPath;
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply(avatar)));
    m_service.route("GET", "/avatar.png", ServiceReply::bytes(pngBytes(40)));
    // Starts as a valid picture, and PNG readers stop at the end marker, so it would still decode
    // with the 3145728 extra bytes. Only a size limit can reject it.
    QByteArray huge = pngBytes(40);
    huge.append(QByteArray(3 * 1024 * 1024, 'x')); // trailing bytes past the limit
    m_service.route("GET", "/huge.png", ServiceReply::bytes(huge));
    // Taken before the sign-in, so the later comparison does not depend on connections made in
    // earlier rows.
    const int plainConnections = m_service.connectionCount(Host::Plain);

    m_center = makeCenter();
    QSignalSpy login(m_center.get(), &UserRightsCenter::loginStateChange);
    signIn();
    QVERIFY(m_center->isLogin());
    QCOMPARE(authorizationHeader(), kToken);
    QTRY_COMPARE(login.size(), 1);
    QCOMPARE(login.first().first().toBool(), true);
    // Checked right after the announcement without waiting, which shows that the picture was
    // settled before the signal went out.
    QCOMPARE(m_center->avatarPixmap().isNull(), !pictureHeld);
    QVERIFY(m_center->userDataFresh());
    QCOMPARE(m_center->currentCloudTotal(), 5368709120LL);

    const QList<ServiceCall> info = m_service.calls("POST", "/api/v1/user/info");
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.first().header("Authorization"), kToken.toLatin1());
    QCOMPARE(QJsonDocument::fromJson(info.first().body)["sync"].toInt(), 1);
    // The picture request never carries the sign-in, and nothing goes out over plain http.
    for (const ServiceCall& call : m_service.calls()) {
        if (call.path.endsWith(".png"))
            QVERIFY(!call.hasHeader("Authorization"));
    }
    QCOMPARE(m_service.connectionCount(Host::Plain), plainConnections);

    // A second user-data reply does not announce again.
    QSignalSpy replies(RequestManager::instance().get(), &RequestManager::responseFilter);
    m_center->requestUserInfo(1);
    // Waits until the reply has been handled, not merely until the service was called; otherwise
    // the count of announcements could be read too early and pass by chance.
    QTRY_COMPARE(repliesFor(replies, QStringLiteral("/api/v1/user/info")), 1);
    QCOMPARE(m_service.calls("POST", "/api/v1/user/info").size(), 2);
    QCOMPARE(login.size(), 1);

    // Stored protected; no file of the program holds the authorisation in clear.
    const QString stored =
        QSettings(SettingsUtil::settingsFilePath(), QSettings::IniFormat).value(QStringLiteral("Auth")).toString();
    // The prefix marks the protected form; the record's JSON written in clear, as in the "planted
    // in clear" row, is not accepted at the start.
    QVERIFY(stored.startsWith(QStringLiteral("ovp1:")));
    QCOMPARE(storedRecord().totalFlow, 5368709120LL);
    // Hidden files have to be asked for, as QDirIterator leaves them out by default. A file that
    // cannot be opened is skipped.
    QDirIterator files(m_env->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains(kToken.toLatin1()), qPrintable(file.fileName()));
    }
}

void TestAccount::signInResultsThatChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariantMap>("data");

    QTest::newRow("success without data") << 200 << QVariantMap();
    QTest::newRow("failure with data") << 401 << signInData();
    QTest::newRow("empty user id") << 200 << signInData(QString());
    // As part of a path this id would climb out of its folder, so the whole sign-in is refused
    // rather than the id being altered.
    QTest::newRow("user id naming a folder") << 200 << signInData(QStringLiteral("../x"));
    QTest::newRow("user id too long") << 200 << signInData(QString(65, QLatin1Char('a')));
}

void TestAccount::signInResultsThatChangeNothing()
{
    QFETCH(int, code);
    QFETCH(QVariantMap, data);
    // The route exists although no call is expected: a request sent by mistake would be answered
    // and could also show up as an announcement.
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply()));
    m_center = makeCenter();
    QSignalSpy login(m_center.get(), &UserRightsCenter::loginStateChange);
    signIn(data, code);
    QVERIFY(!m_center->isLogin());
    QVERIFY(authorizationHeader().isEmpty());
    QVERIFY(storedRecord().userId.isEmpty());
    // Gives a wrongly sent request time to arrive before its absence is checked.
    QTest::qWait(200);
    QVERIFY(m_service.calls("POST", "/api/v1/user/info").isEmpty());
    QCOMPARE(login.size(), 0);
}

void TestAccount::logoutTellsTheServiceAndForgets()
{
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply()));
    m_center = makeCenter();
    QSignalSpy login(m_center.get(), &UserRightsCenter::loginStateChange);
    signIn();
    QTRY_COMPARE(login.size(), 1);

    m_center->logout();
    QVERIFY(!m_center->isLogin());
    // The sign-in gave the first signal and logout() the second, already emitted when it returns;
    // it does not wait for the service's answer.
    QCOMPARE(login.size(), 2);
    QCOMPARE(login.last().first().toBool(), false);
    // The entry stays, empty.
    QVERIFY(RequestResource::instance()->headers().contains(QStringLiteral("Authorization")));
    QVERIFY(authorizationHeader().isEmpty());
    QVERIFY(storedRecord().userId.isEmpty());
    QTRY_COMPARE(m_service.calls("DELETE", "/api/v1/user/logout").size(), 1);
    // The header entry is emptied during logout(), yet the request must still carry the old
    // authorisation, so the service can tell which session ends.
    QCOMPARE(m_service.calls("DELETE", "/api/v1/user/logout").first().header("Authorization"), kToken.toLatin1());
}

void TestAccount::lateRepliesOfAnOldSessionAreDropped()
{
    ServiceReply held = ServiceReply::json(userInfoReply());
    // The service keeps this reply back until releaseHeld(), which lets the test place the logout
    // between request and reply.
    held.fault = ServiceReply::Fault::Hold;
    m_service.route("POST", "/api/v1/user/info", held);
    m_center = makeCenter();
    QSignalSpy login(m_center.get(), &UserRightsCenter::loginStateChange);
    signIn();
    // The request must have reached the service before the logout, otherwise there would be no
    // late reply to drop.
    QTRY_COMPARE(m_service.heldCount(), 1);

    QSignalSpy replies(RequestManager::instance().get(), &RequestManager::responseFilter);
    m_center->logout();
    m_service.releaseHeld();
    QTRY_COMPARE(m_service.calls("DELETE", "/api/v1/user/logout").size(), 1);
    // Waits until the late reply has passed through the request layer, so the checks below see its
    // effect, if it had one.
    QTRY_COMPARE(repliesFor(replies, QStringLiteral("/api/v1/user/info")), 1);
    // The user-data reply of the old session neither signs in again nor announces.
    QVERIFY(!m_center->isLogin());
    QVERIFY(!m_center->userDataFresh());
    // The single signal is the false one from logout(). The sign-in was never announced, because
    // its user data had not arrived by then.
    QCOMPARE(login.size(), 1);
    QCOMPARE(login.first().first().toBool(), false);
    QVERIFY(storedRecord().userId.isEmpty());
}

void TestAccount::passwordChangeShowsOneMessageAndSignsOutOnce()
{
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply()));
    m_center = makeCenter();
    UserRightsCenter* center = m_center.get();
    QSignalSpy login(center, &UserRightsCenter::loginStateChange);
    signIn();
    QTRY_COMPARE(login.size(), 1);

    int messages = 0;
    // Captures locals by reference, so it must not outlive this function; the guard below installs
    // the default answerer again, also after a failed check.
    DialogMgr::setAnswerer([&](AbsDialogWidget*) {
        ++messages;
        // Two more replies with the same code arrive while the message is open.
        center->onTokenInvalid(600013);
        // These calls run inside the first one, before its message has been answered. Without a
        // check for an open message each would open another and re-enter this lambda without end.
        center->onTokenInvalid(600013);
        return int(DialogMgr::BtnOk);
    });
    auto restore =
        qScopeGuard([] { DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); }); });
    center->onTokenInvalid(600013);
    QCOMPARE(messages, 1);
    QVERIFY(!center->isLogin());
    QCOMPARE(login.size(), 2);
    QCOMPARE(login.last().first().toBool(), false);
    // The sign-in window is offered again.
    QVERIFY(Keelrun::Keelrun::instance()->signInWindow());
    // The session is already gone, so the same code brings up no further message.
    center->onTokenInvalid(600013);
    QCOMPARE(messages, 1);

    // A new sign-in within 5 s: another invalid-sign-in code does not sign out again yet.
    signIn();
    QTRY_COMPARE(login.size(), 3);
    // Uses a different code from the one before, so it is the time since the last sign-out that
    // holds this one back, not a repeated code.
    center->onTokenInvalid(600011);
    QVERIFY(center->isLogin());
}

void TestAccount::signInPageEventsReachTheAnalytics()
{
    // Registration answers with a complete sign-in result, so a successful registration also signs
    // the user in.
    m_service.route("POST", "/api/v1/passport/register",
                    ServiceReply::json(QJsonDocument(QJsonObject{{"code", 200},
                                                                 {"data", QJsonObject::fromVariantMap(signInData())}})
                                           .toJson(QJsonDocument::Compact)));
    m_service.route("POST", "/api/v1/user/info", ServiceReply::json(userInfoReply()));
    m_center = makeCenter();
    QObject* plugin = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
    // The plugin object is shared by the whole run; events recorded by earlier tests are cleared
    // so that the list can be compared as a whole.
    plugin->setProperty("events", QStringList());

    Keelrun::Keelrun* library = Keelrun::Keelrun::instance();
    library->openSignIn(QStringLiteral("1001"), nullptr);
    Keelrun::SignInWindow* window = library->signInWindow();
    QVERIFY(window);
    // The window has to be shown, as the button search below accepts only visible buttons.
    window->show();
    // Looks the button up afresh on each call, because which ones are visible changes with the
    // page. It returns null when none matches, hence the QVERIFY before each click.
    const auto button = [window](const QString& role) -> QPushButton* {
        for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
            if (candidate->property("role").toString() == role && candidate->isVisible())
                return candidate;
        }
        return nullptr;
    };
    const auto type = [window](const char* field, const QString& text) {
        // A missing field is passed over silently here; the form would then stay incomplete and
        // the final comparison would fail.
        if (auto* edit = window->findChild<QLineEdit*>(QLatin1String(field)))
            edit->setText(text);
    };
    QVERIFY(button("register"));
    button("register")->click();
    type("registerEmail", QStringLiteral("new@example.com"));
    type("registerCode", QStringLiteral("654321"));
    type("registerPassword", QStringLiteral("brand-new"));
    QVERIFY(button("registerSubmit"));
    button("registerSubmit")->click();

    // Opening the form and submitting it each give a LoginPage event followed by a
    // CorePublicModule one; the result adds a single event. Order and number both count.
    const QStringList expected{"LoginPage|Register|Click",   "CorePublicModule|Register|",
                               "LoginPage|Register|Email",   "CorePublicModule|Register|",
                               "LoginPage|RegisterResults|Success"};
    const auto loginPageEvents = [plugin] {
        QStringList events = plugin->property("events").toStringList();
        // Other parts of the account (user type, page source) report too; only these matter here.
        events.removeIf([](const QString& event) {
            // Events that begin with "LoginPage|Login" are kept although none is expected, so a
            // registration reported as a login makes the comparison fail.
            return !event.contains(QLatin1String("Register")) && !event.startsWith(QLatin1String("LoginPage|Login"));
        });
        return events;
    };
    // Polls, because the last event can come only after the service's reply has been handled in
    // the event loop.
    QTRY_COMPARE(loginPageEvents(), expected);
}

// Supplies main() with the application object that the windows and dialogs need. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestAccount)
#include "tst_account.moc"
