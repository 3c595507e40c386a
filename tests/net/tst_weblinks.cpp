/*
 * Checks which address the program opens for each link number and what its query carries. The URL
 * handlers send http and https links to m_browser, so linkToUrl() and onAccountLink() can be
 * judged by what lands in m_browser.opened. items() takes the opened query apart and expected()
 * builds the list it must equal. Sign-in state lives in the shared account record, which init()
 * empties along with the caught links, so a test that needs a sign-in calls signIn() first.
 */
#include "LocalService.h"
#include "UrlCatcher.h"

#include "app/Framework.h"
#include "net/AccountRecord.h"
#include "net/Cbs.h"
#include "net/UserRightsCenter.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrlQuery>

using Items = QList<QPair<QString, QString>>;

class TstWebLinks : public QObject {
    Q_OBJECT
    LocalService m_service;
    std::unique_ptr<LocalServiceEnvironment> m_env;
    UrlCatcher m_browser;

    // Writes only the two fields into the shared record; no request is sent.
    static void signIn(const QString& stId)
    {
        const auto record = UserRightsCenter::instance()->accountRecord();
        record->userId = QStringLiteral("u77");
        record->stId = stId;
    }

    // Kept as an ordered list of pairs, so a parameter that is missing, doubled or out of order
    // makes the comparison fail.
    static Items items(const QUrl& url)
    {
        Items result;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            result << qMakePair(key, value);
        return result;
    }

    // The query of a link opened while signed out. "pid" is the value initTestCase() puts into the
    // deploy settings, so the two must be changed together.
    static Items expected(const QString& name)
    {
        return {{"pid", "4321"}, {"a", name}, {"v", Framework::versionText()}, {"type", "3"}, {"sid", "117"}};
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<LocalServiceEnvironment>(m_service);
        m_env->setDeployValue("Analytics/ProductId", "4321");
        QDesktopServices::setUrlHandler("https", &m_browser, "open");
        // Both schemes are caught, so a link built with the wrong one fails a comparison instead
        // of starting a real browser.
        QDesktopServices::setUrlHandler("http", &m_browser, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    void init()
    {
        *UserRightsCenter::instance()->accountRecord() = AccountRecord();
        m_browser.opened.clear();
    }

    // Each link number leads to the same "/go" address, and only the short name in "a" tells the
    // targets apart.
    void linkOpensTheRedirectService_data()
    {
        QTest::addColumn<int>("linkId");
        QTest::addColumn<QString>("name");
        QTest::newRow("web site") << 2 << "dh";
        QTest::newRow("user guide") << 6 << "do";
        QTest::newRow("contact") << 7 << "ds";
        QTest::newRow("user centre") << 10 << "ac";
        QTest::newRow("licence") << 11 << "tc";
        QTest::newRow("privacy") << 12 << "p";
    }

    void linkOpensTheRedirectService()
    {
        QFETCH(int, linkId);
        QFETCH(QString, name);
        Cbs::instance()->linkToUrl(linkId);
        QCOMPARE(m_browser.opened.size(), 1);
        const QUrl url = m_browser.opened.first();
        QCOMPARE(url.adjusted(QUrl::RemoveQuery), QUrl(m_service.baseUrl(LocalService::Host::Link) + "/go"));
        QCOMPARE(items(url), expected(name));
    }

    void signedInLinksCarryTheSignInId_data()
    {
        QTest::addColumn<QString>("stId");
        QTest::newRow("plain") << "st-9f2";
        // Delimiters inside the value must stay part of it.
        QTest::newRow("delimiters") << "a&b=c#d e+f%41";
    }

    void signedInLinksCarryTheSignInId()
    {
        QFETCH(QString, stId);
        signIn(stId);
        Cbs::instance()->linkToUrl(Cbs::LinkUserGuide);
        QCOMPARE(m_browser.opened.size(), 1);
        // The sign-in id comes last, after the five parameters of a signed-out link, and decodes
        // to exactly the text that was stored.
        QCOMPARE(items(m_browser.opened.first()), expected("do") << qMakePair(QStringLiteral("stid"), stId));
        // No bare "+", which a server would read as a blank.
        QVERIFY(!m_browser.opened.first().toEncoded().contains('+'));
    }

    void noLinkOpensNothing_data()
    {
        QTest::addColumn<int>("linkId");
        QTest::newRow("none") << -1;
        // A number without a link is handled like -1: a debug line is printed and nothing opens.
        QTest::newRow("unknown") << 3;
    }

    void noLinkOpensNothing()
    {
        QFETCH(int, linkId);
        // Has to be set before the call, and makes the test fail if the line is not printed.
        QTest::ignoreMessage(QtDebugMsg, "Cbs::linkToUrl LinkNone");
        Cbs::instance()->linkToUrl(linkId);
        QVERIFY(m_browser.opened.isEmpty());
    }

    void accountLibraryRequestsOpenLicenceAndPrivacy()
    {
        Cbs::instance()->onAccountLink(1);
        Cbs::instance()->onAccountLink(2);
        QTest::ignoreMessage(QtDebugMsg, "Cbs::linkToUrl LinkNone");
        // Codes 1 and 2 open the licence and the privacy page; 3 has no link, so the count below
        // stays at 2.
        Cbs::instance()->onAccountLink(3);
        QCOMPARE(m_browser.opened.size(), 2);
        QCOMPARE(items(m_browser.opened.at(0)), expected("tc"));
        QCOMPARE(items(m_browser.opened.at(1)), expected("p"));
    }
};

QTEST_MAIN(TstWebLinks)
#include "tst_weblinks.moc"
