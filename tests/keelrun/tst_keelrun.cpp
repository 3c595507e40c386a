/*
 * Drives the sign-in library end to end against a local service: a test fills in the real window
 * or starts a browser flow, then checks the signals the library emits and the requests the service
 * recorded. The library is one shared instance, set up once in initTestCase() with addresses, app
 * id, secret and a password hook, and the later tests build on that state. init() empties the
 * routes, recorded calls and caught URLs, and cleanup() ends a running OAuth flow and closes the
 * window, so a test starts without leftovers. A test that changes the shared parameters has to put
 * them back itself.
 */
#include "LocalService.h"
#include "keelrun/AccountClient.h"
#include "keelrun/Keelrun.h"
#include "keelrun/OAuthFlow.h"
#include "keelrun/SignInWindow.h"

#include <QStackedWidget>

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QUrlQuery>
#include <QWindow>
#include <QtTest>

namespace {

// The HMAC key has two users: the library gets it as bag value 3, and the e-mail test computes the
// expected signature from it. Both must work from the same bytes.
const QByteArray kSecret = "0123456789abcdefghijABCDEFGHIJ0123456789";
const QString kAppId = QStringLiteral("6f1c2b1e-0d7a-4c55-9d7e-2f1b0c9a8e11");

// One successful reply serves login, registration and the OAuth token exchange. The outer code
// comes out as the signal's first argument and the object under "data" as its third, so the tests
// look for 200, "u_42" and 42 there.
const QByteArray kSignInReply = R"({"code":200,"message":"","data":{"email":"ann@example.com","user_id":"u_42",
    "account_uid":42,"authorization":"tok-123","auth_expired":1900000000,"account_token":"acc","st_id":"st"}})";

// Matches the "role" property, not the object name, and passes over hidden buttons. The window
// must therefore be shown with the right page in front before the call. Callers use the result
// directly, so the role has to exist on that page.
QPushButton* button(QWidget* window, const QString& role)
{
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    for (QPushButton* candidate : buttons) {
        if (candidate->property("role").toString() == role && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// Finds the field by object name, whether or not its page is showing. QVERIFY returns from this
// helper only, so after a missing field the calling test is marked as failed but still runs on.
// setText() replaces whatever the field held.
void type(QWidget* window, const QString& field, const QString& text)
{
    auto* edit = window->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setText(text);
}

// Catches the URLs the program hands to the system browser.
class BrowserCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to stay a slot
    // that takes one QUrl.
    void openUrl(const QUrl& url) { urls.append(url); }
};

} // namespace

class TestKeelrun final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test treats three of these names specially: initTestCase() runs once before the tests,
    // init() before and cleanup() after each of them. The others run as tests in the order
    // declared here, and a slot ending in _data feeds rows to the test of the same name.
    void initTestCase();
    void init();
    void cleanup();
    void signInOpensOverItsWindow();
    void emailSignInIsSignedAndSendsTheEncipheredPassword();
    void failedSignInsReportAndKeepTheWindow_data();
    void failedSignInsReportAndKeepTheWindow();
    void registerAndResetUseTheirEndpoints();
    void googleSignInGoesThroughTheBrowserWithPkce();
    void loopbackRefusesAForeignState();
    void legalLinksAskForPages();
    void windowFitsThePageShown();
    void signInWindowScreenshot();

private:
    Keelrun::Keelrun* library() { return Keelrun::Keelrun::instance(); }
    Keelrun::SignInWindow* openWindow();

    // Held for the whole run, because the addresses given to the library point at this service.
    std::unique_ptr<LocalService> m_service;
    // Registered as the https handler, which keeps a pointer to it, so it has to live as long as a
    // test can open a link.
    BrowserCatcher m_browser;
};

