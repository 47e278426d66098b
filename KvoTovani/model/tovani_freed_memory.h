// KvoTovani::handBackFreedMemory: has the allocator give its free pages back
// to the system, on a pool thread, at most one request at a time. glibc
// keeps what a large payload or a transcript giving way freed, and the
// resident memory stays as high as it once was; a walk of every arena takes
// tens of milliseconds, not for the GUI thread.
//
// Any thread; throws nothing but what the thread pool may (allocation).
#pragma once

namespace KvoTovani {

void handBackFreedMemory();

}  // namespace KvoTovani
