// Downloads the OCR language pack, checks it, unpacks it and installs it into
// "<AppData>/ocr/tessdata"; shows the progress in a modeless dialog the user can hide.
// The pack holds data only (Tesseract's *.traineddata files): nothing downloaded is ever run.
#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QProcess>
#include <QSharedPointer>
#include <QStringList>

class FileDownload;
class QLabel;
class QProgressBar;
class QTemporaryDir;

class OcrDownloadProcess final : public AbsDialogWidget {
    Q_OBJECT
public:
    static QSharedPointer<OcrDownloadProcess> instance();

    explicit OcrDownloadProcess(QWidget* parent = nullptr);
    ~OcrDownloadProcess() override;

    // "<AppData>/ocr".
    static QString componentFolder();
    // The one rule for an installed language: its data is present, in the system's Tesseract
    // folder or in the component installed here. `libraryName` is the engine's name ("French").
    static bool isLanguagePresent(const QString& libraryName);
    // Every named language is present; without names, every one of the 16.
    static bool isInstalled(const QStringList& libraryNames = {});
    // Whether the OCR command can run now: the OCR program and at least one language's data,
    // from the system or from the pack installed here. Without it the command offers the download.
    static bool isOcrReady();
    // The archive's address: the download host (deploy setting "Ocr/PackHost") and
    // "/ocr/ocrin/ocr.7z".
    static QString archiveUrl();
    // The SHA-256 (hex) the archive must have (deploy setting "Ocr/PackSha256").
    static QString pinnedSha256();
    // The unpacker.
    static QString unpackerProgram();
    // Archive entries that must not be unpacked: absolute paths, "..", links, anything but a
    // plain "*.traineddata" file. Empty when the listing is acceptable. `entries` gets the names.
    static QString checkListing(const QByteArray& slt, QStringList* entries);
    // The progress shown for an unpacker output: the first percentage counts; -1 without one.
    static int unpackProgress(const QString& output);

    bool isBusy() const;
    void showProgress();
    void startDownload();
    int shownProgress() const;
    bool isHidden() const { return m_hidden; }

signals:
    void ocrFileDownloadCompletes();
    void ocrDownLoadError();
    void ocrDownLoadProgress(int progress);
    void zipFileDownloadCompletes();
    void ocrDownloadProcessHiding();
    void ocrDownloadCancel();
    void ocrDownLoadStart();

public slots:
    void onDownloadProgress(int status, int progress);

private slots:
    void onDownLoadCompletes();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessOutput();
    void onSigButtonClicked(int id);

private:
    enum class Stage { Idle, Downloading, Listing, Unpacking };

    void dismiss() override;
    void resetDownload();
    void showShown(int shown);
    void failUnpack(const QString& text);
    bool install();
    QString archivePath() const { return m_componentFolder + QStringLiteral(".7z"); }

    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QSharedPointer<FileDownload> m_downloader;
    QProcess* m_process = nullptr;
    QScopedPointer<QTemporaryDir> m_unpackFolder;
    QStringList m_entries;
    QByteArray m_listing;
    QByteArray m_archiveHash;
    Stage m_stage = Stage::Idle;
    int m_offset = 0;
    bool m_completed = false;
    bool m_hidden = false;
    bool m_cancelled = false;
    QString m_componentFolder;
};
