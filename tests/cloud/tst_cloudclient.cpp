// The cloud client against the local drive: what each request puts on the wire, how replies
// become signals and bindings, the faults of the service, unsafe ids and names, and reading
// the file records.
#include "BoxWatcher.h"
#include "CloudFixture.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudNetRequest.h"
#include "app/ToolUtil.h"
#include "cloud/SerializeConfig.h"
#include "net/RequestManager.h"

#include <QSettings>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The prefix ends without a slash, so the path must bring its own: api("/file/started_list") gives
// "/api/v1/cloud/file/started_list". The same helper builds the routes the tests override and the
// paths they look up, so both spell them alike.
QByteArray api(const char* path)
{
    return QByteArray("/api/v1/cloud") + path;
}

// A body that is missing, malformed or not a JSON object gives an empty object, so a wrong request
// shows up as a failed value comparison in the test.
QJsonObject bodyOf(const ServiceCall& call)
{
    return QJsonDocument::fromJson(call.body).object();
}

// The value is decoded completely before it is compared, so a folder like "/a&b=c#d e/" matches
// only if the client percent-encoded it. A bare "&" would end the value early and leave "/a". A
// key that is not there gives an empty string.
QString queryValue(const ServiceCall& call, const QString& key)
{
    return QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

// Qt Test runs the private slots in order and calls init() and cleanup() around each test and each
// data row. The fixture with its service and drive lives for the whole run, while the drive's
// content, the sign-in and the manager are set up anew every time.
class TestCloudClient final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    // Declared after the fixture, so it is destroyed before it even if cleanup() did not run. The
    // signal spies in the tests are locals on this object, so they are gone before cleanup()
    // resets it.
    std::unique_ptr<CloudManager> m_cloud;

    // This and drive() dereference the fixture, so they may be used only between initTestCase()
    // and cleanupTestCase().
    LocalService& service() { return *m_fixture->service; }
    CloudDrive& drive() { return *m_fixture->drive; }

    // Gives the latest matching call, or an empty ServiceCall when there is none yet. That lets a
    // test poll it until a request has arrived, without a separate check for an empty list.
    ServiceCall lastCall(const char* method, const char* path)
    {
        const QList<ServiceCall> calls = service().calls(method, api(path));
        return calls.isEmpty() ? ServiceCall() : calls.last();
    }

private slots:
    void initTestCase() { m_fixture = std::make_unique<CloudFixture>(); }
    void cleanupTestCase() { m_fixture.reset(); }
    // Signing in here also repairs the state left by tests that clear the session:
    // unsafeRecordsSkipped() ends signed out, and the next test must not notice.
    void init()
    {
        CloudFixture::signIn(QStringLiteral("u1"));
        m_fixture->resetDrive();
        m_cloud = std::make_unique<CloudManager>();
    }
    // Runs after a failed test as well, so a manager never reaches into the next one.
    void cleanup() { m_cloud.reset(); }

    // The values reach the service intact: query encoding, JSON escaping, the star numbers, the
    // numeric record id, the page sizes.
    void requestsOnTheWire()
    {
        // Each of "&", "=", "#" and the space has a meaning in a URL or is not allowed there, so
        // any one left unencoded changes the value the service reads.
        const QString folder = QStringLiteral("/a&b=c#d e/");
        QSignalSpy listed(m_cloud.get(), &CloudManager::getCloudList);
        m_cloud->getDirectoryFile(folder, QStringLiteral("d1"), true);
        // The wait keeps the event loop running until the signal comes. Once the reply has been
        // turned into a signal, the call is certain to be recorded, so lastCall() can be read
        // directly afterwards.
        QTRY_COMPARE(listed.size(), 1);
        const ServiceCall list = lastCall("GET", "/folder/directory/get-directory-children");
        QCOMPARE(queryValue(list, "file_dir"), folder);
        QCOMPARE(queryValue(list, "file_id"), QStringLiteral("d1"));
        QCOMPARE(queryValue(list, "page_size"), QStringLiteral("-1"));
        QCOMPARE(queryValue(list, "is_all"), QStringLiteral("1"));
        QCOMPARE(list.header("Authorization"), QByteArray("Bearer t0ken"));

        CloudFilePropInfo file;
        // Quotes, a backslash and braces would break a body pasted together as text or filled in
        // through placeholders; the parse error check below catches that.
        file.fileName = QStringLiteral("say \"hi\" \\ {x}.pdf");
        file.fileDir = QStringLiteral("/d\"q/");
        file.fileSize = 1234;
        file.pageCount = 3;
        file.fileHash = QStringLiteral("abc");
        m_cloud->uploadCheck(file);
        // No signal is awaited for the check here. The recorded call itself is polled, with a
        // fresh lookup on each try, until it has a body.
        QTRY_VERIFY(!lastCall("POST", "/file/upload-check").body.isEmpty());
        QJsonParseError error;
        const QJsonObject check = QJsonDocument::fromJson(lastCall("POST", "/file/upload-check").body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject returns its keys sorted, which is why the expected list is alphabetical. The
        // comparison is exact: an extra field fails as much as a missing one, and "file_id" must
        // be sent although no id was set.
        QCOMPARE(check.keys(), (QStringList{"file_hash", "file_id", "file_name", "file_page", "file_path", "file_size"}));
        QCOMPARE(check["file_name"].toString(), file.fileName);
        QCOMPARE(check["file_path"].toString(), file.fileDir);
        // Asks for the JSON type, since a size sent as the text "1234" would be a different
        // request.
        QVERIFY(check["file_size"].isDouble());
        QCOMPARE(check["file_page"].toInt(), 3);

        const QJsonObject recordA = drive().addFile(QString(), "a.pdf", "A");
        // Built from a record the drive really holds, so the star and progress requests below name
        // a file it knows.
        CloudFilePropInfo star = CloudManager::parseFileRecord(recordA);
        QSignalSpy starred(m_cloud.get(), &CloudManager::starFinish);
        star.starred = true;
        m_cloud->updateStar(star);
        QTRY_COMPARE(starred.size(), 1);
        // On the wire a star is 2 and no star is 1, not 1 and 0. parseRecord_data() checks the
        // same numbers in the other direction, under the key "star_status".
        QCOMPARE(bodyOf(lastCall("POST", "/file/update_started"))["stared"].toInt(), 2);
        star.starred = false;
        m_cloud->updateStar(star);
        QTRY_COMPARE(starred.size(), 2);
        QCOMPARE(bodyOf(lastCall("POST", "/file/update_started"))["stared"].toInt(), 1);

        QSignalSpy removed(m_cloud.get(), &CloudManager::removeRecentRecordFinish);
        // Set by hand to a known number, so that the id in the request can be told from the file
        // id and checked for its JSON type.
        star.recordId = 42;
        m_cloud->removeRecentRecord(star);
        QTRY_COMPARE(removed.size(), 1);
        const QJsonArray ids = bodyOf(lastCall("POST", "/recent/del-files"))["ids"].toArray();
        QVERIFY(ids.first().isDouble());
        QCOMPARE(ids.first().toInt(), 42);

        // This spy stays alive for the reading position below: its count goes to 1 here and to 2
        // when the report brings the list again.
        QSignalSpy recent(m_cloud.get(), &CloudManager::getRecentListFinish);
        m_cloud->getRecentList();
        QTRY_COMPARE(recent.size(), 1);
        QCOMPARE(queryValue(lastCall("GET", "/recent/files"), "page_size"), QStringLiteral("200"));
        QSignalSpy stars(m_cloud.get(), &CloudManager::getStarListFinish);
        m_cloud->getStarList();
        QTRY_COMPARE(stars.size(), 1);
        QCOMPARE(queryValue(lastCall("GET", "/file/started_list"), "page_size"), QStringLiteral("-1"));

        // A reported position is written as the service expects and the recent list follows.
        star.viewState.currentPage = 7;
        // A scale that is not a whole number shows whether it gets through without being cut to 1.
        star.viewState.scale = 1.5;
        star.viewState.viewType = 2;
        m_cloud->reportReadingPosition(star);
        // Nothing asks for the list a second time; the second signal comes from the report itself.
        QTRY_COMPARE(recent.size(), 2);
        const QJsonObject report = bodyOf(lastCall("POST", "/file/upload-progress"));
        QCOMPARE(report["current_page"].toInt(), 7);
        QCOMPARE(report["zoom_scale"].toDouble(), 1.5);
        // The mode goes out as the text "2" although viewType is a number. The form matters,
        // because parseFileRecord() reads a mode given as a JSON number as 0.
        QCOMPARE(report["read_mode"].toString(), QStringLiteral("2"));
        // The page and mode are read back from the refreshed list, which shows that the drive
        // stored the report and that the parser understands what was written.
        const CloudFilePropInfos back = recent.last().at(0).value<CloudFilePropInfos>();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().viewState.currentPage, 7);
        QCOMPARE(back.first().viewState.viewType, 2);
    }

    // Folder and file operations end in their signals and keep the binding map current.
    void operationsAndBindings()
    {
        const QJsonObject folder = drive().addFolder(QString(), "docs");
        const QJsonObject a = drive().addFile(folder["file_id"].toString(), "a.pdf", "A");
        const QJsonObject b = drive().addFile(folder["file_id"].toString(), "b.pdf", "B");
        // A copy of a valid record with only the id emptied, placed in the same folder. The folder
        // then holds three records but the listing below must have two, so the one without an id
        // was left out.
        QJsonObject noId = a;
        noId["file_id"] = "";
        noId["parent_id"] = folder["file_id"];
        drive().addRawRecord(noId);

        QSignalSpy listed(m_cloud.get(), &CloudManager::getCloudList);
        m_cloud->getDirectoryFile("/docs/", folder["file_id"].toString(), false);
        QTRY_COMPARE(listed.size(), 1);
        // The signal carries the folder above at 0, the files at 1 and, at 2, the flag that was
        // passed to getDirectoryFile().
        const CloudFilePropInfos files = listed.first().at(1).value<CloudFilePropInfos>();
        QCOMPARE(files.size(), 2);
        // The folder above docs is the root, named by its own id and listed by its path.
        QCOMPARE(listed.first().at(0).value<CloudFilePropInfo>().fileId, QString(CloudDrive::kRootId));
        QCOMPARE(listed.first().at(0).value<CloudFilePropInfo>().fileDir, QStringLiteral("/"));
        QCOMPARE(listed.first().at(2).toBool(), false);
        CloudFilePropInfo found;
        // No file has been opened or uploaded at this point: the listing alone has put its files
        // into the binding map.
        QVERIFY(m_cloud->findTabBinding(a["file_id"].toString(), found));
        QCOMPARE(found.fileName, QStringLiteral("a.pdf"));

        QSignalSpy renamed(m_cloud.get(), &CloudManager::renameFinish);
        // The new name is checked in three places: in the signal, in the binding map and in the
        // drive's own record. The second lookup also refreshes found, which the deletion below
        // uses.
        m_cloud->renameFile({found, QStringLiteral("c.pdf")});
        QTRY_COMPARE(renamed.size(), 1);
        QCOMPARE(renamed.first().at(0).value<RenameCloudFileStruct>().fileInfo.fileName, QStringLiteral("c.pdf"));
        QVERIFY(m_cloud->findTabBinding(a["file_id"].toString(), found));
        QCOMPARE(found.fileName, QStringLiteral("c.pdf"));
        QCOMPARE(drive().record(a["file_id"].toString())["file_name"].toString(), QStringLiteral("c.pdf"));

        QSignalSpy created(m_cloud.get(), &CloudManager::createDirectoryFinish);
        m_cloud->createDirectory("/docs/", "new", folder["file_id"].toString());
        QTRY_COMPARE(created.size(), 1);
        QVERIFY(created.first().at(0).toBool());
        const CloudFilePropInfo made = created.first().at(1).value<CloudFilePropInfo>();
        // Kind 1 is a folder and 0 a file, as parseRecord_data() shows for the types 2 and 1.
        QCOMPARE(made.kind, 1);
        QCOMPARE(made.fileName, QStringLiteral("new"));
        const QJsonObject createBody = bodyOf(lastCall("POST", "/folder/create"));
        QCOMPARE(createBody["dir"].toString(), QStringLiteral("/docs/"));
        QCOMPARE(createBody["parent_id"].toString(), folder["file_id"].toString());

        // The two deletions are under way at the same time. Each has its own spy, so it does not
        // matter which is answered first.
        QSignalSpy deleted(m_cloud.get(), &CloudManager::deleteFileFinish);
        QSignalSpy folderDeleted(m_cloud.get(), &CloudManager::deleteFolderFinish);
        m_cloud->deleteFile(found);
        m_cloud->deleteFolder(made);
        QTRY_COMPARE(deleted.size(), 1);
        QTRY_COMPARE(folderDeleted.size(), 1);
        QVERIFY(!drive().contains(a["file_id"].toString()));
        QCOMPARE(bodyOf(lastCall("POST", "/file/del-files"))["file_ids"].toArray(), QJsonArray{a["file_id"]});

        // Signed out, the map is empty; a later listing fills it again.
        UserRightsCenter::instance()->clearSession();
        // Checked without waiting, so the map has to be empty by the time clearSession() returns.
        // The second file is used because the first has been deleted, and its absence would prove
        // nothing about signing out.
        QVERIFY(!m_cloud->findTabBinding(b["file_id"].toString(), found));
        CloudFixture::signIn(QStringLiteral("u1"));
        m_cloud->getDirectoryFile("/docs/", folder["file_id"].toString(), true);
        QTRY_COMPARE(listed.size(), 2);
        QVERIFY(m_cloud->findTabBinding(b["file_id"].toString(), found));
    }

    // Listings can be answered out of order: the page view keeps the folder it asked for last, an
    // older folder's listing answered after it is dropped; the upload picker's listings all come.
    void lateListingOfALeftFolder()
    {
        // The handler is asked for each call, so one route can answer one folder at once and keep
        // another waiting. It runs on the service's thread and therefore captures nothing from the
        // test.
        service().route("GET", api("/folder/directory/get-directory-children"), [](const ServiceCall& call) {
            // The asked folder comes back as the one above it, to tell the listings apart.
            const QString id = queryValue(call, "file_id");
            ServiceReply reply = ServiceReply::json(
                QJsonDocument(
                    QJsonObject{
                        {"code", 200},
                        {"message", "ok"},
                        {"data", QJsonObject{{"parent_id", id}, {"parent_dir", "/"}, {"file_list", QJsonArray{}}}}})
                    .toJson(QJsonDocument::Compact));
            // Both requests for "left" are parked until releaseHeld(), while "now" is answered
            // immediately. This fixes the order of the answers without any timing.
            if (id == QLatin1String("left"))
                reply.fault = ServiceReply::Fault::Hold;
            return reply;
        });
        QSignalSpy listed(m_cloud.get(), &CloudManager::getCloudList);
        QSignalSpy answered(RequestManager::instance().get(), &RequestManager::responseFilter);
        // The flag true stands for the page view and false for the picker. The order is: "left"
        // for the page is held, "now" for the page is answered, "left" for the picker is held,
        // then both are released. The page has moved on to "now", so of the two late answers only
        // the picker's may become a signal.
        m_cloud->getDirectoryFile("/left/", "left", true);
        QTRY_COMPARE(service().heldCount(), 1);
        m_cloud->getDirectoryFile("/now/", "now", true);
        QTRY_COMPARE(listed.size(), 1);
        m_cloud->getDirectoryFile("/left/", "left", false);
        QTRY_COMPARE(service().heldCount(), 2);
        service().releaseHeld();
        // Three replies but two listings. Waiting for all three first makes sure the listing to be
        // dropped has really been answered and is not just still on its way.
        QTRY_COMPARE(answered.size(), 3);
        // Listings are parsed off the GUI thread: they come a little after their replies.
        QTRY_COMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("now"));
        QVERIFY(listed.at(0).at(2).toBool());
        // Both late answers name "left", so the id alone cannot tell them apart; the flag in the
        // next check shows that this is the picker's.
        QCOMPARE(listed.at(1).at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("left"));
        QVERIFY(!listed.at(1).at(2).toBool());
    }

    // The number selects the branch of the switch in serviceFaults(). Rows 5, 6 and 7 share the
    // default branch and differ only in where the redirect points.
    void serviceFaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("http 500") << 0;
        QTest::newRow("not json") << 1;
        QTest::newRow("json array") << 2;
        QTest::newRow("code 500") << 3;
        QTest::newRow("dropped connection") << 4;
        QTest::newRow("redirect to another host") << 5;
        QTest::newRow("redirect to http") << 6;
        QTest::newRow("redirect on the same host") << 7;
    }
    // Every failed reply leaves the lists alone (no signal; folder creation says false), a
    // redirect is followed only on the same https host, and Authorization never leaves it.
    void serviceFaults()
    {
        QFETCH(int, kind);
        const QByteArray path = api("/file/started_list");
        const QString foreign = service().baseUrl(LocalService::Host::Foreign);
        const QString plain = service().baseUrl(LocalService::Host::Plain);
        const QString same = service().baseUrl(LocalService::Host::ApiTest);
        // A complete, successful answer. With status 500 in the first row, only the HTTP status
        // can make it fail; "code 500" is the reverse, where the failure stands in the body alone.
        const QByteArray good = R"({"code":200,"data":{"file_list":[]},"message":""})";
        ServiceReply reply;
        switch (kind) {
        case 0:
            reply = ServiceReply::json(good, 500);
            break;
        case 1:
            reply = ServiceReply::json("<html>busy</html>");
            break;
        case 2:
            reply = ServiceReply::json("[1,2]");
            break;
        case 3:
            reply = ServiceReply::json(R"({"code":500,"data":{"file_list":[]},"message":"x"})");
            break;
        case 4:
            reply.fault = ServiceReply::Fault::DropBeforeStatus;
            break;
        default:
            reply.status = 302;
            // Kind 5 leads to another host, 6 to plain http and 7 back to the same https host.
            reply.headers = {{"Location", ((kind == 5 ? foreign : kind == 6 ? plain : same) + "/moved").toUtf8()}};
            break;
        }
        service().route("GET", path, reply);
        // The target answers with a good list, so a redirect that was wrongly followed would show
        // itself as a getStarListFinish signal.
        service().route("GET", "/moved", ServiceReply::json(good));

        QSignalSpy stars(m_cloud.get(), &CloudManager::getStarListFinish);
        QSignalSpy created(m_cloud.get(), &CloudManager::createDirectoryFinish);
        // A failed star list sends no signal of its own, so its end has to be seen at the request
        // layer.
        QSignalSpy results(RequestManager::instance().get(), &RequestManager::responseFilter);
        // The same reply also meets the folder creation, which must report false in every row,
        // including the one whose redirect is followed.
        service().route("POST", api("/folder/create"), reply);
        m_cloud->getStarList();
        m_cloud->createDirectory("/", "x", "");
        QTRY_COMPARE(created.size(), 1);
        QVERIFY(!created.first().at(0).toBool());
        // The star list and the creation may finish in either order, so all results are searched
        // instead of the last one.
        QTRY_VERIFY(std::any_of(results.cbegin(), results.cend(), [](const QList<QVariant>& result) {
            // A followed redirect answers from the address it led to.
            const QString url = result.at(4).toString();
            return url.contains("started_list") || url.contains("/moved");
        }));
        if (kind == 7)
            QTRY_COMPARE(stars.size(), 1);
        // An unwanted signal could still come a little after its reply. The pause gives it time to
        // arrive, since a count of zero taken at once would prove little.
        QTest::qWait(50);
        QCOMPARE(stars.size(), kind == 7 ? 1 : 0);
        // Goes through the calls to every host, not just those of the star list, so a token sent
        // along by the creation's redirect is caught as well.
        for (const ServiceCall& call : service().calls())
            if (call.host != LocalService::hostName(LocalService::Host::ApiTest))
                QVERIFY2(!call.hasHeader("Authorization"), qPrintable(call.host));
    }

    // Records with unsafe ids or names are left out of every list, and nothing is created on disk.
    void unsafeRecordsSkipped()
    {
        // The user folder is created before the tree is recorded, so its own appearance does not
        // count as a change.
        const QString userDir = cloudUserDir();
        QDir().mkpath(userDir);
        const QStringList before = CloudFixture::tree(CloudManager::cloudCacheFolder());
        const QJsonObject good = drive().addFile(QString(), "good.pdf", "G");
        // The first four pairs have an unsafe id with a plain name, the last four a plain id with
        // an unsafe name. The zero character is appended as a QChar because a C string literal
        // would end at it.
        const QList<QPair<QString, QString>> unsafe = {{"../x", "n.pdf"}, {"/", "n.pdf"},
                                                       {QStringLiteral("a") + QChar(0), "n.pdf"},
                                                       {"", "n.pdf"},          {"okid", "../x"},
                                                       {"okid2", "/"},          {"okid3", QStringLiteral("a") + QChar(0)},
                                                       {"okid4", ""}};
        // Each record is a copy of the good one with only id and name replaced, so nothing else in
        // it can be the reason for leaving it out.
        for (const auto& [id, name] : unsafe) {
            QJsonObject record = good;
            record["file_id"] = id;
            record["file_name"] = name;
            drive().addRawRecord(record, true);
        }
        drive().setRecent(good["file_id"].toString(), true);
        QSignalSpy recent(m_cloud.get(), &CloudManager::getRecentListFinish);
        QSignalSpy listed(m_cloud.get(), &CloudManager::getCloudList);
        m_cloud->getRecentList();
        m_cloud->getDirectoryFile("/", "", true);
        QTRY_COMPARE(recent.size(), 1);
        QTRY_COMPARE(listed.size(), 1);
        // Unsafe ids and names that leave nothing plain are dropped; "../x" as a name is reduced
        // to its plain last part.
        QStringList kept;
        for (const CloudFilePropInfo& info : recent.first().at(0).value<CloudFilePropInfos>())
            kept << info.fileId + ":" + info.fileName;
        kept.sort();
        // Nine records went in and two remain: the good one, and "okid", whose name "../x" became
        // "x". The list is sorted first, so the order in which the service sends the records does
        // not matter.
        QCOMPARE(kept, (QStringList{good["file_id"].toString() + ":good.pdf", "okid:x"}));
        QCOMPARE(listed.first().at(1).value<CloudFilePropInfos>().size(), 2);
        // Compared only after both lists have arrived, when every unsafe record has been through
        // the parser.
        QCOMPARE(CloudFixture::tree(CloudManager::cloudCacheFolder()), before);

        // An unsafe account id is refused at sign-in: the user stays signed out, and the cloud
        // root is the user folder.
        UserRightsCenter::instance()->clearSession();
        QVERIFY(!UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "../u"}, {"authorization", "t"}}));
        QCOMPARE(cloudUserDir(), CloudManager::cloudCacheFolder());
        // With nobody signed in there is no user part in the path: a file's folder is the cloud
        // root, then the id, then a slash.
        QCOMPARE(cloudFileCacheDir(good["file_id"].toString()),
                 CloudManager::cloudCacheFolder() + good["file_id"].toString() + "/");
    }

    // The accepted length is tried at its edge: 32 characters are enough, 40 are accepted too, and
    // 10 are refused.
    void credentials_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("key of 40") << QByteArray("0123456789abcdefghijklmnopqrstuvwxyzABCD") << true;
        QTest::newRow("key of exactly 32") << QByteArray("0123456789abcdefghijklmnopqrstuv") << true;
        QTest::newRow("short key") << QByteArray("0123456789") << false;
    }
    // The upload check's token deciphers with its key into the store's access; bad tokens give
    // empty credentials, and the secret never reaches the log.
    void credentials()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, valid);
        // Created before the first request, so that the whole exchange is in the log searched at
        // the end.
        LogCapture log;
        drive().setCredentialKey(key);
        QSignalSpy bound(m_cloud.get(), &CloudManager::bindTabFile);
        QSignalSpy result(m_cloud.get(), &CloudManager::fileOssUploadResult);
        CloudFilePropInfo file;
        file.fileName = QStringLiteral("n.pdf");
        file.fileDir = QStringLiteral("/");
        file.localPath = m_fixture->environment->root() + QStringLiteral("/n.pdf");
        QFile local(file.localPath);
        // Written and closed before the check starts, so the content is on disk by the time the
        // manager is given the path.
        QVERIFY(local.open(QIODevice::WriteOnly) && local.write("%PDF-1.4\n") > 0);
        local.close();
        m_cloud->uploadCheck(file);
        // Keys that do not decipher fail the upload before any tab is bound to it.
        if (valid) {
            QTRY_COMPARE(bound.size(), 1);
        } else {
            // The failed result is awaited first and the bindings are counted after it. The other
            // way round, the zero might only mean that the reply was still outstanding.
            QTRY_COMPARE(result.size(), 1);
            QVERIFY(!result.first().at(0).toBool());
            QCOMPARE(bound.size(), 0);
        }
        const QByteArray secrets =
            QJsonDocument(QJsonObject{{"access_key_id", "K"}, {"access_key_secret", "S3CR3T-X"}, {"bucket", "b"}, {"endpoint", "e"}})
                .toJson(QJsonDocument::Compact);
        const QJsonObject data{{"token", QString::fromLatin1(CloudDrive::encryptToken(secrets, key))},
                               {"key", QString::fromLatin1(key)}};
        // From here on the deciphering is tested directly, without the service. The token is made
        // with the row's own key, so in the short row it is the key that fails.
        const OssCredentials credentials = CloudNetRequest::uploadCredentials(data);
        QCOMPARE(credentials.isValid(), valid);
        if (valid) {
            QCOMPARE(credentials.accessKeySecret, QStringLiteral("S3CR3T-X"));
            QCOMPARE(credentials.endpoint, QStringLiteral("e"));
        }
        QJsonObject broken = data;
        // The key stays as it was and only the token is replaced, so in the rows with a valid key
        // the refusal comes from the token.
        broken["token"] = QStringLiteral("abc");
        QVERIFY(!CloudNetRequest::uploadCredentials(broken).isValid());
        broken["token"] = QStringLiteral("00112233445566778899aabbccddeeff");
        QVERIFY(!CloudNetRequest::uploadCredentials(broken).isValid());
        // Two secrets are looked for: the one the drive gave out in the upload check above, and
        // the one deciphered directly.
        QVERIFY(!LogCapture::contains(drive().lastAccessKeySecret()));
        QVERIFY(!LogCapture::contains(QStringLiteral("S3CR3T-X")));
    }

    // Each refusal code fails the file; one check at a time, since the service answers from its
    // own thread and a code set for the next check must not reach this one. Boxes are closed.
    void uploadCheckCodes()
    {
        QSignalSpy result(m_cloud.get(), &CloudManager::fileOssUploadResult);
        // Closes the message boxes with cancel as they appear. A modal box left open would keep
        // the upload from ending and the loop from going on.
        BoxWatcher boxes(&BoxWatcher::cancel);
        const QList<int> codes{600601, 600602, 600603, 600604, 500};
        for (const int code : codes) {
            drive().setUploadCheckCode(code);
            CloudFilePropInfo file;
            file.fileName = QStringLiteral("n.pdf");
            file.localPath = QStringLiteral("/tmp/n.pdf");
            m_cloud->uploadCheck(file);
            // The spy keeps counting over the whole loop, so the first code waits for 1 and the
            // fifth for 5. The codes must stay distinct, because indexOf() finds the first match.
            QTRY_COMPARE_WITH_TIMEOUT(result.size(), codes.indexOf(code) + 1, 10000);
        }
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Five codes but four boxes: one of the refusals fails the file without asking or telling
        // the user.
        QCOMPARE(boxes.texts.size(), 4);
        QCOMPARE(boxes.texts.first(), QStringLiteral("rename"));
        for (const QList<QVariant>& signal : std::as_const(result)) {
            QVERIFY(!signal.at(0).toBool());
            // Every refusal leaves the file in transport status 3, the same for all codes.
            QCOMPARE(signal.at(1).value<CloudFilePropInfo>().transportStatus, 3);
        }
    }

    // Type 1 becomes kind 0 and type 2 becomes kind 1, while a missing type gives -1, so it cannot
    // be taken for a file. Only star status 2 counts as starred. The read mode is taken from text
    // alone: "2" gives 2, the number 2 gives 0.
    void parseRecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<int>("readMode");
        QTest::newRow("file, star 2, mode text") << QByteArray(R"({"type":1,"star_status":2,"read_mode":"2"})") << 0 << true << 2;
        QTest::newRow("folder, star 1, mode number") << QByteArray(R"({"type":2,"star_status":1,"read_mode":2})") << 1 << false << 0;
        QTest::newRow("no type, no star") << QByteArray("{}") << -1 << false << 0;
    }
    void parseRecord()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(bool, starred);
        QFETCH(int, readMode);
        const CloudFilePropInfo info = CloudManager::parseFileRecord(QJsonDocument::fromJson(json).object());
        QCOMPARE(info.kind, kind);
        QCOMPARE(info.starred, starred);
        QCOMPARE(info.viewState.viewType, readMode);
        // None of the rows has a time. A missing one becomes the start of the epoch in local time,
        // not an invalid date, and the opened time then equals the updated one.
        QCOMPARE(info.createdTime, QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toLocalTime());
        QCOMPARE(info.openedTime, info.updatedTime);
        // The folder ends in the file id and a slash. With no id in the record nothing stands
        // between the two slashes.
        QVERIFY(info.localCacheDir.endsWith("//"));
    }

    // The record files in INI form, compared as tables; the key pair is never among them.
    void transferRecordFiles()
    {
        const auto records = SerializeConfig::instance();
        const QString userDir = cloudUserDir();
        // Removes what earlier tests left behind, since the tables below are compared whole and
        // one stray entry would fail them. The record files have to be written without the folder
        // being there beforehand.
        QDir(userDir).removeRecursively();
        // Flattens an INI file into "group/key" and text, so numbers are compared as they are
        // spelled. Comparing the whole map also reveals keys that should not have been written.
        auto table = [](const QString& path) {
            QMap<QString, QString> values;
            const QSettings settings(path, QSettings::IniFormat);
            for (const QString& key : settings.allKeys())
                values.insert(key, settings.value(key).toString());
            return values;
        };

        OssUploadParam upload;
        upload.fileInfo.fileId = "123";
        upload.fileInfo.localPath = "/home/me/a b.pdf";
        upload.fileInfo.fileDir = "files/123/";
        upload.fileInfo.fileName = "a b.pdf";
        upload.fileInfo.fileHash = "ff";
        upload.fileInfo.fileVersion = 4;
        // One byte more than a full first part: planParts() ends part 0 at 8388607 and gives part
        // 1 the single byte 8388608. End positions are inclusive, so start and end of the second
        // part are equal.
        upload.fileInfo.fileSize = qint64(8388609);
        upload.fileInfo.transportStatus = 1;
        upload.fileCopyPath = userDir + "123/temp_1.pdf";
        upload.uploadId = "UP";
        upload.uploadedSize = 8388608;
        upload.partList = OssUploadParam::planParts(8388609);
        upload.partTotalNum = 2;
        upload.partList[0].eTag = "\"E1\"";
        // Changed after planning, so the table must show this value: the writer stores the parts
        // as they are and does not plan them again from the size.
        upload.partList[0].startPos = 8388607;
        // Recognisable values for the key pair. They are missing from the expected table, and the
        // end of the test searches every file for them.
        upload.accessKeyId = "KEYID-1";
        upload.accessKeySecret = "SECRET-1";
        upload.endpoint = "https://store";
        upload.bucketName = "bk";
        const QString uploadPath = CloudPredefine::uploadConfigPath("123");
        records->writeUploadConfig(uploadPath, upload);
        const QMap<QString, QString> expected = {
            {"filePath", "/home/me/a b.pdf"}, {"fileCopyPath", userDir + "123/temp_1.pdf"},
            {"fileCloudPath", "files/123/"},  {"fileVersion", "4"},
            {"fileHash", "ff"},               {"fileId", "123"},
            {"fileShowName", "a b.pdf"},      {"fileSize", "8388609"},
            {"uploadId", "UP"},               {"uploadedSize", "8388608"},
            {"partTotalNum", "2"},            {"transportStatus", "1"},
            {"bucketName", "bk"},             {"endpoint", "https://store"},
            {"part0/partIndex", "0"},         {"part0/startPos", "8388607"},
            {"part0/endPos", "8388607"},      {"part0/eTag", "\"E1\""},
            {"part1/partIndex", "1"},         {"part1/startPos", "8388608"},
            {"part1/endPos", "8388608"},      {"part1/eTag", ""},
        };
        QCOMPARE(table(uploadPath), expected);
        // Not everything read back was stored under that name: localHash is filled from fileHash,
        // and the cache folder is worked out from the user folder and the id. The secret comes
        // back empty because it was never written.
        const OssUploadParam back = records->readUploadConfig(uploadPath);
        QCOMPARE(back.partList.size(), 2);
        QCOMPARE(back.partList[0].eTag, QStringLiteral("\"E1\""));
        QCOMPARE(back.fileInfo.localHash, QStringLiteral("ff"));
        QCOMPARE(back.fileInfo.localCacheDir, userDir + "123/");
        QVERIFY(back.accessKeySecret.isEmpty());
        // A path outside the user folder is neither written nor read.
        QTemporaryDir outside;
        records->writeUploadConfig(outside.filePath("uploadConfig.ini"), upload);
        QVERIFY(!QFileInfo::exists(outside.filePath("uploadConfig.ini")));
        // A file that does not exist reads as a record without parts, not as an error.
        QVERIFY(records->readUploadConfig(userDir + "none/uploadConfig.ini").partList.isEmpty());

        OssDownloadParam download;
        download.fileInfo.fileId = "456";
        download.fileInfo.fileName = "d.pdf";
        // The address contains "?", "&" and "=", which must survive the INI form unchanged.
        download.fileInfo.fileUrl = "https://s/b/k?Signature=x&Expires=1";
        download.fileInfo.fileSize = 10;
        download.fileInfo.transportStatus = 3;
        download.saveTempName = "d.tmp";
        records->writeDownloadConfig(CloudPredefine::downloadConfigPath("456"), download);
        // Fields that were never set are written too, as empty text or 0, so the table has all
        // nine keys.
        QCOMPARE(table(CloudPredefine::downloadConfigPath("456")),
                 (QMap<QString, QString>{{"saveDir", ""},      {"saveTempName", "d.tmp"},
                                         {"fileVersion", "0"}, {"fileHash", ""},
                                         {"fileId", "456"},    {"fileShowName", "d.pdf"},
                                         {"fileSize", "10"},   {"fileUrl", "https://s/b/k?Signature=x&Expires=1"},
                                         {"transportStatus", "3"}}));

        records->writeTransportRecord("123", true);
        records->writeTransportRecord("456", false);
        records->writeTransportRecord("../x", true);
        // The key is the direction followed by the file id, and the value is the path of that
        // transfer's own record file. The flag true means upload. The id "../x" has left no entry.
        QCOMPARE(records->readTransportRecords(),
                 (QMap<QString, QString>{{"upload_file123", uploadPath},
                                         {"download_file456", CloudPredefine::downloadConfigPath("456")}}));
        records->removeTransportRecord("456", false);
        QCOMPARE(records->readTransportRecords().keys(), QStringList{"upload_file123"});

        CloudFilePropInfo queued;
        queued.localPath = "/home/me/q.pdf";
        queued.fileDir = "/docs/";
        queued.transportStatus = 0;
        records->writeWaitUploadFile(queued);
        queued.transportStatus = 3;
        // The same path is written a second time with another status. The entry is keyed by the
        // path, so it is replaced: one group remains, and its status is 3.
        records->writeWaitUploadFile(queued);
        // The path itself cannot serve as the group name, because QSettings takes each slash as a
        // step into a subgroup.
        const QString digest = ToolUtil::md5Hex("/home/me/q.pdf");
        QCOMPARE(table(userDir + "waitUploadFile.ini"),
                 (QMap<QString, QString>{{digest + "/filepath", "/home/me/q.pdf"},
                                         {digest + "/fileid", ""},
                                         {digest + "/cloudpath", "/docs/"},
                                         {digest + "/transportStatus", "3"}}));
        // Removing a path that is not queued must leave the other entry alone.
        records->removeWaitUploadFile("/home/me/other.pdf");
        QCOMPARE(records->readWaitUploadFiles().size(), 1);
        records->removeWaitUploadFile("/home/me/q.pdf");
        QVERIFY(records->readWaitUploadFiles().isEmpty());

        CloudFilePropInfo done;
        done.fileId = "123";
        done.fileHash = "AB";
        done.fileName = "a.pdf";
        done.fileVersion = 2;
        records->writeTransDoneFile(done);
        done.fileId = "../../x";
        // The unsafe id is refused without a trace: the table below still holds only the entry for
        // "123".
        records->writeTransDoneFile(done);
        QCOMPARE(table(userDir + "transDoneFileConfig.ini"),
                 (QMap<QString, QString>{{"123/id", "123"}, {"123/fileHash", "AB"}, {"123/fileShowName", "a.pdf"},
                                         {"123/fileVersion", "2"}}));
        // The stored fileHash comes back as localHash, as it does for the upload record.
        QCOMPARE(records->readTransDoneFile("123").localHash, QStringLiteral("AB"));
        // "12" is the beginning of "123", so this shows that the id has to match as a whole.
        QVERIFY(records->readTransDoneFile("12").fileId.isEmpty());
        records->removeTransDoneFile("123");
        QVERIFY(records->readTransDoneFile("123").fileId.isEmpty());

        // Stands last so that it covers every file the test has written to the user folder, not
        // just the upload record.
        QVERIFY(!CloudFixture::anyFileContains(userDir, "SECRET-1"));
        QVERIFY(!CloudFixture::anyFileContains(userDir, "KEYID-1"));
    }
};

// The class is defined in this source file, so the moc output included below has to come after its
// full definition. The test needs the QApplication this macro creates, since uploadCheckCodes()
// deals with modal boxes.
QTEST_MAIN(TestCloudClient)
#include "tst_cloudclient.moc"
