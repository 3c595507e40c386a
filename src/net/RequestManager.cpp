#include "net/RequestManager.h"

#include <mutex>

namespace {

std::once_flag g_once;
std::shared_ptr<RequestManager> g_instance;

} // namespace

std::shared_ptr<RequestManager> RequestManager::instance()
{
    std::call_once(g_once, [] { g_instance = std::make_shared<RequestManager>(); });
    return g_instance;
}

void RequestManager::release()
{
    g_instance.reset();
}

RequestManager::RequestManager() = default;

RequestManager::~RequestManager() = default;

void RequestManager::stop()
{
    m_stopped = true;
}
