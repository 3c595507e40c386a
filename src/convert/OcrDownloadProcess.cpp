/*
 * Downloads the OCR language pack, checks it and installs it, showing the progress in a small
 * dialog. A run goes from downloading to listing the archive and then to unpacking, with m_stage
 * telling the shared process handlers which step they serve. The archive must match the configured
 * SHA-256 before 7z sees it, and its listing must pass before anything is unpacked. The files go
 * to a temporary folder first and are moved into the component folder after a second check. Hiding
 * the dialog lets the run go on, while dismissing it cancels.
 */
#include "convert/OcrDownloadProcess.h"

#include "app/DeploySettings.h"
#include "app/GaDealer.h"
#include "app/PrivateFiles.h"
#include "convert/OcrWidget.h"
#include "net/FileDownload.h"
#include "net/RequestUtil.h"

#include <lintaro/Lintaro.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/DialogMgr.h"

namespace {

QSharedPointer<OcrDownloadProcess> processInstance;

// Written last by install(), inside the component folder; it holds the hash of the pack that was
// installed.
const QString MarkerName = QStringLiteral("pack.sha256");

QString tessdataFolder(const QString& component)
{
    return component + QStringLiteral("/tessdata");
}

// Reads the file through the hash as a stream, so a large archive is not held in memory. A file
// that cannot be read gives an empty result, which cannot match a pin that is set.
QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// What the user is told under "Download Failed".
QString failureReason(FileDownload::Error error, int code, const QString& folder)
{
    switch (error) {
    case FileDownload::Error::CreateTarget:
    case FileDownload::Error::Write:
        return OcrDownloadProcess::tr("The file could not be written to %1. Check that the disk has free space.")
            .arg(QDir::toNativeSeparators(folder));
    case FileDownload::Error::BadFileInfo:
        return OcrDownloadProcess::tr("The download server did not give the file's size and checksum.");
    case FileDownload::Error::Verify:
        return OcrDownloadProcess::tr("The downloaded file is damaged or is not the OCR component.");
    default:
        break;
    }
    // The specific codes come before the ranges: -11 would otherwise be caught by `code <= 0` and
    // be reported as a lost connection. What is left at the end is 1 to 399, a reply that arrived
    // but could not be used.
    if (code == -11)
        return OcrDownloadProcess::tr("The download server did not answer in time.");
    if (code == RequestUtil::kTlsFailed)
        return OcrDownloadProcess::tr("The download server's certificate could not be verified.");
    if (code >= 400)
        return OcrDownloadProcess::tr("The download server answered with error %1.").arg(code);
    if (code <= 0)
        return OcrDownloadProcess::tr(
            "The download server could not be reached or closed the connection. Check the network connection.");
    return OcrDownloadProcess::tr("The download server's reply was incomplete or damaged.");
}

} // namespace

QSharedPointer<OcrDownloadProcess> OcrDownloadProcess::instance()
{
    if (!processInstance) {
        processInstance = QSharedPointer<OcrDownloadProcess>::create();
        // A widget must go while the application still stands, not among the static destructors.
        qAddPostRoutine([] { processInstance.reset(); });
    }
    return processInstance;
}

QString OcrDownloadProcess::componentFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocr");
}

QString OcrDownloadProcess::archiveUrl()
{
    QString host = DeploySettings::text(QStringLiteral("Ocr/PackHost"), QStringLiteral("https://download.orvendel.org"));
    // Trailing slashes are cut so that the joined address has exactly one before its path.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/ocr/ocrin/ocr.7z");
}

QString OcrDownloadProcess::pinnedSha256()
{
    // Brought to the form of fileSha256(), lower-case hex, because the two are compared byte by
    // byte. Without a setting this is empty, and onDownloadProgress() then refuses the pack.
    return DeploySettings::text(QStringLiteral("Ocr/PackSha256"), QString()).trimmed().toLower();
}

QString OcrDownloadProcess::unpackerProgram()
{
    return QStringLiteral("/usr/bin/7z");
}

bool OcrDownloadProcess::isLanguagePresent(const QString& libraryName)
{
    // The same search the OCR program makes, so what the lists call present is what it finds.
    const QByteArray name = libraryName.toUtf8();
    const char* names[] = {name.constData()};
    return lintaro::languagesAvailable(componentFolder().toUtf8().constData(), names, 1);
}

