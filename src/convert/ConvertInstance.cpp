#include "convert/ConvertInstance.h"

#include "convert/ConvertBusinessController.h"

#include <mutex>

std::shared_ptr<ConvertInstance> ConvertInstance::instance()
{
    static std::once_flag once;
    static std::shared_ptr<ConvertInstance> instance;
    std::call_once(once, [] { instance = std::make_shared<ConvertInstance>(); });
    return instance;
}

ConvertBusinessController* ConvertInstance::controller()
{
    if (!m_controller)
        m_controller = new ConvertBusinessController(this);
    return m_controller;
}

void ConvertInstance::convertDocument(const QString& path, int target)
{
    m_conversions.append({path, target});
}
