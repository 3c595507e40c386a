/*
 * Runs a CUPS scheduler of its own in a temporary folder, so that print tests do not touch the
 * system's queues. start() comes first: it makes the folder, writes the configuration, launches
 * cupsd and sets CUPS_SERVER, through which the command-line tools started later find this
 * scheduler. The queue functions then go through addQueue() to lpadmin; the failing and the slow
 * queue differ only in the filter their driver names. The destructor stops the scheduler before it
 * removes the folder.
 */
#include "PrivateCups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Mode 0755: others can read and enter, only the owner can change.
constexpr QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Whether user lp can walk down to `folder`: every folder on the way lets others pass.
bool reachableByOthers(const QString& folder)
{
    // Climbs from the folder itself to the root, which is not tested: for /tmp/a it looks at
    // /tmp/a, then /tmp. One closed folder on the way is enough to shut others out.
    for (QFileInfo info(folder); !info.isRoot(); info = QFileInfo(info.absolutePath())) {
        if (!(info.permissions() & QFile::ExeOther))
            return false;
    }
    return true;
}

// A driver of one page size whose only filter is `filter`.
QByteArray filterPpd(const QString& filter)
{
    // The cupsFilter2 line makes the filter take PDF directly, at cost 0, and declares its output
    // ready for the device, so no other conversion is needed. The page is A4 in points, and %1 is
    // the filter's path.
    return QStringLiteral("*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                          "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"ORVTEST.PPD\"\n"
                          "*Manufacturer: \"Orvendel\"\n*Product: \"(Test queue)\"\n*ModelName: \"Test queue\"\n"
                          "*ShortNickName: \"Test queue\"\n*NickName: \"Test queue\"\n*PSVersion: \"(3010.000) 0\"\n"
                          "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n"
                          "*Throughput: \"1\"\n*cupsFilter2: \"application/pdf application/vnd.cups-raw 0 %1\"\n"
                          "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
                          "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                          "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 842\"\n"
                          "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n")
        .arg(filter)
        .toUtf8();
}

} // namespace

PrivateCups::~PrivateCups()
{
    if (m_cupsd.state() != QProcess::NotRunning) {
        // Asks cupsd to end in order and kills it only after ten seconds. The second wait lets a
        // killed process be gone before its folder is removed.
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(10000))
            m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
    // Empty when start() failed before making the folder. The test matters: QDir of an empty path
    // is the current folder, which would be removed instead.
    if (!m_root.isEmpty())
        QDir(m_root).removeRecursively();
}

QString PrivateCups::run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Error messages arrive in the returned text too, so callers can hand it on as the reason for
    // a failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Names are relative to the scheduler's folder, so start() must have made it. A short write counts