bool OcrDownloadProcess::isInstalled(const QStringList& libraryNames)
{
    QStringList names = libraryNames;
    // An empty list asks for every language the OCR library names.
    if (names.isEmpty()) {
        for (int i = 0; i < lintaro::languageCount(); ++i)
            names << QString::fromLatin1(lintaro::languageName(i));
    }
    return std::all_of(names.cbegin(), names.cend(), [](const QString& name) { return isLanguagePresent(name); });
}

bool OcrDownloadProcess::isOcrReady()
{
    return lintaro::ocrAvailable(componentFolder().toUtf8().constData());
}

// Reads the output of "7z l -slt" and returns why the archive is refused, or an empty string if it
// is accepted. `entries` is written just on success, so a refusal leaves the caller's list as it
// was. One bad entry refuses the whole archive.
QString OcrDownloadProcess::checkListing(const QByteArray& slt, QStringList* entries)
{
    static const QRegularExpression allowedName(QStringLiteral("^[A-Za-z0-9_]+\\.traineddata$"));
    // The part before this line describes the archive itself and has a "Path = " of its own, which
    // must not be taken for an entry. The separator is 12 bytes long: ten dashes and two line
    // breaks.
    const int start = slt.indexOf("\n----------\n");
    if (start < 0)
        return QStringLiteral("the archive cannot be listed");
    QStringList names;
    const QList<QByteArray> blocks = slt.mid(start + 12).split('\n');
    QString path;
    bool folder = false;
    bool link = false;
    // Judges the entry collected so far. An empty path means there is none, as with two blank
    // lines in a row; clearing the path keeps an entry from being counted twice.
    const auto finish = [&]() -> QString {
        if (path.isEmpty())
            return {};
        const QString name = path;
        path.clear();
        if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
            return QStringLiteral("absolute path: ") + name;
        if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return QStringLiteral("path leaves the folder: ") + name;
        if (link)
            return QStringLiteral("link: ") + name;
        // The pattern allows no slash, so accepted files lie at the top level of the archive:
        // "eng.traineddata" passes, "sub/eng.traineddata" does not.
        if (folder || !allowedName.match(name).hasMatch())
            return QStringLiteral("not a language file: ") + name;
        names << name;
        return {};
    };
    for (const QByteArray& raw : blocks) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) {
            const QString why = finish();
            if (!why.isEmpty())
                return why;
            // Both flags belong to one entry and must not reach the next.
            folder = link = false;
            continue;
        }
        if (line.startsWith(QStringLiteral("Path = ")))
            path = line.mid(7);
        else if (line.startsWith(QStringLiteral("Folder = ")))
            folder = line.mid(9) == QLatin1String("+");
        else if (line.startsWith(QStringLiteral("Attributes = ")))
            link = link || line.section(QLatin1Char(' '), -1).startsWith(QLatin1Char('l'));
        else if (line.startsWith(QStringLiteral("Symbolic Link = ")) || line.startsWith(QStringLiteral("Link = ")) ||
                 line.startsWith(QStringLiteral("Hard Link = ")))
            link = link || !line.section(QStringLiteral(" = "), 1).isEmpty();
    }
    // The last entry may end without a blank line after it, so it is judged here.
    const QString why = finish();
    if (!why.isEmpty())
        return why;
    if (names.isEmpty())
        return QStringLiteral("the archive holds no language file");
    if (entries)
        *entries = names;
    return {};
}

// Maps the first percentage in 7z's output to the second half of the bar: "37%" gives 37 / 2 + 50
// = 68. Returns -1 if the text holds none.
int OcrDownloadProcess::unpackProgress(const QString& output)
{
    static const QRegularExpression percent(QStringLiteral("\\b(\\d+)%"));
    const QRegularExpressionMatch match = percent.match(output);
    return match.hasMatch() ? match.captured(1).toInt() / 2 + 50 : -1;
}

