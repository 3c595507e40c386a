#include "app/StartupTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace {

enum State { Unknown, Off, On };
std::atomic<int> g_state{Unknown};
std::mutex g_mutex;
std::FILE* g_file = nullptr;

std::set<std::string>& markedNames()
{
    static std::set<std::string> names;
    return names;
}

bool isMarked(const char* name)
{
    const std::lock_guard lock(g_mutex);
    return markedNames().count(name) > 0;
}

bool readState()
{
    const int state = g_state.load(std::memory_order_relaxed);
    if (state != Unknown)
        return state == On;
    const std::lock_guard lock(g_mutex);
    if (g_state.load() == Unknown) {
        const char* path = std::getenv("ORV_STARTUP_TRACE");
        g_file = path && *path ? std::fopen(path, "a") : nullptr;
        g_state.store(g_file ? On : Off);
    }
    return g_state.load() == On;
}

// Delivers the window's frames itself, so that the time is taken once a frame has been drawn
// and flushed, not when it is asked for: the first comes as the native window's exposure, later
// ones as update requests to the widget.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* widget, QWindow* window) : QObject(widget), m_widget(widget), m_window(window)
    {
        widget->installEventFilter(this);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool frame = (watched == m_window && event->type() == QEvent::Expose) ||
                           (watched == m_widget && event->type() == QEvent::UpdateRequest);
        if (!frame || m_inside)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        StartupTrace::mark("windowFrame");
        if (isMarked("pagePainted")) {
            StartupTrace::mark("pageFrame");
            m_widget->removeEventFilter(this);
            if (m_window)
                m_window->removeEventFilter(this);
            deleteLater();
        }
        return true;
    }

private:
    QWidget* m_widget;
    QPointer<QWindow> m_window;
    bool m_inside = false;
};

} // namespace

namespace StartupTrace {

bool enabled()
{
    return readState();
}

void mark(const char* name)
{
    if (!readState())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::lock_guard lock(g_mutex);
    if (!markedNames().insert(name).second)
        return;
    std::fprintf(g_file, "%s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(g_file);
}

void watchWindow(QWidget* window)
{
    if (!readState() || !window || !window->windowHandle())
        return;
    new FrameWatch(window, window->windowHandle());
}

} // namespace StartupTrace
