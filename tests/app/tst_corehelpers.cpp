/*
 * Tests helpers for pixmaps, text, file dialogs, settings, serial numbers and device information
 * inside one temporary home. initTestCase() points the environment there before the other slots
 * run. The preferences object is shared by the tests, so slot order matters: the open-dialog test
 * needs to start without a remembered folder, and the save-dialog test runs after it. The select
 * functions block while their dialog is up, so each answer is armed through answerFileDialog()
 * before the call.
 */
#include "app/CoreHelpers.h"
#include "app/DeviceInfo.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Acts on the file dialog once it is up; `seen` receives the folder it started in.
void answerFileDialog(QString* seen, const std::function<void(QFileDialog*)>& act)
{
    // Polls because the dialog does not exist yet when this is called; the timer fires inside the
    // event loop that the dialog runs. `seen` must outlive that dialog.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        *seen = dialog->directory().absolutePath();
        // Answered from the dialog's own event loop, never while it is still being shown.
        QTimer::singleShot(50, dialog, [dialog, act] { act(dialog); });
        // Deferred, because the timer is still emitting the signal that runs this lambda.
        poll->deleteLater();
    });
    poll->start(20);
}

// Picks the file the way a user does: types its full path and confirms.
void chooseFile(QFileDialog* dialog, const QString& file)
{
    // This is the object name inside Qt's own dialog; a native platform dialog has no such child.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(file);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
}

// A failed QVERIFY marks the test as failed but by default only returns from this helper. The file
// is closed on return, so callers can read the content at once.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestCoreHelpers final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fitSize_data();
    void fitSize();
    void pixmapsKeepTheirSize();
    void elidedTextOnlyShortensWideTexts();
    void openDialogStartsWhereTheLastFileWas();
    void saveDialogPrefersTheProposedPath();
    void directoryComesBackWithSlash();
    void nativeSettingsRoundTrip();
    void serialsCountFromOne();
    void deviceInfoReadsProcAndSys();
    void edidGivesMakerAndProduct();

private:
    // Shared by all slots, so files and remembered folders from one test are still there in the
    // next.
    QTemporaryDir m_home;
};

void TestCoreHelpers::initTestCase()
{
    QVERIFY(m_home.isValid());
    const QByteArray home = m_home.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    // The folders must exist for a dialog to start in them; Desktop is the one expected when no
    // folder is remembered.
    QDir(m_home.path()).mkpath(QStringLiteral("Desktop"));
    QDir(m_home.path()).mkpath(QStringLiteral("docs"));
    QDir(m_home.path()).mkpath(QStringLiteral("out"));
}

void TestCoreHelpers::fitSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("fitted");
    // The smaller of the two ratios wins: min(50/200, 50/100) is 0.25, which gives 50 x 25. In the
    // next row the height decides, with 20/100 = 0.2 giving 40 x 20.
    QTest::newRow("wide into square") << QSize(200, 100) << QSize(50, 50) << QSize(50, 25);
    QTest::newRow("wide into flat") << QSize(200, 100) << QSize(100, 20) << QSize(40, 20);
    QTest::newRow("tall into square") << QSize(100, 300) << QSize(60, 60) << QSize(20, 60);
    // A zero width yields the invalid default QSize, which is -1 x -1 and not 0 x 0.
    QTest::newRow("empty image") << QSize(0, 10) << QSize(60, 60) << QSize();
}

void TestCoreHelpers::fitSize()
{
    QFETCH(QSize, image);
    QFETCH(QSize, box);
    QTEST(GuiUtil::fitSize(image, box), "fitted");
}

void TestCoreHelpers::pixmapsKeepTheirSize()
{
    QPixmap source(40, 20);
    source.fill(Qt::red);
    const QPixmap rotated = GuiUtil::rotatedPixmap(source, 90);
    // A quarter turn does not swap the sides. The painted area becomes 20 wide, from x = 10 to 30,
    // and is cut off at the pixmap's 20 rows.
    QCOMPARE(rotated.size(), QSize(40, 20));
    // Rotated about the centre: the middle stays painted, the corners that left the square are empty.
    QCOMPARE(rotated.toImage().pixelColor(20, 10), QColor(Qt::red));
    QCOMPARE(rotated.toImage().pixelColor(1, 1).alpha(), 0);

    const QString svg = m_home.filePath(QStringLiteral("icon.svg"));
    writeFile(
        svg,
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="#00f"/></svg>)");
    // The 20 x 10 drawing is scaled by 2 to 40 x 20 and so covers rows 10 to 29 of the 40.
    const QImage drawn = GuiUtil::dpiPixmap(svg, QSize(40, 40)).toImage();
    QCOMPARE(drawn.size(), QSize(40, 40));
    QCOMPARE(drawn.pixelColor(20, 20), QColor(Qt::blue));
    QCOMPARE(drawn.pixelColor(20, 2).alpha(), 0); // centred: empty bands above and below
    // The hot spot is the centre of the requested size, 32 / 2 in both directions.
    QCOMPARE(GuiUtil::cursorFromPixmap(svg, QSize(32, 32)).hotSpot(), QPoint(16, 16));
}

