#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// What Framework starts and stops in the subsystems above app: the engine base, the request
// layer and its reply filter, the account's events, the task queue, the cloud drive, the OCR
// panel and the look of tips. The program installs them (installProgramServices) before
// Framework::init; asking before that is a fault, logged (and fatal in debug builds). A test
// without those subsystems installs this base class, which does nothing. GUI thread.
class FrameworkServices {
public:
    virtual ~FrameworkServices() = default;

    // The installed services; never null (a do-nothing one after the fault is reported).
    static FrameworkServices& instance();
    // Replaces the installed services (null removes them).
    static void install(std::unique_ptr<FrameworkServices> services);
    static bool installed();

    // The dialog button id a "Yes" answer carries (MainWindowHost::askDefaultApp).
    static constexpr int AnswerYes = 0x1000;

    virtual void startPdfBase() {}
    // Every reply of the request layer (state, code, body, opaque, url key, cost in ms) goes to
    // `filter`, for as long as `context` lives.
    using ResponseFilter = std::function<void(int, int, QByteArray, QVariant, QString, qlonglong)>;
    virtual void connectResponseFilter(QObject*, ResponseFilter) {}
    // Sign-in and sign-out reach the usage events.
    virtual void connectAccountToEvents() {}
    // The service said the user's token is no longer valid.
    virtual void tokenInvalid(int) {}
    virtual void setTranslucentBackground(QWidget*) {}

    // Shutdown, in this order.
    virtual void releaseOcr() {}
    virtual void releaseTaskQueue() {}
    virtual void stopPdfBase() {}
    virtual void releaseRequests() {}
    virtual void releaseCloud() {}
};