// The sendpwd connection made at the end has to be direct: the slot rewrites the string through a
// reference, so it must run inside the emit, before the emitter reads the text again. "pa ss"
// typed in the window then leaves as "enc:pa ss".
void TestKeelrun::initTestCase()
{
    m_service = std::make_unique<LocalService>();
    // Without this handler the Google and Apple tests would open the real system browser. Only
    // https links are caught.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "openUrl");
    QMap<QString, QString> services;
    // The two services get different hosts, so a recorded call shows which address the library
    // used. Sign-in calls are expected at the second one.
    services.insert(QStringLiteral("url"), m_service->baseUrl(LocalService::Host::ApiTest));
    services.insert(QStringLiteral("centerBackendUrl"), m_service->baseUrl(LocalService::Host::AccountTest));
    library()->setParamMap(services);
    // The library gets a TLS configuration made from the service's own CA. The "untrusted
    // certificate" row checks that this does not extend to every host.
    library()->setSslConfiguration(m_service->ca().clientConfiguration());
    auto bag = QSharedPointer<Keelrun::KeelrunBag>::create();
    // Values are stored under plain numbers. The e-mail test confirms two of them: 2 comes back in
    // the X-App-Id header and 3 keys the signature.
    bag->setValue(2, kAppId);
    bag->setValue(3, QString::fromLatin1(kSecret));
    bag->setValue(4, QStringLiteral("Orvendel PDF"));
    bag->setValue(5, QStringLiteral("1001"));
    bag->setValue(6, QStringLiteral("en"));
    library()->startModule(bag, {{QStringLiteral("product"), QStringLiteral("Docmarrow")}}, nullptr);
    // The program enciphers the password; any visible change does here.
    connect(
        library(), &Keelrun::Keelrun::sendpwd, this, [](QString& text) { text = QStringLiteral("enc:") + text; },
        Qt::DirectConnection);
}

void TestKeelrun::init()
{
    // Routes go as well as calls, so each test has to register the endpoints it needs before it
    // clicks anything.
    m_service->clearRoutes();
    m_service->clearCalls();
    m_browser.urls.clear();
}

void TestKeelrun::cleanup()
{
    // loopbackRefusesAForeignState() ends with its flow still running on purpose, so the flow is
    // stopped here whether or not a window is open.
    library()->oauthFlow()->cancel();
    if (QWidget* window = library()->signInWindow())
        window->close();
    // Keeps the event loop turning until the library has let go of the window. Otherwise the next
    // test could be handed the one that is closing.
    QTRY_VERIFY(!library()->signInWindow());
}

// Opens the window without a parent, and returns null if the library made none.
Keelrun::SignInWindow* TestKeelrun::openWindow()
{
    library()->openSignIn(QStringLiteral("1001"), nullptr);
    Keelrun::SignInWindow* window = library()->signInWindow();
    // button() accepts visible buttons only, so the window is shown before any test looks for one.
    if (window)
        window->show();
    return window;
}

