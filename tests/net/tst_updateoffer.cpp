// Update offers: the remind rule, the release date, which offers may be installed, the dialogs.
#include "UpdatePackage.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "app/update/UpdateManifest.h"
#include "net/UpdateOffer.h"
#include "net/UpdateProgress.h"
#include "net/UpdateWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

class TestUpdateOffer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void remindRule_data();
    void remindRule();
    void releaseDateInLocalTime_data();
    void releaseDateInLocalTime();
    void offerAcceptance_data();
    void offerAcceptance();
    void newVersionDialog();
    void progressDialog();

private:
    // ORV_SCREENSHOT_DIR: the dialogs are also saved there as the program styles them.
    static void screenshot(QWidget& dialog, const QString& name);
    // An offer that passes the acceptance check as it stands; tests spoil one field to get a
    // refusal.
    NewVersionInfo signedOffer(const QString& version) const;

    QTemporaryDir m_dir;
    // One signer for the whole run: it signs the offers and supplies the public key they are
    // checked against.
    UpdateSigner m_signer;
    // The value of TZ before the tests change it, put back at the end.
    QByteArray m_timeZone;
};

void TestUpdateOffer::initTestCase()
{
    // Must come before the first PDFClientConfig::instance(), so that the preferences the tests
    // store go to the temporary folder.
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    // Registered before the call that prints the warning. Qt Test also fails the function if an
    // expected message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open config: "));
    PDFClientConfig::instance();
    m_timeZone = qgetenv("TZ");
}

void TestUpdateOffer::cleanupTestCase()
{
    qputenv("TZ", m_timeZone);
    // The C library keeps the zone it has read, so a changed TZ takes effect for certain only
    // after this call.
    tzset();
}

// Does nothing without the folder variable, so an ordinary run leaves the dialogs unshown here.
// With it, the style sheet stays set on the application and the dialog stays open afterwards. A
// failed QVERIFY leaves only this function, not the test that called it.
void TestUpdateOffer::screenshot(QWidget& dialog, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(100);
    dialog.grab().save(folder + QLatin1Char('/') + name);
}

// The result and the stored date are separate: "due" is what remind() returns, "stamped" says
// whether it writes now as the last reminder. A mandatory offer returns false and is stamped all
// the same. The limit is inclusive: with CheckDay 0 read as 14, a reminder 10 days old is not due,
// one exactly 14 days old is.
void TestUpdateOffer::remindRule_data()
{
    QTest::addColumn<int>("checkDay");
    QTest::addColumn<int>("daysAgo"); // -1: never reminded
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("stamped");
    QTest::newRow("7 days, 3 ago") << 7 << 3 << false << false << false;
    QTest::newRow("7 days, 8 ago") << 7 << 8 << false << true << true;
    QTest::newRow("0 counts as 14, 10 ago") << 0 << 10 << false << false << false;
    QTest::newRow("0 counts as 14, 14 ago") << 0 << 14 << false << true << true;
    QTest::newRow("never reminded") << 7 << -1 << false << true << true;
    QTest::newRow("mandatory, 1 ago") << 7 << 1 << true << false << true;
}

void TestUpdateOffer::remindRule()
{
    QFETCH(int, checkDay);
    QFETCH(int, daysAgo);
    QFETCH(bool, force);
    QFETCH(bool, due);
    QFETCH(bool, stamped);
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    const QDateTime now = QDateTime::currentDateTime();
    PreferParam param = preferences->preferParam();
    param.Update.CheckDay = checkDay;
    // A null date stands for "never reminded".
    param.Update.LastTipDate = daysAgo < 0 ? QDateTime() : now.addDays(-daysAgo);
    preferences->setPreferParam(param);
    // Read back from the store instead of taken from param, so both sides of the later comparison
    // have gone through the same storing and loading.
    const QDateTime before = preferences->preferParam().Update.LastTipDate;

    QCOMPARE(UpdateOffer::remind(force, now), due);
    // Read back from the store, as the next check would.
    const QDateTime after = preferences->preferParam().Update.LastTipDate;
    // Compared in whole seconds, so a store that drops the milliseconds still passes.
    if (stamped)
        QCOMPARE(after.toSecsSinceEpoch(), now.toSecsSinceEpoch());
    else
        QCOMPARE(after, before);
}

// The same moment, 23:30 GMT on 2 January, falls on different local days: Berlin is one hour ahead
// in winter, so it is 00:30 on the 3rd there, while New York, five hours behind, has 18:30 on the
// 2nd.
void TestUpdateOffer::releaseDateInLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("date");
    QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("2024-01-02");
    QTest::newRow("one hour east") << QByteArray("Europe/Berlin") << QStringLiteral("2024-01-03");
    QTest::newRow("west") << QByteArray("America/New_York") << QStringLiteral("2024-01-02");
}

void TestUpdateOffer::releaseDateInLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, date);
    qputenv("TZ", zone);
    // Without this the C library could go on using the zone of the previous row.
    tzset();
    QCOMPARE(UpdateOffer::localReleaseDate(QStringLiteral("Tue, 02 Jan 2024 23:30:00 GMT")), date);
    // Only the HTTP date form is read; a plain ISO date gives an empty string.
    QCOMPARE(UpdateOffer::localReleaseDate(QStringLiteral("2024-01-02")), QString());
}

