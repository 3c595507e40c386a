#include "TestPdf.h"
#include "app/DefaultPdfApp.h"
#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/DefaultProgramDialog.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowHostImpl.h"
#include "mainwindow/nTabWidget.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/PasswordDialogWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The prompt runs against the real xdg-mime, inside a temporary home whose system folder holds the
// installed desktop entry (Exec = this test program, as an installation's names its program).
class TestDefaultApp final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void intervalsGrow_data();
    void intervalsGrow();
    void noAnswersWaitLongerEachTime();
    void dontShowAgainWithNoStopsAsking();
    void checkRunsOnceASecondAfterScheduling();
    void yesRegistersAndStopsTheQuestion();
    void slowAnswerOfXdgMimeDoesNotBlock();
    void yesNamesTheInstalledEntry();
    void notInstalledIsNotAsked();
    void questionWaitsForThePasswordPrompt();
    void theBoxShowsAQuestionMark();

private:
    PreferParam::DefaultCheckGroup record() const;
    void setRecord(int day, bool enable, const QDateTime& last);
    static QString xdgMimeDefault();
    QString installedEntryPath() const
    {
        return m_homePath + "/system/applications/" + DefaultPdfApp::desktopFileName();
    }
    void writeInstalledEntry() const;
    // Another reader is the user's choice for PDF files, as before the program is asked.
    void chooseAnotherReader() const;
    // Nothing of ours in the user's own applications or icons folders.
    void userFoldersHoldNothingOfOurs() const;

    QTemporaryDir m_home;
    QString m_homePath;
    int m_prompts = 0;
    int m_answer = DialogMgr::BtnNo;
    bool m_tick = false;
    QImage m_icon;
    // Set when a question frame is shown: its centre and that of the window it came over.
    QPoint m_frameCentre;
    QPoint m_ownerCentre;
    // What each shown dialog was, in order ("question", "password"), and whether a password
    // prompt was still on screen when the question came.
    QStringList m_shown;
    bool m_promptShownWithQuestion = false;
};

void TestDefaultApp::writeInstalledEntry() const
{
    QDir().mkpath(m_homePath + "/system/applications");
    QFile installed(installedEntryPath());
    QVERIFY(installed.open(QIODevice::WriteOnly));
    installed.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Orvendel PDF\nExec=%1 %F\n"
                                   "TryExec=%1\nIcon=com.orvendel.pdf\nMimeType=application/pdf;\n")
                        .arg(QCoreApplication::applicationFilePath())
                        .toUtf8());
}

void TestDefaultApp::chooseAnotherReader() const
{
    QDir().mkpath(m_homePath + "/system/applications");
    QDir().mkpath(m_homePath + "/config");
    QFile other(m_homePath + "/system/applications/other.desktop");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\nMimeType=application/pdf;\n");
    QFile list(m_homePath + "/config/mimeapps.list");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\napplication/pdf=other.desktop\n");
}

void TestDefaultApp::userFoldersHoldNothingOfOurs() const
{
    QVERIFY(!QFile::exists(m_homePath + "/data/applications/" + DefaultPdfApp::desktopFileName()));
    QVERIFY(!QDir(m_homePath + "/data/icons").exists());
    QVERIFY(!QDir(m_homePath + "/data/com.orvendel.pdf").exists());
}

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
        if (auto* prompt = qobject_cast<PasswordDialogWidget*>(content)) {
            m_shown << QStringLiteral("password");
            prompt->passwordEdit()->setText(QStringLiteral("secret"));
            return int(DialogMgr::BtnOk);
        }
        if (!qobject_cast<DefaultProgramDialog*>(content))
            return int(DialogMgr::BtnClose);
        ++m_prompts;
        m_shown << QStringLiteral("question");
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->findChild<PasswordDialogWidget*>())
                m_promptShownWithQuestion = true;
        m_frameCentre = content->window()->frameGeometry().center();
        if (QWidget* owner = DialogMgr::anchorWindow())
            m_ownerCentre = owner->frameGeometry().center();
        for (QLabel* label : content->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                m_icon = label->pixmap().toImage();
        }
        if (m_tick)
            qobject_cast<QCheckBox*>(content->bottomWidget())->setChecked(true);
        return m_answer;
    });
    Framework::instance()->setMainWindowHost(std::make_unique<MainWindowHostImpl>());
    writeInstalledEntry();
}

