#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

// Unpacks an archive with /usr/bin/7z and reports start, progress and end by signals. The
// archive's entries are listed first: absolute paths, ".." and links refuse the whole archive.
// Entries land in a fresh temporary folder beside the target and move into the target only
// after 7-Zip succeeded.
class ZipCompress final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZipCompress)

public:
    // With `deleteWhenFinished` the object deletes itself after reporting the end.
    explicit ZipCompress(bool deleteWhenFinished, QObject* parent = nullptr);
    ~ZipCompress() override;

    static QString programPath();
    // Starts unpacking and returns at once. The end always comes as ToOperationFinished; a
    // refused archive or a program that cannot start ends with a non-zero exit code.
    void extract(const QString& archivePath, const QString& targetFolder);

    // The first "<n>%" of a chunk of 7-Zip's output as 0..1, nothing without one.
    static std::optional<double> progressFromOutput(const QString& output);
    // Why an entry listed by "7z l -slt" must not be unpacked; empty when it is safe.
    static QString unsafeEntryReason(const QString& listing);

    static constexpr int kRefusedExitCode = 2; // 7-Zip's own "fatal error"

signals:
    void ToOperationStarted();
    void ToProgressUpdate(double progress);
    void ToOperationFinished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void OnProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void OnProcessProgress();

private:
    enum class Stage { Idle, Listing, Extracting };

    void onProcessError(QProcess::ProcessError error);
    void startListing();
    void startExtracting();
    void finishListing(int exitCode, QProcess::ExitStatus exitStatus);
    void finishExtracting(int exitCode, QProcess::ExitStatus exitStatus);
    void finish(int exitCode, QProcess::ExitStatus exitStatus);

    QProcess* m_process = nullptr;
    bool m_deleteWhenFinished = false;
    Stage m_stage = Stage::Idle;
    QString m_archivePath;
    QString m_targetFolder;
    QByteArray m_listing;
    std::unique_ptr<QTemporaryDir> m_workFolder;
};
