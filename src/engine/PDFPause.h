#pragma once

#include "ravelith/RavelithTypes.h"

#include <atomic>
#include <cstdint>

// Time slice of a progressive engine operation: asks the engine to pause once the budget is
// spent or another thread waits for the engine mutex. Unsigned tick arithmetic keeps a wrapping tick counter harmless.
class PDFPause final : public IPDF_Pause {
public:
    // A disabled pause never asks to pause (saving).
    explicit PDFPause(uint32_t budgetMs, bool disabled = false);
    // For runs whose caller does not continue a paused render later: only the budget counts.
    void ignoreWaiters() { m_yield = false; }
    bool needPauseNow() override;
    // Stops the engine's drawing as soon as `flag` (a task's cancelled flag) is raised.
    void abortWhen(const std::atomic<bool>* flag) { m_abort = flag; }
    bool abortNow() override { return m_abort && m_abort->load(std::memory_order_relaxed); }
    // A thread waiting for the engine mutex gets it within the band being drawn.
    bool yieldNow() override;

    // Milliseconds of a monotonic clock, truncated to 32 bits.
    static uint32_t tickCount();
    // Whether `now` lies more than `budget` after `start`, across a wrap of the counter too.
    static bool elapsedBeyond(uint32_t start, uint32_t now, uint32_t budget) { return uint32_t(now - start) > budget; }

private:
    uint32_t m_budget;
    uint32_t m_start;
    bool m_disabled;
    bool m_yield = true;
    const std::atomic<bool>* m_abort = nullptr;
};
