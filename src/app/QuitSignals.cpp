#include "app/QuitSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the GUI thread: only async-signal-safe calls in between.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
unsigned g_graceSeconds = 10;

extern "C" void onQuitSignal(int signalNumber)
{
    if (g_received) {
        // Asked twice: the user or the session does not want to wait.
        _exit(128 + signalNumber);
    }
    g_received = 1;
    // The default action of SIGALRM ends the process if the close path hangs.
    alarm(g_graceSeconds);
    const char byte = static_cast<char>(signalNumber);
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(int graceSeconds, QObject* parent) : QObject(parent)
{
    g_graceSeconds = static_cast<unsigned>(qMax(1, graceSeconds));
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "no pipe for the quit signals:" << strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qWarning() << "cannot handle signal" << signalNumber << strerror(errno);
    }
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::onReadable()
{
    char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        qInfo() << "quit signal received:" << int(byte);
        emit quitRequested(byte);
    }
}
