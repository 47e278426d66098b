// advise_huge_pages: asks the kernel to back a large buffer with huge pages
// before it is first touched. Filling hundreds of megabytes page by page
// costs a fault per 4 KiB, which can take longer than the work done on the
// bytes; with huge pages it is one fault per 2 MiB.
//
// Only advice: the buffer's contents and ownership are unchanged, the parts
// before the first and after the last 2 MiB boundary are left as they are,
// and a kernel that refuses is ignored. Thread-safe; never throws.
#pragma once

#include <cstddef>

namespace bruk {

void advise_huge_pages(void* data, size_t size);

}  // namespace bruk
