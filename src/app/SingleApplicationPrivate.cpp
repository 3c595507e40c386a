/*
 * Elects one primary through a shared memory block and carries messages to it over a local socket.
 * start reads the block under its lock and either registers this process, while a thread makes the
 * listening socket, or finds a living primary and counts itself as a secondary or gives up. A
 * client introduces itself once per connection and then sends messages, each frame waiting for a
 * one-byte acknowledgement. On the primary, a stage kept per connection tells whether the next
 * bytes are a length or a body. Every change to the block is made under its lock and ends with a
 * new checksum.
 */
#include "app/SingleApplicationPrivate.h"

#include "app/SingleApplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSharedMemory>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kInconsistentLimitMs = 5000;
// The value carries no meaning: the sender takes one byte off the socket without looking at it.
constexpr char kAck = '\n';

// A server left open on purpose until the process ends (see resign).
QLocalServer* g_abandonedServer = nullptr;

// What is left of a time budget, never below 0: with 100 ms given and 101 gone the difference is
// -1, which Qt's wait functions take as no limit.
int remaining(int msecs, const QElapsedTimer& timer)
{
    return qMax(0, msecs - static_cast<int>(timer.elapsed()));
}

// A listening socket at `path` that only its user (or anyone) may reach, made as QLocalServer
// makes one: bound in a fresh private folder, given its permissions there, then moved to its name.
// The socket a dead primary left is removed first. -1 when a step fails (nothing is left behind).
int makeListeningSocket(const QByteArray& path, bool userOnly, int backlog)
{
    ::unlink(path.constData());
    // The private folder is made beside the final path, so the later rename stays within one file
    // system.
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder = path.left(slash + 1) + ".orvendel-XXXXXX";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The 2 is for "/s", and >= keeps room for the closing zero: with a sun_path of 108 bytes, a
    // folder name of 105 fits and one of 106 does not. mkdtemp comes last, so a name that is too
    // long leaves no folder; it writes the real name into `folder`, which the next line needs.
    if (slash < 0 || size_t(folder.size() + 2) >= sizeof(address.sun_path) || !::mkdtemp(folder.data()))
        return -1;
    const QByteArray inside = folder + "/s";
    std::memcpy(address.sun_path, inside.constData(), size_t(inside.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The order matters: the permissions are set while the 0700 folder still hides the socket, and
    // the rename comes after listen, so whoever finds the final name can connect to it.
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      ::chmod(inside.constData(), userOnly ? S_IRWXU : (S_IRWXU | S_IRWXG | S_IRWXO)) == 0 &&
                      ::listen(fd, backlog) == 0 && std::rename(inside.constData(), path.constData()) == 0;
    // The socket file must be gone before rmdir, which removes only an empty folder; on success
    // the rename has already moved it out.
    if (!made) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(inside.constData());
    }
    ::rmdir(folder.constData());
    return made ? fd : -1;
}

} // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication* q) : q(q) {}

// resign needs the block and its lock, so it runs before the memory is deleted. The thread is
// joined because it uses this object and because destroying a joinable std::thread ends the
// process.
SingleApplicationPrivate::~SingleApplicationPrivate()
{
    dropConnection();
    if (memory) {
        resign();
        delete memory;
        memory = nullptr;
    }
    if (m_socketMaker.joinable())
        m_socketMaker.join();
    if (const int fd = m_madeSocket.exchange(-1); fd >= 0)
        ::close(fd);
}

// Throws the connection away together with its place in the exchange; the next connectToPrimary
// makes a new socket and introduces itself again.
void SingleApplicationPrivate::dropConnection()
{
    if (!socket)
        return;
    socket->abort();
    delete socket;
    socket = nullptr;
}

bool SingleApplicationPrivate::primaryRegistered()
{
    if (!memory || !memory->lock())
        return true; // cannot tell: keep trying to reach it
    const InstanceRegistryBlock* b = block();
    // A block with a wrong checksum says nothing reliable about a primary, so it counts as
    // registered and handOver goes on sending instead of taking over.
    const bool registered = blockChecksum(*b) != b->checksum || (b->primary && primaryAlive(b->primaryPid));
    memory->unlock();
    return registered;
}

