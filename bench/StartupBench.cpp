// startup_bench [--runs N] [--quiet MS] [--only SIDE,...] [--keep DIR] [--program PATH] [--before PATH] FILE...
//   starts the program with each file as a user does, side by side with the MuPDF viewer,
//   qpdfview, evince and zathura when they are installed (scripts/install-deps --bench), the
//   sides taken in turn (a different one first in each round), and watches the X display for
//   what each draws:
//     window:    process start until the screen first changed;
//     page 1:    process start until the screen settled (its last change before MS ms without
//                one, default 1500; drawing the same pixels again is no change): the window with
//                page 1, as the user sees it;
//     text 90 %: process start until the screen first held 90 % of the dark (text) pixels it
//                held when it settled: page 1 readable, whatever a side draws after it;
//     memory:    the process's resident memory at that last change (sampled every 2 ms);
//     loader:    the dynamic loader's own time before main (LD_DEBUG=statistics) and its
//                relocations.
//   For the program it also reads the milestones it writes when ORV_STARTUP_TRACE names a file
//   (main, the application object, the framework's steps, the window built and shown, the tab
//   built, the document opened and page 1 rendered on the worker, page 1 painted, the frame that
//   showed it), each from process start.
//   Medians of the runs (5 by default); ratios are taken run by run against the program's run of
//   the same round. Every start gets a copy of the same home folder, made by a first start of
//   that side that is not counted, with the program's default-application question turned off.
//   --program runs another build of the program; --before adds one more, as the side "before",
//   for a profile before and after a change.
//   Times are the X server's own stamps of the drawing (ms). Our program runs with the update
//   check off and every service host pointed at a closed local port (bench/BenchOffline.h).
//   Needs DISPLAY: an X server with a window manager (Xvfb and openbox); a session message bus is
//   started for the runs when there is none. Not a test: run it by hand.

#include "BenchOffline.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <x86intrin.h>

extern char** environ;

namespace {

QTextStream out(stdout);

struct Side {
    QString name;
    QString program;
    QStringList arguments; // before the file
    bool ours = false;
};

struct Run {
    bool ok = false;
    double windowMs = 0;
    double settledMs = 0;
    double inkMs = 0;
    double rssMiB = 0;
    double loaderMs = -1;
    qint64 relocations = -1;
    // Ours: milestone → ms from process start, and the process's and the marking thread's CPU
    // time then.
    QMap<QString, double> marks;
    QMap<QString, double> processCpu;
    QMap<QString, double> threadCpu;
};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Ticks of the time-stamp counter per millisecond, which LD_DEBUG=statistics counts in.
double tscPerMs()
{
    const qint64 startNs = monotonicNs();
    const unsigned long long startTsc = __rdtsc();
    usleep(200000);
    const unsigned long long ticks = __rdtsc() - startTsc;
    return double(ticks) / (double(monotonicNs() - startNs) / 1e6);
}

double residentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + info.filePath().mid(from.size());
        if (info.isSymLink()) {
            QFile::link(info.symLinkTarget(), target);
        } else if (info.isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(info.filePath(), target)) {
            return false;
        }
    }
    return true;
}

