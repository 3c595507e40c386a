#include "app/StartupPhase.h"

#include "app/StartupTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <ctime>
#include <deque>
#include <memory>
#include <utility>

namespace {

// However the start goes (a password asked, a failed open), its work waits no longer.
constexpr int kLongestStartMs = 3000;

struct Job {
    QPointer<QObject> context;
    std::function<void()> run;
};

struct State {
    bool running = false;
    bool expectPage = false;
    bool pagePainted = false;
    bool turnQueued = false;
    std::deque<Job> jobs;
};

State& state()
{
    static State s;
    return s;
}

void runNext();

void queueTurn()
{
    State& s = state();
    if (s.turnQueued || s.running || s.jobs.empty())
        return;
    s.turnQueued = true;
    StartupPhase::nextTurn(qApp, runNext);
}

void runNext()
{
    State& s = state();
    s.turnQueued = false;
    while (!s.jobs.empty()) {
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        if (job.context) {
            job.run();
            break;
        }
    }
    queueTurn();
}

// Delivers the window's frames itself, so that a frame is counted once drawn and flushed: the
// first comes as the native window's exposure, later ones as update requests to the widget.
//
// While page 1 is still on its way, the window's first frame waits for it, a little while at
// most: drawn before it, the window's first frame (the whole chrome, 10-15 ms) held
// the page back, which then came in a frame of its own.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* widget, QWindow* window, int waitMs)
        : QObject(widget), m_widget(widget), m_window(window), m_waitMs(waitMs)
    {
        widget->installEventFilter(this);
        window->installEventFilter(this);
        const State& s = state();
        m_holding = s.running && s.expectPage && !s.pagePainted;
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &FrameWatch::release);
    }

    // Delivers what waited, on the next pass of the event loop: the page's own repaint, asked
    // with it, is among what waited.
    void releaseSoon()
    {
        if (m_holding)
            QTimer::singleShot(0, this, &FrameWatch::release);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool expose = watched == m_window && event->type() == QEvent::Expose;
        const bool frame = expose || (watched == m_widget && event->type() == QEvent::UpdateRequest);
        if (!frame || m_inside)
            return false;
        if (m_holding) {
            if (expose)
                m_heldExpose.reset(event->clone());
            else
                m_heldUpdate = true;
            if (!m_wait.isActive())
                m_wait.start(m_waitMs);
            return true;
        }
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        StartupTrace::mark("windowFrame");
        const State& s = state();
        if (s.pagePainted)
            StartupTrace::mark("pageFrame");
        if (!s.running || !s.expectPage || s.pagePainted) {
            StartupPhase::end();
            m_widget->removeEventFilter(this);
            if (m_window)
                m_window->removeEventFilter(this);
            deleteLater();
        }
        return true;
    }

private:
    void release()
    {
        if (!m_holding)
            return;
        m_holding = false;
        m_wait.stop();
        // The exposure draws the whole window; a repaint asked meanwhile is delivered after it so
        // that the window's later repaints are asked for again.
        const QPointer<QWidget> widget = m_widget;
        if (const std::unique_ptr<QEvent> expose = std::move(m_heldExpose); expose && m_window)
            QCoreApplication::sendEvent(m_window, expose.get());
        if (std::exchange(m_heldUpdate, false) && widget) {
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(widget, &update);
        }
    }

    QWidget* m_widget;
    QPointer<QWindow> m_window;
    int m_waitMs;
    bool m_inside = false;
    bool m_holding = false;
    bool m_heldUpdate = false;
    std::unique_ptr<QEvent> m_heldExpose;
    QTimer m_wait;
};

QPointer<FrameWatch>& frameWatch()
{
    static QPointer<FrameWatch> watch;
    return watch;
}

// For the trace: the longest gap between turns of the event loop in the first seconds after it
// started (the window's first frame), measured by a timer that wants every millisecond.
class StallWatch final : public QObject {
public:
    explicit StallWatch(QObject* parent) : QObject(parent)
    {
        m_last = nowNs();
        m_until = m_last + kWatchNs;
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &StallWatch::tick);
        m_timer.start(1);
    }

private:
    static constexpr long long kWatchNs = 4'000'000'000LL;
    static long long nowNs()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }
    void tick()
    {
        const long long now = nowNs();
        // From the event loop's first turn: before it the window is not on screen yet.
        if (std::exchange(m_first, false)) {
            m_last = now;
            m_until = now + kWatchNs;
            return;
        }
        if (now - m_last > m_longestTo - m_longestFrom) {
            m_longestFrom = m_last;
            m_longestTo = now;
        }
        m_last = now;
        if (now < m_until)
            return;
        m_timer.stop();
        StartupTrace::markStall(m_longestFrom, m_longestTo);
        deleteLater();
    }

    QTimer m_timer;
    bool m_first = true;
    long long m_last = 0;
    long long m_until = 0;
    long long m_longestFrom = 0;
    long long m_longestTo = 0;
};

} // namespace

namespace StartupPhase {

void begin(bool expectPage)
{
    State& s = state();
    s.running = true;
    s.expectPage = expectPage;
    s.pagePainted = false;
    QTimer::singleShot(kLongestStartMs, qApp, [] { end(); });
}

void watchWindow(QWidget* window, int firstFrameWaitMs)
{
    if (window && window->windowHandle())
        frameWatch() = new FrameWatch(window, window->windowHandle(), firstFrameWaitMs);
    if (StartupTrace::enabled())
        new StallWatch(qApp);
}

void pageReady()
{
    if (FrameWatch* watch = frameWatch())
        watch->releaseSoon();
}

void pagePainted()
{
    StartupTrace::mark("pagePainted");
    state().pagePainted = true;
}

void end()
{
    State& s = state();
    if (!s.running)
        return;
    s.running = false;
    StartupTrace::mark("startEnded");
    pageReady();
    queueTurn();
}

bool isRunning()
{
    return state().running;
}

bool hasWaitingWork()
{
    const State& s = state();
    return s.running || !s.jobs.empty();
}

void nextTurn(QObject* context, std::function<void()> job)
{
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, job = std::move(job)] {
        timer->deleteLater();
        job();
    });
    timer->start(0);
}

void later(QObject* context, std::function<void()> job)
{
    state().jobs.push_back({context, std::move(job)});
    queueTurn();
}

} // namespace StartupPhase
