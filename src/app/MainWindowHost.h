#pragma once

class MainWindow;
class QString;

// What the framework needs of the main-window library, which sits above it. The program's start
// installs it (and so do tests that open windows through the framework); without it a second
// start's file opens only in a window that already exists, and no default-application question
// is asked.
class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;

    // A new window, shown and raised; it deletes itself when closed.
    virtual MainWindow* createWindow() = 0;
    virtual void openFile(MainWindow* window, const QString& path) = 0;
    // Takes down the window's "processing" cover once a long document task has ended.
    virtual void closeProcessing(MainWindow* window) = 0;
    // Runs the default-application question; answers the dialog button and whether
    // "Don't Show me again" was ticked.
    virtual int askDefaultApp(bool* dontShowAgain) = 0;
};
