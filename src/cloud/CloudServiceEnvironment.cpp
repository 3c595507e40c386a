#include "cloud/CloudServiceEnvironment.h"

#include "cloud/RenameDialog.h"
#include "net/RequestResource.h"
#include "net/UserRightsCenter.h"
#include "widgets/ServiceEnvironment.h"

#include <QFile>

namespace {

class CloudServiceEnvironment final : public ServiceEnvironment {
public:
    void askAccessCode(QObject* receiver, const std::function<void(const QString&)>& onCode) override
    {
        RenameDialog prompt(nullptr);
        QObject::connect(&prompt, &RenameDialog::getRename, receiver, onCode);
        prompt.exec();
    }

    bool openTestEnvironment() override
    {
        const auto resource = RequestResource::instance();
        // A fresh installation on the production services is turned to the test ones here; its
        // sign-in goes first, against the hosts it belongs to.
        const auto account = UserRightsCenter::instance();
        if (!QFile::exists(resource->configPath()) && !resource->isTestEnv() && account->isLogin())
            account->logout();
        resource->ensureTestEnvFile();
        return resource->isTestEnv();
    }

    void switchTo(bool testServices) override
    {
        const auto account = UserRightsCenter::instance();
        if (account->isLogin())
            account->logout();
        RequestResource::instance()->setTestEnv(testServices);
    }
};

} // namespace

void installServiceEnvironment()
{
    if (!ServiceEnvironment::installed())
        ServiceEnvironment::install(std::make_unique<CloudServiceEnvironment>());
}
