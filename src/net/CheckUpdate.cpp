/*
 * Takes an update from the question to the service up to the start of a separate upgrader program.
 * A reply is checked and offered in a dialog; accepting it starts a FileDownload whose progress
 * signals drive the progress dialog, and the finished package is verified on a worker before
 * control returns to the GUI thread. Then manifest, signature and a copy of the upgrader go into
 * the data folder, the documents are closed and the program quits. versionInfo carries the
 * accepted offer through the steps after onUpdateNow(). Queued connections and short timers let
 * one modal step unwind before the next begins.
 */
#include "net/CheckUpdate.h"

#include "app/BackgroundPool.h"
#include "app/DeploySettings.h"
#include "app/Framework.h"
#include "app/PrivateFiles.h"
#include "app/ToolUtil.h"
#include "app/update/ArchiveListing.h"
#include "app/update/UpdateManifest.h"
#include "app/update/Upgrader.h"
#include "net/DocumentWindows.h"
#include "net/FileDownload.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"
#include "net/UpdateCheckDialog.h"
#include "net/UpdateOffer.h"
#include "net/UpdateProgress.h"
#include "net/UpdateWidget.h"
#include "widgets/MessageDialog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {

// The boxes that follow the hand-off open from a timer, after finishHandOff() has returned, not
// inside it.
constexpr int kLaunchDelayMs = 10;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner) &&
                         file.write(data) == data.size();
    // An older file of that name keeps its mode through the open.
    return written && PrivateFiles::restrict(path);
}

} // namespace

CheckUpdate* CheckUpdate::instance()
{
    // Created on first use and never deleted, so it does not take part in the destruction of
    // statics at exit.
    static CheckUpdate* object = new CheckUpdate;
    return object;
}

CheckUpdate::CheckUpdate() : m_quit([] { QCoreApplication::quit(); })
{
    // Lets a NewVersionInfo travel as an argument of the queued updateNow connection.
    qRegisterMetaType<NewVersionInfo>();
}

CheckUpdate::~CheckUpdate() = default;

QString CheckUpdate::installFolder() const
{
    return m_installFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_installFolder;
}

QString CheckUpdate::packagePath()
{
    return dataFolder() + QStringLiteral("/upgrade.7z");
}

QString CheckUpdate::progressPath()
{
    return dataFolder() + QStringLiteral("/upgrade.ini");
}

QString CheckUpdate::upgraderFolder()
{
    return dataFolder() + QStringLiteral("/upgrader");
}

QString CheckUpdate::requestUrl()
{
    const QString full = Framework::versionText();
    const QString version = full.left(full.lastIndexOf(QLatin1Char('.')));
    const QString pid = DeploySettings::text(QStringLiteral("Update/ProductId"), QStringLiteral("1001"));
    const QString signingValue =
        DeploySettings::text(QStringLiteral("Update/SigningValue"), QStringLiteral("Orv3nd3lUpd4te16"));
    const QString platform = QStringLiteral("linux");
    // The digest covers these five items in key order; package_type is sent but not signed. The
    // values must be the same as in the query below, or the digest would not belong to the
    // request. The single arg() call fills all markers in one pass, so a "%" sequence inside a
    // value is not replaced again.
    const QString signedText = QStringLiteral("a=%1&lang=%2&pid=%3&platform=%4&v=%5")
                                   .arg(QStringLiteral("u"), QStringLiteral("en"), pid, platform, version);
    const QByteArray digest = QCryptographicHash::hash((signedText + QStringLiteral("&key=") + signingValue).toLatin1(),
                                                       QCryptographicHash::Md5)
                                  .toHex();
    // QMap iterates by key, which gives the query its fixed order.
    const QMap<QString, QString> query{{QStringLiteral("a"), QStringLiteral("u")},
                                       {QStringLiteral("lang"), QStringLiteral("en")},
                                       {QStringLiteral("package_type"), QStringLiteral("2")},
                                       {QStringLiteral("pid"), pid},
                                       {QStringLiteral("platform"), platform},
                                       {QStringLiteral("v"), version},
                                       {QStringLiteral("verify"), QString::fromLatin1(digest)}};
    const QString base =
        DeploySettings::text(QStringLiteral("Update/ServiceUrl"), QStringLiteral("https://update.orvendel.com"));
    return RequestResource::buildUrl(base + QStringLiteral("/update"), query);
}