void TestKeelrun::emailSignInIsSignedAndSendsTheEncipheredPassword()
{
    m_service->route("POST", "/api/v1/passport/login", ServiceReply::json(kSignInReply));
    // The spies are attached before the click, so that no early signal is missed.
    QSignalSpy signedIn(library(), &Keelrun::Keelrun::sendOauthToken);
    QSignalSpy events(library(), &Keelrun::Keelrun::sendGaSignal);
    Keelrun::SignInWindow* window = openWindow();
    QVERIFY(window);
    type(window, "signInEmail", "ann@example.com");
    type(window, "signInPassword", "pa ss");
    button(window, "signIn")->click();

    // The reply comes over the network, so the test waits for the signal; the lines after it can
    // then rely on a first entry.
    QTRY_COMPARE(signedIn.size(), 1);
    QCOMPARE(signedIn.first().at(0).toInt(), 200);
    const QVariantMap data = signedIn.first().at(2).toMap();
    QCOMPARE(data.value("user_id").toString(), QStringLiteral("u_42"));
    QCOMPARE(data.value("account_uid").toInt(), 42);
    QCOMPARE(data.value("auth_expired").toLongLong(), 1900000000LL);
    QTRY_VERIFY(!library()->signInWindow()); // closes after a sign-in

    const QList<ServiceCall> calls = m_service->calls("POST", "/api/v1/passport/login");
    QCOMPARE(calls.size(), 1);
    const ServiceCall& call = calls.first();
    QCOMPARE(call.host, LocalService::hostName(LocalService::Host::AccountTest));
    QCOMPARE(call.header("X-App-Id"), kAppId.toLatin1());
    // The header is kept as the bytes received, because the signature covers exactly those. Its
    // value must be Unix seconds less than 60 from now.
    const QByteArray timestamp = call.header("X-Timestamp");
    QVERIFY(qAbs(timestamp.toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    // The expected signature is the hex form of HMAC-SHA256 over the timestamp, a newline and the
    // body. The recorded body is used as it came: parsing and writing the JSON again could change
    // spacing or key order, and with it the digest.
    QCOMPARE(
        call.header("X-Signature"),
        QMessageAuthenticationCode::hash(timestamp + "\n" + call.body, kSecret, QCryptographicHash::Sha256).toHex());
    const QJsonObject body = QJsonDocument::fromJson(call.body).object();
    QCOMPARE(body.value("email").toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(body.value("password").toString(), QStringLiteral("enc:pa ss"));
    // The quotes belong to the search. "enc:pa ss" ends with the same letters, but no quote stands
    // right before "pa", so only a password sent as typed would match.
    QVERIFY(!call.body.contains("\"pa ss\""));

    // Flattening each event to name=value lets one comparison check the names, the values, their
    // order and that there are exactly two.
    QStringList keys;
    for (const QList<QVariant>& event : std::as_const(events))
        keys << event.at(0).toString() + "=" + event.at(1).toString();
    QCOMPARE(keys, (QStringList{"Login=Email", "LoginResults=Success"}));
}

void TestKeelrun::failedSignInsReportAndKeepTheWindow_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("host");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // The host travels through the table as an int and is cast back to the enum in the test.
    const int account = int(LocalService::Host::AccountTest);
    // HTTP succeeds here, so the failure is known from the code in the body alone.
    QTest::newRow("wrong password") << QByteArray(R"({"code":10012,"message":"Wrong e-mail or password."})") << 200
                                    << account << 10012 << QStringLiteral("Wrong e-mail or password.");
    // Many lines make the window taller than two thirds of the screen, which is as far as Qt lets a
    // window grow by itself (a small or scaled screen gets there with a line or two).
    const QString longText = QStringLiteral("Your account is locked for a while after too many tries. ").repeated(8);
    // The sentence with its space is 57 characters, so eight make 456; trimming the last space
    // leaves 455, and the window has to show exactly that text.
    QTest::newRow("long message")
        << QJsonDocument(QJsonObject{{"code", 10013}, {"message", longText.trimmed()}}).toJson() << 200 << account
        << 10013 << longText.trimmed();
    // With no code or message in the body, the HTTP status stands in for both: 500 as the error
    // code and "(500)" in the text.
    QTest::newRow("server error") << QByteArray("{}") << 500 << account << 500
                                  << QStringLiteral("Sign-in failed (500).");
    // A 200 status does not help if the body cannot be parsed: the result is code 0 and the same
    // text as for an unreachable service.
    QTest::newRow("not JSON") << QByteArray("<html>") << 200 << account << 0
                              << QStringLiteral("The account service cannot be reached.");
    // The route would answer with a good sign-in, so an error here can only mean that the reply
    // was never accepted.
    QTest::newRow("untrusted certificate") << QByteArray(kSignInReply) << 200 << int(LocalService::Host::Untrusted) << 0
                                           << QStringLiteral("The account service cannot be reached.");
    QTest::newRow("plain http") << QByteArray(kSignInReply) << 200 << int(LocalService::Host::Plain)
                                << Keelrun::AccountReply::NotSecure
                                << QStringLiteral("The account service's address is not secure (https is required), "
                                                  "so nothing was sent.");
}

void TestKeelrun::failedSignInsReportAndKeepTheWindow()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, host);
    QFETCH(int, code);
    QFETCH(QString, message);
    const auto target = LocalService::Host(host);
    m_service->route("POST", "/api/v1/passport/login", ServiceReply::json(body, status));
    QMap<QString, QString> services = library()->paramMap();
    const QMap<QString, QString> saved = services;
    services.insert(QStringLiteral("centerBackendUrl"), m_service->baseUrl(target));
    library()->setParamMap(services);
    // QVERIFY and QCOMPARE return from the test at once when they fail. The guard restores the
    // addresses on that path too; otherwise later tests would talk to this row's host.
    auto restore = qScopeGuard([&] { library()->setParamMap(saved); });
    // Taken before the attempt, so the check at the end measures only what this row did.
    const int connectionsBefore = m_service->connectionCount(LocalService::Host::Plain);

    QSignalSpy signedIn(library(), &Keelrun::Keelrun::sendOauthToken);
    QSignalSpy errors(library(), &Keelrun::Keelrun::sendError);
    Keelrun::SignInWindow* window = openWindow();
    type(window, "signInEmail", "ann@example.com");
    type(window, "signInPassword", "secret");
    button(window, "signIn")->click();

    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(1).toInt(), code);
    QCOMPARE(signedIn.size(), 0);
    // Checked before the window pointer is used again, since a successful sign-in would have
    // closed it.
    QVERIFY(library()->signInWindow());
    QCOMPARE(window->messageText(), message);
    // The button has to be usable again, so that the user can correct the entry and retry.
    QVERIFY(button(window, "signIn")->isEnabled());
    // The message takes room of its own: nothing below it is drawn over it, nothing leaves the page.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Lets pending layout work finish, so the geometry below is the one with the message in place.
    QCoreApplication::processEvents();
    QWidget* page = window->findChild<QStackedWidget*>()->currentWidget();
    for (QWidget* parent : {static_cast<QWidget*>(window), page}) {
        QList<QWidget*> shown;
        // Direct children only, because geometry() is relative to the parent and deeper widgets
        // would be measured in other coordinates. That is why the window and its current page are
        // checked in turn.
        for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                shown << child;
        for (QWidget* a : shown) {
            QVERIFY2(parent->rect().contains(a->geometry()), qPrintable(a->objectName()));
            // Neighbours may touch: a widget 40 high at y 0 covers rows 0 to 39, so one that
            // starts at y 40 does not intersect it.
            for (QWidget* b : shown)
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " over " + b->objectName()));
        }
    }
    // The password never goes out unencrypted: nothing reaches a plain listener.
    QCOMPARE(m_service->connectionCount(LocalService::Host::Plain), connectionsBefore);
}

