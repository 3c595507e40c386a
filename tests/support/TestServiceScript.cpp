/*
 * Turns one-line text commands into changed behaviour of a local test service. run() parses a line
 * and setFault() records the fault in a mutex-guarded table, which the fault-dependent route
 * handlers look up on every call, so switching needs no new routes. Object store and AI faults are
 * instead pushed into their services by applyStoreFaults(), and the two certificate faults work by
 * rewriting deploy.ini. Offers on the update route need a signed package, which is built when the
 * first fault that wants one is switched on.
 */
#include "TestServiceScript.h"

#include "AiService.h"
#include "CloudDrive.h"
#include "UpdatePackage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

// Shared by the command side and the route handlers. has() and value() each take the mutex, which
// is not recursive, so calling them while holding it would deadlock. Two calls in a row are not
// one atomic step: a fault cleared between has() and value() yields an empty value, which callers
// must cope with.
struct TestServiceFaults {
    mutable QMutex mutex;
    QMap<QString, QString> active; // name -> value ("" without one)
    QByteArray bigList;            // the cached reply of "big-list"
    // The count bigList was built for. 0 means not built yet, which cannot clash with a real
    // request because the count is at least 1.
    int bigListSize = 0;

    bool has(const QString& name) const
    {
        QMutexLocker lock(&mutex);
        return active.contains(name);
    }
    QString value(const QString& name) const
    {
        QMutexLocker lock(&mutex);
        return active.value(name);
    }
};

