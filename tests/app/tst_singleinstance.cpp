// Two or more real processes built from this file meet through the single-instance channel.
#include "app/SingleApplication.h"
#include "app/SingleApplicationPrivate.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

// The peer side: "--peer" [--send <args...>] [--hand-over <text>] [--linger] [--hang <ms>]. A
// primary prints "primary" and every message as "msg <instance> <text>" and quits on the message
// "quit"; then it gives its role up and, with --linger, takes 3 s more to end, like a program
// closing its documents. With --hang it reads nothing for that long and then ends. A secondary
// prints "secondary <n>" and sends the remaining arguments joined like the program does; with
// --hand-over it hands the text over the way the program does and becomes primary if it must.
int runPeer(int argc, char* argv[])
{
    SingleApplication app(argc, argv, true, SingleApplication::User, 1000);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype handOver = args.indexOf(QStringLiteral("--hand-over"));
    if (!app.isPrimary() && handOver >= 0) {
        const auto result = app.handOver(args.value(handOver + 1).toUtf8(), 1000);
        if (result == SingleApplication::HandOver::Delivered) {
            std::printf("delivered\n");
            return 0;
        }
        if (result == SingleApplication::HandOver::Unanswered) {
            std::printf("unanswered\n");
            return 3;
        }
    }
    if (app.isPrimary()) {
        QObject::connect(&app, &SingleApplication::receivedMessage, &app, [&app](uint id, const QByteArray& message) {
            std::printf("msg %u %s\n", id, message.constData());
            std::fflush(stdout);
            if (message == "quit")
                app.quit();
        });
        std::printf("primary\n");
        std::fflush(stdout);
        if (const qsizetype hang = args.indexOf(QStringLiteral("--hang")); hang >= 0) {
            QThread::msleep(args.value(hang + 1).toULong());
            return 0;
        }
        const int code = QCoreApplication::exec();
        app.resignPrimary();
        if (args.contains(QStringLiteral("--linger")))
            QThread::msleep(3000);
        return code;
    }
    std::printf("secondary %u\n", app.instanceId());
    std::fflush(stdout);
    const qsizetype send = args.indexOf(QStringLiteral("--send"));
    if (send < 0)
        return 0;
    const QByteArray message = args.mid(send + 1).join(QStringLiteral(":;:")).toUtf8();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (app.sendToPrimary(message, 100, 0))
            return 0;
    }
    return 1;
}

} // namespace

class TestSingleInstance final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondaryHandsItsArgumentsToThePrimary();
    void instanceNumbersKeepCounting();
    void killedPrimaryDoesNotBlockANewPrimary();
    void identificationWithBadChecksumIsDropped();
    void handWrittenFramesAreDelivered();
    void startDuringShutDownBecomesPrimary();
    void primaryThatNeverAnswersIsNotReplaced();

private:
    QProcess* startPeer(const QStringList& args);
    QProcess* startPrimary(const QStringList& args = {});
    QString nextLine(QProcess* process);
    QString runPeerToEnd(const QStringList& args, int* exitCode);
    QString blockName() const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::vector<std::unique_ptr<QTemporaryDir>> m_oldTmps;
    QString m_base;
    QList<QProcess*> m_processes;
};

void TestSingleInstance::init()
{
    // Every case gets its own block and server: both live in the temporary folder.
    // Earlier folders stay until the end: a new one could get a removed one's inode, and with it
    // the key of a block a killed peer left behind.
    if (m_tmp)
        m_oldTmps.push_back(std::move(m_tmp));
    if (m_base.isEmpty())
        m_base = QDir::tempPath(); // before the first case points TMPDIR elsewhere
    m_tmp = std::make_unique<QTemporaryDir>(m_base + QStringLiteral("/si-XXXXXX"));
    QVERIFY(m_tmp->isValid());
    qputenv("TMPDIR", m_tmp->path().toUtf8());
}

void TestSingleInstance::cleanup()
{
    for (QProcess* process : std::as_const(m_processes)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        delete process;
    }
    m_processes.clear();
    // A killed peer leaves its block behind; the last detach removes it, so runs do not pile
    // up segments whose keys a later folder's inode could meet.
    QSharedMemory leftover(blockName());
    if (leftover.attach())
        leftover.detach();
}

