/*
 * Connects the lower framework layer to the engine, requests, account, tasks, cloud and OCR above
 * it. installProgramServices() hands over one stateless object whose overrides reach for a
 * singleton or static function only when called, so creating the object touches none of them.
 */
#include "program/ProgramServices.h"

#include "app/FrameworkServices.h"
#include "app/GaDealer.h"
#include "cloud/CloudManager.h"
#include "convert/OcrWidget.h"
#include "doctab/DocControllerWiring.h"
#include "engine/PDFBase.h"
#include "engine/TaskManager.h"
#include "net/RequestManager.h"
#include "net/UserRightsCenter.h"
#include "widgets/Compositor.h"

namespace {

class ProgramFrameworkServices final : public FrameworkServices {
public:
    void startPdfBase() override { PDFBase::instance(); }

    void connectResponseFilter(QObject* context, ResponseFilter filter) override
    {
        QObject::connect(RequestManager::instance().get(), &RequestManager::responseFilter, context, std::move(filter));
    }

    void connectAccountToEvents() override
    {
        auto account = UserRightsCenter::instance();
        auto ga = GaDealer::instance();
        // Looks the account up again on each call instead of holding it, and yields an empty email
        // when there is no instance.
        ga->setAccountEmailSource([] {
            auto current = UserRightsCenter::instance();
            return current ? current->accountRecord()->email : QString();
        });
        // The receiver doubles as context object, so Qt drops the connection once either end is
        // destroyed and the captured raw pointers are not used after that. A logout passes an
        // empty email.
        QObject::connect(account.get(), &UserRightsCenter::loginStateChange, ga.get(),
                         [gaDealer = ga.get(), user = account.get()](bool login) {
                             gaDealer->onLoginStateChange(login, login ? user->accountRecord()->email : QString());
                         });
    }

    void tokenInvalid(int code) override { UserRightsCenter::instance()->onTokenInvalid(code); }
    void setTranslucentBackground(QWidget* widget) override { Compositor::setTranslucentBackground(widget); }
    void releaseOcr() override { OcrWidget::release(); }
    void releaseTaskQueue() override { TaskManager::release(); }

    void stopPdfBase() override
    {
        if (auto base = PDFBase::instance())
            base->stop();
    }

    void releaseRequests() override
    {
        // Stopping has to come before release(), while the instance can still be reached.
        if (auto requests = RequestManager::instance())
            requests->stop();
        RequestManager::release();
    }

    void releaseCloud() override { CloudManager::release(); }
};

} // namespace

void installProgramServices()
{
    // A set of services installed earlier stays in place.
    if (!FrameworkServices::installed())
        FrameworkServices::install(std::make_unique<ProgramFrameworkServices>());
    installDocControllerServices();
}