void CheckUpdate::checkUpdate(bool manual)
{
    RequestTask* task = RequestManager::instance()->createTask();
    // Starts from the task's own parameters, so whatever createTask() preset is kept when
    // setRequest() puts the changed copy back.
    HttpRequestParam param = task->param;
    param.request.setUrl(QUrl(requestUrl()));
    // Comes back as the last argument of finished and is how the reply handler tells a manual
    // check from an automatic one.
    param.opaque = manual;
    task->setRequest(param);
    connect(task, &RequestTask::finished, this, &CheckUpdate::onCheckUpdateFinished);
    RequestManager::instance()->addTask(task, true);
    // Comes last because it blocks in a nested event loop: the request must already be under way,
    // or there would be no reply to close the dialog.
    if (manual)
        showChecking(task);
}

void CheckUpdate::showChecking(RequestTask* task)
{
    // The service may take until the request's time-out: the user sees that it works and may
    // give up on it.
    UpdateCheckDialog dialog;
    // Set just while the dialog's loop runs. onCheckUpdateFinished() takes a non-null pointer as
    // the sign that a dialog must be closed before anything else is shown.
    m_checking = &dialog;
    // The task can be gone by the time the user presses cancel.
    QPointer<RequestTask> guard(task);
    bool cancelled = false;
    // Capturing the local by reference is possible because the connection ends with the dialog,
    // which lives in the same scope.
    connect(&dialog, &UpdateCheckDialog::cancelCheck, this, [guard, &cancelled] {
        cancelled = true;
        if (guard)
            guard->abort();
    });
    dialog.exec();
    m_checking = nullptr;
    if (cancelled)
        qInfo() << "update check cancelled";
}

void CheckUpdate::onCheckUpdateFinished(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    const bool manual = opaque.toBool();
    if (manual && state == -12)
        return; // the user cancelled the check
    if (m_checking) {
        // The answer is shown once the busy dialog's own loop has ended.
        emit m_checking->closeDialog(BaseModalDialog::Confirmed);
        // The reply is captured by value, since the slot's own arguments are gone when the timer
        // fires.
        QTimer::singleShot(0, this, [this, state, data, manual] { handleCheckReply(state, data, manual); });
        return;
    }
    handleCheckReply(state, data, manual);
}