// The screen's changes: the X server reports drawing through the Damage extension on the root
// window (every window's drawing lands there), and the drawn area is read back and compared with
// what the screen held, so that drawing the same pixels again is no change.
class ScreenWatch {
public:
    bool open()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &error))
            return false;
        m_root = DefaultRootWindow(m_display);
        m_width = DisplayWidth(m_display, DefaultScreen(m_display));
        m_height = DisplayHeight(m_display, DefaultScreen(m_display));
        m_damage = XDamageCreate(m_display, m_root, XDamageReportRawRectangles);
        // The pointer rests in a corner, off every window, so no hover effect is drawn.
        XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, m_width - 1, m_height - 1);
        XSync(m_display, False);
        m_pixels.assign(size_t(m_width) * size_t(m_height), 0);
        m_dark = qint64(m_pixels.size());
        qint64 ignored = 0;
        while (waitForChange(0, &ignored)) {
        }
        readBack(QRect(0, 0, m_width, m_height));
        return true;
    }
    ~ScreenWatch()
    {
        if (m_display) {
            if (m_damage)
                XDamageDestroy(m_display, m_damage);
            XCloseDisplay(m_display);
        }
    }
    // STARTUP_BENCH_DAMAGE: every report goes to stderr, in ms from `start`.
    void logFrom(qint64 start)
    {
        m_log = !qEnvironmentVariableIsEmpty("STARTUP_BENCH_DAMAGE");
        m_logStart = start;
    }
    // The screen's dark pixels after each change since `clearInk`, with the change's time.
    void clearInk()
    {
        m_inkTrail.clear();
        m_inkBase = m_dark;
    }
    qint64 inkBase() const { return m_inkBase; }
    const std::vector<std::pair<qint64, qint64>>& inkTrail() const { return m_inkTrail; }
    // Waits up to `timeoutMs` for the screen to change; true and the time of the report of the
    // last change when it did.
    bool waitForChange(int timeoutMs, qint64* lastNs)
    {
        const qint64 until = monotonicNs() + qint64(timeoutMs) * 1000000;
        for (;;) {
            QRect area;
            qint64 reported = 0;
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != m_damageEvent + XDamageNotify)
                    continue;
                const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                area |= QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                reported = std::max(reported, serverTimeNs(notify->timestamp));
            }
            if (!area.isEmpty() && readBack(area)) {
                if (m_log) {
                    std::fprintf(stderr, "change %.1f ms %dx%d+%d+%d\n", double(reported - m_logStart) / 1e6,
                                 area.width(), area.height(), area.x(), area.y());
                    saveShot(reported);
                }
                *lastNs = reported;
                m_inkTrail.emplace_back(reported, m_dark);
                return true;
            }
            const qint64 left = until - monotonicNs();
            if (left <= 0)
                return false;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, int(std::max<qint64>(1, left / 1000000)));
        }
    }
    // Waits until the screen has not changed for `quietMs`, at most `timeoutMs`.
    void settle(int quietMs, int timeoutMs)
    {
        const qint64 until = monotonicNs() + qint64(timeoutMs) * 1000000;
        qint64 last = 0;
        while (monotonicNs() < until && waitForChange(quietMs, &last)) {
        }
    }
    // Share of dark pixels on the screen: text on a page shows as some.
    double inkShare() const { return double(m_dark) / double(m_pixels.size()); }

private:
    // When the server reported the drawing: its time stamps are CLOCK_MONOTONIC in ms, cut to 32
    // bits (as Xvfb keeps them). Reading the events may come well after a busy moment.
    static qint64 serverTimeNs(unsigned long stamp)
    {
        const qint64 nowMs = monotonicNs() / 1000000;
        qint64 ms = (nowMs & ~qint64(0xffffffff)) | qint64(stamp & 0xffffffff);
        if (ms > nowMs + 0x7fffffff)
            ms -= qint64(1) << 32;
        // A server with another clock: the time the report was read.
        if (ms > nowMs || ms < nowMs - 60000)
            return monotonicNs();
        return ms * 1000000;
    }

    static bool isDark(quint32 pixel)
    {
        return int((pixel >> 16) & 0xff) + int((pixel >> 8) & 0xff) + int(pixel & 0xff) < 200;
    }

    // Reads the area back into the copy of the screen; true when a pixel differed.
    bool readBack(QRect area)
    {
        area &= QRect(0, 0, m_width, m_height);
        if (area.isEmpty())
            return false;
        XImage* image = XGetImage(m_display, m_root, area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool changed = false;
        for (int y = 0; y < area.height(); ++y) {
            quint32* row = m_pixels.data() + size_t(area.y() + y) * size_t(m_width) + size_t(area.x());
            for (int x = 0; x < area.width(); ++x) {
                const auto pixel = quint32(XGetPixel(image, x, y) & 0xffffff);
                if (row[x] != pixel) {
                    changed = true;
                    m_dark += (isDark(pixel) ? 1 : 0) - (isDark(row[x]) ? 1 : 0);
                    row[x] = pixel;
                }
            }
        }
        XDestroyImage(image);
        return changed;
    }

    // STARTUP_BENCH_SHOTS: with the log, the screen after each change as a picture in that folder.
    void saveShot(qint64 at) const
    {
        const QString folder = qEnvironmentVariable("STARTUP_BENCH_SHOTS");
        if (folder.isEmpty())
            return;
        const QImage screen(reinterpret_cast<const uchar*>(m_pixels.data()), m_width, m_height, m_width * 4,
                            QImage::Format_RGB32);
        screen.save(QStringLiteral("%1/%2.png").arg(folder).arg(double(at - m_logStart) / 1e6, 0, 'f', 1));
    }

    bool m_log = false;
    qint64 m_logStart = 0;
    Display* m_display = nullptr;
    Window m_root = 0;
    Damage m_damage = 0;
    int m_damageEvent = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<quint32> m_pixels;
    qint64 m_dark = 0;
    qint64 m_inkBase = 0;
    std::vector<std::pair<qint64, qint64>> m_inkTrail;
};

