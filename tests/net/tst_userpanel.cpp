/*
 * Checks what the user panel shows for given account data, against a local service in place of the
 * real one. Most tests push JSON through setUserData() into the account singleton, let the panel
 * read it and compare labels, bars and picture. The singleton outlives the tests, so init()
 * empties its record and makes a new panel before each one. Links are caught by m_browser, and
 * requests are read back from m_service. The first test must stay first, because it needs an
 * account that has received no user data yet.
 */
#include "LocalService.h"
#include "UrlCatcher.h"

#include "net/AccountRecord.h"
#include "net/RequestManager.h"
#include "net/UserCenterWidget.h"
#include "net/UserRightsCenter.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

namespace {

// 64-bit on purpose: 2 * GiB would already overflow a 32-bit int.
constexpr qint64 MiB = 1048576;
constexpr qint64 GiB = 1073741824;

// The user data the account service reported, as the panel reads it.
void setUserData(const QString& email, const QString& userId, qint64 cloudUsed, qint64 cloudTotal, int aiUsed,
                 int aiTotal, const QString& avatar = {})
{
    // Goes through the same entry the account uses for an answer, so the arrival of data is marked
    // and the panel is told, unlike a direct write to the record. An empty avatar means that there
    // is no picture to fetch.
    UserRightsCenter::instance()->applyUserData(QJsonObject{{"user_id", userId},
                                                            {"email", email},
                                                            {"avatar", avatar},
                                                            {"use_flow", cloudUsed},
                                                            {"total_flow", cloudTotal},
                                                            {"use_score", aiUsed},
                                                            {"total_score", aiTotal}});
}

// A single-coloured picture lets a test recognise it again by one pixel in the middle.
QByteArray pngBytes(const QColor& color)
{
    QImage image(80, 80, QImage::Format_ARGB32);
    image.fill(color);
    // The buffer writes straight into this array, so it must outlive the buffer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void applyStyleSheet()
{
    QFile qss(":/qss/docmarrow.qss");
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}

} // namespace

class TstUserPanel : public QObject {
    Q_OBJECT
    LocalService m_service;
    // Declared after m_service and so destroyed before it.
    std::unique_ptr<LocalServiceEnvironment> m_env;
    UrlCatcher m_browser;
    QSharedPointer<UserCenterWidget> m_panel;

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<LocalServiceEnvironment>(m_service);
        // Qt calls the slot by its name, "open", so https links end in m_browser.opened and no
        // real browser starts.
        QDesktopServices::setUrlHandler("https", &m_browser, "open");
        applyStyleSheet();
    }

    // The record is overwritten in place, not replaced, because the account keeps using the same
    // object. Links opened by an earlier test are dropped so that counts start from 0.
    void init()
    {
        *UserRightsCenter::instance()->accountRecord() = AccountRecord();
        m_browser.opened.clear();
        m_panel.reset(new UserCenterWidget());
    }

    void cleanup() { m_panel.reset(); }

    // First: until user data arrives in this run, the panel shows the figures captured at start.
    void figuresBeforeUserDataAreTheCapturedOnes()
    {
        // Qt Test runs the slots in the order of their declaration; placed after a test that calls
        // setUserData(), this one would find data already received.
        QVERIFY(!UserRightsCenter::instance()->userDataFresh());
        // Written straight into the record, so that it does not count as user data received.
        UserRightsCenter::instance()->accountRecord()->userId = "u1";
        m_panel->updateInfo();
        QCOMPARE(m_panel->cloudFigures()->text(), QStringLiteral("0.00 KB  /  2 GB"));
        // The bar starts at 3, and QProgressBar::reset() sets the value one below the minimum, so
        // 2 means an empty bar.
        QCOMPARE(m_panel->cloudBar()->value(), 2);
        QCOMPARE(m_panel->aiFigures()->text(), QStringLiteral("0  /  2000"));
        QCOMPARE(m_panel->nameLabel()->text(), QStringLiteral("User_u1"));
    }

    void layoutHasItsParts()
    {
        m_panel->updateInfo();
        QCOMPARE(m_panel->objectName(), QStringLiteral("userCenter"));
        QCOMPARE(m_panel->width(), 335);
        QCOMPARE(m_panel->photoLabel()->size(), QSize(48, 48));
        QCOMPARE(m_panel->logoutButton()->text(), QStringLiteral("Logout"));
        QCOMPARE(m_panel->findChild<QLabel*>("userTextLabel")->text(), QStringLiteral("User Center"));
        QCOMPARE(m_panel->findChildren<QProgressBar*>("userProgressBar").size(), 2);
        QVERIFY(!m_panel->cloudBar()->isTextVisible());
    }

