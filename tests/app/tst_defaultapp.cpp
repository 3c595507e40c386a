#include "app/DefaultPdfApp.h"
#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "mainwindow/DefaultProgramDialog.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "widgets/DialogMgr.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>

// The prompt runs against the real xdg-mime, inside a temporary home.
class TestDefaultApp final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void intervalsGrow_data();
    void intervalsGrow();
    void desktopEntryQuotesTheProgram();
    void noAnswersWaitLongerEachTime();
    void dontShowAgainWithNoStopsAsking();
    void checkRunsOnceASecondAfterScheduling();
    void yesRegistersAndStopsTheQuestion();
    void slowAnswerOfXdgMimeDoesNotBlock();

private:
    PreferParam::DefaultCheckGroup record() const;
    void setRecord(int day, bool enable, const QDateTime& last);

    QTemporaryDir m_home;
    int m_prompts = 0;
    int m_answer = DialogMgr::BtnNo;
    bool m_tick = false;
};

void TestDefaultApp::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QByteArray home = m_home.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_DIRS", home + "/system");
    QVERIFY2(!DefaultPdfApp::xdgMimePath().isEmpty(), "xdg-mime (xdg-utils) is needed");
    DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
        ++m_prompts;
        if (m_tick)
            qobject_cast<QCheckBox*>(content->bottomWidget())->setChecked(true);
        return m_answer;
    });
    Framework::instance()->setMainWindowHost(std::make_unique<MainWindowHostImpl>());
}

void TestDefaultApp::init()
{
    m_prompts = 0;
    m_answer = DialogMgr::BtnNo;
    m_tick = false;
}

PreferParam::DefaultCheckGroup TestDefaultApp::record() const
{
    return PDFClientConfig::instance()->preferences->preferParam().DefaultCheck;
}

void TestDefaultApp::setRecord(int day, bool enable, const QDateTime& last)
{
    PreferParam param = PDFClientConfig::instance()->preferences->preferParam();
    param.DefaultCheck.CheckDay = day;
    param.DefaultCheck.CheckEnable = enable;
    param.DefaultCheck.LastDate = last;
    PDFClientConfig::instance()->preferences->setPreferParam(param);
}

void TestDefaultApp::intervalsGrow_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("next");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 7;
    QTest::newRow("7") << 7 << 14;
    QTest::newRow("14") << 14 << 30;
    QTest::newRow("30") << 30 << 30;
    QTest::newRow("other") << 3 << 3;
}

void TestDefaultApp::intervalsGrow()
{
    QFETCH(int, day);
    QTEST(DefaultPdfApp::nextCheckDay(day), "next");
}

void TestDefaultApp::desktopEntryQuotesTheProgram()
{
    const QString entry = DefaultPdfApp::desktopEntry(QStringLiteral("/opt/My Apps/$x/orvendel"));
    QVERIFY(entry.contains(QStringLiteral("Exec=\"/opt/My Apps/\\\\$x/orvendel\" %f\n")));
    QVERIFY(entry.contains(QStringLiteral("MimeType=application/pdf;")));
}

void TestDefaultApp::noAnswersWaitLongerEachTime()
{
    // First run: no record yet, so the question comes at once.
    QVERIFY(!PDFClientConfig::instance()->preferences->value({"Custom"}).toMap().contains("DefaultCheck"));
    QVERIFY(!DefaultPdfApp::isDefault());
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QCOMPARE(record().CheckDay, 1);
    QVERIFY(record().CheckEnable);

    // Within the interval: no question and no change.
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);

    const int expected[] = {7, 14, 30, 30};
    int day = 1;
    for (int next : expected) {
        setRecord(day, true, QDateTime::currentDateTime().addDays(-day).addSecs(-5));
        Framework::instance()->checkDefaultPdfApp();
        QCOMPARE(record().CheckDay, next);
        day = next;
    }
    QCOMPARE(m_prompts, 5);
}

void TestDefaultApp::dontShowAgainWithNoStopsAsking()
{
    setRecord(0, true, QDateTime::currentDateTime());
    m_tick = true;
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QVERIFY(!record().CheckEnable);
    setRecord(0, false, QDateTime::currentDateTime().addYears(-1));
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
}

void TestDefaultApp::checkRunsOnceASecondAfterScheduling()
{
    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    QElapsedTimer timer;
    timer.start();
    Framework::instance()->scheduleDefaultAppCheck();
    Framework::instance()->scheduleDefaultAppCheck();
    QCOMPARE(m_prompts, 0);
    QTRY_COMPARE(m_prompts, 1);
    QVERIFY(timer.elapsed() >= 900);
}

void TestDefaultApp::yesRegistersAndStopsTheQuestion()
{
    setRecord(7, true, QDateTime::currentDateTime().addDays(-8));
    m_answer = DialogMgr::BtnYes;
    m_tick = true; // Yes wins over the box
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QCOMPARE(record().CheckDay, 0);
    QVERIFY(record().CheckEnable);
    QVERIFY(QFile::exists(m_home.path() + "/data/applications/" + DefaultPdfApp::desktopFileName()));
    QTRY_VERIFY_WITH_TIMEOUT(DefaultPdfApp::isDefault(), 10000);

    // Now the desktop opens PDF files with us: no question, nothing written.
    const QDateTime last = record().LastDate;
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QCOMPARE(record().LastDate, last);
}

void TestDefaultApp::slowAnswerOfXdgMimeDoesNotBlock()
{
    // An xdg-mime that answers "not the default" only once the test lets it.
    QTemporaryDir bin;
    const QString started = bin.filePath(QStringLiteral("started"));
    const QString release = bin.filePath(QStringLiteral("release"));
    QFile script(bin.filePath(QStringLiteral("xdg-mime")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nfor i in $(seq 200); do [ -e '%2' ] && break; sleep 0.05; done\n"
                                "echo other.desktop\n")
                     .arg(started, release)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));

    Framework::instance()->startDefaultAppCheck();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
    // The GUI thread keeps turning while xdg-mime has not answered.
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY_WITH_TIMEOUT(turned, 3000);
    QCOMPARE(m_prompts, 0);
    QFile(release).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts, 1, 10000);
    qputenv("PATH", path);
}

QTEST_MAIN(TestDefaultApp)
#include "tst_defaultapp.moc"
