// The process's resident memory, for benchmarks that report what a batch
// leaves behind. Linux only (/proc/self/statm); 0 when it cannot be read.
#pragma once

#include <cstdio>
#include <unistd.h>

namespace bench {

inline double resident_megabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace bench