OcrDownloadProcess::OcrDownloadProcess(QWidget* parent)
    : AbsDialogWidget(parent), m_componentFolder(componentFolder())
{
    setObjectName(QStringLiteral("OcrDownloadProcess"));
    setDialogId(QStringLiteral("OcrDownloadProcess"));
    setFixedSize(480, 208);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("OCR download"));
    auto* layout = new QVBoxLayout(this);
    layout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_label = new QLabel(tr("Processing: 0%..."), this);
    m_label->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setFixedSize(432, 6);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    hide();

    m_downloader = QSharedPointer<FileDownload>::create(FileDownload::CheckCrc64);
    connect(m_downloader.data(), &FileDownload::progress, this, &OcrDownloadProcess::onDownloadProgress);
    // Sender and receiver are the same object, so the slot runs inside the emit and the listing
    // has been started when the emit returns.
    connect(this, &OcrDownloadProcess::zipFileDownloadCompletes, this, &OcrDownloadProcess::onDownLoadCompletes);
    m_process = new QProcess(this);
    // Error output arrives in the same stream, so one read handler sees both.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::finished, this, &OcrDownloadProcess::onProcessFinished);
    connect(m_process, &QProcess::readyRead, this, &OcrDownloadProcess::onProcessOutput);
    connect(this, &AbsDialogWidget::SigButtonClicked, this, &OcrDownloadProcess::onSigButtonClicked);
}

OcrDownloadProcess::~OcrDownloadProcess()
{
    // Disconnected first: killing the process emits finished, and its handler must not run on an
    // object being destroyed. The folder is removed after the wait, when 7z should no longer be
    // writing into it.
    disconnect(m_process, nullptr, this, nullptr);
    if (m_downloader)
        m_downloader->stop();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    m_unpackFolder.reset();
}

bool OcrDownloadProcess::isBusy() const
{
    // The stage also covers the moments between steps, when neither the downloader nor the process
    // is running.
    return m_stage != Stage::Idle || (m_downloader && m_downloader->isDownloading()) ||
           m_process->state() != QProcess::NotRunning;
}

int OcrDownloadProcess::shownProgress() const
{
    return m_bar->value();
}

void OcrDownloadProcess::showProgress()
{
    // From here a close by the user counts as a cancel again; see dismiss().
    m_hidden = false;
    DialogMgr::show(instance(), DialogMgr::BtnClose, {tr("Hide")});
}

void OcrDownloadProcess::startDownload()
{
    GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("StartDownload"), QString(), false);
    m_cancelled = false;
    // Ends what an earlier run left behind before the new one sets its stage.
    resetDownload();
    m_completed = false;
    emit ocrDownLoadStart();
    if (!m_downloader) {
        qWarning() << "FileDownload is null";
        return;
    }
    m_stage = Stage::Downloading;
    // Makes the parent folder, not the component folder: the download's .ini file lies beside the
    // component.
    PrivateFiles::makeFolder(QFileInfo(m_componentFolder).absolutePath());
    m_downloader->start(archiveUrl(), m_componentFolder + QStringLiteral(".ini"), archivePath());
}

void OcrDownloadProcess::showShown(int shown)
{
    m_bar->setValue(shown);
    m_label->setText(tr("Processing: %1%...").arg(shown));
    emit ocrDownLoadProgress(shown);
}

void OcrDownloadProcess::onDownloadProgress(int status, int progress)
{
    // The download fills the first half of the bar: m_offset is 0 then, so 80 percent shows as 40.
    showShown(progress / 2 + m_offset);
    QString why;
    if (status == FileDownload::Failed)
        why = failureReason(m_downloader->lastError(), m_downloader->lastCode(),
                            QFileInfo(m_componentFolder).absolutePath());
    if (status == FileDownload::Finished) {
        // CRC-64 only finds damage; the pinned hash decides what may be installed.
        const QString pinned = pinnedSha256();
        m_archiveHash = fileSha256(archivePath());
        // An unset pin refuses the pack just as a wrong one does. Both files are removed, so the
        // next try does not start from refused data, and changing `status` sends this case through
        // the common failure branch below.
        if (pinned.isEmpty() || m_archiveHash != pinned.toLatin1()) {
            qWarning() << "the OCR pack does not have the pinned SHA-256";
            QFile::remove(archivePath());
            QFile::remove(m_componentFolder + QStringLiteral(".ini"));
            status = FileDownload::Failed;
            why = failureReason(FileDownload::Error::Verify, 0, QString());
        } else {
            GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("DownloadResult"),
                                            QStringLiteral("DownloadSuccess"), false);
            emit zipFileDownloadCompletes();
            // Returns with the dialog still open, since the listing and unpacking go on in it.
            return;
        }
    }
    if (status == FileDownload::Failed) {
        m_stage = Stage::Idle;
        GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("DownloadResult"),
                                        QStringLiteral("Download Failed"), false);
        qWarning() << "OCR download failed:" << why;
        DialogMgr::showMessageWithTip(tr("OCR download failed"), tr("Download Failed"), why, DialogMgr::IconError,
                                      DialogMgr::FlagsCloseOk);
        m_completed = false;
        resetDownload();
        m_hidden = true; // the program's own close is no cancel
        DialogMgr::close(dialogId(), DialogMgr::BtnClose);
        emit ocrDownLoadError();
    }
}

