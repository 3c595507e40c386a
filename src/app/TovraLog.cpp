/*
 * Turns Qt's messages into lines of dated log files. A message is formatted on the thread that
 * logged it and posted by signal to the log's own thread, where writeLine writes it under
 * m_writeMutex; a fatal one is written on the spot before the process aborts. writeLine opens
 * files as needed, and each opening first clears old logs to keep the folder within its total
 * size.
 */
#include "app/TovraLog.h"

#include "app/PrivateFiles.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdlib>

namespace {

const char* levelWord(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "SYSTEM";
    case QtFatalMsg:
        return "FATAL";
    case QtInfoMsg:
        return "INFOR";
    default:
        return "UNKNOW";
    }
}

QString threadText()
{
    QThread* thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    const auto id = reinterpret_cast<quintptr>(QThread::currentThreadId());
    return QStringLiteral("%1_%2").arg(name, QString::number(id, 16));
}

const QString kStars(76, QLatin1Char('*'));

} // namespace

TovraLog* TovraLog::instance()
{
    // Held by a plain pointer, so no static destructor runs for it and messages logged late in the
    // exit still find it.
    static TovraLog* const log = new TovraLog;
    return log;
}

QString TovraLog::defaultLogDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/PdfLog/");
}

void TovraLog::setupLog()
{
    const QString folder = defaultLogDir();
    // The folder is set before the handler is installed, or the first lines could open a file in
    // the fallback folder "./log/".
    keepNewestFiles(folder, 20);
    instance()->setLogDir(QDir(folder));
    qInstallMessageHandler(&TovraLog::messageHandler);
    qInfo() << "BUILD_PRODUCT_NAME:"
            << "Orvendel";
}

void TovraLog::keepNewestFiles(const QString& folder, int keep)
{
    // Sorted newest first, so the files from index `keep` on are the oldest: of 23 files with 20
    // kept, the last 3 go. The ending is not looked at, so other files in the folder count too.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}

std::optional<QString> TovraLog::formatMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Debug messages end here: messageHandler writes nothing when there is no line.
    if (type == QtDebugMsg)
        return std::nullopt;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-ddThh:mm:ss_zzz"));
    // One-pass arg() so a '%' in the message text is never taken for a placeholder.
    QString line = QStringLiteral("[%1][%2]%3- %4").arg(QLatin1String(levelWord(type)), threadText(), time, text);
    if (type != QtInfoMsg) {
        // The file is null where Qt records no context, as in release builds by default; the line
        // then ends in an empty name.
        const QString file = context.file ? QString::fromUtf8(context.file) : QString();
        line += QStringLiteral(" #(%1:%2)").arg(file, QString::number(context.line));
    }
    return line;
}

void TovraLog::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::optional<QString> line = formatMessage(type, context, text);
    if (!line)
        return;
    TovraLog* log = instance();
    if (type == QtFatalMsg) {
        // The writer thread would never get to a posted line: write it here, then stop.
        log->writeNow(*line);
        std::abort();
    }
    // Only posts the line, so the logging thread does not wait for the disk, and code that holds
    // m_writeMutex may log without locking itself out.
    emit log->ToLoggingMessage(*line, int(type));
}

TovraLog::TovraLog()
{
    // The object must live in the thread it runs, or the queued slot would be called on the thread
    // that created it. Lines posted before the event loop runs wait in its queue.
    moveToThread(this);
    connect(this, &TovraLog::ToLoggingMessage, this, &TovraLog::OnLoggingMessage, Qt::QueuedConnection);
    start();
}

TovraLog::~TovraLog()
{
    quit();
    // closeFile takes no lock, so the writer thread must have ended first.
    wait();
    closeFile();
}

void TovraLog::setLogDir(const QDir& dir)
{
    QMutexLocker locker(&m_writeMutex);
    // A file already open stays in use; the new folder counts from the next one opened.
    m_logDir = dir.absolutePath();
    if (!dir.exists())
        PrivateFiles::makeFolder(m_logDir);
}

