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
// KvoTovani::configureAllocator: glibc gives each thread that allocates an
// arena of its own, up to eight a processor, and what a thread frees stays
// in its arena, between the live chunks of others. The layout gate's and the
// bounds' workers each import and lay out long outside text, so the heap
// grew by an arena's worth of holes a worker: one line of 100,000
// characters of words, pictures and Thai in each of 40 chats peaked 92-116 MB
// above the console at rest with an arena a thread, 74-88 MB with all
// threads sharing two (and the window answered no slower).
// It also maps every block of a megabyte or more apart, so that it goes
// back to the system when it is freed. glibc raises that threshold to the
// size of each mapped block freed (up to 32 MB), after which a batch of
// megabytes and its text are carved from the heap, and what they leave
// stays resident beside the next batch's until a trim: 40 unasked batches
// of 10 MB peaked 72-104 MB above the console at rest, 56-65 MB with the
// threshold held. A mapped block comes with fresh pages, which only
// batches of megabytes pay for (on a machine where 12 MB of them cost
// 45 ms, against 0.8 ms taken again from the heap, a batch of 12 MB held
// the window 98-212 ms instead of 58-138); a desk's everyday lines are far
// smaller. The heap then keeps as much free at its top as a trim leaves
// (below), rather than giving back every 128 KB.
//
// handBackFreedMemory: any thread. memoryFreed: the GUI thread.
// configureAllocator: first thing in main, before any thread starts.
// Nothing throws but what the thread pool may (allocation).
#pragma once

#include <QtCore/QtGlobal>

namespace KvoTovani {

constexpr qint64 handBackBytes = 1024 * 1024;

void configureAllocator();
void handBackFreedMemory();
void memoryFreed(qint64 bytes);

}  // namespace KvoTovani
