#pragma once

// Gives the pages of freed heap back to the system. glibc keeps what a thread frees in that
// thread's arena for reuse, so after a large transient parse (a folder of a few hundred
// thousand entries) the process would go on holding hundreds of megabytes it no longer uses.
// Any thread; best called on a worker, after the large data is gone.
namespace HeapTrim {
void releaseFreedMemory();
}
