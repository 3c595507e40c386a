// The user panel's sign-out against the local account service, with the open windows played by
// a script: the question, the waiting for the cloud tabs and the DELETE afterwards.
#include "LocalService.h"
#include "net/DocumentWindows.h"
#include "net/UserRightsCenter.h"
#include "widgets/MessageDialog.h"

#include <QJsonObject>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// Windows with cloud tabs whose closing ends when the test says so.
class HeldWindows final : public DocumentWindows {
public:
    bool cloudTabs = true;
    int requests = 0;
    std::function<void(bool)> pending;
    void closeTabs(Which which, std::function<void(bool)> done) override
    {
        QVERIFY(which == Which::CloudFiles);
        ++requests;
        pending = std::move(done);
    }
    bool hasCloudFileTab() const override { return cloudTabs; }
};

// Returns once everything posted before the call has been delivered: a queued step of the
// sign-out would have run by then.
void deliverPosted()
{
    const auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [delivered] { *delivered = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(*delivered);
}

} // namespace

class TestSignOutFlow final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    HeldWindows* m_windows = nullptr;
    QStringList m_questions;
    int m_answer = BaseModalDialog::Confirmed;

    int logoutCalls() const { return int(m_service->calls("DELETE", "/api/v1/user/logout").size()); }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        m_service->route("DELETE", "/api/v1/user/logout", ServiceReply::json(R"({"code":200})"));
        auto windows = std::make_unique<HeldWindows>();
        m_windows = windows.get();
        DocumentWindows::install(std::move(windows));
        BaseModalDialog::setAnswerer([this](BaseModalDialog* dialog) {
            if (auto* box = qobject_cast<MessageDialog*>(dialog))
                m_questions << box->tipLabel()->text();
            return m_answer;
        });
    }
    void init()
    {
        QVERIFY(UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}}));
        m_service->clearCalls();
        m_questions.clear();
        m_windows->requests = 0;
        m_windows->cloudTabs = true;
        m_answer = BaseModalDialog::Confirmed;
    }
    void cleanup() { UserRightsCenter::instance()->clearSession(); }

    void withoutCloudFilesSignsOutAtOnce()
    {
        m_windows->cloudTabs = false;
        UserRightsCenter::instance()->confirmLogout();
        QVERIFY(!UserRightsCenter::instance()->isLogin());
        QVERIFY(m_questions.isEmpty());
        QTRY_COMPARE(logoutCalls(), 1);
    }

    void declinedQuestionKeepsEverything_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(BaseModalDialog::Cancelled);
        QTest::newRow("title-bar close") << int(BaseModalDialog::Closed);
    }
    void declinedQuestionKeepsEverything()
    {
        QFETCH(int, answer);
        m_answer = answer;
        UserRightsCenter::instance()->confirmLogout();
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_questions.first().startsWith(QStringLiteral("After logging out, all your open Cloud files")));
        deliverPosted();
        QCOMPARE(m_windows->requests, 0);
        QVERIFY(UserRightsCenter::instance()->isLogin());
    }

    // The account service hears of the sign-out only once the windows report the tabs gone; a
    // cancelled prompt or a failed save there keeps the sign-in.
    void signsOutOnlyOnceTheTabsAreGone_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::newRow("tabs gone") << true;
        QTest::newRow("cancelled or failed") << false;
    }
    void signsOutOnlyOnceTheTabsAreGone()
    {
        QFETCH(bool, gone);
        UserRightsCenter::instance()->confirmLogout();
        QTRY_COMPARE(m_windows->requests, 1);
        // Saves still running: still signed in, nothing sent.
        deliverPosted();
        QVERIFY(UserRightsCenter::instance()->isLogin());
        QCOMPARE(logoutCalls(), 0);
        m_windows->pending(gone);
        QCOMPARE(UserRightsCenter::instance()->isLogin(), !gone);
        if (gone)
            QTRY_COMPARE(logoutCalls(), 1);
        else
            QCOMPARE(logoutCalls(), 0);
    }
};

QTEST_MAIN(TestSignOutFlow)
#include "tst_signoutflow.moc"
