#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class QLocalServer;
class QLocalSocket;
class QSharedMemory;
class SingleApplication;

// The registry every instance of one build shares: 152 bytes in native layout.
struct InstanceRegistryBlock {
    bool primary;
    quint32 secondary;
    qint64 primaryPid;
    char primaryUser[128];
    quint16 checksum;
};
static_assert(sizeof(InstanceRegistryBlock) == 152, "the shared block layout is fixed");

// What the primary knows about one connected peer.
struct ClientConnection {
    enum Stage : quint8 { HeaderFirst = 0, BodyFirst = 1, HeaderMessage = 2, BodyMessage = 3 };
    quint64 msgLen = 0;
    quint32 instanceId = 0;
    quint8 stage = HeaderFirst;
};

class SingleApplicationPrivate final : public QObject {
    Q_OBJECT
public:
    enum ConnectionType : quint8 { InvalidConnection = 0, NewInstance = 1, SecondaryInstance = 2, Reconnect = 3 };

    explicit SingleApplicationPrivate(SingleApplication* q);
    ~SingleApplicationPrivate() override;
    Q_DISABLE_COPY_MOVE(SingleApplicationPrivate)

    // Runs the construction steps; false when the process must end (exit code in *exitCode).
    bool start(bool allowSecondary, int timeout, int* exitCode);

    static QString userName();
    static quint16 blockChecksum(const InstanceRegistryBlock& block);
    // Whether the process recorded as primary still runs this program.
    static bool primaryAlive(qint64 pid);
    static void randomSleep();

    QString genBlockServerName() const;
    bool connectToPrimary(int msecs, ConnectionType type);
    void dropConnection();
    // Whether the block names a live primary other than this process.
    bool primaryRegistered();
    // Registers this process as the primary over whatever the block says; false when the block
    // cannot be locked.
    bool takeOver();
    // Stops listening and clears the registration if it is still this process's.
    void resign();
    bool writeConfirmedMessage(int msecs, const QByteArray& msg, int mode = 0);

    int options = 0;
    quint32 instanceNumber = 0;
    QString blockServerName;
    QStringList appData;
    QSharedMemory* memory = nullptr;
    QLocalSocket* socket = nullptr;
    QLocalServer* server = nullptr;

private slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket* dataSocket, uint instanceId);
    void slotClientConnectionClosed(QLocalSocket* closedSocket, uint instanceId);

private:
    InstanceRegistryBlock* block() const;
    void releaseServer();
    void initializeMemoryBlock();
    bool waitForConsistentBlock();
    void startPrimary();
    // The server takes the socket the thread made; when it made none, `orListen` listens the
    // usual way.
    void adoptSocket(bool orListen);
    void startSecondary();
    bool writeConfirmedFrame(int msecs, const QByteArray& frame);
    void readInitMessageHeader(QLocalSocket* sock);
    void readInitMessageBody(QLocalSocket* sock);
    void readMessageHeader(QLocalSocket* sock, ClientConnection::Stage nextStage);
    bool isFrameComplete(QLocalSocket* sock);
    void onReadyRead(QLocalSocket* sock);
    [[nodiscard]] bool fail(const char* what, int* exitCode);

    SingleApplication* q;
    QHash<QLocalSocket*, ClientConnection> connectionMap;
    // Makes the primary's listening socket; -1 in m_madeSocket until it has, or when it could not.
    std::thread m_socketMaker;
    std::atomic<int> m_madeSocket{-1};
};