bool SingleApplicationPrivate::takeOver()
{
    if (!memory || !memory->lock())
        return false;
    // Another start may have taken the name since the last look.
    const InstanceRegistryBlock* b = block();
    if (blockChecksum(*b) != b->checksum || (b->primary && primaryAlive(b->primaryPid))) {
        memory->unlock();
        return false;
    }
    // This socket was meant for the primary that is gone; from here on this process is the one
    // that listens.
    dropConnection();
    startPrimary();
    memory->unlock();
    return true;
}

void SingleApplicationPrivate::resign()
{
    // Owned by the server, the socket file goes with it.
    adoptSocket(false);
    if (!server || !memory || !memory->lock())
        return;
    InstanceRegistryBlock* b = block();
    // The pid in the block serves as the mark of ownership. Only its owner may clear the entry, or
    // a primary that took over in the meantime would lose its registration.
    const bool stillOurs = b->primaryPid == QCoreApplication::applicationPid();
    if (stillOurs) {
        b->primary = false;
        b->primaryPid = -1;
        std::memset(b->primaryUser, 0, sizeof(b->primaryUser));
        b->checksum = blockChecksum(*b);
    }
    memory->unlock();
    if (stillOurs) {
        delete server; // closing also removes the socket file
    } else {
        // A later start took the name over while this one did not answer. Closing the server
        // would remove the socket file, which is now the new primary's: keep it, unread, until
        // the process ends.
        server->disconnect(this);
        g_abandonedServer = server;
    }
    server = nullptr;
}

// The account name of the effective user; the environment variable counts only when the password
// database gives no name. It goes into both the block name and the block, so processes of one user
// must get the same answer.
QString SingleApplicationPrivate::userName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Covers the bytes in front of the checksum field, so the fields it is to protect must stay before
// it. Whoever changes one of them has to store a new checksum before unlocking, or other processes
// take the block for half-written.
quint16 SingleApplicationPrivate::blockChecksum(const InstanceRegistryBlock& block)
{
    return qChecksum(QByteArrayView(reinterpret_cast<const char*>(&block), offsetof(InstanceRegistryBlock, checksum)),
                     Qt::ChecksumIso3309);
}