void TestKeelrun::registerAndResetUseTheirEndpoints()
{
    m_service->route("POST", "/api/v1/passport/send-code", ServiceReply::json(R"({"code":200})"));
    m_service->route("POST", "/api/v1/passport/register", ServiceReply::json(kSignInReply));
    m_service->route("POST", "/api/v1/passport/reset-password", ServiceReply::json(R"({"code":200,"data":{}})"));
    QSignalSpy signedIn(library(), &Keelrun::Keelrun::sendOauthToken);
    QSignalSpy reset(library(), &Keelrun::Keelrun::sendResetPassword);

    Keelrun::SignInWindow* window = openWindow();
    button(window, "forgot")->click();
    QCOMPARE(window->currentPage(), int(Keelrun::SignInWindow::ResetPage));
    type(window, "resetEmail", "ann@example.com");
    button(window, "resetSendCode")->click();
    QTRY_COMPARE(window->messageText(), QStringLiteral("A code was sent to your e-mail."));
    type(window, "resetCode", "123456");
    type(window, "resetPassword", "short");
    button(window, "resetSubmit")->click();
    // Compared without waiting, because the refusal has to appear within the click itself. "short"
    // has five characters, one below the limit.
    QCOMPARE(window->messageText(), QStringLiteral("The password needs at least 6 characters."));
    type(window, "resetPassword", "longer-one");
    button(window, "resetSubmit")->click();
    QTRY_COMPARE(reset.size(), 1);
    QCOMPARE(window->currentPage(), int(Keelrun::SignInWindow::SignInPage));

    window->showSignInPage();
    button(window, "register")->click();
    QCOMPARE(window->currentPage(), int(Keelrun::SignInWindow::RegisterPage));
    type(window, "registerEmail", "new@example.com");
    type(window, "registerCode", "654321");
    type(window, "registerPassword", "brand-new");
    button(window, "registerSubmit")->click();
    // Registration ends in the same signal as a normal sign-in, so the new user needs no second
    // step.
    QTRY_COMPARE(signedIn.size(), 1);

    // value(0) gives an empty call when none was recorded, so the comparison fails instead of
    // reading past the list.
    const QJsonObject sendCode =
        QJsonDocument::fromJson(m_service->calls("POST", "/api/v1/passport/send-code").value(0).body).object();
    QCOMPARE(sendCode.value("purpose").toString(), QStringLiteral("reset"));
    // The first recorded request already carries "longer-one", which shows that the refused
    // "short" was never sent.
    const QJsonObject resetBody =
        QJsonDocument::fromJson(m_service->calls("POST", "/api/v1/passport/reset-password").value(0).body).object();
    QCOMPARE(resetBody.value("code").toString(), QStringLiteral("123456"));
    QCOMPARE(resetBody.value("password").toString(), QStringLiteral("enc:longer-one"));
    const QJsonObject registerBody =
        QJsonDocument::fromJson(m_service->calls("POST", "/api/v1/passport/register").value(0).body).object();
    QCOMPARE(registerBody.value("email").toString(), QStringLiteral("new@example.com"));
    QCOMPARE(registerBody.value("password").toString(), QStringLiteral("enc:brand-new"));
}

