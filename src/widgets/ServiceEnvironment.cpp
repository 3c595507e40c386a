#include "widgets/ServiceEnvironment.h"

namespace {

std::unique_ptr<ServiceEnvironment>& slot()
{
    static std::unique_ptr<ServiceEnvironment> environment;
    return environment;
}

} // namespace

ServiceEnvironment* ServiceEnvironment::installed()
{
    return slot().get();
}

void ServiceEnvironment::install(std::unique_ptr<ServiceEnvironment> environment)
{
    slot() = std::move(environment);
}