void TestCoreHelpers::elidedTextOnlyShortensWideTexts()
{
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("Quarterly report.pdf");
    const int width = GuiUtil::textWidth(text, font);
    // The boundary case: a text exactly as wide as the limit comes back unchanged.
    QCOMPARE(GuiUtil::elidedText(text, font, width, Qt::ElideMiddle), text);
    const QString shortened = GuiUtil::elidedText(text, font, width / 2, Qt::ElideRight);
    QVERIFY(shortened.endsWith(QChar(0x2026)));
    QVERIFY(GuiUtil::textWidth(shortened, font) <= width / 2);
    QVERIFY(GuiUtil::textHeight(text + "\n" + text, font, 1000) > GuiUtil::textHeight(text, font, 1000));
}

void TestCoreHelpers::openDialogStartsWhereTheLastFileWas()
{
    const QString file = m_home.filePath(QStringLiteral("docs/a.pdf"));
    writeFile(file, "%PDF-1.4");
    QString seen;
    // Cancelling comes first, while nothing is remembered: it must return an empty string and
    // leave LastOpenDir empty.
    answerFileDialog(&seen, [](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(selectOpenFile(nullptr, QStringLiteral("Open"), QStringLiteral("PDF (*.pdf)")), QString());
    QCOMPARE(seen, QDir(m_home.filePath(QStringLiteral("Desktop"))).absolutePath());
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().LastOpenDir, QString());

    answerFileDialog(&seen, [file](QFileDialog* dialog) { chooseFile(dialog, file); });
    QCOMPARE(selectOpenFile(nullptr, QStringLiteral("Open"), QStringLiteral("PDF (*.pdf)")), file);
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().LastOpenDir, m_home.filePath("docs"));

    // The dialog for several files starts in the folder remembered by the one for a single file,
    // so both share LastOpenDir.
    answerFileDialog(&seen, [](QFileDialog* dialog) { dialog->reject(); });
    QVERIFY(selectOpenFiles(nullptr, QStringLiteral("Open"), QStringLiteral("PDF (*.pdf)")).isEmpty());
    QCOMPARE(seen, m_home.filePath(QStringLiteral("docs")));
}

void TestCoreHelpers::saveDialogPrefersTheProposedPath()
{
    QString seen;
    const QString target = m_home.filePath(QStringLiteral("out/b.pdf"));
    answerFileDialog(&seen, [target](QFileDialog* dialog) { chooseFile(dialog, target); });
    QCOMPARE(selectSaveFile(nullptr, QStringLiteral("Save"), QStringLiteral("PDF (*.pdf)")), target);
    // Without a remembered save folder it starts on the Desktop, whatever the open folder is.
    QCOMPARE(seen, QDir(m_home.filePath(QStringLiteral("Desktop"))).absolutePath());
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().LastSaveDir, m_home.filePath("out"));

    // The folder of the proposed path, docs, takes precedence over the remembered out, and
    // cancelling leaves LastSaveDir as it was.
    answerFileDialog(&seen, [](QFileDialog* dialog) { dialog->reject(); });
    selectSaveFile(nullptr, QStringLiteral("Save"), QString(), m_home.filePath(QStringLiteral("docs/c.pdf")));
    QCOMPARE(seen, m_home.filePath(QStringLiteral("docs")));
    QCOMPARE(PDFClientConfig::instance()->preferences->saveParam().LastSaveDir, m_home.filePath("out"));
}