void CheckUpdate::handleCheckReply(int state, QByteArray data, bool manual)
{
    if (state != 1) {
        // Trying again repeats the check with the same flag. An automatic check that fails stays
        // silent.
        if (manual)
            showNetworkError([this, manual] { checkUpdate(manual); });
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return;
    const QJsonObject reply = document.object();
    // toInt() gives 0 for a missing key or a value that is not a number, so such a reply counts as
    // "no update".
    if (reply.value(QStringLiteral("NeedUpdate")).toInt() != 1) {
        if (manual)
            showMessage(MessageDialog::Info, tr("The version is already the latest version."));
        return;
    }
    const NewVersionInfo info = UpdateOffer::fromReply(reply);
    QString why;
    if (!UpdateOffer::isAcceptable(info, Framework::versionText(), UpdateOffer::publicKey(),
                                   UpdateOffer::allowedHosts(), &why)) {
        // An offer we cannot trust is no offer; only someone who asked hears of it.
        qWarning() << "update offer refused:" << why;
        if (!manual)
            return;
        // This relies on the wording UpdateOffer puts into the reason: if the prefix changes
        // there, an offer of the current version would be reported as unverifiable instead of as
        // up to date.
        if (why.startsWith(QLatin1String("not newer")))
            showMessage(MessageDialog::Info, tr("The version is already the latest version."));
        else
            showMessage(MessageDialog::Warn, tr("An update was offered, but it could not be verified as coming from "
                                                "Orvendel PDF. Nothing was downloaded."));
        return;
    }
    const bool mandatory = info.upgradeType == UpdateOffer::kMandatory;
    // A user who turned reminders off still sees the offer after asking for a check, or when the
    // update is mandatory.
    if (UpdateOffer::remind(mandatory) || manual || mandatory)
        offer(info, manual);
}

// Shows the offer and, for a mandatory update that was declined, tries to end the program. If a
// document stays open, the offer is shown again from a zero timer, so repeated refusals do not
// stack one exec() inside another.
void CheckUpdate::offer(const NewVersionInfo& info, bool manual)
{
    const bool mandatory = info.upgradeType == UpdateOffer::kMandatory;
    auto* dialog = new UpdateWidget;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Queued because onUpdateNow() opens modal dialogs of its own, which must not run inside this
    // dialog's emit.
    connect(dialog, &UpdateWidget::updateNow, this, &CheckUpdate::onUpdateNow, Qt::QueuedConnection);
    dialog->setVersionInfo(info);
    dialog->setRemindVisible(!mandatory);
    const int result = dialog->exec();
    // Acceptance needs no work here, as updateNow has already queued onUpdateNow(). Declining an
    // optional update simply ends the offer.
    if (result == BaseModalDialog::Confirmed || !mandatory)
        return;
    // A declined mandatory update ends the program, but only once every document is closed.
    closeEverythingAndQuit(
        [this, info, manual] { QTimer::singleShot(0, this, [this, info, manual] { offer(info, manual); }); });
}

void CheckUpdate::onUpdateNow(NewVersionInfo info)
{
    // Kept for the later steps: the manifest, the signature file, the mandatory test and the
    // version text all read it.
    versionInfo = info;
    QString why;
    const Upgrader::FolderState state = Upgrader::folderState(installFolder(), &why);
    if (state != Upgrader::FolderState::Updatable) {
        // Nothing is downloaded: the user hears how this installation is updated instead.
        qWarning() << "in-app update not possible:" << why;
        const QString folder = QDir::toNativeSeparators(installFolder());
        if (state == Upgrader::FolderState::PackageManaged)
            showMessage(MessageDialog::Warn,
                        tr("Orvendel PDF was installed by the system. Please update it with your package manager."));
        else if (state == Upgrader::FolderState::NotWritable)
            showMessage(MessageDialog::Warn, tr("Orvendel PDF cannot update itself: you may not change its folder %1. "
                                                "Please ask whoever installed it to install the new version.")
                                                 .arg(folder));
        else
            showMessage(MessageDialog::Warn, tr("Orvendel PDF cannot update itself: %1 is not a folder of its own. "
                                                "Please install the new version as you installed this one.")
                                                 .arg(folder));
        return;
    }
    // A download that is still running is left alone and only gets a dialog again.
    if (!downloader || !downloader->isDownloading()) {
        if (!downloader) {
            // Made once and reused for later attempts. In CheckMd5 mode size and checksum come
            // from the offer, so no separate request for them is sent.
            downloader = new FileDownload(FileDownload::CheckMd5, this);
            // start() emits progress before it returns, while the progress dialog may not exist
            // yet. Queued delivery holds those signals until exec() below runs its loop; a direct
            // call could report failure or success first and then leave the dialog open with
            // nothing to close it.
            connect(downloader, &FileDownload::progress, this, &CheckUpdate::onDownloadProgress, Qt::QueuedConnection);
        }
        // Must come before start(), which compares these values with the saved progress at once.
        downloader->setFileInfo(info.fileSize, info.md5);
        downloader->start(info.downloadUrl, progressPath(), packagePath());
    }
    if (!progressDialog) {
        progressDialog = new UpdateProgress;
        progressDialog->setAttribute(Qt::WA_DeleteOnClose);
        // The button only stops the transfer; what follows the closing of the dialog is done in
        // onProgressClosed().
        connect(progressDialog.data(), &UpdateProgress::cancelDownload, this, &CheckUpdate::onCancelDownload);
        // closeDialog is also emitted by onDownloadProgress() to shut the dialog, so this slot
        // runs for both the user's closing and the program's; the code tells them apart.
        connect(progressDialog.data(), &BaseModalDialog::closeDialog, this, &CheckUpdate::onProgressClosed,
                Qt::QueuedConnection);
    }
    progressDialog->setValue(0);
    progressDialog->setStatusText(tr("Downloading:"));
    progressDialog->setCancelEnabled(info.upgradeType != UpdateOffer::kMandatory);
    progressDialog->exec();
}

void CheckUpdate::onProgressClosed(int code)
{
    // The dialog deletes itself later. Clearing the pointer now makes the next onUpdateNow() build
    // a new one.
    progressDialog = nullptr;
    // Closing the dialog during the transfer cancels it. After success or failure the downloader
    // is already idle and this does nothing.
    if (downloader && downloader->isDownloading())
        downloader->stop();
    // The program closes the dialog with Confirmed, so Closed means it was dismissed. For a
    // mandatory update that counts as declining: quit, or offer again if a document stays open.
    if (code == BaseModalDialog::Closed && versionInfo.upgradeType == UpdateOffer::kMandatory) {
        const NewVersionInfo info = versionInfo;
        closeEverythingAndQuit([this, info] { QTimer::singleShot(0, this, [this, info] { offer(info, false); }); });
    }
}

void CheckUpdate::onDownloadProgress(int status, int value)
{
    if (status == 0) {
        // The transfer fills the first 80 percent of the bar: a downloader value of 50 shows as
        // 40.
        if (progressDialog)
            progressDialog->setValue(int(value * 0.8));
        return;
    }
    if (status == 1) {
        if (progressDialog)
            emit progressDialog->closeDialog(BaseModalDialog::Confirmed);
        // A copy, so that the retry uses the offer that failed even if versionInfo has changed by
        // then.
        const NewVersionInfo info = versionInfo;
        showNetworkError([this, info] { onUpdateNow(info); });
        return;
    }
    if (progressDialog)
        emit progressDialog->closeDialog(BaseModalDialog::Confirmed);
    // A checksum over the whole package and the archive listing take a while on a large package:
    // they run on a worker, and the hand-off goes on here with the answer.
    const UpdateManifest manifest = UpdateOffer::manifestOf(versionInfo);
    // Everything the worker needs is copied here on the GUI thread, so checkPackage() touches no
    // member.
    const QByteArray signature = versionInfo.signature;
    const QByteArray key = UpdateOffer::publicKey();
    const QString package = packagePath();
    const QPointer<CheckUpdate> self(this);
    backgroundPool()->start([self, manifest, signature, key, package] {
        const QString problem = checkPackage(manifest, signature, key, package);
        // Posted to the application object because this one may be gone when the worker ends; the
        // guard is tested back on the GUI thread, where the object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, manifest, problem] {
                if (self)
                    self->finishHandOff(manifest, problem);
            },
            Qt::QueuedConnection);
    });
}

