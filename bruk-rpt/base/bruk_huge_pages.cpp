/*
 * Rounds a buffer inward to 2 MiB boundaries and advises the kernel on that range.
 */
#include "base/bruk_huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace bruk {

void advise_huge_pages(void* data, size_t size)
{
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    // With start at 3 MiB and size 6 MiB, first is 4 MiB and end 8 MiB.
    const uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const uintptr_t end = (start + size) & ~(huge - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace bruk
