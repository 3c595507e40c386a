/*
 * Hands free heap pages back through glibc's malloc_trim; with other C libraries the call does
 * nothing.
 */
#include "app/HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapTrim {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace HeapTrim
