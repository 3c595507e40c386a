/*
 * Drives OcrDownloadProcess from download to installed component against a local service, and
 * checks both its signals and what is left on disk. servePack() builds an archive of fake language
 * files, routes it on the service and stores the expected hash in the deploy settings; a test then
 * starts the download and waits for an outcome signal. The service and its environment are shared
 * by all tests, so a test that changes the host has to put it back. The component folder and its
 * side files are removed after each row, because every download test expects to begin with nothing
 * installed.
 */
#include "LocalService.h"
#include "app/ToolUtil.h"
#include "convert/OcrDownloadProcess.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include "lintaro/Lintaro.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <csignal>
#include <sys/resource.h>

namespace {

// The 15 languages Debian does not install with the program.
QStringList packCodes()
{
    QStringList codes;
    for (int i = 0; i < lintaro::languageCount(); ++i) {
        const QString code = QString::fromLatin1(lintaro::tesseractCode(lintaro::languageName(i)));
        if (code != QLatin1String("eng"))
            codes << code;
    }
    return codes;
}

// Runs in the given folder, so relative names are stored in the archive as they are passed. A
// program that does not start, takes longer than 60 seconds or exits with an error gives false.
bool run7z(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/7z"), arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// An unreadable file gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included so that leftovers such as dot files or broken links are
// found as well.
QStringList filesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// Limits the size of every file this process writes (RLIMIT_FSIZE) while it lives; a write past
// it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Copies the saved limits so that the hard limit stays as it was. Lowering just the soft
        // limit is what allows the destructor to raise it again without privileges.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the file size limit. SIGXFSZ stays ignored for the rest of the process.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    // A second copy would restore the limit while the first still relies on it.
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    rlimit m_saved{};
};

} // namespace

class TstOcrDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    // Built on the service, and declared after it so that it is destroyed first.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    QTemporaryDir m_work;

    // Builds a pack of fake language files plus the variant's extra entry, serves it and pins
    // its hash (or a wrong one).
    QString servePack(const QString& variant)
    {
        const QString folder = m_work.filePath(variant);
        QDir().mkpath(folder + QStringLiteral("/files"));
        QStringList names;
        for (const QString& code : packCodes()) {
            QFile file(folder + QStringLiteral("/files/") + code + QStringLiteral(".traineddata"));
            // Each file is closed at the end of its loop pass, so its data is on disk before 7z
            // reads it.
            if (!file.open(QIODevice::WriteOnly) || file.write("data of " + code.toLatin1()) <= 0)
                return {};
            names << code + QStringLiteral(".traineddata");
        }
        const QString archive = folder + QStringLiteral("/ocr.7z");
        // Several rows use the same variant, so the archive may already exist. The command then
        // replaces the entries of the same name, and the set of files stays the same.
        if (!run7z(folder + QStringLiteral("/files"), QStringList{QStringLiteral("a"), archive} + names))
            return {};
        // Other variants, such as "good", "cancel" and "wrong hash", match none of these branches
        // and keep the plain archive.
        if (variant == QLatin1String("dotdot")) {
            QFile outside(folder + QStringLiteral("/x.traineddata"));
            outside.open(QIODevice::WriteOnly);
            outside.write("outside");
            outside.close();
            // The -spf switch keeps the path as given. Without it 7z would drop the leading "../"
            // and the entry would be an ordinary one.
            if (!run7z(folder + QStringLiteral("/files"),
                       {QStringLiteral("a"), QStringLiteral("-spf"), archive, QStringLiteral("../x.traineddata")}))
                return {};
        } else if (variant == QLatin1String("absolute")) {
            // Here -spf keeps the full path from the root, so the entry names a place independent
            // of the folder it is unpacked in.
            if (!run7z(folder, {QStringLiteral("a"), QStringLiteral("-spf"), archive,
                                folder + QStringLiteral("/files/fra.traineddata")}))
                return {};
        } else if (variant == QLatin1String("symlink")) {
            QFile::link(QStringLiteral("/etc/hostname"), folder + QStringLiteral("/files/link.traineddata"));
            // With -snl the link itself is stored instead of the contents of its target.
            if (!run7z(folder + QStringLiteral("/files"),
                       {QStringLiteral("a"), QStringLiteral("-snl"), archive, QStringLiteral("link.traineddata")}))
                return {};
        }
        // Read after the extra entry went in, so both sums match the final archive. The packs with
        // a bad entry therefore pass the hash check and have to be refused because of the entry.
        const QByteArray data = fileBytes(archive);
        // The service is given the real CRC-64 for every variant. For "wrong hash" it is thus the
        // pinned SHA-256 alone that disagrees with the download.
        m_service->routeOcrPack(archive, ToolUtil::crc64(0, data.constData(), data.size()));
        QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        if (variant == QLatin1String("wrong hash"))
            hash = QCryptographicHash::hash("something else", QCryptographicHash::Sha256).toHex();
        m_environment->setDeployValue(QStringLiteral("Ocr/PackSha256"), QString::fromLatin1(hash));
        return archive;
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        m_environment->setDeployValue(QStringLiteral("Ocr/PackHost"),
                                      m_service->baseUrl(LocalService::Host::Update));
    }

    // Called by Qt Test after every test function and every data row, including failed ones, so
    // one row's installation does not reach the next.
    void cleanup()
    {
        QDir(OcrDownloadProcess::componentFolder()).removeRecursively();
        QFile::remove(OcrDownloadProcess::componentFolder() + QStringLiteral(".ini"));
        QFile::remove(OcrDownloadProcess::componentFolder() + QStringLiteral(".7z"));
    }

    void unpackerProgressIsMapped()
    {
        // Unpacking fills the upper half of the progress bar: 50 + 37 / 2 in whole numbers is 68.
        QCOMPARE(OcrDownloadProcess::unpackProgress(QStringLiteral(" 37% 3 - fra.traineddata")), 68);
        // The first percentage in a chunk counts: 12 gives 56, whereas 15 would give 57.
        QCOMPARE(OcrDownloadProcess::unpackProgress(QStringLiteral(" 12%\b\b\b\b 15%")), 56);
        QCOMPARE(OcrDownloadProcess::unpackProgress(QStringLiteral("100%")), 100);
        // A percent sign without a number in front of it yields -1, meaning no progress to report.
        QCOMPARE(OcrDownloadProcess::unpackProgress(QStringLiteral("ratio %")), -1);
    }

    void packIsVerifiedBeforeInstall_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("installed");
        QTest::newRow("good") << "good" << true;
        QTest::newRow("wrong hash") << "wrong hash" << false;
        QTest::newRow("entry ../x") << "dotdot" << false;
        QTest::newRow("absolute entry") << "absolute" << false;
        QTest::newRow("symlink entry") << "symlink" << false;
    }

    void packIsVerifiedBeforeInstall()
    {
        QFETCH(QString, variant);
        QFETCH(bool, installed);
        QVERIFY(!servePack(variant).isEmpty());
        QVERIFY(!OcrDownloadProcess::isInstalled());

        const QSharedPointer<OcrDownloadProcess> process = OcrDownloadProcess::instance();
        QSignalSpy done(process.data(), &OcrDownloadProcess::ocrFileDownloadCompletes);
        QSignalSpy failed(process.data(), &OcrDownloadProcess::ocrDownLoadError);
        QSignalSpy progress(process.data(), &OcrDownloadProcess::ocrDownLoadProgress);
        process->showProgress();
        process->startDownload();
        // Either outcome ends the wait, so a wrong result shows up in the counts below instead of
        // as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), 60000);
        // Polled, since the outcome signal alone does not show that the process is idle again.
        QTRY_VERIFY(!process->isBusy());
        QCOMPARE(done.size(), installed ? 1 : 0);
        QCOMPARE(failed.size(), installed ? 0 : 1);
        QCOMPARE(OcrDownloadProcess::isInstalled(), installed);
        QVERIFY(!QFile::exists(OcrDownloadProcess::componentFolder() + QStringLiteral(".7z")));
        // Nothing was unpacked beside the component folder or outside it.
        const QString data = QFileInfo(OcrDownloadProcess::componentFolder()).absolutePath();
        QVERIFY(QDir(data).entryList({QStringLiteral("ocr.unpack-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(!QFile::exists(data + QStringLiteral("/x.traineddata")));
        QVERIFY(!QFile::exists(m_environment->root() + QStringLiteral("/x.traineddata")));
        const QStringList files = filesUnder(OcrDownloadProcess::componentFolder());
        if (installed) {
            QCOMPARE(files.size(), 16); // 15 languages and the marker
            QList<int> values;
            for (const QList<QVariant>& signal : progress)
                values << signal.at(0).toInt();
            // The value 50 marks the border between download and unpacking. This check also
            // ensures that the list is not empty before last() is called.
            QVERIFY2(values.contains(50), qPrintable(QString::number(values.size())));
            QCOMPARE(values.last(), 50 + 100 / 2);
            // Progress may repeat a value but must not go backwards, including at the change from
            // download to unpacking.
            QVERIFY(std::is_sorted(values.begin(), values.end()));
        } else {
            // The message lists the files found, so a failure shows what was left behind.
            QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(','))));
        }
    }

    // "Download Failed" says why: no server, the server's answer, a damaged file, a full disk.
    void failureSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("no server") << "no server"
                                   << "could not be reached";
        QTest::newRow("HEAD 404") << "404"
                                  << "answered with error 404";
        QTest::newRow("GET 503") << "503"
                                 << "answered with error 503";
        QTest::newRow("no checksum") << "no checksum"
                                     << "did not give the file's size and checksum";
        QTest::newRow("wrong hash") << "wrong hash"
                                    << "damaged or is not the OCR component";
        QTest::newRow("disk full") << "disk full"
                                   << "could not be written to";
    }

    void failureSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        // Only "wrong hash" needs a special pack. The other faults start from a good one and are
        // applied afterwards.
        const QString archive = servePack(fault == QLatin1String("wrong hash") ? fault : QStringLiteral("good"));
        QVERIFY(!archive.isEmpty());
        // Kept because the "no server" case overwrites the host, which the following rows need
        // again.
        const QString host = m_service->baseUrl(LocalService::Host::Update);
        if (fault == QLatin1String("no server")) {
            // The system picks a free port here. Once closed, it refuses connections, so the
            // download fails without any answer from a server.
            QTcpServer closed; // a port nobody listens on once it is closed
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            m_environment->setDeployValue(QStringLiteral("Ocr/PackHost"),
                                          QStringLiteral("https://127.0.0.1:%1").arg(port));
        } else if (fault == QLatin1String("404")) {
            ServiceReply missing;
            missing.status = 404;
            // Replaces the reply that servePack() set up, so it has to come after that call. The
            // 404 hits the HEAD request, while the 503 below lets HEAD succeed and fails the GET.
            m_service->route("HEAD", "/ocr/ocrin/ocr.7z", missing);
        } else if (fault == QLatin1String("503")) {
            ServiceReply busy;
            busy.status = 503;
            m_service->route("GET", "/ocr/ocrin/ocr.7z", busy);
        } else if (fault == QLatin1String("no checksum")) {
            ServiceReply head;
            // The size is correct and just the checksum is absent, so the size alone must not be
            // enough to go on.
            head.header("Content-Length", QByteArray::number(QFileInfo(archive).size()));
            m_service->route("HEAD", "/ocr/ocrin/ocr.7z", head);
        }
        QStringList texts;
        QStringList tips;
        // Stands in for the user: text boxes are recorded and confirmed with OK, and other dialogs
        // get -1. The lambda refers to local lists, so it is removed again further down.
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content)) {
                texts << box->textLabel()->text();
                tips << box->tipLabel()->text();
                return int(DialogMgr::BtnOk);
            }
            return -1;
        });
        const QSharedPointer<OcrDownloadProcess> process = OcrDownloadProcess::instance();
        QSignalSpy done(process.data(), &OcrDownloadProcess::ocrFileDownloadCompletes);
        QSignalSpy failed(process.data(), &OcrDownloadProcess::ocrDownLoadError);
        process->showProgress();
        {
            // A full disk: every write past a few bytes is refused, as on a file system with no room.
            std::optional<FileSizeLimit> limit;
            // Set after the pack was built, because the limit would also stop servePack() and the
            // 7z process, which inherits it. The object is made in place since it can be neither
            // copied nor moved.
            if (fault == QLatin1String("disk full"))
                limit.emplace(64);
            process->startDownload();
            QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), 60000);
        }
        // The dialog is waited for separately, as it need not be open yet when the error signal
        // arrives.
        QTRY_VERIFY(!texts.isEmpty());
        DialogMgr::setAnswerer({});
        m_environment->setDeployValue(QStringLiteral("Ocr/PackHost"), host);
        QCOMPARE(done.size(), 0);
        QCOMPARE(failed.size(), 1);
        // Comparing the whole list also proves that the user sees one dialog and not several.
        QCOMPARE(texts, QStringList{QStringLiteral("Download Failed")});
        QVERIFY2(tips.first().contains(why), qPrintable(tips.first()));
        QVERIFY(!process->isBusy());
        QVERIFY(!OcrDownloadProcess::isInstalled());
    }

    // The close button is pressed through a queued connection, so handleButton() runs from the
    // event loop and not inside the emission of zipFileDownloadCompletes. The cancel must then be
    // the single outcome, with neither the component folder nor a temporary unpacking folder left.
    void cancelWhileUnpackingLeavesNoFolder()
    {
        QVERIFY(!servePack(QStringLiteral("cancel")).isEmpty());
        const QSharedPointer<OcrDownloadProcess> process = OcrDownloadProcess::instance();
        QSignalSpy done(process.data(), &OcrDownloadProcess::ocrFileDownloadCompletes);
        QSignalSpy failed(process.data(), &OcrDownloadProcess::ocrDownLoadError);
        QSignalSpy cancelled(process.data(), &OcrDownloadProcess::ocrDownloadCancel);
        // The user closes the dialog as soon as the archive is in and the unpacker runs.
        connect(process.data(), &OcrDownloadProcess::zipFileDownloadCompletes, this,
                [process] { process->handleButton(DialogMgr::BtnClose); }, Qt::QueuedConnection);
        process->showProgress();
        process->startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(!cancelled.isEmpty() || !done.isEmpty() || !failed.isEmpty(), 60000);
        // The connection would press the close button in any later download by the same process
        // object, and its lambda holds a shared pointer to that object.
        disconnect(process.data(), &OcrDownloadProcess::zipFileDownloadCompletes, this, nullptr);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(done.isEmpty() && failed.isEmpty());
        QVERIFY(!process->isBusy());
        QVERIFY(!QFileInfo::exists(OcrDownloadProcess::componentFolder()));
        const QString data = QFileInfo(OcrDownloadProcess::componentFolder()).absolutePath();
        QVERIFY(QDir(data).entryList({QStringLiteral("ocr.unpack-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(!OcrDownloadProcess::isInstalled());
    }
};

QTEST_MAIN(TstOcrDownload)
#include "tst_ocrdownload.moc"
