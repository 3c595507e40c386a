#include "Engine.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace ravelith {
namespace {

// Plain arrays, not strings: a worker thread may still log while the process's static objects are
// destroyed at exit, and a destroyed string named files with garbage names in the working folder.
std::mutex g_logMutex;
char g_folder[4096];
char g_openName[4160];
FILE* g_file = nullptr;

void todayFileName(char* name, size_t size)
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char day[64];
    strftime(day, sizeof day, "Ravelith-%Y-%m-%d.log", &local);
    snprintf(name, size, "%s/%s", g_folder, day);
}

// Opens (or rolls over to) today's file; the caller holds g_logMutex.
FILE* currentFile()
{
    if (!g_folder[0])
        return nullptr;
    char name[sizeof g_openName];
    todayFileName(name, sizeof name);
    if (g_file && strcmp(name, g_openName) == 0)
        return g_file;
    if (g_file)
        fclose(g_file);
    // The engine's log names the user's files: for the user alone.
    const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    g_file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (fd >= 0 && !g_file)
        close(fd);
    snprintf(g_openName, sizeof g_openName, "%s", g_file ? name : "");
    return g_file;
}

} // namespace

void setLogFolder(const char* folderUtf8)
{
    std::lock_guard lock(g_logMutex);
    const int length = snprintf(g_folder, sizeof g_folder, "%s", folderUtf8 ? folderUtf8 : "");
    // A folder name too long for the buffer logs nowhere rather than into a cut name.
    if (length < 0 || size_t(length) >= sizeof g_folder)
        g_folder[0] = 0;
    for (size_t end = strlen(g_folder); end > 1 && g_folder[end - 1] == '/'; --end)
        g_folder[end - 1] = 0;
    if (g_file)
        fclose(g_file);
    g_file = nullptr;
    g_openName[0] = 0;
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
