#pragma once

#include "net/NewVersionInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class FileDownload;
struct UpdateManifest;
class RequestTask;
class UpdateCheckDialog;
class UpdateProgress;

// The update check and the hand-off to orvendel-upgrader: asks the update service, offers a
// signed newer version, downloads the package, checks it again, closes every document and starts
// the upgrader from the data folder. Process-wide, GUI thread only.
class CheckUpdate final : public QObject {
    Q_OBJECT
public:
    static CheckUpdate* instance();
    ~CheckUpdate() override;
    Q_DISABLE_COPY_MOVE(CheckUpdate)

    // Sends the update request; a manual check also says when there is nothing new or the
    // network failed.
    void checkUpdate(bool manual);

    // Where the running program is installed: the application folder unless set (tests).
    void setInstallFolder(const QString& folder) { m_installFolder = folder; }
    QString installFolder() const;
    // How the application is asked to quit: QCoreApplication::quit unless set (tests).
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }

    // "upgrade.7z" and its progress file "upgrade.ini" in the data folder; "upgrader" beside them.
    static QString packagePath();
    static QString progressPath();
    static QString upgraderFolder();
    // The request URL for this build (query items in key order, digest included).
    static QString requestUrl();

signals:
    // The upgrader was started with these arguments (package, installation folder).
    void upgraderStarted(QString program, QStringList arguments);

public slots:
    void onCheckUpdateFinished(int state, int code, QByteArray data, QVariant opaque);
    void onUpdateNow(NewVersionInfo versionInfo);
    void onDownloadProgress(int status, int value);
    void onCancelDownload();

private:
    CheckUpdate();
    void offer(const NewVersionInfo& info, bool manual);
    void onProgressClosed(int code);
    static QString checkPackage(const UpdateManifest& manifest, const QByteArray& signature,
                                const QByteArray& publicKey, const QString& package);
    QString prepareHandOff(const UpdateManifest& manifest);
    void finishHandOff(const UpdateManifest& manifest, QString why);
    void launchUpgrader();
    void closeEverythingAndQuit(const std::function<void()>& otherwise);
    void showMessage(int iconType, const QString& text);
    void showNetworkError(const std::function<void()>& retry);
    void showFailed();
    // Runs the busy dialog of a manual check until its reply comes or the user cancels.
    void showChecking(RequestTask* task);
    void handleCheckReply(int state, QByteArray data, bool manual);

    FileDownload* downloader = nullptr;
    QPointer<UpdateCheckDialog> m_checking;
    QPointer<UpdateProgress> progressDialog;
    NewVersionInfo versionInfo;
    QString m_installFolder;
    std::function<void()> m_quit;
};
