/*
 * Numbers default-constructed records from 1 upwards; a copy keeps its source's serial.
 */
#include "DocumentInfo.h"

#include <atomic>

namespace {
std::atomic<int> g_nextSerial{1};
}

DocumentInfo::DocumentInfo() : m_serial(g_nextSerial.fetch_add(1)) {}