// as a failure.
bool PrivateCups::writeFile(const QString& name, const QByteArray& text) const
{
    QFile file(m_root + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// `error` must point to a string; it is written only on failure.
bool PrivateCups::start(QString* error)
{
    if (geteuid() != 0) {
        *error = QStringLiteral("a private CUPS scheduler needs root");
        return false;
    }
    // The filters run as lp and read the spool: a private temporary folder would fail every job
    // with "Filter failed".
    QString base = QDir::tempPath();
    if (!reachableByOthers(base))
        base = QStringLiteral("/tmp");
    // mkdtemp() replaces the X's in place, so it needs a buffer it can write to, and the real name
    // is read back from it.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/orv-cups-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        *error = QStringLiteral("no folder for the scheduler in %1").arg(base);
        return false;
    }
    // From here on the destructor removes the folder, even when a later step fails.
    m_root = QFile::decodeName(pattern);
    for (const char* folder : {"etc/ppd", "log", "spool/tmp", "run", "cache", "filter"})
        QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder));
    // mkdtemp() makes the folder with mode 0700, which would keep lp out.
    QFile::setPermissions(m_root, kOpen);
    QFile::setPermissions(m_root + QStringLiteral("/filter"), kOpen);
    // The scheduler listens only on a socket inside its folder and asks for no login. Finished
    // jobs and their files are kept, and MaxJobs 0 sets no limit on their number.
    const QString cupsd = QStringLiteral("Listen %1/cups.sock\nBrowsing Off\nWebInterface No\nLogLevel warn\n"
                                         "DefaultAuthType None\nMaxJobs 0\nPreserveJobHistory Yes\n"
                                         "PreserveJobFiles Yes\n<Location />\n  Order allow,deny\n  Allow all\n"
                                         "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                         "  </Limit>\n</Policy>\n")
                              .arg(m_root);
    // State, spool and logs stay in the folder, while filters and backends come from the installed
    // CUPS. FileDevice must be on because addFilterQueue() prints to a file: device.
    const QString files = QStringLiteral("ServerRoot %1/etc\nStateDir %1/run\nCacheDir %1/cache\n"
                                         "RequestRoot %1/spool\nTempDir %1/spool/tmp\nServerBin /usr/lib/cups\n"
                                         "DataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
                                         "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice Yes\n"
                                         "SystemGroup root\nUser lp\nGroup lp\n")
                              .arg(m_root);
    if (!writeFile(QStringLiteral("etc/cupsd.conf"), cupsd.toUtf8()) ||
        !writeFile(QStringLiteral("etc/cups-files.conf"), files.toUtf8())) {
        *error = QStringLiteral("the scheduler's configuration could not be written in %1").arg(m_root);
        return false;
    }
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // A test that is killed takes its scheduler with it.
    m_cupsd.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -f keeps cupsd in the foreground. Otherwise it would detach, and m_cupsd would lose hold of
    // the process it has to watch and stop.
    m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), m_root + QStringLiteral("/etc/cupsd.conf"),
                   QStringLiteral("-s"), m_root + QStringLiteral("/etc/cups-files.conf")});
    if (!m_cupsd.waitForStarted(10000)) {
        *error = QStringLiteral("cupsd did not start: %1").arg(m_cupsd.errorString());
        return false;
    }
    // Child processes inherit this, so it has to be set before the first lpstat below.
    qputenv("CUPS_SERVER", QFile::encodeName(m_root + QStringLiteral("/cups.sock")));
    // The scheduler's socket answers once it is ready; it may take a while on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    // A scheduler that does not answer is reported as "is not running", which does not contain the
    // text looked for.
    while (!run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")}).contains(QLatin1String("is running"))) {
        // Gives up at once when cupsd has ended, otherwise after a minute.
        if (m_cupsd.state() == QProcess::NotRunning || waited.elapsed() > 60000) {
            *error = QStringLiteral("cupsd did not answer: %1").arg(QString::fromUtf8(m_cupsd.readAll()));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool PrivateCups::addQueue(const QString& name, const QStringList& arguments, QString* error)
{
    int code = -1;
    // The order matters: after -p, -E enables the queue and lets it accept jobs; before it, -E
    // would ask for encryption.
    const QString out = run(QStringLiteral("/usr/sbin/lpadmin"),
                            QStringList{QStringLiteral("-p"), name, QStringLiteral("-E")} + arguments, &code);
    if (code != 0)
        *error = out;
    return code == 0;
}

bool PrivateCups::addCupsPdfQueue(const QString& name, QString* error)
{
    const QString models = run(QStringLiteral("/usr/sbin/lpinfo"), {QStringLiteral("-m")});
    // lpinfo lists one driver on each line, name first. Multiline mode lets ^ match at each of
    // them, and the first fitting name is taken.
    const auto model =
        QRegularExpression(QStringLiteral("^(\\S*CUPS-PDF\\S*\\.ppd)"), QRegularExpression::MultilineOption)
            .match(models);
    if (!model.hasMatch()) {
        *error = QStringLiteral("no CUPS-PDF driver: %1").arg(models);
        return false;
    }
    return addQueue(name, {QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-m"), model.captured(1)},
                    error);
}

bool PrivateCups::addFilterQueue(const QString& name, const QString& filter, QString* error)
{
    // The driver file is named after the queue, so a second queue of the same name overwrites it.
    const QString ppd = QStringLiteral("%1.ppd").arg(name);
    if (!writeFile(ppd, filterPpd(filter))) {
        *error = QStringLiteral("the driver could not be written");
        return false;
    }
    return addQueue(name,
                    {QStringLiteral("-v"), QStringLiteral("file:///dev/null"), QStringLiteral("-P"),
                     m_root + QLatin1Char('/') + ppd},
                    error);
}

bool PrivateCups::addFailingQueue(const QString& name, QString* error)
{
    // /bin/false exits with 1 at once, so the filter step fails for each job.
    return addFilterQueue(name, QStringLiteral("/bin/false"), error);
}

bool PrivateCups::addSlowQueue(const QString& name, QString* error)
{
    // The scheduler runs only programs owned by root in folders only root can change.
    const QString filter = m_root + QStringLiteral("/filter/slow");
    // The script never reads its input and sleeps for a minute, which keeps a job open long enough
    // to be watched or cancelled. A newly written file is not executable, hence the permissions.
    if (!writeFile(QStringLiteral("filter/slow"), "#!/bin/sh\nsleep 60\nexit 0\n") ||
        !QFile::setPermissions(filter, kOpen & ~(QFile::WriteGroup | QFile::WriteOther))) {
        *error = QStringLiteral("the slow filter could not be written");
        return false;
    }
    return addFilterQueue(name, filter, error);
}

QStringList PrivateCups::openJobs(const QString& queue) const
{
    QStringList jobs;
    const QString listed = run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-o"), queue});
    for (const QString& line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Job ids have the form queue-number, so "slow-12 root 1024" gives "slow-12". The prefix
        // test also drops messages that run() mixes in from standard error.
        if (line.startsWith(queue + QLatin1Char('-')))
            jobs.append(line.section(QLatin1Char(' '), 0, 0));
    }
    return jobs;
}

QString PrivateCups::cupsPdfFolder()
{
    const passwd* entry = getpwuid(geteuid());
    // Used when the configuration cannot be read or has no Out line.
    QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(conf.readAll()).split(QLatin1Char('\n'))) {
            // The last Out line wins; one commented out with # does not begin with "Out " and is
            // passed over.
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
        }
    }
    // For root, whose home is usually /root, "${HOME}/PDF" becomes "/root/PDF". Without a passwd
    // entry both placeholders are replaced by nothing.
    out.replace(QLatin1String("${HOME}"), entry ? QString::fromLocal8Bit(entry->pw_dir) : QString());
    out.replace(QLatin1String("${USER}"), entry ? QString::fromLocal8Bit(entry->pw_name) : QString());
    return out;
}