    // An e-mail gives the part before the @, or the whole text if it has none; without an e-mail
    // the name is "User_" and the user id. "User_" with 18 characters makes 23 and stays whole.
    // With 30 characters it makes 35 and is cut to 21, that is "User_" and 16 of the id, with no
    // dots added.
    void displayName_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("name");
        QTest::newRow("e-mail") << "reader@example.com"
                                << "u1"
                                << "reader";
        QTest::newRow("e-mail without @") << "reader.example.com"
                                          << "u1"
                                          << "reader.example.com";
        QTest::newRow("user id") << ""
                                 << "12345"
                                 << "User_12345";
        QTest::newRow("23 characters stay") << "" << QString(18, 'a') << "User_" + QString(18, 'a');
        QTest::newRow("long user id is cut") << "" << QString(30, 'b') << "User_" + QString(16, 'b');
    }

    void displayName()
    {
        QFETCH(QString, email);
        QFETCH(QString, userId);
        QFETCH(QString, name);
        setUserData(email, userId, 0, 2 * GiB, 0, 2000);
        m_panel->updateInfo();
        QCOMPARE(m_panel->nameLabel()->text(), name);
        // Without a picture: the default head with the name's first letter.
        QCOMPARE(m_panel->photoLabel()->text(), name.left(1));
        // The head is set through the label's own style sheet, not as a pixmap, which is why the
        // pixmap must be null here.
        QVERIFY(m_panel->photoLabel()->styleSheet().contains("head.png"));
        QVERIFY(m_panel->photoLabel()->pixmap().isNull());
    }

    // Qt Test pairs this with noPictureShowsTheHead() by name, so the tests in between do not
    // matter.
    void noPictureShowsTheHead_data()
    {
        QTest::addColumn<QString>("avatarPath");
        QTest::newRow("no url") << "";
        // This test sets no route for that path, so no picture can come from it.
        QTest::newRow("download failed") << "/missing.png";
    }

    // A wide or tall photo becomes a full circle of the asked size, cut from its centre, not
    // squeezed or left short; outside the circle the picture is transparent.
    void roundPictureFromAnySize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::newRow("wide") << QSize(100, 40);
        QTest::newRow("tall") << QSize(30, 90);
        QTest::newRow("square") << QSize(64, 64);
        QTest::newRow("small") << QSize(8, 8);
    }
    // Radius 24 gives a 48 by 48 picture. The corners lie about 33 pixels from the centre and must
    // be clear; (24,4) and (4,24) lie about 20 away and must be filled. Scaled to fit inside, the
    // 100 by 40 source would be only 19 pixels high and leave (24,4) empty, and the 30 by 90
    // source 16 wide, leaving (4,24) empty.
    void roundPictureFromAnySize()
    {
        QFETCH(QSize, source);
        // This format has no alpha, so transparent pixels in the result can come only from the
        // rounding.
        QImage image(source, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QImage round = UserRightsCenter::roundPixmap(QPixmap::fromImage(image), 24).toImage();
        QCOMPARE(round.size(), QSize(48, 48));
        QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(round.pixel(47, 47)), 0);
        QCOMPARE(qAlpha(round.pixel(24, 4)), 255);
        QCOMPARE(qAlpha(round.pixel(4, 24)), 255);
        QCOMPARE(QColor(round.pixel(24, 24)).red(), 255);
        // No picture in, no picture out: a null pixmap must not turn into an empty circle.
        QVERIFY(UserRightsCenter::roundPixmap(QPixmap(), 24).isNull());
    }

    void noPictureShowsTheHead()
    {
        QFETCH(QString, avatarPath);
        const QString url =
            avatarPath.isEmpty() ? QString() : m_service.baseUrl(LocalService::Host::ApiProduction) + avatarPath;
        setUserData("ann@example.com", "u1", 0, 2 * GiB, 0, 2000, url);
        m_panel->updateInfo();
        QVERIFY(m_panel->photoLabel()->pixmap().isNull());
        QCOMPARE(m_panel->photoLabel()->text(), QStringLiteral("a"));
        QVERIFY(m_panel->photoLabel()->styleSheet().contains("head.png"));
    }

    // The bar counts in MiB, so 2 GiB gives a maximum of 2048. Any use above 0 shows at least 3
    // percent: 2048 * 0.03 = 61.44, cut to 61, and for 10240 it is 307. Use above the total is
    // held at the maximum. The text changes to GB only above one GiB, so exactly 1 GiB still reads
    // 1024.00 MB.
    void cloudFigures_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value"); // 2: reset (empty)
        QTest::newRow("nothing used") << qint64(0) << 2 * GiB << "0.00 KB  /  2 GB" << 2048 << 2;
        QTest::newRow("below a MiB shows 3 %") << qint64(512000) << 2 * GiB << "500.00 KB  /  2 GB" << 2048 << 61;
        QTest::newRow("one MiB") << MiB << 2 * GiB << "1.00 MB  /  2 GB" << 2048 << 61;
        QTest::newRow("one GiB in MB") << GiB << 2 * GiB << "1024.00 MB  /  2 GB" << 2048 << 1024;
        QTest::newRow("just over a GiB") << GiB + 1 << 2 * GiB << "1.00 GB  /  2 GB" << 2048 << 1024;
        // 1127428916 bytes are 1075.2 MiB, so the bar shows 1075 and the text 1.05 GB.
        QTest::newRow("1.05 GB") << qint64(1127428916) << 2 * GiB << "1.05 GB  /  2 GB" << 2048 << 1075;
        QTest::newRow("3 % of a large total") << 10 * MiB << 10 * GiB << "10.00 MB  /  10 GB" << 10240 << 307;
        QTest::newRow("above the total fills the bar") << 3 * GiB << 2 * GiB << "3.00 GB  /  2 GB" << 2048 << 2048;
        // The total is shown in whole GB, here 0, and the bar's maximum does not go below its
        // minimum of 3.
        QTest::newRow("total below 3 MiB") << MiB << 2 * MiB << "1.00 MB  /  0 GB" << 3 << 3;
        // The byte counts exceed 32 bits, which would show up a conversion to int made before the
        // division: 5120 + 51.2 MiB gives 5171.
        QTest::newRow("above 4 GiB") << 5 * GiB + 53687092 << 8 * GiB << "5.05 GB  /  8 GB" << 8192 << 5171;
    }

    void cloudFigures()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(int, value);
        // A panel that showed a fuller bar before must not keep it.
        setUserData("a@b", "u1", total, total, 0, 2000);
        m_panel->updateInfo();
        // QProgressBar ignores a value outside its range, so for a use of 0 the full bar from the
        // step above would remain unless the panel resets it.
        setUserData("a@b", "u1", used, total, 0, 2000);
        m_panel->updateInfo();
        QCOMPARE(m_panel->cloudFigures()->text(), text);
        QCOMPARE(m_panel->cloudBar()->minimum(), 3);
        QCOMPARE(m_panel->cloudBar()->maximum(), maximum);
        QCOMPARE(m_panel->cloudBar()->value(), value);
    }

    // The same rules as for the cloud bar, counted in single units: one of 2000 is raised to 3
    // percent, 60, and a total of 2 gets the smallest range, 3 to 3.
    void aiFigures_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("none used") << 0 << 2000 << "0  /  2000" << 2000 << 2;
        QTest::newRow("one used shows 3 %") << 1 << 2000 << "1  /  2000" << 2000 << 60;
        QTest::newRow("many used") << 1500 << 2000 << "1500  /  2000" << 2000 << 1500;
        QTest::newRow("fewer than 3 tokens") << 1 << 2 << "1  /  2" << 3 << 3;
    }

    void aiFigures()
    {
        QFETCH(int, used);
        QFETCH(int, total);
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QFETCH(int, value);
        setUserData("a@b", "u1", 0, 2 * GiB, used, total);
        m_panel->updateInfo();
        QCOMPARE(m_panel->aiFigures()->text(), text);
        QCOMPARE(m_panel->aiBar()->maximum(), maximum);
        QCOMPARE(m_panel->aiBar()->value(), value);
    }

    void userDataChangeRedraws()
    {
        setUserData("a@b", "u1", 0, 2 * GiB, 0, 2000);
        m_panel->updateInfo();
        // No updateInfo() follows, so the new name and figures can reach the labels only through
        // the account's own notice of the change.
        setUserData("carol@example.com", "u1", MiB, 2 * GiB, 0, 2000);
        QCOMPARE(m_panel->nameLabel()->text(), QStringLiteral("carol"));
        QCOMPARE(m_panel->cloudFigures()->text(), QStringLiteral("1.00 MB  /  2 GB"));
    }

    // The "sync" values of the user-data requests the service received.
    QList<int> userInfoSyncs() const
    {
        QList<int> syncs;
        // A body without "sync" gives -1, so it cannot be mistaken for a real 0.
        for (const ServiceCall& call : m_service.calls("POST", "/api/v1/user/info"))
            syncs << QJsonDocument::fromJson(call.body).object().value("sync").toInt(-1);
        return syncs;
    }

    void pictureIsShownRound()
    {
        // The route must exist before the user data arrives, since that is what starts the
        // download.
        m_service.route("GET", "/avatar.png", ServiceReply::bytes(pngBytes(Qt::darkGreen)));
        setUserData("ann@example.com", "u1", 0, 2 * GiB, 0, 2000,
                    m_service.baseUrl(LocalService::Host::ApiProduction) + "/avatar.png");
        // The account fetches the picture and tells the panel.
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->photoLabel()->pixmap().isNull(), 20000);
        QCOMPARE(m_panel->photoLabel()->pixmap().size(), QSize(48, 48));
        QCOMPARE(m_panel->photoLabel()->pixmap().toImage().pixelColor(0, 0).alpha(), 0);
        QCOMPARE(m_panel->photoLabel()->pixmap().toImage().pixelColor(24, 24), QColor(Qt::darkGreen));
        // The letter and the head's style sheet must be removed, or they would be drawn together
        // with the picture.
        QVERIFY(m_panel->photoLabel()->text().isEmpty());
        QVERIFY(m_panel->photoLabel()->styleSheet().isEmpty());
        // Signing out drops the picture: the head comes back.
        UserRightsCenter::instance()->logout();
        // The same account without an avatar address: a picture seen now could only be one kept
        // from before the logout.
        setUserData("ann@example.com", "u1", 0, 2 * GiB, 0, 2000);
        QVERIFY(m_panel->photoLabel()->pixmap().isNull());
        QCOMPARE(m_panel->photoLabel()->text(), QStringLiteral("a"));
    }

    void buttonsRefreshOpenAndSignOut()
    {
        const auto account = UserRightsCenter::instance();
        setUserData("a@b", "u1", 0, 2 * GiB, 0, 2000);
        // Drops requests made so far, so the list compared below holds only those of the click.
        m_service.clearCalls();
        // Changed behind the account's back, without a notice, so the new name appears only if the
        // refresh button redraws the panel.
        account->accountRecord()->email = "dora@example.com";
        m_panel->refreshButton()->click();
        QCOMPARE(m_panel->nameLabel()->text(), QStringLiteral("dora"));
        // The refresh button asks with sync 1, while opening the panel, tested below, asks with 0.
        // Comparing the whole list also catches a second request.
        QTRY_COMPARE_WITH_TIMEOUT(userInfoSyncs(), QList<int>({1}), 20000);

        m_panel->userCenterButton()->click();
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(QUrlQuery(m_browser.opened.first()).queryItemValue("a"), QStringLiteral("ac"));

        // Shown first, so that the hidden state checked after the logout is an effect of the
        // button.
        m_panel->show();
        m_panel->logoutButton()->click();
        QVERIFY(!account->isLogin());
        QVERIFY(!m_panel->isVisible());
    }

    void accountButtonPlacesThePanel()
    {
        const auto account = UserRightsCenter::instance();
        setUserData("reader@example.com", "u1", qint64(1127428916), 2 * GiB, 120, 2000);
        m_service.clearCalls();
        account->showLoginOrUserPanel(QPoint(900, 200));
        const auto panel = UserCenterWidget::panel();
        QVERIFY(panel->isVisible());
        // The point given is where the panel's right edge goes: with a width of 335 it starts at x
        // = 565, and it sits 3 pixels below y = 200.
        QCOMPARE(panel->pos(), QPoint(900 - 335, 203));
        QCOMPARE(panel->cloudFigures()->text(), QStringLiteral("1.05 GB  /  2 GB"));
        QTRY_COMPARE_WITH_TIMEOUT(userInfoSyncs(), QList<int>({0}), 20000);
        QString dir = qEnvironmentVariable("ORV_SCREEN_DIR");
        if (dir.isEmpty())
            dir = QCoreApplication::applicationDirPath() + "/../../screens";
        QDir().mkpath(dir);
        QVERIFY(panel->grab().save(QDir(dir).filePath("user_panel.png")));
        // A second call while the panel is open closes it, so the position passed here does not
        // matter.
        account->showLoginOrUserPanel(QPoint(0, 0));
        QVERIFY(!panel->isVisible());
    }

    void cleanupTestCase()
    {
        // m_browser is destroyed with this object, so the handler must not stay registered beyond
        // it.
        QDesktopServices::unsetUrlHandler("https");
        // The manager may not exist if nothing asked for it; if it does, it is stopped before it
        // is released.
        if (auto manager = RequestManager::instance())
            manager->stop();
        RequestManager::release();
    }
};

QTEST_MAIN(TstUserPanel)
#include "tst_userpanel.moc"