void TestDefaultApp::init()
{
    m_prompts = 0;
    m_answer = DialogMgr::BtnNo;
    m_tick = false;
    m_icon = QImage();
    m_shown.clear();
    m_promptShownWithQuestion = false;
    chooseAnotherReader();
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

void TestDefaultApp::noAnswersWaitLongerEachTime()
{
    // First run: no record yet, so the question comes at once.
    QVERIFY(!PDFClientConfig::instance()->preferences->value({"Custom"}).toMap().contains("DefaultCheck"));
    QVERIFY(!DefaultPdfApp::isDefault());
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QTRY_COMPARE(record().CheckDay, 1);
    QVERIFY(record().CheckEnable);

    // Within the interval: no question and no change.
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);

    const int expected[] = {7, 14, 30, 30};
    int day = 1;
    for (int next : expected) {
        setRecord(day, true, QDateTime::currentDateTime().addDays(-day).addSecs(-5));
        Framework::instance()->checkDefaultPdfApp();
        QTRY_COMPARE(record().CheckDay, next);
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
    QTRY_VERIFY(!record().CheckEnable);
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

// Yes names the installed entry to the desktop through xdg-mime and writes nothing of its own.
void TestDefaultApp::yesRegistersAndStopsTheQuestion()
{
    setRecord(7, true, QDateTime::currentDateTime().addDays(-8));
    m_answer = DialogMgr::BtnYes;
    m_tick = true; // Yes wins over the box
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    QTRY_COMPARE(record().CheckDay, 0);
    QVERIFY(record().CheckEnable);
    // The desktop's own tool names the entry now.
    QTRY_COMPARE_WITH_TIMEOUT(xdgMimeDefault(), DefaultPdfApp::desktopFileName(), 10000);
    QVERIFY(DefaultPdfApp::isDefault());
    userFoldersHoldNothingOfOurs();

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

// Another reader the user's choice so far: Yes replaces it by the installed entry, in the user's
// mimeapps.list, as xdg-mime writes it.
void TestDefaultApp::yesNamesTheInstalledEntry()
{
    QCOMPARE(DefaultPdfApp::installedEntry(), installedEntryPath());
    QCOMPARE(xdgMimeDefault(), QStringLiteral("other.desktop"));

    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    m_answer = DialogMgr::BtnYes;
    Framework::instance()->checkDefaultPdfApp();
    QCOMPARE(m_prompts, 1);
    const auto choice = [this] {
        QFile list(m_homePath + "/config/mimeapps.list");
        return list.open(QIODevice::ReadOnly) ? QString::fromUtf8(list.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(choice().contains("application/pdf=" + DefaultPdfApp::desktopFileName()), 10000);
    QCOMPARE(xdgMimeDefault(), DefaultPdfApp::desktopFileName());
    userFoldersHoldNothingOfOurs();
}

// Run from its build folder (no installed entry starts it) the program has nothing to make the
// default: it does not ask, and writes nothing.
void TestDefaultApp::notInstalledIsNotAsked()
{
    QVERIFY(QFile::remove(installedEntryPath()));
    const auto restore = qScopeGuard([this] { writeInstalledEntry(); });
    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    const QDateTime last = record().LastDate;
    Framework::instance()->checkDefaultPdfApp();
    // The check ends here, before any query of the desktop's default.
    QTest::ignoreMessage(QtInfoMsg, "no installed desktop entry: the default-application question is not asked");
    Framework::instance()->startDefaultAppCheck();
    QCOMPARE(m_prompts, 0);
    QCOMPARE(record().LastDate, last);
    QVERIFY(!DefaultPdfApp::startRegistration());
    userFoldersHoldNothingOfOurs();
}

// A document that asks for its password first: the question waits until the prompt is answered
// and the document has opened, and then comes centred over the window.
void TestDefaultApp::questionWaitsForThePasswordPrompt()
{
    QVERIFY(OVD_Init());
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.pdf");
    const QString locked = dir.filePath("locked.pdf");
    TestPdf().addPage().addText(72, 720, 14, QStringLiteral("Locked")).write(plain);
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {"--encrypt", "secret", "secret", "256", "--", plain, locked});
    QVERIFY(qpdf.waitForFinished(30000) && qpdf.exitCode() == 0);

    setRecord(0, true, QDateTime::currentDateTime().addDays(-1));
    auto* window = new MainWindow();
    const auto close = qScopeGuard([window] {
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->openFile(locked);
    // The check's timer may run out at any time of the opening; here at once.
    Framework::instance()->startDefaultAppCheck();
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts, 1, 20000);
    QCOMPARE(m_shown, (QStringList{"password", "question"}));
    QVERIFY(!m_promptShownWithQuestion);
    const int pageId = window->tabWidget()->findTabByPath(locked);
    QVERIFY(pageId >= 0);
    QVERIFY(window->docTabPage(pageId)->controller()->document() != nullptr);
    QVERIFY2((m_frameCentre - m_ownerCentre).manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2 over %3,%4")
                                                                                    .arg(m_frameCentre.x())
                                                                                    .arg(m_frameCentre.y())
                                                                                    .arg(m_ownerCentre.x())
                                                                                    .arg(m_ownerCentre.y())));
    QTRY_COMPARE(record().CheckDay, 1);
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