QString TovraLog::currentFilePath() const
{
    QMutexLocker locker(&m_writeMutex);
    return m_file ? m_file->fileName() : QString();
}

void TovraLog::writeNow(const QString& line)
{
    writeLine(line);
}

void TovraLog::OnLoggingMessage(QString message, int type)
{
    Q_UNUSED(type)
    writeLine(message);
}

void TovraLog::writeLine(const QString& line)
{
    QMutexLocker locker(&m_writeMutex);
    // The size is tested before writing, so a file may pass the limit by its last line. If no file
    // can be opened the line is lost, and the next one tries again.
    if (!m_file || m_file->size() > m_fileLimitKb * 1024) {
        if (!openNewFile())
            return;
    }
    *m_stream << line << "\r\n";
    // Flushed line by line, so that a crash loses little and the size test above sees the real
    // length.
    m_stream->flush();
}

void TovraLog::closeFile()
{
    if (!m_file)
        return;
    m_stream->flush();
    m_file->flush();
    m_file->close();
    // The stream goes before the file it writes to. The null pointers then tell writeLine to open
    // a new file.
    delete m_stream;
    delete m_file;
    m_stream = nullptr;
    m_file = nullptr;
}

// Called with m_writeMutex held. An open file here means it has grown too large and is to be
// replaced.
bool TovraLog::openNewFile()
{
    if (m_file) {
        closeFile();
    } else if (m_logDir.isEmpty()) {
        m_logDir = QDir(QStringLiteral("./log/")).absolutePath();
        PrivateFiles::makeFolder(m_logDir);
    }
    removeOldFiles();

    auto* file = new QFile(nextFileName());
    // Append is the same as a plain write for a new file, and never overwrites bytes that
    // someone else added to it.
    // Logs tell what the user opened and did: for the user alone.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        // Report a failing folder once, not once per line, or the report would feed itself.
        if (!m_openFailing)
            qWarning() << "TovraLib > "
                       << "cannot open log file:" << file->errorString();
        m_openFailing = true;
        delete file;
        return false;
    }
    m_openFailing = false;
    m_file = file;
    m_stream = new QTextStream(m_file);
    *m_stream
        << kStars << "\r\n"
        << QStringLiteral("Log from TovraLog -- BuildTime: %1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__))
        << "\r\n"
        << kStars << "\r\n";
    m_stream->flush();
    return true;
}

QString TovraLog::nextFileName() const
{
    const QDate today = QDate::currentDate();
    const QString base = m_logDir + QDir::separator();
    QString name = base + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    // The first file of a day has no counter; later ones get _000, _001 and so on. Since '.' sorts
    // before '_', name order is also the order of creation, which removeOldFiles relies on.
    for (int counter = 0; QFileInfo::exists(name); ++counter) {
        name = base + today.toString(QStringLiteral("yyyy-MM-dd")) +
               QStringLiteral("_%1.log").arg(counter, 3, 10, QLatin1Char('0'));
    }
    return name;
}

void TovraLog::removeOldFiles()
{
    const QFileInfoList files = QDir(m_logDir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    // Leaves room for the file about to be opened.
    const qint64 limitKb = m_totalLimitKb - m_fileLimitKb;
    qint64 totalKb = 0;
    // Adds up sizes from the newest file back; the one that reaches the limit goes, and so does
    // each older one. With a limit of 90 and three files of 40, the sums are 40, 80 and 120, so
    // only the oldest is removed.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const QFileInfo& info = files.at(i);
        totalKb += info.size() / 1024;
        if (totalKb < limitKb)
            continue;
        QFile file(info.absoluteFilePath());
        const bool removed = file.remove();
        qInfo() << "TovraLib > "
                << "remove log file:" << info.absoluteFilePath() << removed << file.errorString();
    }
}
