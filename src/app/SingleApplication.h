#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <memory>

class SingleApplicationPrivate;

// The application object that also knows whether it is the first running instance of this
// program for this user. The first one (primary) listens on a local server; later ones
// (secondaries) can send it byte messages, which it emits as receivedMessage.
class SingleApplication final : public QApplication {
    Q_OBJECT
public:
    enum Option {
        User = 1,                  // scope the instance to the user; the server admits only that user
        SecondaryNotification = 4, // secondaries announce themselves; the primary emits instanceStarted
        ExcludeAppVersion = 8,     // leave the version out of the block name
        ExcludeAppPath = 16,       // leave the executable path out of the block name
    };

    // Ends the process with code 1 when the shared block cannot be set up, and with code 0 when
    // another instance runs and secondaries are not allowed.
    SingleApplication(int& argc, char* argv[], bool allowSecondary = false, int options = User, int timeout = 1000,
                      const QString& userData = {});
    ~SingleApplication() override;

    bool isPrimary() const;
    bool isSecondaryInstance() const;
    // 0 for the primary; secondaries count from 1.
    quint32 instanceId() const;
    // Sends one message to the primary. mode 0 returns after the acknowledgement, mode 1 also
    // waits until the primary closes the connection. False on the primary, on a connection
    // time-out or a missing acknowledgement. Blocks for up to about twice the time-out.
    bool sendToPrimary(const QByteArray& message, int timeout, int mode = 0);

    enum class HandOver { Delivered, BecamePrimary, Unanswered };
    // A secondary's whole hand-over: sends the message in short attempts until the primary takes
    // it. When no primary is registered any more (it resigned or its process is gone), this
    // process becomes the primary instead. A registered primary whose process is alive but has
    // not answered for `unansweredMs` (it hangs) is never replaced: Unanswered, and this process
    // must end, since two primaries would share settings, history and working copies.
    HandOver handOver(const QByteArray& message, int unansweredMs);
    // The primary stops listening and frees the registration, so a start from now on becomes the
    // primary rather than waiting for a process that no longer reads its messages.
    void resignPrimary();

signals:
    void instanceStarted();
    void receivedMessage(uint instanceId, QByteArray message);

private:
    friend class SingleApplicationPrivate;
    std::unique_ptr<SingleApplicationPrivate> d;
};
