/*
 * Forwards the lookup and installation of the shared ServiceEnvironment to InstalledService;
 * install takes the environment over from the caller through its unique_ptr.
 */
#include "widgets/ServiceEnvironment.h"

#include "app/InstalledService.h"

using Installed = InstalledService<ServiceEnvironment>;

ServiceEnvironment* ServiceEnvironment::instance()
{
    return Installed::get("ServiceEnvironment");
}

bool ServiceEnvironment::installed()
{
    return Installed::installed();
}

void ServiceEnvironment::install(std::unique_ptr<ServiceEnvironment> environment)
{
    Installed::install(std::move(environment));
}
