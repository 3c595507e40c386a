/*
 * Runs each conversion in a child process: the options are gathered into a JSON job, written to
 * the child's standard input, and the lines the child prints become progress callbacks and a
 * result code. Beside this, a counted hold keeps one headless LibreOffice running on the process's
 * profile, and run waits for it to listen before starting a child. Locks are taken in the order
 * job, office, profile; new code must keep that order to avoid a deadlock. The setters and options
 * are read when run builds the job, so they come before it.
 */
#include "quorvex/Quorvex.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the office this process's environment.
extern char** environ;

void ConvertOptions::setPageRange(int first, int last)
{
    m_first = first;
    m_last = last;
}

// Writes its fields even at their defaults, so a job carries -1 for an open end of the page range.
void ConvertOptions::addTo(QJsonObject& job) const
{
    job[QStringLiteral("firstPage")] = m_first;
    job[QStringLiteral("lastPage")] = m_last;
    job[QStringLiteral("invisibleText")] = m_invisibleText;
}

// Repeats the initial values from the class definition; the two must be changed together.
void ConvertOptions::reset()
{
    m_first = -1;
    m_last = -1;
    m_invisibleText = false;
}

// The override calls the base first, as otherwise the page range and text flag would be missing
// from the job.
void WordOptions::addTo(QJsonObject& job) const
{
    ConvertOptions::addTo(job);
    job[QStringLiteral("wordFormat")] = m_format;
}

void WordOptions::reset()
{
    ConvertOptions::reset();
    m_format = 1;
}

void ExcelOptions::addTo(QJsonObject& job) const
{
    ConvertOptions::addTo(job);
    job[QStringLiteral("singleSheet")] = m_singleSheet;
    job[QStringLiteral("gapBetweenTables")] = m_gap;
}

void ExcelOptions::reset()
{
    ConvertOptions::reset();
    m_singleSheet = false;
    m_gap = true;
}

// length counts UTF-16 units, not bytes.
void ImageOptions::setImageName(const char16_t* name, int length)
{
    m_name = QString::fromUtf16(name, length);
}

void ImageOptions::addTo(QJsonObject& job) const
{
    ConvertOptions::addTo(job);
    job[QStringLiteral("dpi")] = m_dpi;
    job[QStringLiteral("imageFormat")] = m_format;
    job[QStringLiteral("imageName")] = m_name;
}

void ImageOptions::reset()
{
    ConvertOptions::reset();
    m_dpi = 96;
    m_format = 3;
    m_name.clear();
    m_long = false;
}

void PdfAOptions::addTo(QJsonObject& job) const
{
    ConvertOptions::addTo(job);
    job[QStringLiteral("pdfaLevel")] = m_level;
}

void PdfAOptions::reset()
{
    ConvertOptions::reset();
    m_level = 3;
}

namespace quorvex {
namespace {

// An empty path means that no profile has been made yet, so the destructor has nothing to remove.
struct ProfileHolder {
    QString path;
    std::mutex mutex;
    ~ProfileHolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

ProfileHolder& profileHolder()
{
    static ProfileHolder holder;
    return holder;
}

// Jobs of every converter object run one after another: a new child starts only once the old
// one has ended, also after a converter was replaced while its job was ending.
std::mutex& jobMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr int kOfficeGraceMs = 3000;

// The LibreOffice a batch keeps running. Its UNO listener pipe appears once it has started,
// which tells a job that its files will be handed to it rather than start a second office on
// the same profile.
struct OfficeServer {
    std::mutex mutex;
    // Holds not yet released; the office is started by the first and stopped by the last.
    int holds = 0;
    // 0 when no office runs, also after a failed start.
    pid_t pid = 0;
    QString readyPipe;

    ~OfficeServer()
    {
        std::lock_guard lock(mutex);
        stop();
    }

