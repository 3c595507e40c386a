#include "convert/PrinterInstance.h"

#include "convert/PrinterManger.h"

#include <mutex>

PrinterInstance* PrinterInstance::instance()
{
    static std::once_flag once;
    static PrinterInstance* object = nullptr;
    std::call_once(once, [] { object = new PrinterInstance(); });
    return object;
}

PrinterInstance::PrinterInstance() : m_manager(new PrinterManger(this)) {}
