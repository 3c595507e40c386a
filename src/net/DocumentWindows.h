#pragma once

#include <functional>
#include <memory>

// What the update installation and the sign-out need of the open main windows, installed by the
// main-window library (which sits above this one). Without an installation there is nothing to
// close and every request succeeds at once.
class DocumentWindows {
public:
    virtual ~DocumentWindows() = default;

    enum class Which { All, CloudFiles };
    // Closes the tabs of every window in order, each with its save prompts. `done` runs once:
    // true when every such tab is gone (saves included), false when the user cancelled a prompt
    // (later windows are then not asked) or a save failed.
    virtual void closeTabs(Which which, std::function<void(bool)> done) = 0;
    virtual bool hasCloudFileTab() const = 0;

    static DocumentWindows* instance();
    static void install(std::unique_ptr<DocumentWindows> windows);
};
