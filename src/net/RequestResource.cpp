#include "net/RequestResource.h"

#include <mutex>

std::shared_ptr<RequestResource> RequestResource::instance()
{
    static std::once_flag once;
    static std::shared_ptr<RequestResource> object;
    std::call_once(once, [] { object = std::make_shared<RequestResource>(); });
    return object;
}

RequestResource::RequestResource() = default;
