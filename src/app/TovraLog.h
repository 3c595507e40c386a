#pragma once

#include <QDir>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>

#include <optional>

class QFile;
class QTextStream;

// Writes the program's log lines into daily files on a thread of its own. Every thread logs
// through Qt's message functions; the installed handler formats the line on the calling thread
// and posts it here, so no caller ever waits for the disk.
class TovraLog final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TovraLog)

public:
    // The process-wide writer; created on first call (thread-safe), never destroyed.
    static TovraLog* instance();

    // Start-up of the log: keep the 20 newest files of "<app data>/PdfLog/", give the writer
    // that folder, install the handler and log the product line.
    static void setupLog();
    static QString defaultLogDir();
    // Deletes every file of the folder but the `keep` newest by modification time.
    static void keepNewestFiles(const QString& folder, int keep);

    // The log line for a message, or nothing for debug messages.
    static std::optional<QString> formatMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    // Qt message handler: formats and posts the line; a fatal line is written at once and the
    // process aborts.
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // Starts the writer thread at once. Public so tests can run a writer of their own.
    TovraLog();
    ~TovraLog() override;

    // Stores the folder's absolute path and creates it with its parents.
    void setLogDir(const QDir& dir);
    QString logDir() const { return m_logDir; }
    // Path of the file being written, empty before the first line.
    QString currentFilePath() const;
    // Writes a line on the calling thread; used for a fatal message right before the abort.
    void writeNow(const QString& line);

    static constexpr qint64 kTotalLimitKb = 51200;
    static constexpr qint64 kFileLimitKb = 10240;

signals:
    void ToLoggingMessage(QString message, int type);

public slots:
    void OnLoggingMessage(QString message, int type);

private:
    void writeLine(const QString& line);
    bool openNewFile();
    void closeFile();
    void removeOldFiles();
    QString nextFileName() const;

    QTextStream* m_stream = nullptr;
    QFile* m_file = nullptr;
    QString m_logDir;
    qint64 m_totalLimitKb = kTotalLimitKb;
    qint64 m_fileLimitKb = kFileLimitKb;
    mutable QRecursiveMutex m_writeMutex;
    bool m_openFailing = false;
};
