#include "app/FrameworkServices.h"

#include "app/InstalledService.h"

using Installed = InstalledService<FrameworkServices>;

FrameworkServices& FrameworkServices::instance()
{
    // A build that went on without them does nothing for the missing services.
    static FrameworkServices none;
    FrameworkServices* services = Installed::get("FrameworkServices");
    return services ? *services : none;
}

void FrameworkServices::install(std::unique_ptr<FrameworkServices> services)
{
    Installed::install(std::move(services));
}

bool FrameworkServices::installed()
{
    return Installed::installed();
}