void TestKeelrun::googleSignInGoesThroughTheBrowserWithPkce()
{
    m_service->route("POST", "/oauth/token", ServiceReply::json(kSignInReply));
    QSignalSpy signedIn(library(), &Keelrun::Keelrun::sendGooleAppleToken);
    Keelrun::SignInWindow* window = openWindow();
    button(window, "google")->click();
    QCOMPARE(m_browser.urls.size(), 1);
    const QUrl authorize = m_browser.urls.first();
    QCOMPARE(authorize.toString(QUrl::RemoveQuery),
             m_service->baseUrl(LocalService::Host::AccountTest) + "/oauth/google/authorize");
    const QUrlQuery query(authorize);
    QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    QCOMPARE(query.queryItemValue("app_id"), kAppId);
    // The address sits percent-encoded inside the query, so it is decoded fully before it is
    // parsed as a URL of its own.
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(redirect.scheme(), QStringLiteral("http"));

    // The browser comes back to the loopback address with the code.
    QUrl back = redirect;
    // The state goes back exactly as it was received; the library takes the code only together
    // with its own state. Host and port stay those of the redirect.
    back.setQuery(QStringLiteral("code=c-1&state=") + query.queryItemValue("state"));
    QNetworkAccessManager browser;
    // get() leaves the reply to the caller. Being declared after the manager, it is deleted first.
    std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(back)));
    QTRY_VERIFY(page->isFinished());
    QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    QTRY_COMPARE(signedIn.size(), 1);
    QCOMPARE(signedIn.first().at(2).toMap().value("user_id").toString(), QStringLiteral("u_42"));
    const ServiceCall exchange = m_service->calls("POST", "/oauth/token").value(0);
    const QJsonObject body = QJsonDocument::fromJson(exchange.body).object();
    QCOMPARE(body.value("code").toString(), QStringLiteral("c-1"));
    // This is the PKCE link between the two requests: the verifier sent in the exchange has to
    // hash to the challenge the browser carried earlier.
    QCOMPARE(Keelrun::OAuthFlow::challengeFor(body.value("code_verifier").toString()),
             query.queryItemValue("code_challenge"));
    QVERIFY(!exchange.header("X-Signature").isEmpty());
    QVERIFY(!library()->oauthFlow()->isRunning());
}

