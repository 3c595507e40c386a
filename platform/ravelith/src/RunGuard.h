#pragma once

#include <mupdf/fitz.h>

#include <atomic>
#include <chrono>

class IPDF_Pause;

namespace ravelith {

// The most processor time one run over page content may take (a band of a render, a text
// extraction, reading a page's content); OVD_SetRunTimeLimit changes it. Processor time of the
// running thread, so that a busy machine does not fail pages that are merely slow to get their turn.
std::chrono::milliseconds runTimeLimit();
void setRunTimeLimit(std::chrono::milliseconds limit);

// Bounds one run over page content: its time limit, or the caller's abort request, stops it
// through MuPDF's cookie. A hostile page must never hold the engine for long. Made and checked
// on the thread that runs the content.
class RunLimit final {
public:
    // `pause` (may be null) is asked whether the caller wants the run stopped.
    explicit RunLimit(IPDF_Pause* pause = nullptr);
    // With a time of its own, shorter than the run time limit.
    RunLimit(IPDF_Pause* pause, std::chrono::milliseconds limit);
    static std::chrono::nanoseconds threadTime();

    fz_cookie* cookie() { return &m_cookie; }
    // Raises the cookie's abort flag once the time is up or the caller asks; true when aborted.
    bool check();
    bool aborted() const { return m_cookie.abort != 0; }
    // Stopped because its time was up, not because the caller asked.
    bool timedOut() const { return m_timedOut; }
    // Lets the pause's yieldNow stop the run too: for runs whose work can be done again.
    void allowYield() { m_mayYield = true; }
    bool yielded() const { return m_yielded; }
    int64_t elapsedMs() const;

private:
    fz_cookie m_cookie{};
    std::chrono::nanoseconds m_start;
    std::chrono::nanoseconds m_deadline;
    IPDF_Pause* m_pause;
    unsigned m_calls = 0;
    bool m_timedOut = false;
    bool m_mayYield = false;
    bool m_yielded = false;
};

// A device that passes every call on to `target` and checks `limit` as it goes. Tiling patterns
// with more tiles than can be painted in a moment are painted piece by piece, with a check
// between pieces: MuPDF paints all tiles of one pattern in a loop that nothing can stop.
// `clip` is the device area the target draws into.
fz_device* newGuardDevice(fz_context* ctx, fz_device* target, RunLimit* limit, fz_irect clip);

} // namespace ravelith
