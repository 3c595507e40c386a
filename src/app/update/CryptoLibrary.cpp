/*
 * Opens libcrypto at run time and fills a table with the address of each function the header
 * lists. The first get() does the work, and later calls return the same table or the same null.
 */
#include "app/update/CryptoLibrary.h"

#include <QDebug>

#include <dlfcn.h>
#include <mutex>

namespace {

#define ORV_STRINGIFY2(x) #x
// Two steps are needed so that OPENSSL_VERSION_MAJOR is expanded before it is quoted: with 3 the
// name becomes "libcrypto.so.3", with one step it would hold the macro's name.
#define ORV_STRINGIFY(x) ORV_STRINGIFY2(x)
// The soname of the major version the headers describe.
constexpr char kSoname[] = "libcrypto.so." ORV_STRINGIFY(OPENSSL_VERSION_MAJOR);

bool load(CryptoLibrary& library)
{
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning() << "cannot load" << kSoname << dlerror();
        return false;
    }
    // A missing function does not end the loop, so one run logs all the missing names.
    bool complete = true;
#define ORV_CRYPTO_RESOLVE(name)                                                                                       \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                          \
    if (!library.name) {                                                                                               \
        qWarning() << kSoname << "lacks" << #name;                                                                     \
        complete = false;                                                                                              \
    }
    ORV_CRYPTO_FUNCTIONS(ORV_CRYPTO_RESOLVE)
#undef ORV_CRYPTO_RESOLVE
    // The handle stays open for the life of the process.
    return complete;
}

} // namespace

const CryptoLibrary* CryptoLibrary::get()
{
    static CryptoLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    // Threads that arrive during the first load wait for it. A failed load is not tried again in
    // this process.
    std::call_once(once, [] { loaded = load(library); });
    return loaded ? &library : nullptr;
}