// Starts the flow directly on the library, with no window involved, and then returns with a code
// but a state the library never issued.
void TestKeelrun::loopbackRefusesAForeignState()
{
    m_service->route("POST", "/oauth/token", ServiceReply::json(kSignInReply));
    QVERIFY(library()->signInWith(QStringLiteral("apple")));
    QCOMPARE(m_browser.urls.size(), 1);
    QUrl back(QUrlQuery(m_browser.urls.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    back.setQuery(QStringLiteral("code=c-2&state=forged"));
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> page(browser.get(QNetworkRequest(back)));
    QTRY_VERIFY(page->isFinished());
    QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    // A forged return must not end the flow, so the true one can still arrive. cleanup() cancels
    // it.
    QVERIFY(library()->oauthFlow()->isRunning());
    QVERIFY(m_service->calls("POST", "/oauth/token").isEmpty());
}

void TestKeelrun::legalLinksAskForPages()
{
    QSignalSpy links(library(), &Keelrun::Keelrun::sendLinkSig);
    Keelrun::SignInWindow* window = openWindow();
    auto* legal = window->findChild<QLabel*>(QStringLiteral("keelrunLegal"));
    QVERIFY(legal);
    QVERIFY(legal->text().contains("href=\"1\""));
    // The signal is emitted by hand in place of a mouse click. The href is the page number as
    // text, and it has to come out of the library as an int.
    emit legal->linkActivated(QStringLiteral("1"));
    emit legal->linkActivated(QStringLiteral("2"));
    QCOMPARE(links.size(), 2);
    QCOMPARE(links.at(0).first().toInt(), 1);
    QCOMPARE(links.at(1).first().toInt(), 2);
}

// Each page gets the window's height it needs: no blank band under a short form.
void TestKeelrun::windowFitsThePageShown()
{
    Keelrun::SignInWindow* window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* pages = window->findChild<QStackedWidget*>();
    QVERIFY(pages);
    // Collects what the window needs outside the pages. One single value at the end means that
    // only the page's height moves the window.
    QSet<int> chrome;
    QSet<int> heights;
    // The order matters: "register" and "forgot" are clicked from the sign-in page, so the second
    // step goes back there before the third.
    const QList<std::function<void()>> roads{[window] { button(window, "register")->click(); },
                                             [window] { window->showSignInPage(); },
                                             [window] { button(window, "forgot")->click(); }};
    for (const auto& road : roads) {
        road();
        QWidget* shown = pages->currentWidget();
        // Wrapped text needs more height in a narrower page, so the height for the actual width is
        // used where the page supports it, and the size hint otherwise.
        QCOMPARE(pages->height(), shown->hasHeightForWidth() ? shown->heightForWidth(pages->width())
                                                             : shown->sizeHint().height());
        chrome.insert(window->height() - pages->height());
        heights.insert(window->height());
    }
    QCOMPARE(chrome.size(), 1);
    // More than one height has to occur, or a window of fixed size would pass the check above.
    QVERIFY(heights.size() > 1);
}

void TestKeelrun::signInWindowScreenshot()
{
    // Only when asked: writes the window as the user sees it, for a look at its layout.
    const QString folder = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORV_SCREENSHOT_DIR not set");
    Keelrun::SignInWindow* window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    type(window, "signInEmail", "ann@example.com");
    // save() returns false if the folder does not exist, and the test then fails; nothing here
    // creates it.
    QVERIFY(window->grab().save(folder + "/sign-in.png"));
    button(window, "register")->click();
    QVERIFY(window->grab().save(folder + "/register.png"));
}

// Opened from a window, the sign-in window is its dialog, over its middle.
void TestKeelrun::signInOpensOverItsWindow()
{
    QWidget main;
    main.setGeometry(300, 200, 700, 500);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    library()->openSignIn(QStringLiteral("1001"), &main);
    Keelrun::SignInWindow* window = library()->signInWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A native window handle exists only once the window has been created on screen, so this
    // follows both waits.
    QCOMPARE(window->windowHandle()->transientParent(), main.windowHandle());
    QCOMPARE(window->windowType(), Qt::Dialog);
    // The frame's margins are not known before it shows: within them of the middle.
    const QPoint offset = window->geometry().center() - main.geometry().center();
    // More room is left vertically because a title bar adds height at the top only.
    QVERIFY2(qAbs(offset.x()) <= 12 && qAbs(offset.y()) <= 24,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    // The parent is a local variable, so its dialog has to be gone before this function ends.
    window->close();
    QTRY_VERIFY(!library()->signInWindow());
}

QTEST_MAIN(TestKeelrun)
#include "tst_keelrun.moc"
