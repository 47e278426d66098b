#include "model/tovani_freed_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <atomic>
#include <malloc.h>

namespace KvoTovani {

namespace {

// Idle, trimming, or trimming and asked again.
enum TrimState { idle, trimming, askedAgain };

std::atomic<int> trimState{idle};

// Counted by memoryFreed since the last hand-back, and whether a later one
// is on its way.
qint64 freedSince = 0;
bool laterHandBack = false;

constexpr int quietMs = 1000;

void handBackCounted()
{
    freedSince = 0;
    handBackFreedMemory();
}

}  // namespace

void handBackFreedMemory()
{
    int state = trimState.load();
    for (;;) {
        if (state != idle) {
            // Only the running trim sets it back, after trimming once more.
            if (trimState.compare_exchange_weak(state, askedAgain))
                return;
        } else if (trimState.compare_exchange_weak(state, trimming)) {
            break;
        }
    }
    QThreadPool::globalInstance()->start([] {
        for (;;) {
            ::malloc_trim(0);
            int running = trimming;
            if (trimState.compare_exchange_strong(running, idle))
                return;
            trimState.store(trimming);
        }
    });
}

void memoryFreed(qint64 bytes)
{
    freedSince += bytes;
    if (freedSince >= handBackBytes) {
        handBackCounted();
        return;
    }
    if (laterHandBack || freedSince < handBackBytes / 4 || !QCoreApplication::instance())
        return;
    laterHandBack = true;
    QTimer::singleShot(quietMs, QCoreApplication::instance(), [] {
        laterHandBack = false;
        if (freedSince > 0)
            handBackCounted();
    });
}

}  // namespace KvoTovani
