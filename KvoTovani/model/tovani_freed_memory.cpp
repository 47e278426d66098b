#include "model/tovani_freed_memory.h"

#include <QtCore/QThreadPool>

#include <atomic>
#include <malloc.h>

namespace KvoTovani {

void handBackFreedMemory()
{
    static std::atomic<bool> running{false};
    if (running.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        ::malloc_trim(0);
        running.store(false);
    });
}

}  // namespace KvoTovani
