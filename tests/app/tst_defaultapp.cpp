#include "app/DefaultPdfApp.h"
#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "mainwindow/DefaultProgramDialog.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "widgets/DialogMgr.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QSettings>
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
    void desktopEntryNamesAPlainProgramAsItIs();
    void noAnswersWaitLongerEachTime();
    void dontShowAgainWithNoStopsAsking();
    void checkRunsOnceASecondAfterScheduling();
    void yesRegistersAndStopsTheQuestion();
    void slowAnswerOfXdgMimeDoesNotBlock();
    void yesNamesTheInstalledEntry();
    void aProgramInAFolderWithSpacesIsFound();
    void theBoxShowsAQuestionMark();

private:
    PreferParam::DefaultCheckGroup record() const;
    void setRecord(int day, bool enable, const QDateTime& last);
    static QString xdgMimeDefault();

    QTemporaryDir m_home;
    QString m_homePath;
    int m_prompts = 0;
    int m_answer = DialogMgr::BtnNo;
    bool m_tick = false;
    QImage m_icon;
};

void TestDefaultApp::initTestCase()
{
    QVERIFY(m_home.isValid());
    // A copy of this test run from elsewhere is given the home to work in.
    const QByteArray given = qgetenv("TST_DEFAULTAPP_HOME");
    const QByteArray home = given.isEmpty() ? m_home.path().toUtf8() : given;
    m_homePath = QString::fromUtf8(home);
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_DIRS", home + "/system");
    QVERIFY2(!DefaultPdfApp::xdgMimePath().isEmpty(), "xdg-mime (xdg-utils) is needed");
    DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
        ++m_prompts;
        for (QLabel* label : content->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                m_icon = label->pixmap().toImage();
        }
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
    m_icon = QImage();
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
    QVERIFY(entry.contains(QStringLiteral("Exec=\"/opt/My Apps/\\\\$x/orvendel\" %F\n")));
    QVERIFY(entry.contains(QStringLiteral("MimeType=application/pdf;")));
}

// xdg-mime takes the first word of Exec as the program: a plain path must stand unquoted.
void TestDefaultApp::desktopEntryNamesAPlainProgramAsItIs()
{
    const QString entry = DefaultPdfApp::desktopEntry(QStringLiteral("/home/ann/build-1.2/src/orvendel"));
    QVERIFY(entry.contains(QStringLiteral("Exec=/home/ann/build-1.2/src/orvendel %F\n")));
    QVERIFY(entry.contains(QStringLiteral("Icon=com.orvendel.pdf\n")));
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
    QVERIFY(QFile::exists(m_homePath + "/data/applications/" + DefaultPdfApp::desktopFileName()));
    QVERIFY(QFile::exists(m_homePath + "/data/icons/hicolor/48x48/apps/com.orvendel.pdf.png"));
    // The desktop's own tool names the entry now.
    QTRY_COMPARE_WITH_TIMEOUT(xdgMimeDefault(), DefaultPdfApp::desktopFileName(), 10000);
    QVERIFY(DefaultPdfApp::isDefault());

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

// Installed, the program names the entry of the installation and writes none of its own.
void TestDefaultApp::yesNamesTheInstalledEntry()
{
    QFile::remove(m_homePath + "/data/applications/" + DefaultPdfApp::desktopFileName());
    QVERIFY(QDir().mkpath(m_homePath + "/system/applications"));
    // Another reader is the user's choice so far.
    QFile other(m_homePath + "/system/applications/other.desktop");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\nMimeType=application/pdf;\n");
    other.close();
    QFile list(m_homePath + "/config/mimeapps.list");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\napplication/pdf=other.desktop\n");
    list.close();
    QFile installed(m_homePath + "/system/applications/" + DefaultPdfApp::desktopFileName());
    QVERIFY(installed.open(QIODevice::WriteOnly));
    installed.write(DefaultPdfApp::desktopEntry(QCoreApplication::applicationFilePath()).toUtf8());
    installed.close();
    QCOMPARE(DefaultPdfApp::installedEntry(), installed.fileName());
    QCOMPARE(xdgMimeDefault(), QStringLiteral("other.desktop"));

    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    m_answer = DialogMgr::BtnYes;
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    // The user's choice, written by xdg-mime, names the installed entry.
    const auto choice = [this] {
        QFile list(m_homePath + "/config/mimeapps.list");
        return list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(choice().contains("application/pdf=" + DefaultPdfApp::desktopFileName()), 10000);
    QCOMPARE(xdgMimeDefault(), DefaultPdfApp::desktopFileName());
    QVERIFY(!QFile::exists(m_homePath + "/data/applications/" + DefaultPdfApp::desktopFileName()));
    installed.remove();
    other.remove();
}

// A program in a folder whose name has a space: Yes still leads xdg-mime to it, through an entry
// the desktop-entry rules accept.
void TestDefaultApp::aProgramInAFolderWithSpacesIsFound()
{
    if (!qEnvironmentVariableIsEmpty("TST_DEFAULTAPP_HOME"))
        QSKIP("run inside the copy");
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils) is needed");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("My Programs"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/orvendel test");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString home = root.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_DEFAULTAPP_HOME"), home);
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(program, {QStringLiteral("yesRegistersAndStopsTheQuestion")});
    QVERIFY(copy.waitForFinished(60000));
    QVERIFY2(copy.exitCode() == 0, copy.readAll().constData());

    const QString entryPath = home + QStringLiteral("/data/applications/") + DefaultPdfApp::desktopFileName();
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entryPath});
    QVERIFY(validate.waitForFinished(10000));
    QVERIFY2(validate.exitCode() == 0 && validate.readAll().trimmed().isEmpty(), "desktop-file-validate complains");

    // The entry's first word is what xdg-mime runs: it must start the copy.
    QSettings entry(entryPath, QSettings::IniFormat);
    const QString exec = entry.value(QStringLiteral("Desktop Entry/Exec")).toString();
    const QString first = exec.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(QFileInfo(first).canonicalFilePath(), QFileInfo(program).canonicalFilePath());
    QCOMPARE(exec.section(QLatin1Char(' '), 1), QStringLiteral("%F"));

    QProcess query;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/system"));
    query.setProcessEnvironment(env);
    query.start(DefaultPdfApp::xdgMimePath(), {"query", "default", "application/pdf"});
    QVERIFY(query.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), DefaultPdfApp::desktopFileName());
}

QString TestDefaultApp::xdgMimeDefault()
{
    QProcess query;
    query.start(DefaultPdfApp::xdgMimePath(), {"query", "default", "application/pdf"});
    query.waitForFinished(10000);
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

void TestDefaultApp::theBoxShowsAQuestionMark()
{
    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QCOMPARE(m_icon.size(), QSize(48, 48));
    // A blue disc with a white question mark, not the green tick of a success: white at the
    // arc's left end and at the dot, not inside the arc (where other signs have their bar).
    auto white = [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
    const QColor disc = m_icon.pixelColor(12, 24);
    QVERIFY2(disc.blue() > 200 && disc.red() < 100 && disc.green() < 200, qPrintable(disc.name()));
    QVERIFY(white(m_icon.pixelColor(19, 18)));
    QVERIFY(white(m_icon.pixelColor(24, 34)));
    QVERIFY(!white(m_icon.pixelColor(24, 21)));
}

QTEST_MAIN(TestDefaultApp)
#include "tst_defaultapp.moc"