QProcess* TestSingleInstance::startPeer(const QStringList& args)
{
    auto* process = new QProcess();
    m_processes.append(process);
    process->start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--peer")} + args);
    return process;
}

QProcess* TestSingleInstance::startPrimary(const QStringList& args)
{
    QProcess* primary = startPeer(args);
    if (!primary->waitForReadyRead(10000) || primary->readLine().trimmed() != "primary")
        return nullptr;
    return primary;
}

// waitForFinished() answers false for a process that has already ended, which reading its last
// line may have seen to.
bool endsWithin(QProcess* process, int ms)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(ms);
}

QString TestSingleInstance::nextLine(QProcess* process)
{
    if (!QTest::qWaitFor([process] { return process->canReadLine() || process->waitForReadyRead(50); }, 20000))
        return QString();
    return QString::fromUtf8(process->readLine()).trimmed();
}

QString TestSingleInstance::runPeerToEnd(const QStringList& args, int* exitCode)
{
    QProcess* process = startPeer(args);
    process->waitForFinished(20000);
    *exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
}

QString TestSingleInstance::blockName() const
{
    SingleApplicationPrivate probe(nullptr);
    probe.options = SingleApplication::User;
    return probe.genBlockServerName();
}

void TestSingleInstance::secondaryHandsItsArgumentsToThePrimary()
{
    QProcess* primary = startPrimary();
    QVERIFY(primary);
    int code = -1;
    const QString out = runPeerToEnd({QStringLiteral("--send"), QStringLiteral("/usr/bin/orvendel"),
                                      QStringLiteral("D:\\Docs\\a.pdf"), QString(), QStringLiteral("b.pdf")},
                                     &code);
    QCOMPARE(out, QStringLiteral("secondary 1"));
    QCOMPARE(code, 0);
    QTRY_VERIFY(primary->bytesAvailable() > 0 || primary->waitForReadyRead(100));
    QCOMPARE(primary->readLine().trimmed(), QByteArray("msg 1 /usr/bin/orvendel:;:D:\\Docs\\a.pdf:;::;:b.pdf"));
}

void TestSingleInstance::instanceNumbersKeepCounting()
{
    QProcess* primary = startPrimary();
    QVERIFY(primary);
    for (int expected = 1; expected <= 3; ++expected) {
        int code = -1;
        QCOMPARE(runPeerToEnd({}, &code), QStringLiteral("secondary %1").arg(expected));
        QCOMPARE(code, 0);
    }
    // The primary's normal end frees the block: the next start is primary again.
    int code = -1;
    QCOMPARE(runPeerToEnd({QStringLiteral("--send"), QStringLiteral("quit")}, &code), QStringLiteral("secondary 4"));
    QVERIFY(endsWithin(primary, 10000));
    QCOMPARE(primary->exitCode(), 0);
    QVERIFY(startPrimary());
}

void TestSingleInstance::killedPrimaryDoesNotBlockANewPrimary()
{
    QProcess* first = startPrimary();
    QVERIFY(first);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    QVERIFY(endsWithin(first, 10000));

    QProcess* second = startPrimary();
    QVERIFY2(second, "a start after a killed primary must become primary");
    int code = -1;
    // The count of secondaries survives the crash; only the role matters here.
    QVERIFY(runPeerToEnd({QStringLiteral("--send"), QStringLiteral("p"), QStringLiteral("x.pdf")}, &code)
                .startsWith(QStringLiteral("secondary ")));
    QCOMPARE(code, 0);
    QTRY_VERIFY(second->canReadLine() || second->waitForReadyRead(100));
    QVERIFY(second->readLine().trimmed().endsWith(" p:;:x.pdf"));
}