void TestCoreHelpers::directoryComesBackWithSlash()
{
    QString seen;
    const QString folder = m_home.filePath(QStringLiteral("out"));
    answerFileDialog(&seen, [folder](QFileDialog* dialog) {
        // The folder is entered and then confirmed without a typed name, so the dialog's current
        // directory is the answer.
        dialog->setDirectory(folder);
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString chosen = selectDirectory(nullptr, QStringLiteral("Folder"), QFileDialog::ShowDirsOnly);
    QCOMPARE(chosen, folder + QLatin1Char('/'));
}

void TestCoreHelpers::nativeSettingsRoundTrip()
{
    // A registry-style key is kept in a file below the temporary home, as the nativeSettingsFile()
    // check shows.
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvendel\\Test");
    QVERIFY(!settingValue(QStringLiteral("Mode"), key).isValid());
    setSettingValue(QStringLiteral("Mode"), 3, key);
    QCOMPARE(settingValue(QStringLiteral("Mode"), key).toInt(), 3);
    QVERIFY(nativeSettingsFile(key).startsWith(m_home.path()));

    const QString ini = m_home.filePath(QStringLiteral("plain.ini"));
    setIniValue(QStringLiteral("env"), QStringLiteral("test"), ini);
    // settingValue() takes the path of an ini file in the same place as a registry-style key.
    QCOMPARE(settingValue(QStringLiteral("env"), ini).toString(), QStringLiteral("test"));
    QVERIFY(QFile::exists(ini));
}

void TestCoreHelpers::serialsCountFromOne()
{
    // Checks only the step between two calls, whatever number the first one gets.
    const int first = nextSerial();
    QCOMPARE(nextSerial(), first + 1);
}

void TestCoreHelpers::deviceInfoReadsProcAndSys()
{
    const QString meminfo = m_home.filePath(QStringLiteral("meminfo"));
    // The size is given in kB: 16620660 / 1024 is about 16231.1, reported as whole megabytes.
    writeFile(meminfo, "MemTotal:       16620660 kB\nMemFree:         1000 kB\n");
    QCOMPARE(DeviceInfo::memorySize(meminfo), QStringLiteral("16231MB"));
    const QString cpuinfo = m_home.filePath(QStringLiteral("cpuinfo"));
    // The name is the text after the colon without the surrounding blanks; the processor lines
    // around it must not be picked up.
    writeFile(cpuinfo, "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\nprocessor\t: 1\n");
    QCOMPARE(DeviceInfo::cpuName(cpuinfo), QStringLiteral("Example CPU @ 3.00GHz"));
    // A source that cannot be read gives the text "null", not an empty string; displayIds() gives
    // a list holding just that text.
    QCOMPARE(DeviceInfo::cpuName(m_home.filePath("missing")), QStringLiteral("null"));
    QCOMPARE(DeviceInfo::boardVendor(m_home.filePath("missing")), QStringLiteral("null"));
    QCOMPARE(DeviceInfo::memorySize(m_home.filePath("missing")), QStringLiteral("null"));
    QCOMPARE(DeviceInfo::displayIds(m_home.filePath("no-drm")), QStringList{"null"});
    QVERIFY(!DeviceInfo::screenResolutions().isEmpty());
}

void TestCoreHelpers::edidGivesMakerAndProduct()
{
    // 128 bytes is the length of one EDID block, which begins with the fixed eight-byte header set
    // next.
    QByteArray edid(128, '\0');
    edid.replace(0, 8, QByteArray::fromHex("00ffffffffffff00"));
    // Read big-endian, the two bytes are 0x10AC: a clear top bit, then three 5-bit letters counted
    // from A = 1, so 4, 5, 12 spells DEL.
    edid[8] = char(0x10); // "DEL": 00100 00101 01100
    edid[9] = char(0xAC);
    edid[10] = char(0xB9); // product 0x40B9, little-endian
    edid[11] = char(0x40);
    QCOMPARE(DeviceInfo::edidId(edid), QStringLiteral("DEL40B9"));
    // A block cut to 100 bytes is too short and gives an empty id.
    QCOMPARE(DeviceInfo::edidId(edid.left(100)), QString());

    QDir(m_home.path()).mkpath(QStringLiteral("drm/card0-HDMI-A-1"));
    QDir(m_home.path()).mkpath(QStringLiteral("drm/card0-DP-1"));
    writeFile(m_home.filePath(QStringLiteral("drm/card0-HDMI-A-1/edid")), edid);
    // A connector with an empty edid file adds nothing to the list, not even "null", as long as
    // another one gives an id.
    writeFile(m_home.filePath(QStringLiteral("drm/card0-DP-1/edid")), QByteArray());
    QCOMPARE(DeviceInfo::displayIds(m_home.filePath(QStringLiteral("drm"))), QStringList{"DEL40B9"});
}

// Supplies the QApplication that the pixmaps, fonts and dialogs need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestCoreHelpers)
#include "tst_corehelpers.moc"
