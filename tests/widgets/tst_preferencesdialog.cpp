/*
 * Tests the preferences dialog from its controls through to the stored file, and the service page
 * behind an access code that switches between test and production services. Most tests go through
 * run(), which loads the settings, executes the dialog, lets a callback work the controls and
 * saves only after Apply; the results are then read back from the JSON store or network.ini. The
 * store, the request environment and the account are process-wide singletons, so init() resets
 * them before each test. Sign-outs are checked against the calls recorded by a local service.
 */
#include "LocalService.h"
#include "WidgetTestUtil.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudServiceEnvironment.h"
#include "cloud/RenameDialog.h"
#include "engine/PDFBase.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/UserRightsCenter.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/PreferencesDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

using Act = std::function<void(PreferencesDlg*)>;

appConfig* store()
{
    return PDFClientConfig::instance()->preferences;
}

// Reads the file anew on each call, so tests see what was written to disk and not what appConfig
// holds in memory. A missing file, group or key gives a value whose toInt() is 0 and toBool() is
// false.
QJsonValue customValue(const QString& group, const QString& key)
{
    QFile file(store()->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject custom = QJsonDocument::fromJson(file.readAll()).object().value("Custom").toObject();
    return custom.value(group).toObject().value(key);
}

// An unreadable file and an empty one both give an empty array, so a caller comparing two results
// first has to check that one is not empty.
QByteArray storeBytes()
{
    QFile file(store()->filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file that keeps the chosen environment under "env", as "test" or "produce". init() deletes
// it, so if it exists later, the running test caused it.
QString networkIni()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/network.ini";
}

// The text must match an entry exactly, including case. A failed check returns from this helper
// only: the box keeps its choice and the calling lambda carries on, though the test is already
// marked as failed.
void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

} // namespace

class TstPreferencesDialog : public QObject {
    Q_OBJECT
    LocalService m_service;
    // Built from m_service and declared after it, so it is destroyed first.
    std::unique_ptr<LocalServiceEnvironment> m_env;
    // Replaced by init() for each test. A test may also reset it midway to see what a newly built
    // dialog shows.
    QSharedPointer<PreferencesDlg> m_dialog;

    // Opens the dialog the way the File menu does: load, run with only the title-bar close, and
    // save when the run ends with Apply. `act` works the dialog on screen and must end it.
    int run(const Act& act)
    {
        // exec() blocks, so the work has to be arranged beforehand. The answerer queues `act` for
        // the dialog's own event loop and returns -1, which leaves the dialog open instead of
        // answering it. Content other than m_dialog gets -1 too, but no action.
        DialogMgr::setAnswerer([this, act](AbsDialogWidget* content) {
            if (content == m_dialog.data())
                QTimer::singleShot(0, m_dialog.data(), [this, act] {
                    // `act` normally ends the dialog itself through Apply, Cancel or the title
                    // bar, and that choice is the result run() returns.
                    act(m_dialog.data());
                    // A failed check inside `act` must not leave the run waiting.
                    DialogMgr::closeWidget(m_dialog);
                });
            return -1;
        });
        // Must come before exec(), so that `act` finds the controls filled from the store.
        m_dialog->loadSettings();
        const int result = DialogMgr::exec(m_dialog, DialogMgr::BtnClose);
        DialogMgr::setAnswerer({});
        if (result == DialogMgr::BtnApply)
            m_dialog->saveSettings();
        return result;
    }

    static void signIn()
    {
        // Thirty days ahead, 3600 * 24 * 30 = 2,592,000 seconds, so the session cannot expire
        // during the run. The token "tok-42" is the one verifySignOutWentTo() looks for.
        const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600 * 24 * 30;
        QVERIFY(UserRightsCenter::instance()->applySignIn(
            QJsonObject{{"user_id", "u42"}, {"authorization", "tok-42"}, {"auth_expired", expires}}));
    }

    // The sign-out the switch sent: once, to the API host of the environment it left, with the token.
    void verifySignOutWentTo(LocalService::Host host)
    {
        // The request arrives asynchronously, hence the wait of up to 20 seconds. The count covers
        // this test alone because init() clears the recorded calls.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.calls("DELETE", "/api/v1/user/logout").size(), 1, 20000);
        const ServiceCall call = m_service.calls("DELETE", "/api/v1/user/logout").first();
        QCOMPARE(call.host, LocalService::hostName(host));
        QCOMPARE(call.header("Authorization"), QByteArray("tok-42"));
    }

    // The click only ends the dialog with BtnApply; the settings are written afterwards by run().
    static void apply(PreferencesDlg* dialog) { dialog->control<QPushButton>("PreferApplyBtn")->click(); }

    // Enters the access code in the prompt the invisible button opens.
    void openServicePage(const QString& code)
    {
        // Modal dialogs have an answerer of their own, apart from the one run() sets on DialogMgr,
        // so this works inside a run as well. It has to be set before the click, because the
        // prompt opens and is answered within click(), and it is removed right after.
        BaseModalDialog::setAnswerer([code](BaseModalDialog* dialog) {
            auto* prompt = qobject_cast<RenameDialog*>(dialog);
            if (!prompt)
                return -1;
            // The code is typed into the field first; the returned Confirmed then closes the
            // prompt as accepted.
            QTest::keyClicks(prompt->nameEdit(), code);
            return int(BaseModalDialog::Confirmed);
        });
        m_dialog->serviceButton()->click();
        BaseModalDialog::setAnswerer({});
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<LocalServiceEnvironment>(m_service);
        // The access code the dialog accepts in these tests: "246" opens the service page, "999"
        // does not.
        m_env->setDeployValue("Preferences/ServiceCode", "246");
        installServiceEnvironment();
        WidgetTestUtil::applyStyleSheet();
        // The font box and the expected default font both depend on the list of system fonts, so
        // no test may start before it is loaded.
        QVERIFY(PDFBase::instance()->waitForFonts(20000));
    }

    void cleanupTestCase()
    {
        // The manager is stopped before its instance is released.
        if (auto manager = RequestManager::instance())
            manager->stop();
        RequestManager::release();
    }

    void init()
    {
        // An empty store: loading puts the defaults under "Default" and "Custom".
        QFile file(store()->filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{}");
        // Closing flushes the text to disk before load() below reads the store.
        file.close();
        RequestResource::instance()->setTestEnv(false);
        // Removed after setTestEnv(), so that nothing written by that call remains and the test
        // starts like a fresh install, on production and without a stored choice.
        QFile::remove(networkIni());
        store()->load();
        if (UserRightsCenter::instance()->isLogin())
            UserRightsCenter::instance()->clearSession();
        // Comes after the session is cleared, so that calls recorded up to here do not count
        // towards the coming test.
        m_service.clearCalls();
        m_dialog.reset(new PreferencesDlg());
    }

    void formHasItsPagesAndHiddenParts()
    {
        QCOMPARE(m_dialog->size(), QSize(720, 564));
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Preference"));
        QStringList pages;
        // The order matters as well as the names: other tests rely on index 0 being the general
        // page.
        for (int i = 0; i < m_dialog->stack()->count(); ++i)
            pages << m_dialog->stack()->widget(i)->objectName();
        QCOMPARE(pages,
                 QStringList({"GeneralPage", "ViewPage", "CommentPage", "UpdatePage", "PluginPage", "ServicePage"}));
        // isVisible() is false for every child of a hidden dialog, so the checks below mean
        // something only once the dialog is shown.
        m_dialog->show();
        for (const char* name : {"CommentBtn", "PluginBtn", "lastSessionCBox", "AutoUploadCBox", "UploadTipBtn",
                                 "UtomaticallyCBox", "UpdateNote"})
            QVERIFY2(!m_dialog->control<QWidget>(name)->isVisible(), name);
        for (const char* name : {"GeneralBtn", "ViewBtn", "UpdateBtn", "PreferApplyBtn", "PreferCancelBtn"})
            QVERIFY2(m_dialog->control<QWidget>(name)->isVisible(), name);
        m_dialog->loadSettings();
        WidgetTestUtil::saveScreen(m_dialog.data(), "preferences_general_page");
        m_dialog->control<QPushButton>("ViewBtn")->click();
        WidgetTestUtil::saveScreen(m_dialog.data(), "preferences_view_page");
        m_dialog->control<QPushButton>("UpdateBtn")->click();
        QCOMPARE(m_dialog->stack()->currentWidget()->objectName(), QStringLiteral("UpdatePage"));
        m_dialog->hide();
    }

    // init() has emptied the store and loaded it again, so the values below are the built-in
    // defaults. Other tests build on them, for example on the ticked Restore box and the zoom "Fit
    // Window".
    void defaultsAreShown()
    {
        m_dialog->loadSettings();
        QCOMPARE(m_dialog->stack()->currentIndex(), 0);
        QVERIFY(m_dialog->control<QPushButton>("GeneralBtn")->isChecked());
        QCOMPARE(m_dialog->control<QSpinBox>("RecentlySpin")->value(), 20);
        QVERIFY(m_dialog->control<QCheckBox>("RestoreCBox")->isChecked());
        QVERIFY(m_dialog->control<QCheckBox>("AutoSaveCBox")->isChecked());
        QCOMPARE(m_dialog->control<QSpinBox>("AutoSaveSpin")->value(), 5);
        QVERIFY(m_dialog->control<QSpinBox>("AutoSaveSpin")->isEnabled());
        QCOMPARE(m_dialog->control<QComboBox>("NaviComBox")->currentText(), QStringLiteral("Page Only"));
        QCOMPARE(m_dialog->control<QComboBox>("PageLayComBox")->currentText(), QStringLiteral("Single Page Scrolling"));
        QCOMPARE(m_dialog->control<QComboBox>("ZoomComBox")->currentText(), QStringLiteral("Fit Window"));
        QCOMPARE(m_dialog->control<QComboBox>("SelModeComBox")->currentText(), QStringLiteral("Selection"));
        const QStringList fonts = PDFBase::instance()->systemFontNames();
        // The default depends on the machine: Arial where it is installed, otherwise the first
        // system font. value(0) gives an empty string instead of failing when the list is empty.
        const QString font = fonts.contains("Arial") ? QStringLiteral("Arial") : fonts.value(0);
        QCOMPARE(m_dialog->control<QComboBox>("fontComBox")->currentText(), font);
        QCOMPARE(m_dialog->control<QSpinBox>("FontSizeSpin")->value(), 16);
        QCOMPARE(m_dialog->control<QLineEdit>("AuthorLEdit")->text(), QStringLiteral("OVD"));
        QCOMPARE(m_dialog->control<QComboBox>("UpDetecCombo")->currentText(), QStringLiteral("14"));
    }

    // Each row names a combo box, the entry to choose and the store group to look in. `keys` and
    // `values` run in parallel: values[i] is the number expected under keys[i], so both lists need
    // the same length.
    void applyStoresTheChoice_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("values");
        // A percentage takes two keys: "200%" is stored as mode 4 with the scale 200.
        QTest::newRow("zoom percentage") << "ZoomComBox"
                                         << "200%"
                                         << "View" << QStringList{"ZoomMod", "AdjScale"} << QList<int>{4, 200};
        // A named mode changes ZoomMod only, so AdjScale still has its default of 100.
        QTest::newRow("zoom mode keeps the scale")
            << "ZoomComBox"
            << "Fit Width"
            << "View" << QStringList{"ZoomMod", "AdjScale"} << QList<int>{1, 100};
        QTest::newRow("navigation") << "NaviComBox"
                                    << "Thumbnail and Page"
                                    << "View" << QStringList{"Navigation"} << QList<int>{2};
        QTest::newRow("page layout") << "PageLayComBox"
                                     << "Two Pages"
                                     << "View" << QStringList{"PageLay"} << QList<int>{2};
        QTest::newRow("selection") << "SelModeComBox"
                                   << "Hand"
                                   << "View" << QStringList{"SelMode"} << QList<int>{1};
        // "Close" has no number of its own and is stored as 9999 days, whereas "30" is stored as
        // 30.
        QTest::newRow("no update check") << "UpDetecCombo"
                                         << "Close"
                                         << "Update" << QStringList{"CheckDay"} << QList<int>{9999};
        QTest::newRow("update every 30 days") << "UpDetecCombo"
                                              << "30"
                                              << "Update" << QStringList{"CheckDay"} << QList<int>{30};
    }

    void applyStoresTheChoice()
    {
        QFETCH(QString, combo);
        QFETCH(QString, text);
        QFETCH(QString, group);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, values);
        // Capturing by reference is fine here because run() returns only after the lambda has
        // finished.
        const int result = run([&](PreferencesDlg* dialog) {
            choose(dialog->control<QComboBox>(combo), text);
            apply(dialog);
        });
        QCOMPARE(result, int(DialogMgr::BtnApply));
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(customValue(group, keys.at(i)).toInt(), values.at(i));
        // Reopening shows the stored choice again.
        m_dialog.reset(new PreferencesDlg());
        // The new dialog has never had this choice made in it, so the text it shows can only come
        // from the stored settings.
        m_dialog->loadSettings();
        QCOMPARE(m_dialog->control<QComboBox>(combo)->currentText(), text);
    }

    void generalAndCommentControlsAreStored()
    {
        run([](PreferencesDlg* dialog) {
            dialog->control<QSpinBox>("RecentlySpin")->setValue(7);
            // Restore is ticked by default, so a single click turns it off.
            dialog->control<QCheckBox>("RestoreCBox")->click();
            dialog->control<QSpinBox>("FontSizeSpin")->setValue(30);
            dialog->control<QLineEdit>("AuthorLEdit")->setText("Ann");
            apply(dialog);
        });
        QCOMPARE(customValue("General", "Recent").toInt(), 7);
        QCOMPARE(customValue("General", "Restore").toBool(), false);
        QCOMPARE(customValue("Comment", "CommFontSz").toInt(), 30);
        QCOMPARE(customValue("Comment", "Author").toString(), QStringLiteral("Ann"));
        // Fields no control shows go back as they were.
        QCOMPARE(store()->preferParam().Highlight.Color, QColor(Qt::yellow));
    }

    void autoSaveBoxDisablesTheMinutesAtOnce()
    {
        run([](PreferencesDlg* dialog) {
            auto* minutes = dialog->control<QSpinBox>("AutoSaveSpin");
            // Set while the field is still enabled; the value has to survive the toggling below
            // and be stored even though the field ends up disabled.
            minutes->setValue(12);
            dialog->control<QCheckBox>("AutoSaveCBox")->click();
            QVERIFY(!minutes->isEnabled());
            dialog->control<QCheckBox>("AutoSaveCBox")->click();
            QVERIFY(minutes->isEnabled());
            // The third click leaves the box off: on, off, on, off. Apply then stores AutoSave as
            // false together with the 12 minutes.
            dialog->control<QCheckBox>("AutoSaveCBox")->click();
            apply(dialog);
        });
        QCOMPARE(customValue("General", "AutoSave").toBool(), false);
        QCOMPARE(customValue("General", "SaveInterval").toInt(), 12);
        m_dialog->loadSettings();
        QVERIFY(!m_dialog->control<QSpinBox>("AutoSaveSpin")->isEnabled());
    }

    // When a stored value matches no entry of a combo box, loading leaves the box as it was. The
    // same dialog object therefore has to be used for both runs: the first sets the choices that
    // the second must keep.
    void unlistedValuesKeepThePreviousChoice()
    {
        // First opening with the defaults: "Fit Window" and, for the font, Arial or the first font.
        run([](PreferencesDlg* dialog) { dialog->control<QPushButton>("PreferCancelBtn")->click(); });
        const QString font = m_dialog->control<QComboBox>("fontComBox")->currentText();
        // A copy of the current settings is changed and handed back, so that fields not touched
        // here keep their values. Mode 4 with scale 150, the font name and the 5 days are all
        // values the boxes do not list.
        PreferParam param = store()->preferParam();
        param.ZoomMod = 4;
        param.AdjScale = 150;
        param.CommFont = "No Such Face 9";
        param.Update.CheckDay = 5;
        store()->setPreferParam(param);
        run([](PreferencesDlg* dialog) {
            QCOMPARE(dialog->control<QComboBox>("ZoomComBox")->currentText(), QStringLiteral("Fit Window"));
            QCOMPARE(dialog->control<QComboBox>("UpDetecCombo")->currentText(), QStringLiteral("14"));
            apply(dialog);
        });
        // Apply writes what the boxes show, not what was loaded: "Fit Window" is stored as mode 3
        // and the 5 days become 14. The scale stays at 150 because only a percentage entry
        // replaces it.
        QCOMPARE(customValue("View", "ZoomMod").toInt(), 3);
        QCOMPARE(customValue("View", "AdjScale").toInt(), 150);
        QCOMPARE(customValue("Comment", "CommFont").toString(), font);
        QCOMPARE(customValue("Update", "CheckDay").toInt(), 14);
    }

    void cancelAndCloseLeaveTheStoreAlone_data()
    {
        QTest::addColumn<bool>("titleBarClose");
        QTest::newRow("Cancel") << false;
        QTest::newRow("title-bar close") << true;
    }

    void cancelAndCloseLeaveTheStoreAlone()
    {
        QFETCH(bool, titleBarClose);
        const QByteArray before = storeBytes();
        // Without this, two failed reads would compare as equal and the test would pass without
        // proving anything.
        QVERIFY(!before.isEmpty());
        const int result = run([titleBarClose](PreferencesDlg* dialog) {
            // Both controls are moved off their defaults, so that a save by mistake would change
            // the file.
            choose(dialog->control<QComboBox>("ZoomComBox"), "400%");
            dialog->control<QSpinBox>("RecentlySpin")->setValue(3);
            if (titleBarClose)
                DialogMgr::frameOf(dialog->dialogId())->closeButton()->click();
            else
                dialog->control<QPushButton>("PreferCancelBtn")->click();
        });
        // The two ways out give different codes, but neither is BtnApply, so run() never calls
        // saveSettings().
        QCOMPARE(result, titleBarClose ? int(DialogMgr::BtnClose) : int(DialogMgr::BtnCancel));
        QCOMPARE(storeBytes(), before);
    }

    void wrongServiceCodeChangesNothing()
    {
        // The dialog is neither shown nor run here; the button and its prompt work without that.
        // Loading puts the stack on page 0, which a wrong code must not change.
        m_dialog->loadSettings();
        openServicePage("999");
        QCOMPARE(m_dialog->stack()->currentIndex(), 0);
        QVERIFY(!QFile::exists(networkIni()));
    }

    void serviceCodeOnAFreshInstall_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void serviceCodeOnAFreshInstall()
    {
        QFETCH(bool, signedIn);
        const auto account = UserRightsCenter::instance();
        // Signs in while production is still active, which is why the sign-out is expected at the
        // production host.
        if (signedIn)
            signIn();
        run([this, account](PreferencesDlg* dialog) {
            openServicePage("246");
            QCOMPARE(dialog->stack()->currentWidget(), dialog->servicePage());
            // The code itself puts a fresh install on the test services; a production sign-in
            // ends first.
            QVERIFY(RequestResource::instance()->isTestEnv());
            QCOMPARE(QSettings(networkIni(), QSettings::IniFormat).value("env").toString(), QStringLiteral("test"));
            QVERIFY(dialog->serviceGroup()->button(0)->isChecked());
            // Holds in both rows: signed out from the start, or signed out by the move to the test
            // services.
            QVERIFY(!account->isLogin());
        });
        if (signedIn)
            verifySignOutWentTo(LocalService::Host::ApiProduction);
        else
            QVERIFY(m_service.calls("DELETE", "/api/v1/user/logout").isEmpty());
    }

    void switchingEnvironment_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void switchingEnvironment()
    {
        QFETCH(bool, signedIn);
        const auto account = UserRightsCenter::instance();
        // Test services are already chosen before the dialog opens, so unlike on a fresh install
        // the code only shows the page and switches nothing.
        RequestResource::instance()->setTestEnv(true);
        if (signedIn)
            signIn();
        run([this, account, signedIn](PreferencesDlg* dialog) {
            openServicePage("246");
            QCOMPARE(dialog->stack()->currentWidget(), dialog->servicePage());
            QVERIFY(dialog->serviceGroup()->button(0)->isChecked());
            // Opening the page without a change of environment must keep the session; only the
            // click on the other button ends it.
            QCOMPARE(account->isLogin(), signedIn);

            // Button 0 stands for the test services and button 1 for production. The click takes
            // effect at once, with no Apply: the environment, network.ini and the session have all
            // changed by the next line.
            dialog->serviceGroup()->button(1)->click();
            QVERIFY(!RequestResource::instance()->isTestEnv());
            QCOMPARE(QSettings(networkIni(), QSettings::IniFormat).value("env").toString(), QStringLiteral("produce"));
            QVERIFY(!account->isLogin());
            WidgetTestUtil::saveScreen(DialogMgr::frameOf(dialog->dialogId()), "preferences_service_page");

            // Switching back finds nobody signed in, so it sends no second sign-out and the single
            // call expected below still holds.
            dialog->serviceGroup()->button(0)->click();
            QVERIFY(RequestResource::instance()->isTestEnv());
            QCOMPARE(QSettings(networkIni(), QSettings::IniFormat).value("env").toString(), QStringLiteral("test"));
        });
        // The sign-out belongs to the environment being left, here the test host, although
        // production was already active when the click returned.
        if (signedIn)
            verifySignOutWentTo(LocalService::Host::ApiTest);
        else
            QVERIFY(m_service.calls("DELETE", "/api/v1/user/logout").isEmpty());
    }
};

QTEST_MAIN(TstPreferencesDialog)
#include "tst_preferencesdialog.moc"