// The program's milestones: name, CLOCK_MONOTONIC, process and thread CPU time, in ns.
void readTrace(const QString& path, qint64 start, Run& run)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 4)
            continue;
        const QString name = QString::fromLatin1(parts.at(0));
        run.marks.insert(name, double(parts.at(1).toLongLong() - start) / 1e6);
        run.processCpu.insert(name, double(parts.at(2).toLongLong()) / 1e6);
        run.threadCpu.insert(name, double(parts.at(3).toLongLong()) / 1e6);
    }
}

// "total startup time in dynamic loader: N cycles" and the relocations of the main process.
void readLoaderStatistics(const QString& prefix, pid_t pid, double ticksPerMs, Run& run)
{
    QFile file(QStringLiteral("%1.%2").arg(prefix).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromLocal8Bit(file.readAll());
    file.remove();
    static const QRegularExpression total(QStringLiteral("total startup time in dynamic loader: *(\\d+)"));
    static const QRegularExpression relocations(QStringLiteral("number of relocations: *(\\d+)"));
    if (const auto match = total.match(text); match.hasMatch())
        run.loaderMs = match.captured(1).toDouble() / ticksPerMs;
    if (const auto match = relocations.match(text); match.hasMatch())
        run.relocations = match.captured(1).toLongLong();
}

pid_t spawn(const Side& side, const QString& file, const QString& home, const QString& trace,
            const QString& loaderPrefix)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), loaderPrefix);
    if (side.ours)
        env.insert(QStringLiteral("ORV_STARTUP_TRACE"), trace);
    QList<QByteArray> envBytes;
    for (const QString& entry : env.toStringList())
        envBytes << entry.toLocal8Bit();
    QList<QByteArray> argBytes{side.program.toLocal8Bit()};
    for (const QString& argument : side.arguments)
        argBytes << argument.toLocal8Bit();
    argBytes << file.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& argument : argBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Ends the process as a session does (SIGTERM), then for sure.
void finish(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(10000);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Run startOnce(const Side& side, const QString& file, const QString& home, const QString& work, int quietMs,
              double ticksPerMs, ScreenWatch& screen)
{
    Run run;
    const QString trace = work + QStringLiteral("/trace.txt");
    const QString loader = work + QStringLiteral("/loader");
    QFile::remove(trace);
    const qint64 start = monotonicNs();
    screen.logFrom(start);
    const pid_t pid = spawn(side, file, home, trace, loader);
    if (pid < 0)
        return run;
    // The resident memory every few ms, on a thread of its own: the one at the last change counts.
    std::vector<std::pair<qint64, double>> memory;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            memory.emplace_back(monotonicNs(), residentMiB(pid));
            usleep(2000);
        }
    });
    qint64 first = 0;
    screen.clearInk();
    const bool shown = screen.waitForChange(20000, &first);
    qint64 last = first;
    const qint64 until = start + 30LL * 1000000000;
    qint64 drawn = 0;
    while (shown && monotonicNs() < until && screen.waitForChange(quietMs, &drawn))
        last = drawn;
    sampling.store(false);
    sampler.join();
    if (!shown) {
        finish(pid);
        return run;
    }
    run.ok = screen.inkShare() > 0.002;
    run.windowMs = double(first - start) / 1e6;
    run.settledMs = double(last - start) / 1e6;
    // The first change after which the screen held 90 % of the dark pixels it settled with, more
    // than before the side drew anything.
    const auto& trail = screen.inkTrail();
    const qint64 before = screen.inkBase();
    const qint64 settledInk = trail.empty() ? 0 : trail.back().second;
    run.inkMs = run.settledMs;
    for (const auto& [at, dark] : trail) {
        if (at <= last && dark - before >= (settledInk - before) * 9 / 10) {
            run.inkMs = double(at - start) / 1e6;
            break;
        }
    }
    for (const auto& [at, mib] : memory) {
        if (at <= last || run.rssMiB == 0)
            run.rssMiB = mib;
    }
    if (side.ours)
        readTrace(trace, start, run);
    finish(pid);
    readLoaderStatistics(loader, pid, ticksPerMs, run);
    screen.settle(300, 5000);
    return run;
}

