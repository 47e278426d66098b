// KvoTovani::handBackFreedMemory: has the allocator give its free pages back
// to the system, on a pool thread, keeping a few MB free at the top of the
// heap for what comes next. glibc keeps what a large payload or a
// transcript giving way freed, and the resident memory stays as high as it
// once was. A trim walks every arena holding its lock, for tens of
// milliseconds with many freed holes, and no part of that walk can be cut
// short: any allocation of the GUI thread meanwhile waits for it. A request
// that comes while one runs has it run once more: what was freed meanwhile
// goes back too.
//
// KvoTovani::memoryFreed counts what left the model (a connection's ledger
// shares as they shrink) and hands it back only when the console is idle:
// once nothing was counted for a second (a batch, or the layouts of its
// last lines, are done) and the GUI thread's event loop was free to see
// that second end on time (else it waits another), and only when
// handBackBytes or more were counted, so that a quiet desk's small changes
// cost no walk and a busy window never waits for one.
//
// handBackFreedMemory: any thread. memoryFreed: the GUI thread. Nothing
// throws but what the thread pool may (allocation).
#pragma once

#include <QtCore/QtGlobal>

namespace KvoTovani {

constexpr qint64 handBackBytes = 1024 * 1024;

void handBackFreedMemory();
void memoryFreed(qint64 bytes);

}  // namespace KvoTovani