bool SingleApplicationPrivate::primaryAlive(qint64 pid)
{
    // A new process can be given the very pid that a dead primary left in the block; finding its
    // own pid there, it must not wait for itself. The -1 of a cleared block ends here too.
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // Signal 0 sends nothing and only tests that the process exists. EPERM means that it does, but
    // under another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A pid can be reused by an unrelated program after the primary died.
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString target = exe.symLinkTarget();
    if (target.isEmpty())
        return true; // not readable: trust the pid
    // Only the file names are compared, so the same program started from another folder still
    // counts as the primary.
    return QFileInfo(target).fileName() == QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Sleeps 8 to 17 ms, the upper bound being exclusive. The random length keeps processes that wait
// for the same thing from retrying in step.
void SingleApplicationPrivate::randomSleep()
{
    QThread::msleep(QRandomGenerator::global()->bounded(8u, 18u));
}

// The name of both the shared block and the socket. Processes meet only when all the parts hashed
// here agree: unless ExcludeAppVersion is set, two versions of the program each get a primary of
// their own.
QString SingleApplicationPrivate::genBlockServerName() const
{
    QCryptographicHash appData(QCryptographicHash::Sha256);
    appData.addData("SingleApplication");
    appData.addData(QCoreApplication::applicationName().toUtf8());
    appData.addData(QCoreApplication::organizationName().toUtf8());
    appData.addData(QCoreApplication::organizationDomain().toUtf8());
    if (!this->appData.isEmpty())
        appData.addData(this->appData.join(QString()).toUtf8());
    if (!(options & SingleApplication::ExcludeAppVersion))
        appData.addData(QCoreApplication::applicationVersion().toUtf8());
    if (!(options & SingleApplication::ExcludeAppPath))
        appData.addData(QCoreApplication::applicationFilePath().toLower().toUtf8());
    if (options & SingleApplication::User)
        appData.addData(userName().toUtf8());
    // The 32 hash bytes become 44 characters; '/' is replaced because the name also serves as a
    // file name in the temporary folder.
    return QString::fromLatin1(appData.result().toBase64().replace('/', '_'));
}

// Valid only while the memory is attached. Callers hold its lock for as long as they use the
// pointer.
InstanceRegistryBlock* SingleApplicationPrivate::block() const
{
    return static_cast<InstanceRegistryBlock*>(memory->data());
}

void SingleApplicationPrivate::initializeMemoryBlock()
{
    InstanceRegistryBlock* b = block();
    b->primary = false;
    b->secondary = 0;
    b->primaryPid = -1;
    std::memset(b->primaryUser, 0, sizeof(b->primaryUser));
    b->checksum = blockChecksum(*b);
}

// Logs the memory's error, so `memory` must already exist. The false it returns lets start hand it
// straight on, and SingleApplication then ends the process with the code set here.
bool SingleApplicationPrivate::fail(const char* what, int* exitCode)
{
    if (what)
        qCritical().noquote() << what;
    qCritical() << "SingleApplication: " << memory->error() << memory->errorString();
    *exitCode = 1;
    return false;
}

// Enter with the lock held; true returns with it held again, false without it. A wrong checksum
// can mean that another start has created the block but not yet filled it in.
bool SingleApplicationPrivate::waitForConsistentBlock()
{
    QElapsedTimer time;
    time.start();
    while (blockChecksum(*block()) != block()->checksum) {
        if (time.elapsed() > kInconsistentLimitMs) {
            qWarning("SingleApplication: Shared memory block has been in an inconsistent state from more than 5s. "
                     "Assuming primary instance failure.");
            // The loop still unlocks, sleeps and checks once more after this, since another
            // process may change the block in the gap.
            initializeMemoryBlock();
        }
        // Without letting go of the lock here, the process that has to finish the block could
        // never get in.
        if (!memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory for random wait." << memory->errorString();
        randomSleep();
        if (!memory->lock())
            return false;
    }
    return true;
}

bool SingleApplicationPrivate::start(bool allowSecondary, int timeout, int* exitCode)
{
    blockServerName = genBlockServerName();
    // No pause before the block: starts at the same moment are kept apart by its lock and its
    // checksum, which waitForConsistentBlock waits on.
    memory = new QSharedMemory(blockServerName);
    // Creation succeeds for one process only, which decides who fills in the block; the others get
    // AlreadyExists and attach to it.
    if (memory->create(sizeof(InstanceRegistryBlock))) {
        if (!memory->lock())
            return fail("SingleApplication: Unable to lock memory block after create.", exitCode);
        initializeMemoryBlock();
    } else if (memory->error() == QSharedMemory::AlreadyExists) {
        if (!memory->attach())
            return fail("SingleApplication: Unable to attach to shared memory block.", exitCode);
        if (!memory->lock())
            return fail("SingleApplication: Unable to lock memory block after attach.", exitCode);
    } else {
        return fail("SingleApplication: Unable to create block.", exitCode);
    }
    if (!waitForConsistentBlock())
        return fail("SingleApplication: Unable to lock memory after random wait.", exitCode);

    InstanceRegistryBlock* b = block();
    if (b->primary && !primaryAlive(b->primaryPid)) {
        // The primary died without clearing the block; waiting for it would hang every start.
        qWarning() << "SingleApplication: the recorded primary instance" << b->primaryPid << "is gone.";
        b->primary = false;
        b->primaryPid = -1;
        std::memset(b->primaryUser, 0, sizeof(b->primaryUser));
        b->checksum = blockChecksum(*b);
    }
    if (b->primary && !allowSecondary) {
        // Unlocked before connecting, so the wait for the primary does not hold up other processes
        // that need the block.
        if (!memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory at end of execution." << memory->errorString();
        // The result is not used: whether or not the primary heard of this start, the process ends
        // with code 0.
        connectToPrimary(timeout, NewInstance);
        *exitCode = 0;
        return false;
    }
    if (b->primary) {
        startSecondary();
        if (options & SingleApplication::SecondaryNotification)
            connectToPrimary(timeout, SecondaryInstance);
        if (!memory->unlock())
            qDebug() << "SingleApplication: Unable to unlock memory after secondary start." << memory->errorString();
        return true;
    }
    startPrimary();
    if (!memory->unlock())
        qDebug() << "SingleApplication: Unable to unlock memory after primary start." << memory->errorString();
    return true;
}

void SingleApplicationPrivate::startSecondary()
{
    InstanceRegistryBlock* b = block();
    b->secondary += 1;
    b->checksum = blockChecksum(*b);
    // Numbers are not given back: after two secondaries have come and gone, the next one is still
    // 3. Only a newly initialized block starts again from 1.
    instanceNumber = b->secondary;
}

// Call with the block locked. It registers this process at once, while the socket follows from a
// thread. An earlier thread is joined first, because assigning to a joinable std::thread would end
// the process.
void SingleApplicationPrivate::startPrimary()
{
    InstanceRegistryBlock* b = block();
    b->primary = true;
    b->primaryPid = QCoreApplication::applicationPid();
    // Cut to leave at least one zero byte of the cleared field behind the name.
    const QByteArray user = userName().toUtf8().left(sizeof(b->primaryUser) - 1);
    std::memset(b->primaryUser, 0, sizeof(b->primaryUser));
    std::memcpy(b->primaryUser, user.constData(), user.size());
    b->checksum = blockChecksum(*b);
    instanceNumber = 0;

    server = new QLocalServer();
    server->setSocketOptions((options & SingleApplication::User) ? QLocalServer::UserAccessOption
                                                                 : QLocalServer::WorldAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleApplicationPrivate::slotConnectionEstablished);
    // The socket is made on a thread: removing the folder it is made in frees a block, which on a
    // file system that discards freed blocks waits for the disk (3-50 ms on a busy one), before
    // the window exists. A start that connects meanwhile tries again until the socket is there;
    // one that connects before the event loop runs waits for it, as it always did.
    if (m_socketMaker.joinable())
        m_socketMaker.join();
    // QLocalSocket looks for a plain name in the temporary folder, so the socket must be placed at
    // exactly this path for connectToServer to find it.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + blockServerName);
    const bool userOnly = options & SingleApplication::User;
    const int backlog = server->maxPendingConnections();
    // The values are captured beforehand, so the thread does not touch the server, which belongs
    // to the GUI thread.
    m_socketMaker = std::thread([this, path, userOnly, backlog] {
        m_madeSocket.store(makeListeningSocket(path, userOnly, backlog));
        // Queued, so the server is handled on this object's own thread; the descriptor is stored
        // first for adoptSocket to find.
        QMetaObject::invokeMethod(this, [this] { adoptSocket(true); }, Qt::QueuedConnection);
    });
}

// Hands the finished socket to the server, waiting for the thread if necessary. It runs from the
// queued call and from resign, whichever comes first; resign passes false, as a server about to
// close need not start listening.
void SingleApplicationPrivate::adoptSocket(bool orListen)
{
    if (m_socketMaker.joinable())
        m_socketMaker.join();
    // The exchange takes the descriptor out, so a second call gets -1 and cannot use or close it
    // again.
    const int fd = m_madeSocket.exchange(-1);
    if (!server || server->isListening()) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (fd >= 0 && server->listen(fd))
        return;
    if (fd >= 0)
        ::close(fd);
    if (!orListen)
        return;
    // The thread could not make it: the usual way.
    QLocalServer::removeServer(blockServerName);
    if (!server->listen(blockServerName))
        qWarning() << "SingleApplication: cannot listen:" << server->errorString();
}

// Connects within `msecs` and sends the introduction that the primary expects first on a new
// connection.
bool SingleApplicationPrivate::connectToPrimary(int msecs, ConnectionType type)
{
    QElapsedTimer time;
    time.start();
    if (!socket)
        socket = new QLocalSocket();
    // An open connection has been introduced already; the primary would take a second introduction
    // for an ordinary message.
    if (socket->state() == QLocalSocket::ConnectedState)
        return true;
    for (;;) {
        randomSleep();
        if (socket->state() != QLocalSocket::ConnectingState)
            socket->connectToServer(blockServerName, QIODevice::ReadWrite);
        if (socket->state() == QLocalSocket::ConnectingState)
            socket->waitForConnected(remaining(msecs, time));
        if (socket->state() == QLocalSocket::ConnectedState)
            break;
        // Checked after the attempt, so even a budget of 0 gets one try.
        if (time.elapsed() >= msecs)
            return false;
    }

    QByteArray initMsg;
    QDataStream writeStream(&initMsg, QIODevice::WriteOnly);
    writeStream.setVersion(QDataStream::Qt_5_6);
    // The name takes 4 bytes of length and 44 of text, the type 1, the number 4 and the checksum
    // 2: 55 bytes, of which the checksum covers the first 53. readInitMessageBody must read them
    // in this order.
    writeStream << blockServerName.toLatin1();
    writeStream << static_cast<quint8>(type);
    writeStream << instanceNumber;
    writeStream << qChecksum(initMsg, Qt::ChecksumIso3309);
    return writeConfirmedMessage(remaining(msecs, time), initMsg);
}

bool SingleApplicationPrivate::writeConfirmedFrame(int msecs, const QByteArray& frame)
{
    socket->write(frame);
    socket->flush();
    // The acknowledgement may have arrived already, and waitForReadyRead would then wait for
    // further bytes.
    if (!socket->bytesAvailable() && !socket->waitForReadyRead(msecs))
        return false;
    socket->read(1);
    return true;
}

// Sends the length and the body as two frames sharing one time budget: 5 bytes of text go out as 8
// bytes, an acknowledgement, the 5 bytes and another acknowledgement.
bool SingleApplicationPrivate::writeConfirmedMessage(int msecs, const QByteArray& msg, int mode)
{
    QElapsedTimer time;
    time.start();
    QByteArray header;
    QDataStream headerStream(&header, QIODevice::WriteOnly);
    headerStream.setVersion(QDataStream::Qt_5_6);
    headerStream << static_cast<quint64>(msg.size());
    if (!writeConfirmedFrame(remaining(msecs, time), header))
        return false;
    const bool result = writeConfirmedFrame(remaining(msecs, time), msg);
    if (mode == 1)
        socket->waitForDisconnected(-1);
    return result;
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    QLocalSocket* nextConn = server->nextPendingConnection();
    if (!nextConn)
        return;
    connectionMap.insert(nextConn, ClientConnection());
    connect(nextConn, &QLocalSocket::aboutToClose, this,
            [this, nextConn] { slotClientConnectionClosed(nextConn, connectionMap.value(nextConn).instanceId); });
    connect(nextConn, &QLocalSocket::disconnected, nextConn, &QLocalSocket::deleteLater);
    // The entry stays until the socket object is destroyed, so the close handler above can still
    // look up the instance id.
    connect(nextConn, &QLocalSocket::destroyed, this, [this, nextConn] { connectionMap.remove(nextConn); });
    connect(nextConn, &QLocalSocket::readyRead, this, [this, nextConn] { onReadyRead(nextConn); });
}

void SingleApplicationPrivate::onReadyRead(QLocalSocket* sock)
{
    const auto it = connectionMap.constFind(sock);
    if (it == connectionMap.cend())
        return;
    switch (it->stage) {
    case ClientConnection::HeaderFirst:
        readMessageHeader(sock, ClientConnection::BodyFirst);
        break;
    case ClientConnection::BodyFirst:
        readInitMessageBody(sock);
        break;
    case ClientConnection::HeaderMessage:
        readMessageHeader(sock, ClientConnection::BodyMessage);
        break;
    case ClientConnection::BodyMessage:
        slotDataAvailable(sock, it->instanceId);
        break;
    }
}

void SingleApplicationPrivate::readMessageHeader(QLocalSocket* sock, ClientConnection::Stage nextStage)
{
    // Fewer than 8 bytes stay in the socket's buffer, and the next readyRead tries again.
    if (!connectionMap.contains(sock) || sock->bytesAvailable() < static_cast<qint64>(sizeof(quint64)))
        return;
    QDataStream headerStream(sock);
    headerStream.setVersion(QDataStream::Qt_5_6);
    quint64 msgLen = 0;
    headerStream >> msgLen;
    ClientConnection& info = connectionMap[sock];
    // Stage and length are set before the acknowledgement, which is what makes the sender send the
    // body.
    info.stage = nextStage;
    info.msgLen = msgLen;
    sock->putChar(kAck);
    sock->flush();
}

bool SingleApplicationPrivate::isFrameComplete(QLocalSocket* sock)
{
    const auto it = connectionMap.constFind(sock);
    return it != connectionMap.cend() && sock->bytesAvailable() >= static_cast<qint64>(it->msgLen);
}

void SingleApplicationPrivate::readInitMessageBody(QLocalSocket* sock)
{
    if (!isFrameComplete(sock))
        return;
    // Takes the whole buffer: the sender waits for an acknowledgement after each frame, so nothing
    // of a next frame is in it.
    const QByteArray msgBytes = sock->readAll();
    QDataStream readStream(msgBytes);
    readStream.setVersion(QDataStream::Qt_5_6);
    QByteArray latin1Name;
    quint8 connectionType = InvalidConnection;
    quint32 instanceId = 0;
    quint16 msgChecksum = 0;
    readStream >> latin1Name >> connectionType >> instanceId >> msgChecksum;
    // The size is tested because the last 2 bytes, the checksum itself, are cut off before the
    // rest is summed.
    const bool decoded = readStream.status() == QDataStream::Ok && msgBytes.size() >= 2;
    const quint16 actualChecksum =
        decoded ? qChecksum(QByteArrayView(msgBytes).first(msgBytes.size() - 2), Qt::ChecksumIso3309) : 0;
    if (!decoded || QString::fromLatin1(latin1Name) != blockServerName || msgChecksum != actualChecksum) {
        // Closed without an acknowledgement, so connectToPrimary fails on the other side.
        sock->close();
        return;
    }
    ClientConnection& info = connectionMap[sock];
    info.instanceId = instanceId;
    info.stage = ClientConnection::HeaderMessage;
    // A start that is about to end is announced in any case, a secondary that keeps running only
    // when the option asks for it.
    if (connectionType == NewInstance ||
        (connectionType == SecondaryInstance && (options & SingleApplication::SecondaryNotification)))
        emit q->instanceStarted();
    sock->putChar(kAck);
    sock->flush();
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket* dataSocket, uint instanceId)
{
    if (!isFrameComplete(dataSocket))
        return;
    const QByteArray message = dataSocket->readAll();
    dataSocket->putChar(kAck);
    dataSocket->flush();
    // Back to waiting for a length before the signal goes out, so one connection can carry several
    // messages.
    connectionMap[dataSocket].stage = ClientConnection::HeaderMessage;
    emit q->receivedMessage(instanceId, message);
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket* closedSocket, uint instanceId)
{
    // Bytes still unread at closing are delivered if they complete the announced length.
    if (closedSocket->bytesAvailable() > 0)
        slotDataAvailable(closedSocket, instanceId);
}
