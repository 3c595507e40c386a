/*
 * Keeps the process's one print service; installing another destroys the previous one, ending
 * pointers from instance().
 */
#include "engine/PrintService.h"

namespace {

std::unique_ptr<PrintService>& installed()
{
    static std::unique_ptr<PrintService> service;
    return service;
}

} // namespace

PrintService* PrintService::instance()
{
    return installed().get();
}

void PrintService::install(std::unique_ptr<PrintService> service)
{
    installed() = std::move(service);
}
