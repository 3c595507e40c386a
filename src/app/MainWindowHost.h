#pragma once

#include <functional>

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
    // Shows the default-application question without waiting; `answered` gets the dialog button
    // (0x100 when closed otherwise) and whether "Don't Show me again" was ticked, once.
    virtual void askDefaultApp(std::function<void(int answer, bool dontShowAgain)> answered) = 0;
    // Something else asks the user now (a message or prompt is up) or a document is still opening,
    // which may bring its password prompt: a question of our own would come over it.
    virtual bool isAskingOrOpening() const = 0;
};
