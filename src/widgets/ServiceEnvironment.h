#pragma once

#include <functional>
#include <memory>

class QObject;
class QString;

// What the preferences dialog's hidden service page needs of the account and request services.
// They sit above the widgets, so the cloud library installs an implementation; until then the
// page's prompt does nothing. GUI thread only.
class ServiceEnvironment {
public:
    virtual ~ServiceEnvironment() = default;

    // Runs the access-code prompt modally; every code entered goes to onCode, within receiver.
    virtual void askAccessCode(QObject* receiver, const std::function<void(const QString&)>& onCode) = 0;
    // Turns a fresh installation to the test services; true when the test services are current.
    virtual bool openTestEnvironment() = 0;
    // Signs out first, while the old hosts are still current.
    virtual void switchTo(bool testServices) = 0;

    static ServiceEnvironment* installed();
    static void install(std::unique_ptr<ServiceEnvironment> environment);
};
