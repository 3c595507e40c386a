#pragma once

#include <functional>
#include <memory>

class QObject;
class QString;

// What the preferences dialog's hidden service page needs of the account and request services.
// They sit above the widgets, so the cloud library installs an implementation before the dialog
// can be opened; a page used without one reports the fault (fatal in debug builds) and does
// nothing. GUI thread only.
class ServiceEnvironment {
public:
    virtual ~ServiceEnvironment() = default;

    // Runs the access-code prompt modally; every code entered goes to onCode, within receiver.
    virtual void askAccessCode(QObject* receiver, const std::function<void(const QString&)>& onCode) = 0;
    // Turns a fresh installation to the test services; true when the test services are current.
    virtual bool openTestEnvironment() = 0;
    // Signs out first, while the old hosts are still current.
    virtual void switchTo(bool testServices) = 0;

    // The installed environment; null, reported as a fault, before one is installed.
    static ServiceEnvironment* instance();
    static bool installed();
    static void install(std::unique_ptr<ServiceEnvironment> environment);
};