// The signature is made last because it covers the manifest text built from the fields set above
// it. A signed field changed afterwards no longer matches, which the "size" row relies on.
NewVersionInfo TestUpdateOffer::signedOffer(const QString& version) const
{
    NewVersionInfo info;
    info.version = version;
    info.downloadUrl = QStringLiteral("https://127.0.0.1:4443/obj/upgrade.7z");
    info.fileSize = 1234;
    // A SHA-256 digest written in hex has 64 characters; the value itself belongs to no real
    // download.
    info.sha256 = QString(64, QLatin1Char('c'));
    info.signature = m_signer.sign(UpdateOffer::manifestOf(info).text());
    return info;
}

void TestUpdateOffer::offerAcceptance_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("good") << QString() << true;
    QTest::newRow("lower version") << QStringLiteral("lower") << false;
    QTest::newRow("same version") << QStringLiteral("same") << false;
    QTest::newRow("http") << QStringLiteral("http") << false;
    QTest::newRow("foreign host") << QStringLiteral("foreign") << false;
    QTest::newRow("user info before the host") << QStringLiteral("userinfo") << false;
    QTest::newRow("bad signature") << QStringLiteral("badsig") << false;
    QTest::newRow("missing signature") << QStringLiteral("nosig") << false;
    QTest::newRow("size changed after signing") << QStringLiteral("size") << false;
}

void TestUpdateOffer::offerAcceptance()
{
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    // The good version is 1.10.0 because it is above 1.2.0 by number but below it as text, so a
    // plain string comparison would refuse it. The "same" row shows that 1.2.0 is no update for an
    // installed 1.2.0.613.
    NewVersionInfo info = signedOffer(fault == QLatin1String("lower")  ? QStringLiteral("1.1.9")
                                      : fault == QLatin1String("same") ? QStringLiteral("1.2.0")
                                                                       : QStringLiteral("1.10.0"));
    // In the "userinfo" address the part before the @ is only a user name and the host is
    // evil.example, so a check that looked for the allowed host at the start of the text would be
    // fooled. The "badsig" signature is genuine but made over other text. The "size" row turns
    // 1234 into 1235 after signing.
    if (fault == QLatin1String("http"))
        info.downloadUrl = QStringLiteral("http://127.0.0.1:4443/obj/upgrade.7z");
    else if (fault == QLatin1String("foreign"))
        info.downloadUrl = QStringLiteral("https://localhost:4443/obj/upgrade.7z");
    else if (fault == QLatin1String("userinfo"))
        info.downloadUrl = QStringLiteral("https://127.0.0.1@evil.example/obj/upgrade.7z");
    else if (fault == QLatin1String("badsig"))
        info.signature = m_signer.sign("something else");
    else if (fault == QLatin1String("nosig"))
        info.signature.clear();
    else if (fault == QLatin1String("size"))
        info.fileSize += 1;
    QString why;
    QCOMPARE(UpdateOffer::isAcceptable(info, QStringLiteral("1.2.0.613"), m_signer.publicKey(),
                                       {QStringLiteral("127.0.0.1")}, &why),
             accepted);
    // The reason is filled in exactly when the offer is refused.
    QCOMPARE(why.isEmpty(), accepted);
}

void TestUpdateOffer::newVersionDialog()
{
    NewVersionInfo info = signedOffer(QStringLiteral("1.3.0"));
    info.releaseDate = QStringLiteral("2024-01-03");
    info.whatsNew = QStringLiteral("Faster pages.");
    UpdateWidget dialog;
    dialog.setVersionInfo(info);
    screenshot(dialog, QStringLiteral("update-offer.png"));
    dialog.setRemindVisible(false);
    // The dialog has to be shown before the check below: isVisible() is false for every child of a
    // hidden dialog, which would make the check pass without setRemindVisible().
    dialog.show();
    QCOMPARE(dialog.versionLabel()->text(), QStringLiteral("1.3.0"));
    QCOMPARE(dialog.dateLabel()->text(), QStringLiteral("2024-01-03"));
    QVERIFY(!dialog.remindButton()->isVisible());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("infoLabel"))->text().contains(QStringLiteral("Faster")));
    // Both spies must exist before the click, as they record only signals sent after their
    // creation.
    QSignalSpy updateNow(&dialog, &UpdateWidget::updateNow);
    QSignalSpy closed(&dialog, &BaseModalDialog::closeDialog);
    dialog.updateButton()->click();
    QCOMPARE(updateNow.size(), 1);
    // The signal carries the offer itself; the signature is compared to show that it went through
    // unchanged.
    QCOMPARE(updateNow.at(0).at(0).value<NewVersionInfo>().signature, info.signature);
    QCOMPARE(closed.at(0).at(0).toInt(), int(BaseModalDialog::Confirmed));
}

// A percentage set on the dialog shows in its label and can be read back, and one cancel sends one
// cancelDownload and closes the dialog as Cancelled.
void TestUpdateOffer::progressDialog()
{
    UpdateProgress dialog;
    dialog.setValue(64);
    QCOMPARE(dialog.percentLabel()->text(), QStringLiteral("64%..."));
    QCOMPARE(dialog.value(), 64);
    screenshot(dialog, QStringLiteral("update-progress.png"));
    QSignalSpy cancelled(&dialog, &UpdateProgress::cancelDownload);
    QSignalSpy closed(&dialog, &BaseModalDialog::closeDialog);
    dialog.setCancelEnabled(false);
    // click() on a disabled button does nothing, so the count stays at 0 until the button is
    // enabled again.
    dialog.cancelButton()->click();
    QCOMPARE(cancelled.size(), 0);
    dialog.setCancelEnabled(true);
    dialog.cancelButton()->click();
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), int(BaseModalDialog::Cancelled));
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestUpdateOffer)
#include "tst_updateoffer.moc"
