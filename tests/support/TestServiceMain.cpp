// orvendel-test-service: the local service of the tests as a program of its own, so that the real
// window can be run against it. It writes a deploy.ini that points the program at it, then serves
// until it reads "quit" on its control pipe or standard input, or gets SIGINT/SIGTERM.
#include "LocalService.h"
#include "TestServiceScript.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler into the event loop: onSignal() writes to [1] and a notifier
// in main() watches [0]. Both stay -1 until pipe2() has succeeded.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where hardly anything but a bare write() is allowed, so quitting is left
// to the event loop. The pipe is non-blocking, so a full one cannot hang the handler; a byte lost
// that way does not matter, because the read end is readable already.
void onSignal(int)
{
    const char byte = 'q';
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Reads command lines from a file descriptor that never blocks the event loop.
class LineReader final : public QObject {
public:
    LineReader(int fd, std::function<void(const QString&)> onLine, QObject* parent)
        : QObject(parent), m_fd(fd), m_onLine(std::move(onLine)), m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &LineReader::readSome);
    }

private:
    void readSome()
    {
        // One read per activation is enough: the notifier fires again while bytes are left in the
        // descriptor. Looping here could block, since standard input is not switched to
        // non-blocking mode.
        char buffer[4096];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            // End of standard input: commands still come through the pipe.
            if (got == 0)
                m_notifier.setEnabled(false);
            return;
        }
        m_pending.append(buffer, got);
        qsizetype end = 0;
        // One read may hold several lines or part of one: "faults\nqu" runs "faults" and keeps
        // "qu" until "it\n" arrives. Decoding waits for the newline, so a UTF-8 character split
        // between two reads stays whole.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                m_onLine(line);
        }
    }

    // Borrowed: the reader does not close it, so whoever opened it must, after the reader is gone.
    int m_fd;
    std::function<void(const QString&)> m_onLine;
    QSocketNotifier m_notifier;
    // Bytes after the last newline seen. A last line that ends without a newline stays here and is
    // not run.
    QByteArray m_pending;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvendel-test-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QString::fromUtf8("Serves the account, cloud drive, object storage, AI and update routes on 127.0.0.1 with a "
                          "throw-away certificate authority, and writes FOLDER/deploy.ini for the program:\n"
                          "  ORVENDEL_DEPLOY_INI=FOLDER/deploy.ini orvendel\n"
                          "Commands, one a line, on standard input or FOLDER/control:\n") +
        TestServiceScript::helpText());
    parser.addHelpOption();
    const QCommandLineOption folderOption(QStringList{QStringLiteral("d"), QStringLiteral("dir")},
                                          QStringLiteral("Folder for deploy.ini, the CA, the control pipe."),
                                          QStringLiteral("folder"));
    const QCommandLineOption faultOption(QStringList{QStringLiteral("f"), QStringLiteral("fault")},
                                         QStringLiteral("A fault to start with (repeatable)."), QStringLiteral("name"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("A file to put into the drive's top folder (repeatable)."),
                                        QStringLiteral("path"));
    parser.addOption(folderOption);
    parser.addOption(faultOption);
    parser.addOption(fileOption);
    parser.process(app);

    const QString folder = QDir(parser.value(folderOption).isEmpty() ? QStringLiteral("orvendel-test-service")
                                                                     : parser.value(folderOption))
                               .absolutePath();
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot create " << folder << "\n";
        return 1;
    }

    LocalService service;
    TestServiceScript script(service, folder);
    QString error;
    if (!script.writeDeployIni(&error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    // Start-up options go through the same run() as typed commands, so "--fault slow-get=500" acts
    // like the line "fault slow-get=500". They follow the first writeDeployIni(); a certificate
    // fault given here rewrites that file.
    for (const QString& path : parser.values(fileOption))
        script.run(QStringLiteral("file ") + path);
    for (const QString& fault : parser.values(faultOption))
        script.run(QStringLiteral("fault ") + fault);

    auto onLine = [&script](const QString& line) {
        const QString answer = script.run(line);
        // Qt::endl flushes, so a program reading through a pipe gets the answer at once, and the
        // answer to "quit" is out before the loop ends.
        QTextStream(stdout) << answer << Qt::endl;
        if (script.quitRequested())
            QCoreApplication::quit();
    };
    LineReader input(STDIN_FILENO, onLine, &app);
    // A pipe left by an earlier run has to go first, because mkfifo() fails when the name exists.
    const QByteArray pipePath = QFile::encodeName(folder + QStringLiteral("/control"));
    ::unlink(pipePath.constData());
    // Stays -1 when the pipe cannot be made or opened; the service then takes commands from
    // standard input alone.
    int control = -1;
    if (::mkfifo(pipePath.constData(), 0600) == 0)
        control = ::open(pipePath.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // O_RDWR: no end of file
    std::unique_ptr<LineReader> pipeReader;
    if (control >= 0)
        pipeReader = std::make_unique<LineReader>(control, onLine, nullptr);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // The byte is not read back, as the first activation already ends the loop.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // "ready" comes last, after the command readers and signal handlers are set up, so a caller
    // can wait for that line before it sends commands.
    QTextStream(stdout) << "ORVENDEL_DEPLOY_INI=" << script.deployIniPath() << Qt::endl
                        << "api " << service.baseUrl(LocalService::Host::ApiTest) << Qt::endl
                        << "account " << script.accountText() << Qt::endl
                        << "ready" << Qt::endl;
    const int code = app.exec();
    // The reader goes before its descriptor is closed, so that its notifier does not watch a
    // closed or reused number.
    pipeReader.reset();
    if (control >= 0)
        ::close(control);
    ::unlink(pipePath.constData());
    return code;
}