    // The caller holds mutex for all three; it is not recursive, so they must not lock it
    // themselves.
    void start();
    void stop();
    bool reaped(); // the office has ended on its own
};

OfficeServer& officeServer()
{
    profileHolder(); // made first, so the profile outlives the office at exit
    static OfficeServer server;
    return server;
}

// Builds the file name LibreOffice gives a named pipe: user 1000 and the name orvconvert4211x2
// give OSL_PIPE_1000_orvconvert4211x2.
QString pipePath(const QString& name)
{
    const QString file = QStringLiteral("OSL_PIPE_%1_%2").arg(::getuid()).arg(name);
    const QString alternative = QStringLiteral("/var/tmp/") + file;
    return QFileInfo(QStringLiteral("/tmp")).isWritable() || !QFile::exists(alternative) ? QStringLiteral("/tmp/") + file
                                                                                        : alternative;
}

void OfficeServer::start()
{
    static std::atomic<int> serial{0};
    const QString profile = libreOfficeProfile();
    // An open document keeps a headless office alive after the jobs handed to it have closed theirs.
    const QString keepOpen = profile + QStringLiteral("/keep-open.txt");
    if (QFile file(keepOpen); !file.exists() && file.open(QIODevice::WriteOnly))
        file.write("\n");
    // Process id and serial make each start's name new, so a pipe left by an earlier office is not
    // taken for this one's readiness.
    const QString name = QStringLiteral("orvconvert%1x%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    readyPipe = pipePath(name);
    QFile::remove(readyPipe);
    // No shell is involved, so nothing needs quoting; the profile is passed as an encoded URL, in
    // which a space becomes %20. This list owns the bytes that argv points into and must outlive
    // the spawn.
    const QList<QByteArray> arguments{
        QByteArrayLiteral("/usr/bin/soffice"), QByteArrayLiteral("--headless"), QByteArrayLiteral("--norestore"),
        QByteArrayLiteral("--invisible"),
        "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded).toUtf8(),
        "--accept=pipe,name=" + name.toUtf8() + ";urp;", QFile::encodeName(keepOpen)};
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    // Without this flag the group set next would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0); // a group of its own: ended as a whole, and only it
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn returns an error number rather than setting errno. On failure the id is set to
    // 0, which the other methods read as no office.
    if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        child = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    pid = child;
}

bool OfficeServer::reaped()
{
    // An office never started counts as ended, so the next hold tries to start one.
    if (pid <= 0)
        return true;
    // WNOHANG makes this a poll: 0 comes back while the office still runs.
    if (::waitpid(pid, nullptr, WNOHANG) != pid)
        return false;
    ::kill(-pid, SIGKILL); // what is left of its group
    // The system may reuse the number once the process is collected, so it must not be signalled
    // again.
    pid = 0;
    QFile::remove(readyPipe);
    return true;
}

// Asks the whole group to end, polls every 20 ms for up to 3 s, then kills what remains. The
// caller's lock is held throughout, so other office calls wait for that time. If the poll has
// already collected the office, the last waitpid just returns with an error.
void OfficeServer::stop()
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    QDeadlineTimer grace(kOfficeGraceMs);
    while (!grace.hasExpired()) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        QThread::msleep(20);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
    QFile::remove(readyPipe);
}

} // namespace

void holdOffice()
{
    OfficeServer& server = officeServer();
    std::lock_guard lock(server.mutex);
    // The count goes up in either case. A first hold starts the office without asking reaped; a
    // later one starts it again only if it has ended meanwhile.
    if (server.holds++ == 0 || server.reaped())
        server.start();
}

void releaseOffice()
{
    OfficeServer& server = officeServer();
    std::lock_guard lock(server.mutex);
    // A release without a hold is ignored. Two holds need two releases: 2 to 1 leaves the office
    // running, 1 to 0 stops it.
    if (server.holds > 0 && --server.holds == 0)
        server.stop();
}

qint64 officePid()
{
    OfficeServer& server = officeServer();
    std::lock_guard lock(server.mutex);
    // The query also collects an office that has ended on its own, so its old id is not returned.
    return server.reaped() ? 0 : server.pid;
}

// Waits until a held office listens, so that a job's LibreOffice call is handed to it. False
// when none is held, it has ended, or the wait was given up.
bool waitForOffice(const std::atomic<bool>& abort, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!abort && !deadline.hasExpired()) {
        {
            // The lock is confined to this block, leaving holds and releases free to run during
            // the sleep.
            OfficeServer& server = officeServer();
            std::lock_guard lock(server.mutex);
            if (server.holds == 0 || server.reaped())
                return false;
            if (QFile::exists(server.readyPipe))
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString libreOfficeProfile()
{
    ProfileHolder& holder = profileHolder();
    std::lock_guard lock(holder.mutex);
    // Made on first use and fixed from then on. The process id keeps two running instances apart:
    // process 4211 gets lo-profile-4211.
    if (holder.path.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        holder.path = QStringLiteral("%1/lo-profile-%2").arg(base).arg(QCoreApplication::applicationPid());
        QDir().mkpath(holder.path);
    }
    return holder.path;
}

} // namespace quorvex

namespace quorvex {
bool waitForOffice(const std::atomic<bool>& abort, int milliseconds);
}

namespace {

constexpr int kTerminateGraceMs = 3000;

// The setters write plain fields without a lock, so they are not to be called while run is working
// on another thread.
class PdfConverter final : public IPdfConverter {
public:
    void setLogDir(const char16_t* dir, int length) override { m_logDir = QString::fromUtf16(dir, length); }
    void setPluginDir(const char16_t* dir, int length) override { m_pluginDir = QString::fromUtf16(dir, length); }
    void setInputFormat(int format) override { m_inputFormat = format; }
    void setInputPath(const char16_t* path, int length) override { m_input = QString::fromUtf16(path, length); }
    void setOutputPath(const char16_t* path, int length) override { m_output = QString::fromUtf16(path, length); }
    void setPassword(const char* utf8, int length) override { m_password = QByteArray(utf8, length); }
    void setCallback(ConvertCallback callback) override { m_callback = callback; }
    // Zero or a negative value leaves the earlier limit in place.
    void setTimeout(int milliseconds) override { m_timeoutMs = milliseconds > 0 ? milliseconds : m_timeoutMs; }

    // The pointers lead to members: they are valid while the converter lives, and their settings
    // carry over to later runs until reset. Target 5 has no options and gives null.
    ConvertOptions* options(int target) override
    {
        switch (target) {
        case 0: return &m_pdf;
        case 1: return &m_word;
        case 2: return &m_excel;
        case 3: return &m_ppt;
        case 4: return &m_image;
        case 6: return &m_epub;
        case 7: return &m_pdfa;
        default: return nullptr;
        }
    }

    int run(int target) override;
    void abort() override
    {
        // The flag comes first, so the running job sees it and lets go of the mutex. Never call
        // this from the progress callback: run holds the mutex on that very thread, so the
        // callback uses its cancel flag instead. The mutex is common to all converters, so another
        // converter's job is waited for as well.
        m_abort = true;
        std::lock_guard lock(quorvex::jobMutex()); // held by a running job until its child has ended
    }
    qint64 childPid() const override { return m_pid.load(); }

private:
    QJsonObject job(int target) const;
    int runChild(QProcess& child);
    void report(int state, double progress, bool* cancel) const
    {
        if (m_callback)
            m_callback(state, progress, cancel);
    }
    static void endGroup(QProcess& child);

    QString m_logDir;
    QString m_pluginDir;
    int m_inputFormat = 0;
    QString m_input;
    QString m_output;
    QByteArray m_password;
    ConvertCallback m_callback = nullptr;
    int m_timeoutMs = 10 * 60 * 1000;
    // Atomic, like m_pid, because other threads use them while run is working.
    std::atomic<bool> m_abort{false};
    std::atomic<qint64> m_pid{0};

    ConvertOptions m_pdf;
    WordOptions m_word;
    ExcelOptions m_excel;
    PptOptions m_ppt;
    ImageOptions m_image;
    EpubOptions m_epub;
    PdfAOptions m_pdfa;
};

QJsonObject PdfConverter::job(int target) const
{
    QJsonObject job;
    job[QStringLiteral("target")] = target;
    job[QStringLiteral("inputFormat")] = m_inputFormat;
    job[QStringLiteral("input")] = m_input;
    job[QStringLiteral("output")] = m_output;
    job[QStringLiteral("password")] = QString::fromUtf8(m_password);
    job[QStringLiteral("logDir")] = m_logDir;
    job[QStringLiteral("profile")] = quorvex::libreOfficeProfile();
    // The cast is needed only because options is not const; the options are just read. A target
    // without options yields a job with the common fields alone.
    if (const ConvertOptions* options = const_cast<PdfConverter*>(this)->options(target))
        options->addTo(job);
    return job;
}

// The child leads a process group of its own, so ending it also ends the programs it started
// (LibreOffice, Ghostscript) and nothing else.
void PdfConverter::endGroup(QProcess& child)
{
    // Kept in a variable because QProcess reports 0 once the child has ended, while the group may
    // still need a signal.
    const qint64 pid = child.processId();
    if (pid <= 0 || child.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(pid), SIGTERM);
    if (!child.waitForFinished(kTerminateGraceMs)) {
        ::kill(-pid_t(pid), SIGKILL);
        child.waitForFinished(-1);
    } else {
        ::kill(-pid_t(pid), SIGKILL); // stragglers of the group
    }
}

int PdfConverter::run(int target)
{
    std::lock_guard lock(quorvex::jobMutex());
    // Cleared under the lock, so an abort of an earlier job does not end this one. An abort during
    // the wait below stays set, and runChild then ends the child.
    m_abort = false;
    // A batch's office may still be starting: a LibreOffice the job starts before it listens
    // would take the profile for itself.
    quorvex::waitForOffice(m_abort, 120000);
    const QString program = QDir(m_pluginDir).absoluteFilePath(QString::fromLatin1(quorvex::workerName));
    QProcess child;
    child.setProgram(program);
    child.setArguments({QStringLiteral("--job-on-stdin")});
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // Without the new group, endGroup's negative id would not reach the child and its helpers.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(QIODevice::ReadWrite);
    // The final reports need a flag to point to; its value is not read.
    bool cancel = false;
    if (!child.waitForStarted(30000)) {
        report(2, 0.0, &cancel);
        return 1;
    }
    m_pid = child.processId();
    // Compact JSON contains no line break, so the job is exactly one line. QProcess buffers it and
    // sends it during the waits in runChild; the channel closes after the last byte.
    child.write(QJsonDocument(job(target)).toJson(QJsonDocument::Compact));
    child.write("\n");
    child.closeWriteChannel();
    const int result = runChild(child);
    m_pid = 0;
    report(result == 0 ? 0 : 2, result == 0 ? 1.0 : 0.0, &cancel);
    return result;
}

// Reads the child's line protocol until it ends, is aborted or runs out of time. "P 0.25" reports
// a quarter done, "E 4" makes 4 the result, and other lines are ignored.
int PdfConverter::runChild(QProcess& child)
{
    QElapsedTimer clock;
    clock.start();
    // Stays -1 until an E line arrives, which tells a child that ended without a verdict from one
    // that reported 0.
    int result = -1;
    QByteArray pending;
    while (true) {
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended. Taking it before the read means that the child's last output is still
        // handled in this pass.
        const bool finished = child.state() == QProcess::NotRunning || child.waitForFinished(100);
        pending += child.readAllStandardOutput();
        qsizetype end;
        // Only whole lines are taken. If "P 0." arrives first and "4" with the line break later,
        // the start waits in pending and 0.4 is reported once.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("P ")) {
                bool cancel = false;
                report(1, line.mid(2).toDouble(), &cancel);
                if (cancel)
                    m_abort = true;
            } else if (line.startsWith("E ")) {
                result = line.mid(2).toInt();
            }
        }
        // Tested before abort and timeout, so a child that has just ended keeps its own result.
        if (finished)
            break;
        if (m_abort) {
            endGroup(child);
            return 2;
        }
        // The clock starts with runChild, so waiting for the office or for the child to start does
        // not count.
        if (clock.elapsed() > m_timeoutMs) {
            endGroup(child);
            return 3;
        }
    }
    endGroup(child);
    // A crash gives 1 even if an E line came before it. The child's exit code itself is not looked
    // at.
    if (child.exitStatus() != QProcess::NormalExit || result < 0)
        return 1;
    return result;
}

} // namespace

IPdfConverter* CreatePdfConverter(int version)
{
    // An unknown version gives null, which the caller has to test for.
    return version == 1 ? new PdfConverter : nullptr;
}

// Null is allowed, as delete ignores it; the converter must not be inside run.
void ReleasePdfConverter(IPdfConverter* converter) { delete converter; }
