/*
 * Keeps the one installed DocumentWindows; before that, instance() returns an object that reports
 * every request as done, so callers need no null check.
 */
#include "net/DocumentWindows.h"

namespace {

std::unique_ptr<DocumentWindows>& installed()
{
    static std::unique_ptr<DocumentWindows> windows;
    return windows;
}

class NoWindows final : public DocumentWindows {
public:
    void closeTabs(Which, std::function<void(bool)> done) override { done(true); }
    bool hasCloudFileTab() const override { return false; }
};

} // namespace

DocumentWindows* DocumentWindows::instance()
{
    static NoWindows none;
    return installed() ? installed().get() : &none;
}

void DocumentWindows::install(std::unique_ptr<DocumentWindows> windows)
{
    // Destroys the previous object, so pointers from instance() must not be kept.
    installed() = std::move(windows);
}