namespace {

QByteArray frameHeader(quint64 length)
{
    QByteArray header;
    QDataStream stream(&header, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << length;
    return header;
}

QByteArray identification(const QString& name, quint8 kind, quint32 instance, int checksumDelta)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << name.toLatin1() << kind << instance;
    stream << static_cast<quint16>(qChecksum(body, Qt::ChecksumIso3309) + checksumDelta);
    return body;
}

// The primary's socket is made on a thread of its own, so it may come a little after "primary":
// a client tries until it is there, as a second start does.
bool connectOnceListening(QLocalSocket& socket, const QString& name)
{
    return QTest::qWaitFor(
        [&] {
            socket.connectToServer(name);
            return socket.waitForConnected(100);
        },
        10000);
}

bool sendFrame(QLocalSocket& socket, const QByteArray& body)
{
    socket.write(frameHeader(body.size()));
    if (!socket.waitForReadyRead(3000) || socket.read(1) != "\n")
        return false;
    socket.write(body);
    return socket.waitForReadyRead(3000) && socket.read(1) == "\n";
}

} // namespace

void TestSingleInstance::identificationWithBadChecksumIsDropped()
{
    QVERIFY(startPrimary());
    QLocalSocket socket;
    QVERIFY(connectOnceListening(socket, blockName()));
    QVERIFY(!sendFrame(socket, identification(blockName(), 3, 7, 1)));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
}

void TestSingleInstance::handWrittenFramesAreDelivered()
{
    QProcess* primary = startPrimary();
    QVERIFY(primary);
    QLocalSocket socket;
    QVERIFY(connectOnceListening(socket, blockName()));
    QVERIFY(sendFrame(socket, identification(blockName(), 3, 7, 0)));
    QVERIFY(sendFrame(socket, "first"));
    QVERIFY(sendFrame(socket, "second"));
    QTRY_VERIFY(primary->canReadLine() || primary->waitForReadyRead(100));
    QCOMPARE(primary->readLine().trimmed(), QByteArray("msg 7 first"));
    QTRY_VERIFY(primary->canReadLine() || primary->waitForReadyRead(100));
    QCOMPARE(primary->readLine().trimmed(), QByteArray("msg 7 second"));
}

void TestSingleInstance::startDuringShutDownBecomesPrimary()
{
    QProcess* closing = startPrimary({QStringLiteral("--linger")});
    QVERIFY(closing);
    int code = -1;
    runPeerToEnd({QStringLiteral("--send"), QStringLiteral("quit")}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(nextLine(closing), QStringLiteral("msg 1 quit"));

    // The old primary still closes its documents; the new start must not wait for it.
    QElapsedTimer timer;
    timer.start();
    QProcess* next = startPeer({QStringLiteral("--hand-over"), QStringLiteral("p:;:a.pdf")});
    QCOMPARE(nextLine(next), QStringLiteral("primary"));
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(closing->state(), QProcess::Running);
}

void TestSingleInstance::primaryThatNeverAnswersIsNotReplaced()
{
    // Registered and listening, but it reads nothing for 6 s and then ends normally: a hung
    // window. A second start while it lives gives up and says so; it never becomes a second
    // primary.
    QProcess* hung = startPrimary({QStringLiteral("--hang"), QStringLiteral("6000")});
    QVERIFY(hung);
    QProcess* next = startPeer({QStringLiteral("--hand-over"), QStringLiteral("p:;:a.pdf")});
    QCOMPARE(nextLine(next), QStringLiteral("unanswered"));
    QVERIFY(endsWithin(next, 10000));
    QCOMPARE(next->exitCode(), 3);
    QCOMPARE(hung->state(), QProcess::Running);

    // Once it has ended, the next start becomes the primary.
    QVERIFY(endsWithin(hung, 20000));
    QProcess* after = startPeer({QStringLiteral("--hand-over"), QStringLiteral("p:;:b.pdf")});
    QCOMPARE(nextLine(after), QStringLiteral("primary"));
    int code = -1;
    QVERIFY(runPeerToEnd({QStringLiteral("--send"), QStringLiteral("quit")}, &code).startsWith(QStringLiteral("secondary ")));
    QCOMPARE(code, 0);
    QVERIFY(nextLine(after).endsWith(QStringLiteral(" quit")));
    QVERIFY(endsWithin(after, 10000));
    QCOMPARE(after->exitCode(), 0);
}

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0)
        return runPeer(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