// The program's question whether it should be the default PDF application is off in the home
// the runs copy: it would come up over the page a second after it opens.
void turnDefaultQuestionOff(const QString& home)
{
    QDirIterator it(home, {QStringLiteral("AppCfgFile.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject custom = root.value(QStringLiteral("Custom")).toObject();
        QJsonObject check = custom.value(QStringLiteral("DefaultCheck")).toObject();
        check.insert(QStringLiteral("CheckEnable"), false);
        custom.insert(QStringLiteral("DefaultCheck"), check);
        root.insert(QStringLiteral("Custom"), custom);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(root).toJson());
    }
}

void printMarks(const QList<Run>& runs)
{
    QMap<QString, QList<double>> wall;
    QMap<QString, QList<double>> process;
    QMap<QString, QList<double>> thread;
    for (const Run& run : runs) {
        for (auto it = run.marks.cbegin(); it != run.marks.cend(); ++it) {
            wall[it.key()].append(it.value());
            process[it.key()].append(run.processCpu.value(it.key()));
            thread[it.key()].append(run.threadCpu.value(it.key()));
        }
    }
    QList<QPair<double, QString>> order;
    for (auto it = wall.cbegin(); it != wall.cend(); ++it)
        order.append({median(it.value()), it.key()});
    std::sort(order.begin(), order.end());
    QList<double> stalls;
    for (const Run& run : runs) {
        if (run.marks.contains(QStringLiteral("stallEnd")))
            stalls << run.marks.value(QStringLiteral("stallEnd")) - run.marks.value(QStringLiteral("stallBegin"));
    }
    if (!stalls.isEmpty())
        out << QStringLiteral("  longest GUI stall in the 4 s from the event loop's start: median %1 ms, most %2 ms\n")
                   .arg(median(stalls), 0, 'f', 1)
                   .arg(*std::max_element(stalls.cbegin(), stalls.cend()), 0, 'f', 1);
    out << "  the program's milestones, medians: ms from process start (step), CPU ms of the process and of "
           "the marking thread\n";
    double previous = 0;
    for (const auto& [ms, name] : order) {
        out << QStringLiteral("    %1 %2 (+%3)  %4  %5\n")
                   .arg(name, -16)
                   .arg(ms, 7, 'f', 1)
                   .arg(ms - previous, 5, 'f', 1)
                   .arg(median(process.value(name)), 7, 'f', 1)
                   .arg(median(thread.value(name)), 7, 'f', 1);
        previous = ms;
    }
}

// A desktop session has a message bus, and Qt programs talk to it at start (the accessibility
// bridge); without one each would start a bus of its own. One is started for all the runs when
// there is none; its process id, to end it, or 0.
qint64 ensureSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return 0;
    QProcess bus;
    bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--print-pid=1")});
    if (!bus.waitForFinished(5000))
        return 0;
    const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
    if (lines.size() < 2)
        return 0;
    qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).trimmed());
    return lines.at(1).trimmed().toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 5;
    int quietMs = 1500;
    QString only;
    QString keep;
    QString program = QStringLiteral(ORV_PROGRAM);
    QString before;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--quiet") && i + 1 < args.size())
            quietMs = std::max(100, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i);
        else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size())
            keep = args.at(++i);
        else if (args.at(i) == QLatin1String("--program") && i + 1 < args.size())
            program = args.at(++i);
        else if (args.at(i) == QLatin1String("--before") && i + 1 < args.size())
            before = args.at(++i);
        else
            files << QFileInfo(args.at(i)).absoluteFilePath();
    }
    if (files.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "usage: DISPLAY=:N startup_bench [--runs N] [--quiet MS] [--only SIDE,...] [--keep DIR] [--program "
               "PATH] "
               "[--before PATH] FILE...\n"
               "       (an X server with a window manager; the MuPDF viewer, qpdfview, evince and zathura are "
               "compared when "
               "installed)\n";
        return 2;
    }
    QList<Side> sides{{QStringLiteral("Orvendel"), program, {}, true}};
    if (!before.isEmpty())
        sides.append({QStringLiteral("before"), before, {}, true});
    if (QFileInfo::exists(QStringLiteral("/usr/bin/mupdf")))
        sides.append({QStringLiteral("MuPDF"), QStringLiteral("/usr/bin/mupdf"), {}, false});
    if (QFileInfo::exists(QStringLiteral("/usr/bin/qpdfview")))
        sides.append({QStringLiteral("qpdfview"), QStringLiteral("/usr/bin/qpdfview"), {}, false});
    if (QFileInfo::exists(QStringLiteral("/usr/bin/evince")))
        sides.append({QStringLiteral("evince"), QStringLiteral("/usr/bin/evince"), {}, false});
    if (QFileInfo::exists(QStringLiteral("/usr/bin/zathura")))
        sides.append({QStringLiteral("zathura"), QStringLiteral("/usr/bin/zathura"), {}, false});
    if (!only.isEmpty()) {
        const QStringList kept = only.split(QLatin1Char(','));
        sides.erase(
            std::remove_if(sides.begin(), sides.end(), [&](const Side& side) { return !kept.contains(side.name); }),
            sides.end());
    }
    const qint64 busPid = ensureSessionBus();
    ScreenWatch screen;
    if (!screen.open()) {
        out << "no X display with the Damage extension\n";
        return 1;
    }
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/startup_bench-XXXXXX"));
    const QString work = keep.isEmpty() ? temporary.path() : keep;
    QDir().mkpath(work);
    const double ticksPerMs = tscPerMs();
    out << QStringLiteral("quiet period %1 ms, %2 runs a side and file\n").arg(quietMs).arg(runs);
    out.flush();

    for (const QString& file : files) {
        // A first start of each side, not counted, makes the home folder every run starts from.
        QHash<QString, QString> templates;
        for (const Side& side : sides) {
            const QString home = work + QStringLiteral("/%1-home").arg(side.name);
            QDir(home).removeRecursively();
            QDir().mkpath(home);
            startOnce(side, file, home, work, quietMs, ticksPerMs, screen);
            if (side.ours)
                turnDefaultQuestionOff(home);
            templates.insert(side.name, home);
        }
        QHash<QString, QList<Run>> results;
        for (int round = 0; round < runs; ++round) {
            for (int k = 0; k < sides.size(); ++k) {
                const Side& side = sides.at((round + k) % sides.size());
                const QString home = work + QStringLiteral("/run-home");
                QDir(home).removeRecursively();
                copyTree(templates.value(side.name), home);
                results[side.name].append(startOnce(side, file, home, work, quietMs, ticksPerMs, screen));
            }
        }
        out << QStringLiteral("\n%1\n").arg(QFileInfo(file).fileName());
        out << QStringLiteral("  %1 %2 %3 %4 %5 %6\n")
                   .arg(QStringLiteral("side"), -10)
                   .arg(QStringLiteral("window ms"), 10)
                   .arg(QStringLiteral("page 1 ms"), 10)
                   .arg(QStringLiteral("text 90 %"), 10)
                   .arg(QStringLiteral("RSS MiB"), 8)
                   .arg(QStringLiteral("loader ms (relocations)"));
        const QList<Run>& ours = results.value(sides.first().name);
        for (const Side& side : sides) {
            const QList<Run>& list = results.value(side.name);
            QList<double> window, settled, ink, rss, loader, relocations, ratio, inkRatio, rssRatio;
            int failed = 0;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const Run& run = list.at(i);
                if (!run.ok) {
                    ++failed;
                    continue;
                }
                window << run.windowMs;
                settled << run.settledMs;
                ink << run.inkMs;
                rss << run.rssMiB;
                if (run.loaderMs >= 0)
                    loader << run.loaderMs;
                if (run.relocations >= 0)
                    relocations << double(run.relocations);
                if (i < ours.size() && ours.at(i).ok) {
                    ratio << ours.at(i).settledMs / run.settledMs;
                    inkRatio << ours.at(i).inkMs / run.inkMs;
                    rssRatio << ours.at(i).rssMiB / run.rssMiB;
                }
            }
            out << QStringLiteral("  %1 %2 %3 %4 %5 %6 (%7)")
                       .arg(side.name, -10)
                       .arg(median(window), 10, 'f', 1)
                       .arg(median(settled), 10, 'f', 1)
                       .arg(median(ink), 10, 'f', 1)
                       .arg(median(rss), 8, 'f', 1)
                       .arg(median(loader), 0, 'f', 1)
                       .arg(median(relocations), 0, 'f', 0);
            if (&side != &sides.first())
                out << QStringLiteral("   program/this: page 1 %1, text 90 % %2, memory %3")
                           .arg(median(ratio), 0, 'f', 2)
                           .arg(median(inkRatio), 0, 'f', 2)
                           .arg(median(rssRatio), 0, 'f', 2);
            if (failed)
                out << QStringLiteral("   %1 runs without a page on screen").arg(failed);
            out << "\n";
        }
        for (const Side& side : sides) {
            if (side.ours) {
                out << QStringLiteral("  %1:\n").arg(side.name);
                printMarks(results.value(side.name));
            }
        }
        out.flush();
    }
    if (busPid > 0)
        ::kill(pid_t(busPid), SIGTERM);
    return 0;
}