void CheckUpdate::finishHandOff(const UpdateManifest& manifest, QString why)
{
    // An empty text means success throughout the hand-off. Nothing is written or copied for a
    // package that failed its check.
    if (why.isEmpty())
        why = prepareHandOff(manifest);
    if (!why.isEmpty()) {
        qWarning() << "update package refused:" << why;
        QTimer::singleShot(kLaunchDelayMs, this, [this] { showFailed(); });
        return;
    }
    QTimer::singleShot(kLaunchDelayMs, this, [this] { launchUpgrader(); });
}

void CheckUpdate::onCancelDownload()
{
    // stop() leaves the progress file and the partial package in place, so a later attempt at the
    // same package can take up the completed segments.
    if (downloader && downloader->isDownloading())
        downloader->stop();
}

// Empty when the package is the one the signed manifest names and its archive can be read.
QString CheckUpdate::checkPackage(const UpdateManifest& manifest, const QByteArray& signature,
                                  const QByteArray& publicKey, const QString& package)
{
    // The MD5 only says the download is complete; the signed manifest says what it is.
    if (!manifest.verify(signature, publicKey) || !manifest.matchesFile(package))
        return QStringLiteral("the package does not match its signed manifest");
    // Listing the archive finds an unreadable package now, while the documents are still open and
    // the installation is untouched.
    ArchiveListing listing;
    if (!listing.read(package))
        return listing.error().isEmpty() ? QStringLiteral("the package cannot be read") : listing.error();
    return {};
}