void OcrDownloadProcess::onDownLoadCompletes()
{
    m_downloader->stop();
    // A late progress signal from the downloader now lands in the second half and cannot pull the
    // bar back to the first.
    m_offset = 50;
    // Set before the process starts, because onProcessOutput() decides by the stage what to do
    // with the data.
    m_stage = Stage::Listing;
    m_listing.clear();
    m_process->start(unpackerProgram(), {QStringLiteral("l"), QStringLiteral("-slt"), archivePath()});
}

void OcrDownloadProcess::onProcessOutput()
{
    const QByteArray data = m_process->readAll();
    if (m_stage == Stage::Listing) {
        // Collected whole, since a read may end in the middle of a line; the parsing waits until
        // the process has finished.
        m_listing += data;
        return;
    }
    const QString text = QString::fromLocal8Bit(data);
    if (!text.contains(QLatin1Char('%')))
        return;
    qDebug() << "7zip.exe:Unzip progress " << text.trimmed();
    const int shown = unpackProgress(text);
    if (shown < 0) {
        qDebug() << "No progress value found.";
        return;
    }
    // The pattern takes any number of digits, so the value is capped at the end of the bar.
    showShown(std::min(shown, 100));
}

// Reports the failure but tidies nothing; its caller, onProcessFinished(), goes on to the common
// clean-up.
void OcrDownloadProcess::failUnpack(const QString& text)
{
    m_completed = false;
    emit ocrDownLoadError();
    DialogMgr::showMessage(tr("Download Error"), text, DialogMgr::IconError, DialogMgr::FlagsCloseOk);
}

// Runs twice in a good run: after the listing, where it checks the entries and starts the
// unpacking, and after the unpacking, where it installs. Except when the unpacking has just been
// started, it ends in the clean-up at the bottom. A killed process reports a crash exit, so it
// takes neither branch and is cleaned up without a message.
void OcrDownloadProcess::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qInfo() << "7zip finished with exit code:" << exitCode << "Exit status:" << exitStatus;
    const Stage stage = m_stage;
    if (stage == Stage::Listing && exitStatus == QProcess::NormalExit && exitCode == 0 && !m_cancelled) {
        // Takes what the process wrote after the last readyRead, so the end of the listing is not
        // lost.
        m_listing += m_process->readAll();
        const QString why = checkListing(m_listing, &m_entries);
        if (why.isEmpty()) {
            // A fresh folder beside the component: nothing half-unpacked ever sits in it.
            m_unpackFolder.reset(new QTemporaryDir(m_componentFolder + QStringLiteral(".unpack-XXXXXX")));
            if (m_unpackFolder->isValid()) {
                m_stage = Stage::Unpacking;
                m_process->start(unpackerProgram(),
                                 {QStringLiteral("x"), QStringLiteral("-bsp1"), QStringLiteral("-y"), archivePath(),
                                  QStringLiteral("-o") + m_unpackFolder->path()});
                // Skips the clean-up below, which would delete the archive and the folder that 7z
                // now needs.
                return;
            }
        }
        qWarning() << "OCR pack refused:" << why;
        failUnpack(tr("Unzip file failed"));
    } else if (exitStatus == QProcess::NormalExit) {
        if (exitCode == 0 && stage == Stage::Unpacking && !m_cancelled) {
            if (install()) {
                m_completed = true;
                showShown(100);
                emit ocrFileDownloadCompletes();
                DialogMgr::showMessage(tr("Download Completed"), tr("OCR download is completed."),
                                       DialogMgr::IconSuccess, DialogMgr::FlagsCloseOk);
            } else {
                failUnpack(tr("Unzip file failed"));
            }
        } else if (exitCode == 7) {
            qWarning() << "7zip Command line error";
            failUnpack(tr("7zip Command line error"));
        } else if (exitCode == 2 && !m_cancelled) {
            failUnpack(tr("Unzip file failed"));
        } else if (exitCode == 0 || exitCode == 2) {
            m_completed = false;
        }
    }
    // Back to Idle before the close, so that neither isBusy() nor dismiss() takes the run for one
    // still going on. Resetting the folder pointer deletes the folder with anything left in it.
    m_stage = Stage::Idle;
    m_unpackFolder.reset();
    QFile::remove(archivePath());
    m_hidden = true; // the program's own close is no cancel
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}

