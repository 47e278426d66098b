// The CPU-time watchdog, a debugging aid that "debug_options.txt" switches
// on: a thread that samples the process's CPU time every 10 seconds and
// crashes the process (bruk::drop_dead, so a core dump is written) when the
// process used at least the given share of the elapsed time in one interval.
//
// monitor_process_time starts the thread, which deletes itself and runs until
// the process ends; the thread touches only its own samples. Called on the
// GUI thread at start-up; throws nothing but allocation and thread-start
// failures (bruk::exception from bruk::thread::detach).
#pragma once

#include <optional>
#include <string>

namespace KvoTovaniDebug {

// ratio: CPU time over elapsed time, 0 to 1.
void monitor_process_time(double ratio);

// The value of "monitor_process_time" as a whole number in decimal (blanks
// and line ends around it allowed), or nothing when the text is not one.
std::optional<long long> monitor_process_time_value(const std::string& text);

}  // namespace KvoTovaniDebug
