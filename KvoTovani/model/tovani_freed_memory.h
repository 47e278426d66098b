// KvoTovani::handBackFreedMemory: has the allocator give its free pages back
// to the system, on a pool thread. glibc keeps what a large payload or a
// transcript giving way freed, and the resident memory stays as high as it
// once was; a walk of every arena takes tens of milliseconds, not for the
// GUI thread. A request that comes while one runs has it run once more:
// what was freed meanwhile goes back too.
//
// KvoTovani::memoryFreed counts what left the model (a connection's
// ledger shares as they shrink): once the count reaches handBackBytes it is
// handed back at once, and a count of a quarter of that a second after it
// began, so that what the last of a batch freed (the layouts of its last
// lines, seconds after its payload) goes back too, and a quiet desk's small
// changes cost no walk.
//
// handBackFreedMemory: any thread. memoryFreed: the GUI thread. Nothing
// throws but what the thread pool may (allocation).
#pragma once

#include <QtCore/QtGlobal>

namespace KvoTovani {

constexpr qint64 handBackBytes = 4 * 1024 * 1024;

void handBackFreedMemory();
void memoryFreed(qint64 bytes);

}  // namespace KvoTovani
