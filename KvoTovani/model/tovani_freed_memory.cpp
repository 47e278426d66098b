#include "model/tovani_freed_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <atomic>
#include <malloc.h>

namespace KvoTovani {

namespace {

// Trimming and asked again: the trim runs once more after the one under way.
enum class TrimState { Idle, Trimming, AskedAgain };

std::atomic<TrimState> trimState{TrimState::Idle};

// Counted by memoryFreed since the last hand-back, and whether a later one
// is on its way.
qint64 freedSinceHandBack = 0;
bool laterHandBack = false;

constexpr int handBackQuietMs = 1000;

void handBackCounted()
{
    freedSinceHandBack = 0;
    handBackFreedMemory();
}

}  // namespace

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
            ::malloc_trim(0);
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
    if (freedSinceHandBack >= handBackBytes) {
        handBackCounted();
        return;
    }
    if (laterHandBack || freedSinceHandBack < handBackBytes / 4 || !QCoreApplication::instance())
        return;
    laterHandBack = true;
    QTimer::singleShot(handBackQuietMs, QCoreApplication::instance(), [] {
        laterHandBack = false;
        if (freedSinceHandBack > 0)
            handBackCounted();
    });
}

}  // namespace KvoTovani