// Moves the unpacked files into place and returns false at the first thing that does not fit. It
// relies on m_entries from checkListing() and m_archiveHash from onDownloadProgress(), so both
// steps must have come before.
bool OcrDownloadProcess::install()
{
    if (!m_unpackFolder)
        return false;
    const QString from = m_unpackFolder->path();
    // Exactly the listed files, each a plain file.
    QStringList found;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The listing was just text; this looks at what is really on the disk. A subfolder is no
        // plain file and fails here too.
        if (info.isSymLink() || !info.isFile())
            return false;
        found << QDir(from).relativeFilePath(info.filePath());
    }
    QStringList expected = m_entries;
    expected.sort();
    // Sorted on both sides, because the folder is walked in no fixed order. A missing file or an
    // extra one makes the lists differ.
    found.sort();
    if (found != expected)
        return false;
    const QString target = tessdataFolder(m_componentFolder);
    // The old marker goes before the first file is touched, so an installation that breaks off
    // leaves no marker behind.
    QFile::remove(m_componentFolder + QLatin1Char('/') + MarkerName);
    if (!PrivateFiles::makeFolder(target))
        return false;
    for (const QString& name : m_entries) {
        // QFile::rename() does not overwrite, so an older file of that name must go first.
        QFile::remove(target + QLatin1Char('/') + name);
        if (!QFile::rename(from + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
            return false;
    }
    // The marker last: only a pack that is wholly in place counts as installed.
    QSaveFile marker(m_componentFolder + QLatin1Char('/') + MarkerName);
    // QSaveFile puts the marker in place at commit(), so a failed write leaves no partial one. It
    // holds 64 hex digits and a line break.
    return marker.open(QIODevice::WriteOnly) && marker.write(m_archiveHash + '\n') > 0 && marker.commit();
}

void OcrDownloadProcess::onSigButtonClicked(int id)
{
    if (id != 0)
        return;
    // Set before closing, so that dismiss() does not take this for a cancel; the download or
    // unpacking goes on unseen.
    m_hidden = true;
    DialogMgr::closeWidget(instance());
    emit ocrDownloadProcessHiding();
}

// Handles a close of the dialog. If the program or the Hide button set m_hidden, there is nothing
// to do; when idle the dialog just closes; otherwise the run is cancelled.
void OcrDownloadProcess::dismiss()
{
    if (m_hidden)
        return;
    if (m_stage == Stage::Idle) {
        DialogMgr::close(dialogId(), DialogMgr::BtnClose);
        return;
    }
    m_downloader->stop();
    // Set before resetDownload(), because a process that ends normally just then must not be
    // unpacked, installed or reported as a failure.
    m_cancelled = true;
    resetDownload();
    GaDealer::instance()->sendEvent(QStringLiteral("OCRDownload"), QStringLiteral("DownloadResult"),
                                    QStringLiteral("DownloadCancel"), false);
    m_hidden = true;
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
    emit ocrDownloadCancel();
}

// Stops the process and returns to the idle state; the downloader is left to the callers. The
// process goes first, so that it is not still writing when its folder is deleted.
void OcrDownloadProcess::resetDownload()
{
    if (m_process->state() != QProcess::NotRunning) {
        // waitForFinished() can emit finished, so onProcessFinished() may run inside this call and
        // do its own clean-up; the resets below are harmless when repeated.
        m_process->kill();
        // Never wait for ever on the window's thread.
        if (!m_process->waitForFinished(3000))
            qWarning() << "the unpacker did not end";
    }
    m_unpackFolder.reset();
    m_stage = Stage::Idle;
    m_offset = 0;
}
