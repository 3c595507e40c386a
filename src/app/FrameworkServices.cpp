#include "app/FrameworkServices.h"

namespace {

std::unique_ptr<FrameworkServices>& installedServices()
{
    static std::unique_ptr<FrameworkServices> services;
    return services;
}

} // namespace

FrameworkServices& FrameworkServices::instance()
{
    static FrameworkServices standIn;
    auto& services = installedServices();
    return services ? *services : standIn;
}

void FrameworkServices::install(std::unique_ptr<FrameworkServices> services)
{
    installedServices() = std::move(services);
}

bool FrameworkServices::installed()
{
    return bool(installedServices());
}