namespace {

const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("any non-empty password");

struct FaultInfo {
    const char* name;
    const char* help;
};

// The one list behind both knownFault() and helpText(). An entry here only makes a name
// acceptable; its effect comes from code that looks up the same string, so the two must be renamed
// together. Help that starts with "=" shows that the fault takes a value.
const FaultInfo kFaults[] = {
    {"wrong-crc", "object downloads carry a CRC-64 that is off by one"},
    {"truncate", "object downloads stop half-way"},
    {"expired-links", "object GET and HEAD answer 403"},
    {"slow-get", "=MS: object downloads start after MS milliseconds"},
    {"http-links", "access links are handed out as http:// links"},
    {"list-error", "folder listings answer with a body that is not JSON"},
    {"big-list", "=N: the top folder lists N generated files"},
    {"report-error", "reading-position reports answer 500"},
    {"no-network", "every cloud API call is dropped without an answer"},
    {"untrusted", "deploy.ini points the API hosts at a certificate nobody trusts"},
    {"wrong-name", "deploy.ini points the API hosts at a certificate for another name"},
    {"sign-in-error", "sign-in answers 'Wrong e-mail or password.'"},
    {"user-info-error", "user data answers 500"},
    {"ai-error", "AI answers are one error frame"},
    {"ai-silence", "AI answers never come"},
    {"update-offer", "the update check offers a signed package (version 99.0.0)"},
    {"update-unsigned", "the offer comes without a signature"},
    {"update-http", "the offer's package link is http://"},
    {"update-error", "the update check answers 500"},
    {"update-silent", "the update check is held until 'release'"},
};

bool knownFault(const QString& name)
{
    for (const FaultInfo& fault : kFaults)
        if (name == QLatin1String(fault.name))
            return true;
    return false;
}

// The code inside the body is separate from the HTTP status: envelope(null, 500) gives
// {"code":500,"data":null,"message":"error"}, and the caller still has to pass 500 to
// ServiceReply::json() to fail the request itself.
QByteArray envelope(const QJsonValue& data, int code = 200)
{
    return QJsonDocument(QJsonObject{{"code", code}, {"data", data}, {"message", code == 200 ? "ok" : "error"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray userInfo()
{
    // 5368709120 is 5 × 1024³ and does not fit a 32-bit int. The qint64 cast also picks one
    // QJsonValue constructor, where a plain long would be ambiguous.
    const QJsonObject data{{"user_id", "u_42"},
                           {"email", kEmail},
                           {"avatar", ""},
                           {"total_flow", qint64(5368709120)},
                           {"use_flow", 1127428916},
                           {"total_score", 2000},
                           {"use_score", 120},
                           {"created_at", 1600000000},
                           {"server_unix", QDateTime::currentSecsSinceEpoch()}};
    return envelope(data);
}

QByteArray generatedListing(int count)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonArray files;
    for (int i = 0; i < count; ++i) {
        // Zero-padded to nine digits, so 42 becomes "g000000042" and the ids sort as text in the
        // same order as their numbers. The largest count the route allows, 2000000, stays well
        // within that width.
        const QString id = QStringLiteral("g%1").arg(i, 9, 10, QLatin1Char('0'));
        // Times go back one second per entry, so sorting by newest first gives the same order as
        // sorting by number.
        files.append(QJsonObject{{"id", 1000000 + i},
                                 {"file_id", id},
                                 {"type", 1},
                                 {"file_name", QStringLiteral("listed %1.pdf").arg(i)},
                                 {"file_dir", "/"},
                                 {"parent_id", ""},
                                 {"file_size", 1024 + i},
                                 {"file_hash", ""},
                                 {"star_status", 1},
                                 {"created_at", now - i},
                                 {"updated_at", now - i},
                                 {"current_page", 0},
                                 {"zoom_scale", 1.0},
                                 {"read_mode", "0"}});
    }
    return envelope(QJsonObject{{"parent_id", ""}, {"parent_dir", ""}, {"file_list", files}});
}

ServiceReply dropped()
{
    ServiceReply reply;
    reply.fault = ServiceReply::Fault::DropBeforeStatus;
    return reply;
}

} // namespace

TestServiceScript::TestServiceScript(LocalService& service, const QString& folder)
    : m_service(service), m_folder(folder), m_faults(std::make_shared<TestServiceFaults>())
{
    // Random for each script object, so a token kept from an earlier run does not match. The
    // sign-in routes and AiService must get the same one, hence it is made before both.
    m_token = "tok-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    m_drive = std::make_unique<CloudDrive>(service);
    m_ai = std::make_unique<AiService>(service, m_token);
    // The same fault-free answer that applyStoreFaults() goes back to; change both places
    // together.
    m_ai->setAnswer(8, 60);
    m_signer = std::make_unique<UpdateSigner>();
    // Comes last because the handlers copy the token and keep a plain pointer to the drive, so
    // both must exist by now.
    addRoutes();
}

TestServiceScript::~TestServiceScript() = default;

QString TestServiceScript::deployIniPath() const
{
    return m_folder + QStringLiteral("/deploy.ini");
}

QString TestServiceScript::caFilePath() const
{
    return m_folder + QStringLiteral("/test-ca.pem");
}

QString TestServiceScript::accountText() const
{
    return kEmail + QStringLiteral(" / ") + kPassword;
}

bool TestServiceScript::hasFault(const QString& name) const
{
    return m_faults->has(name);
}

// Called at start and again whenever a certificate fault is switched on or off. The CA file is
// written first, since deploy.ini refers to it by path. `error` may be null.
bool TestServiceScript::writeDeployIni(QString* error)
{
    if (!m_service.ca().writeCaFile(caFilePath())) {
        if (error)
            *error = QStringLiteral("cannot write ") + caFilePath();
        return false;
    }
    using H = LocalService::Host;
    // "untrusted" wins when both certificate faults are on. Clearing it then leads to the
    // wrong-name host, and clearing both leads back to the production host.
    const H api = hasFault(QStringLiteral("untrusted"))    ? H::Untrusted
                  : hasFault(QStringLiteral("wrong-name")) ? H::WrongName
                                                           : H::ApiProduction;
    // With a certificate fault both API addresses share the faulty host, so the program meets it
    // whichever one it uses. Without one, the test address keeps a host of its own.
    const H apiTest = api == H::ApiProduction ? H::ApiTest : api;
    QSettings deploy(deployIniPath(), QSettings::IniFormat);
    deploy.setValue(QStringLiteral("Service/ApiUrl"), m_service.baseUrl(api));
    deploy.setValue(QStringLiteral("Service/ApiTestUrl"), m_service.baseUrl(apiTest));
    deploy.setValue(QStringLiteral("Service/AccountUrl"), m_service.baseUrl(H::AccountProduction));
    deploy.setValue(QStringLiteral("Service/AccountTestUrl"), m_service.baseUrl(H::AccountTest));
    deploy.setValue(QStringLiteral("Service/LinkUrl"), m_service.baseUrl(H::Link));
    deploy.setValue(QStringLiteral("Update/ServiceUrl"), m_service.baseUrl(H::Update));
    deploy.setValue(QStringLiteral("Update/AutoCheck"), false);
    // Must come from the same signer that makeUpdatePackage() signs with, or the signature in an
    // offer would not match this key.
    deploy.setValue(QStringLiteral("Update/PublicKey"), QString::fromLatin1(m_signer->publicKey().toBase64()));
    deploy.setValue(QStringLiteral("Update/DownloadHosts"), QStringLiteral("127.0.0.1"));
    deploy.setValue(QStringLiteral("Network/TestCaFile"), caFilePath());
    deploy.setValue(QStringLiteral("ObjectStore/PathStyle"), true);
    // The second prefix ends inside the key name: it gives "Account/TestAppId" and
    // "Account/TestAppSecret", next to "Account/AppId" and "Account/AppSecret".
    for (const QString& prefix : {QStringLiteral("Account/"), QStringLiteral("Account/Test")}) {
        deploy.setValue(prefix + QStringLiteral("AppId"), QStringLiteral("test-id"));
        deploy.setValue(prefix + QStringLiteral("AppSecret"), QStringLiteral("test-secret"));
    }
    // QSettings holds values back in memory, so status() can report a failed write only after
    // sync() has tried it.
    deploy.sync();
    if (deploy.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write ") + deployIniPath();
        return false;
    }
    return true;
}

void TestServiceScript::addRoutes()
{
    addAccountRoutes();
    addCloudFaultRoutes();
    addUpdateRoutes();
}

void TestServiceScript::addAccountRoutes()
{
    // The account handlers hold their own reference to the fault table and a copy of the token
    // instead of `this`, so they do not depend on the script object.
    auto faults = m_faults;
    const QByteArray token = m_token;
    m_service.route("POST", "/api/v1/passport/login", [faults, token](const ServiceCall& call) {
        const QJsonObject body = QJsonDocument::fromJson(call.body).object();
        // Any non-empty password signs in. A body that is not JSON parses to an empty object, so
        // it gets the same refusal as a missing password.
        if (faults->has(QStringLiteral("sign-in-error")) || body.value("password").toString().isEmpty())
            return ServiceReply::json(R"({"code":10012,"message":"Wrong e-mail or password."})");
        const QString email = body.value("email").toString();
        // The address typed in is echoed back and kEmail fills in for an empty one; the user id
        // stays the same either way. The sign-in expires 30 × 86400 = 2592000 seconds from now.
        const QJsonObject data{{"email", email.isEmpty() ? kEmail : email},
                               {"user_id", "u_42"},
                               {"account_uid", 42},
                               {"authorization", QString::fromLatin1(token)},
                               {"auth_expired", QDateTime::currentSecsSinceEpoch() + 30 * 86400},
                               {"account_token", "acc"},
                               {"st_id", "st"}};
        return ServiceReply::json(envelope(data));
    });
    m_service.route("POST", "/api/v1/user/info", [faults](const ServiceCall&) {
        if (faults->has(QStringLiteral("user-info-error")))
            return ServiceReply::json("{}", 500);
        return ServiceReply::json(userInfo());
    });
    // Renewal moves the expiry to 30 days from now but hands out the same token, because AiService
    // was given that one at construction and is not told of another.
    m_service.route("POST", "/api/v1/user/renewal", [token](const ServiceCall&) {
        return ServiceReply::json(
            envelope(QJsonObject{{"authorization", QString::fromLatin1(token)},
                                 {"auth_expired", QDateTime::currentSecsSinceEpoch() + 30 * 86400}}));
    });
    for (const char* method : {"POST", "DELETE"})
        m_service.route(method, "/api/v1/user/logout", ServiceReply::json(R"({"code":200})"));
}

// These handlers return pass() while their fault is off, so they add no reply of their own then.
// The table is read on every call, which lets a fault start or stop between two requests.
void TestServiceScript::addCloudFaultRoutes()
{
    auto faults = m_faults;
    const quint16 plainPort = m_service.port(LocalService::Host::Plain);
    // A plain pointer without ownership: the drive must live as long as requests can reach this
    // route.
    CloudDrive* drive = m_drive.get();
    m_service.route(
        "GET", "/api/v1/cloud/file/temporary/get-access-link", [faults, drive, plainPort](const ServiceCall& call) {
            if (!faults->has(QStringLiteral("http-links")))
                return ServiceReply::pass();
            const QString id = QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(QStringLiteral("file_id"));
            // Only scheme, host and port are replaced; path and query stay as the drive made them.
            // The link therefore names the same object, but on the plain HTTP port.
            QUrl link(drive->accessLink(id));
            link.setScheme(QStringLiteral("http"));
            link.setHost(QStringLiteral("127.0.0.1"));
            link.setPort(plainPort);
            return ServiceReply::json(envelope(link.toString()));
        });
    m_service.route("GET", "/api/v1/cloud/folder/directory/get-directory-children", [faults](const ServiceCall&) {
        // Checked first, so "list-error" wins when "big-list" is on as well.
        if (faults->has(QStringLiteral("list-error")))
            return ServiceReply::json("<html>busy</html>");
        if (!faults->has(QStringLiteral("big-list")))
            return ServiceReply::pass();
        // A missing or non-numeric value converts to 0 and is raised to 1; 5000000 is cut to
        // 2000000, which bounds the memory and time spent on the listing.
        const int count = qBound(1, faults->value(QStringLiteral("big-list")).toInt(), 2000000);
        // Taken only now because has() and value() above lock the same mutex. Holding it while
        // building means that simultaneous requests for one size generate the list once, but every
        // other fault lookup waits meanwhile. Later requests get the same bytes, times included,
        // until the count changes.
        QMutexLocker lock(&faults->mutex);
        if (faults->bigListSize != count) {
            faults->bigList = generatedListing(count);
            faults->bigListSize = count;
        }
        return ServiceReply::json(faults->bigList);
    });
    m_service.route("POST", "/api/v1/cloud/file/upload-progress", [faults](const ServiceCall&) {
        if (!faults->has(QStringLiteral("report-error")))
            return ServiceReply::pass();
        // Both the body code and the HTTP status say 500, so the report fails whichever of them
        // the client checks.
        return ServiceReply::json(envelope(QJsonValue::Null, 500), 500);
    });
    // The pattern covers paths below /api/v1/cloud/ only: sign-in, user data and the update check
    // still answer under "no-network".
    for (const char* method : {"GET", "POST"}) {
        m_service.route(method, "/api/v1/cloud/*", [faults](const ServiceCall&) {
            return faults->has(QStringLiteral("no-network")) ? dropped() : ServiceReply::pass();
        });
    }
}

void TestServiceScript::addUpdateRoutes()
{
    auto faults = m_faults;
    // Captures `this`, since m_package is filled in later than the route is added and has to be
    // read at the time of the call.
    m_service.route("GET", "/update", [this, faults](const ServiceCall&) {
        // The order sets the precedence: holding beats the 500 error, and both beat an offer. A
        // held call gets its reply when the "release" command runs releaseHeld().
        if (faults->has(QStringLiteral("update-silent"))) {
            ServiceReply held;
            held.fault = ServiceReply::Fault::Hold;
            return held;
        }
        if (faults->has(QStringLiteral("update-error")))
            return ServiceReply::json("{}", 500);
        // Each of the three is enough for an offer, so "update-unsigned" or "update-http" works
        // without "update-offer"; together their effects add up.
        const bool offer = faults->has(QStringLiteral("update-offer")) ||
                           faults->has(QStringLiteral("update-unsigned")) || faults->has(QStringLiteral("update-http"));
        if (!offer || m_package.isEmpty())
            return ServiceReply::json(R"({"NeedUpdate":0})");
        const QString folder = QFileInfo(m_package).absolutePath();
        QFile manifestFile(folder + QStringLiteral("/upgrade.manifest"));
        QFile signatureFile(folder + QStringLiteral("/upgrade.sig"));
        manifestFile.open(QIODevice::ReadOnly);
        signatureFile.open(QIODevice::ReadOnly);
        // The manifest is read by position: value(4) below is its fifth line, or empty when there
        // are fewer. A change in the manifest's line order must be followed here.
        const QList<QByteArray> lines = manifestFile.readAll().split('\n');
        QFile package(m_package);
        package.open(QIODevice::ReadOnly);
        // Hashed from the file on each check, so that it describes the same package that
        // /obj/upgrade.7z serves.
        const QByteArray md5 = QCryptographicHash::hash(package.readAll(), QCryptographicHash::Md5).toHex();
        const bool http = faults->has(QStringLiteral("update-http"));
        // "update-http" changes only the base address; size, hashes and signature still belong to
        // the same package.
        const QString url = m_service.baseUrl(http ? LocalService::Host::Plain : LocalService::Host::Update) +
                            QStringLiteral("/obj/upgrade.7z");
        const QJsonObject body{{"NeedUpdate", 1},
                               {"Version", "99.0.0"},
                               {"Release Date", "Tue, 02 Jan 2024 23:30:00 GMT"},
                               {"What's News", "A package made by the test service."},
                               {"DownloadURL", url},
                               {"upgrade_type", 1},
                               {"FileSize", QString::number(QFileInfo(m_package).size())},
                               {"MD5", QString::fromLatin1(md5)},
                               {"SHA256", QString::fromLatin1(lines.value(4))},
                               {"Signature", faults->has(QStringLiteral("update-unsigned"))
                                                 ? QString()
                                                 : QString::fromLatin1(signatureFile.readAll())}};
        return ServiceReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    });
    m_service.route("GET", "/obj/upgrade.7z", [this](const ServiceCall&) {
        return m_package.isEmpty() ? ServiceReply::json("{}", 404) : ServiceReply::file(m_package);
    });
}

// A package whose "orvendel" only writes a marker file: installing it replaces the program folder,
// so the program to update is best a copy.
bool TestServiceScript::makeUpdatePackage(QString* error)
{
    // The package is built once and reused by later update faults; clearing a fault does not
    // delete it. m_package is set as the very last step, so a failed attempt is tried again next
    // time.
    if (!m_package.isEmpty())
        return true;
    const QString folder = m_folder + QStringLiteral("/update");
    const QString release = folder + QStringLiteral("/release");
    // Clears what an earlier run left, so old files cannot end up in the new package. The marker
    // file lies outside this folder and survives.
    QDir(folder).removeRecursively();
    QDir().mkpath(release);
    updatepkg::writeFakeProgram(release, m_folder + QStringLiteral("/updated-program-ran"), QStringLiteral("updated"));
    const QString package = folder + QStringLiteral("/upgrade.7z");
    // Unlike in writeDeployIni(), `error` must not be null here.
    if (!updatepkg::pack(release, package)) {
        *error = QStringLiteral("error: /usr/bin/7z could not make the package");
        return false;
    }
    // Needs the finished archive, so it follows pack(). The update route expects upgrade.manifest
    // and upgrade.sig beside the package, and its "Version" text must stay equal to the one given
    // here.
    updatepkg::writeSignedManifest(package, QStringLiteral("99.0.0"), *m_signer);
    m_package = package;
    return true;
}

// Rebuilds the whole state from the table instead of toggling one flag, so clearing "truncate"
// leaves "wrong-crc" as it was.
void TestServiceScript::applyStoreFaults()
{
    CloudStoreFaults store;
    store.wrongCrc = hasFault(QStringLiteral("wrong-crc"));
    store.truncateBody = hasFault(QStringLiteral("truncate"));
    store.expiredLinks = hasFault(QStringLiteral("expired-links"));
    // With the fault off the value is empty and converts to 0, which means no delay.
    store.slowGetMs = m_faults->value(QStringLiteral("slow-get")).toInt();
    m_drive->setFaults(store);
    // "ai-error" wins over "ai-silence" when both are on.
    if (hasFault(QStringLiteral("ai-error")))
        m_ai->setAnswer(8, 60, AiService::AnswerFault::ErrorFrame);
    else if (hasFault(QStringLiteral("ai-silence")))
        m_ai->setAnswer(8, 60, AiService::AnswerFault::Silence);
    else
        m_ai->setAnswer(8, 60);
}

// Returns "ok" or a text starting with "error: ". Switching on a fault that is already on replaces
// its value: "slow-get=500" followed by "slow-get=100" leaves 100. Clearing a known fault that is
// off also answers "ok".
QString TestServiceScript::setFault(const QString& name, const QString& value, bool on)
{
    if (!knownFault(name))
        return QStringLiteral("error: unknown fault ") + name;
    // The three offer faults need a package; "update-error" and "update-silent" do not. It is
    // built before the table changes, so when packing fails the fault stays off.
    if (on && name.startsWith(QLatin1String("update-")) && name != QLatin1String("update-error") &&
        name != QLatin1String("update-silent")) {
        QString error;
        if (!makeUpdatePackage(&error))
            return error;
    }
    {
        // The lock ends with this block because applyStoreFaults() and writeDeployIni() look
        // faults up and would otherwise deadlock.
        QMutexLocker lock(&m_faults->mutex);
        if (on)
            m_faults->active.insert(name, value);
        else
            m_faults->active.remove(name);
    }
    applyStoreFaults();
    // Applies to switching off too, since the file has to go back to the normal hosts. The table
    // is already changed by then, so a failed write reports an error but leaves the new state in
    // place.
    if (name == QLatin1String("untrusted") || name == QLatin1String("wrong-name")) {
        QString error;
        if (!writeDeployIni(&error))
            return QStringLiteral("error: ") + error;
    }
    return QStringLiteral("ok");
}

// Answers with the new file's id instead of "ok", so a caller can use it in later requests. An
// empty `name` keeps the file's own name, without its folders.
QString TestServiceScript::addFile(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("error: cannot read ") + path;
    const QJsonObject record =
        m_drive->addFile(QString(), name.isEmpty() ? QFileInfo(path).fileName() : name, file.readAll());
    return record.value("file_id").toString();
}

// Takes one trimmed line and returns the text to print. "fault slow-get=500" splits into the
// command "fault" and the rest "slow-get=500", then into the name "slow-get" and the value "500".
QString TestServiceScript::run(const QString& line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if (command == QLatin1String("fault")) {
        const QString name = rest.section(QLatin1Char('='), 0, 0);
        // The value is everything after the first "=", so it may contain further ones: "=a=b"
        // gives "a=b".
        return setFault(name, rest.section(QLatin1Char('='), 1), true);
    }
    if (command == QLatin1String("clear")) {
        // Takes a bare name: "clear slow-get=500" is refused as an unknown fault.
        if (!rest.isEmpty())
            return setFault(rest, QString(), false);
        // The names are copied under the lock, which is released before setFault() takes it again
        // and removes entries from the same map. With both certificate faults on, "untrusted" goes
        // first, so deploy.ini briefly names the wrong-name host before the normal one returns.
        const QStringList names = [this] {
            QMutexLocker lock(&m_faults->mutex);
            return m_faults->active.keys();
        }();
        for (const QString& name : names)
            setFault(name, QString(), false);
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("faults")) {
        QMutexLocker lock(&m_faults->mutex);
        // Names only, in alphabetical order because QMap keeps its keys sorted; the answer is
        // empty when no fault is on.
        return m_faults->active.keys().join(QLatin1Char(' '));
    }
    // The path ends at the first space and the name takes the rest: "file /tmp/a.pdf My notes.pdf"
    // stores /tmp/a.pdf as "My notes.pdf".
    if (command == QLatin1String("file"))
        return rest.isEmpty() ? QStringLiteral("error: file PATH [NAME]")
                              : addFile(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
    if (command == QLatin1String("folder"))
        return rest.isEmpty() ? QStringLiteral("error: folder NAME")
                              : m_drive->addFolder(QString(), rest).value("file_id").toString();
    if (command == QLatin1String("release")) {
        m_service.releaseHeld();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("quit")) {
        // Only sets a flag. The caller checks quitRequested() after it has printed the answer and
        // ends its own loop.
        m_quit = true;
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("help"))
        return helpText();
    return QStringLiteral("error: unknown command ") + command;
}

// Static, because the command line help needs the text before any script object exists.
QString TestServiceScript::helpText()
{
    QString text = QStringLiteral("  fault NAME[=VALUE]   switch a fault on\n"
                                  "  clear [NAME]         switch one fault or all off\n"
                                  "  faults               the faults that are on\n"
                                  "  file PATH [NAME]     put a file into the drive's top folder\n"
                                  "  folder NAME          make a folder in the drive's top folder\n"
                                  "  release              send the replies held back\n"
                                  "  quit\n"
                                  "Faults:\n");
    // The width -16 pads names on the right, so "truncate" gets eight spaces. A name longer than
    // 16 characters would push its help text out of the column.
    for (const FaultInfo& fault : kFaults)
        text += QStringLiteral("  %1  %2\n").arg(QLatin1String(fault.name), -16).arg(QLatin1String(fault.help));
    return text;
}
