#include "model/tovani_freed_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <atomic>
#include <malloc.h>

namespace KvoTovani {

namespace {

// Trimming and asked again: the trim runs once more after the one under way.
enum class TrimState { Idle, Trimming, AskedAgain };

std::atomic<TrimState> trimState{TrimState::Idle};

// What the main heap keeps free at its top: the next lines' allocations
// take pages the heap still has instead of asking the system again.
constexpr size_t trimPad = 4 * 1024 * 1024;

// Blocks this large or larger are mapped apart and go back to the system as
// soon as they are freed (see the header).
constexpr size_t largeBlockBytes = 1024 * 1024;

// Counted by memoryFreed since the last hand-back.
qint64 freedSinceHandBack = 0;

constexpr int handBackQuietMs = 1000;
// A quiet timer this late found the event loop busy.
constexpr int busyLateMs = 50;

// Restarted by every count: it fires once the model has been quiet that long.
QTimer* quietTimer()
{
    static QPointer<QTimer> timer;
    static QElapsedTimer since;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(handBackQuietMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (freedSinceHandBack < handBackBytes)
                return;
            // The trim holds the heap's lock, and the window's next
            // allocation would wait for it: not while the window works.
            if (since.elapsed() > handBackQuietMs + busyLateMs) {
                since.start();
                timer->start();
                return;
            }
            freedSinceHandBack = 0;
            handBackFreedMemory();
        });
    }
    since.start();
    return timer;
}

}  // namespace

void configureAllocator()
{
    ::mallopt(M_ARENA_MAX, 2);
    ::mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes));
    ::mallopt(M_TRIM_THRESHOLD, int(trimPad));
}

void handBackFreedMemory()
{
    TrimState state = trimState.load();
    for (;;) {
        if (state != TrimState::Idle) {
            // Only the running trim sets it back, after trimming once more.
            if (trimState.compare_exchange_weak(state, TrimState::AskedAgain))
                return;
        } else if (trimState.compare_exchange_weak(state, TrimState::Trimming)) {
            break;
        }
    }
    QThreadPool::globalInstance()->start([] {
        for (;;) {
            ::malloc_trim(trimPad);
            TrimState running = TrimState::Trimming;
            if (trimState.compare_exchange_strong(running, TrimState::Idle))
                return;
            trimState.store(TrimState::Trimming);
        }
    });
}

void memoryFreed(qint64 bytes)
{
    freedSinceHandBack += bytes;
    if (QCoreApplication::instance())
        quietTimer()->start();
}

}  // namespace KvoTovani
