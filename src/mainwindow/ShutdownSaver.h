#pragma once

#include <functional>

// A quit by signal (log-out, shut-down, kill) has nobody to answer the closing questions: every
// modified document first gets an auto-save copy, which the next start offers to reopen.
class ShutdownSaver final {
public:
    ShutdownSaver() = delete;

    // Starts the auto-save copy of every modified document of every main window and returns;
    // `done` gets how many copies were written once all are, or once `budgetMs` is over. The
    // windows take no input meanwhile (an edit made then would be in no copy). GUI thread.
    static void saveModifiedDocuments(int budgetMs, std::function<void(int written)> done);
};