QString CheckUpdate::prepareHandOff(const UpdateManifest& manifest)
{
    const QString base = QFileInfo(packagePath()).absolutePath();
    // Both files lie beside the package. The signature is stored as base64 text, the manifest
    // exactly as its text() gives it.
    if (!writeFile(base + QStringLiteral("/upgrade.manifest"), manifest.text()) ||
        !writeFile(base + QStringLiteral("/upgrade.sig"), versionInfo.signature.toBase64()))
        return QStringLiteral("cannot write the manifest");
    // Only the upgrader runs from the data folder: the installation is replaced under it.
    const QString folder = upgraderFolder();
    // QFile::copy() does not overwrite, so a copy left from an earlier update would make the one
    // below fail.
    QDir(folder).removeRecursively();
    const QString source = installFolder() + QStringLiteral("/orvendel-upgrader");
    if (!PrivateFiles::makeFolder(folder) || !QFile::copy(source, folder + QStringLiteral("/orvendel-upgrader")))
        return QStringLiteral("cannot copy ") + source;
    return {};
}

void CheckUpdate::launchUpgrader()
{
    // The windows go away for a while: the user hears why first, and that they come back.
    const bool mandatory = versionInfo.upgradeType == UpdateOffer::kMandatory;
    MessageDialog box;
    box.setContent(tr("Version %1 is ready to install. Orvendel PDF will close, asking first about documents with "
                      "unsaved changes, then install it and start again.")
                       .arg(versionInfo.version),
                   MessageDialog::Info);
    box.setConfirmText(tr("Restart Now"));
    if (mandatory)
        box.hideCancelButton();
    else
        box.setCancelText(tr("Later"));
    // For a mandatory update the installation goes on however the box was closed.
    if (box.exec() != BaseModalDialog::Confirmed && !mandatory) {
        // The package stays; the next Update Now finds it downloaded.
        qInfo() << "update installation put off";
        return;
    }
    // The answer may come after save prompts, long after this method has returned, so the rest of
    // the launch lives in the callback. A cancelled prompt or failed save leaves the program
    // running.
    DocumentWindows::instance()->closeTabs(DocumentWindows::Which::All, [this](bool gone) {
        if (!gone) {
            showFailed();
            return;
        }
        const QString program = upgraderFolder() + QStringLiteral("/orvendel-upgrader");
        // The order matters to the upgrader: package first, then the folder to replace.
        const QStringList arguments{packagePath(), installFolder()};
        // Detached, because the upgrader has to live on after this process ends.
        if (!QProcess::startDetached(program, arguments)) {
            showFailed();
            return;
        }
        emit upgraderStarted(program, arguments);
        // Last, so that the program quits only once the upgrader has been started.
        m_quit();
    });
}

void CheckUpdate::closeEverythingAndQuit(const std::function<void()>& otherwise)
{
    // `otherwise` is captured by value because closeTabs() may call back after the caller's
    // function object is gone.
    DocumentWindows::instance()->closeTabs(DocumentWindows::Which::All, [this, otherwise](bool gone) {
        if (gone)
            m_quit();
        else
            otherwise();
    });
}

void CheckUpdate::showMessage(int iconType, const QString& text)
{
    MessageDialog box;
    box.setContent(text, iconType);
    box.hideCancelButton();
    box.exec();
}

void CheckUpdate::showNetworkError(const std::function<void()>& retry)
{
    MessageDialog box;
    box.setContent(tr("The network is abnormal. Please check the network and try again."), MessageDialog::Warn);
    box.setConfirmText(tr("Try Again"));
    // Both retries open a modal dialog, so the retry waits for a zero timer instead of running
    // inside this box's signal.
    connect(&box, &MessageDialog::confirmClicked, this, [this, retry] { QTimer::singleShot(0, this, retry); });
    box.exec();
}

void CheckUpdate::showFailed()
{
    showMessage(MessageDialog::Error, tr("Upgrade failed."));
}
