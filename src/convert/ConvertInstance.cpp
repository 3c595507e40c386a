#include "convert/ConvertInstance.h"

#include <mutex>

std::shared_ptr<ConvertInstance> ConvertInstance::instance()
{
    static std::once_flag once;
    static std::shared_ptr<ConvertInstance> instance;
    std::call_once(once, [] { instance = std::make_shared<ConvertInstance>(); });
    return instance;
}
