#include "Engine.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace ravelith {
namespace {

std::mutex g_logMutex;
std::string g_folder;
std::string g_openName;
FILE* g_file = nullptr;

std::string todayFileName()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char name[64];
    strftime(name, sizeof name, "Ravelith-%Y-%m-%d.log", &local);
    return g_folder + "/" + name;
}

// Opens (or rolls over to) today's file; the caller holds g_logMutex.
FILE* currentFile()
{
    if (g_folder.empty())
        return nullptr;
    const std::string name = todayFileName();
    if (g_file && name == g_openName)
        return g_file;
    if (g_file)
        fclose(g_file);
    g_file = fopen(name.c_str(), "a");
    g_openName = g_file ? name : std::string();
    return g_file;
}

} // namespace

void setLogFolder(const char* folderUtf8)
{
    std::lock_guard lock(g_logMutex);
    g_folder = folderUtf8 ? folderUtf8 : "";
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    if (g_file)
        fclose(g_file);
    g_file = nullptr;
    g_openName.clear();
}

void logLine(const char* level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%y-%m-%dT%H:%M:%S", &local);

    std::lock_guard lock(g_logMutex);
    FILE* file = currentFile();
    if (!file)
        return;
    fprintf(file, "[%s][%s_%03ld] %s\n", level, stamp, static_cast<long>(tv.tv_usec / 1000), text);
    fflush(file);
}

} // namespace ravelith
