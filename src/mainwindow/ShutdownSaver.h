#pragma once

// A quit by signal (log-out, shut-down, kill) has nobody to answer the closing questions: every
// modified document first gets an auto-save copy, which the next start offers to reopen.
class ShutdownSaver final {
public:
    ShutdownSaver() = delete;

    // Writes the auto-save copy of every modified document of every main window and waits for
    // them, at most `budgetMs`; the event loop runs meanwhile, user input excluded. Returns how
    // many copies were written. GUI thread.
    static int saveModifiedDocuments(int budgetMs);
};
