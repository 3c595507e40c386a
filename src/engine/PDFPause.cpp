/*
 * Decides when progressive work should pause: once its time budget is spent or, if yielding is
 * enabled, while another thread waits for the engine mutex.
 */
#include "engine/PDFPause.h"

#include "engine/EngineLock.h"

#include <chrono>

PDFPause::PDFPause(uint32_t budgetMs, bool disabled) : m_budget(budgetMs), m_start(tickCount()), m_disabled(disabled)
{
}

bool PDFPause::needPauseNow()
{
    // A thread waiting for the engine mutex gets it between two bands.
    return !m_disabled && (elapsedBeyond(m_start, tickCount(), m_budget) || (m_yield && EngineLock::waiters() > 0));
}

uint32_t PDFPause::tickCount()
{
    using namespace std::chrono;
    // Narrowing to 32 bits makes the count wrap about every 49.7 days.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool PDFPause::yieldNow()
{
    return !m_disabled && m_yield && EngineLock::waiters() > 0;
}
