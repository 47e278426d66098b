// Named log channels.
//
// A channel is a cheap value made on the stack with a component name; a line
// is "<name>: <text>" (just the text for an unnamed channel). Each line goes,
// in order, through the level threshold, the optional line filter, then either
// the all-lines callback (when installed: nothing else is written and no lock
// is taken) or the log file and standard error ("<timestamp> <line>\n") under
// the log lock, and finally the optional per-line observer.
//
// The log file is written only once a host set its path. A line repeated
// right after itself is written once, followed by one marker line
// "<timestamp> - <count> -" that later repeats overwrite in place. The file is
// kept small by cutting it to the newest half of the cut size, or else by
// rotation into "<path>.0" (newest) to "<path>.<count-1>".
//
// Lines are always passed on as data, never as a format. Any thread may log.
// The settings are process-wide and meant to be set during start-up. Failures
// of an output (a throwing callback, a full disk) lose that line for that
// output and never propagate.
#pragma once

#include "base/bruk_fmt.h"

#include <cstdint>
#include <string>

namespace bruk {

class xfile;

class errlog {
public:
    using line_fn = void (*)(const char* line);
    using filter_fn = int (*)(const char* line);

    errlog(const char* name, bool serialise);

    void log(int level, const char* text) const;
    void log(int level, const std::string& text) const;

    static void set_vlevel(int level);
    static int get_vlevel();
    static void set_log_filter(filter_fn filter);
    static bool is_log_filter();
    static void set_logline_callback(line_fn observer);
    static void set_logline_callback_all(line_fn callback);
    static void enable_errlog_stderr(bool enable);
    static void set_cut_size(long bytes);
    static void set_log_rotate(uint64_t size, int count);
    // The log file's path; "" (the initial value) writes no file.
    static void set_log_file(const std::string& path);

protected:
    const char* m_name;
    bool m_serialise;

private:
    static void write_log_file(const std::string& path, std::string line, long cut_size, uint64_t rotate_size,
                               int rotate_count);
    static int update_last_string(std::string& line, bool& repeated);
    static void check_log_cut(xfile* file, const std::string& path, long cut_size);
    static void check_log_rotate(xfile* file, const std::string& path, uint64_t rotate_size, int rotate_count);
};

// A channel with formatted logging at level 0.
class fmt_dbg : public errlog {
public:
    using errlog::errlog;

    template <typename... Args>
    void fmt_verbose(const std::string& format, const Args&... values) const
    {
        fmt f(format);
        (f.add(stringify(values)), ...);
        log(0, f.str());
    }
};

// Creates the log lock; called once during start-up.
void init_errlog();
void deinit_errlog();

// Local wall-clock time in the asctime layout, or "N" when it cannot be made.
std::string current_timestamp();
// The stamp padded with blanks to the asctime width (24), so that log file
// lines keep a fixed layout even when the time could not be converted.
std::string fixed_width_timestamp(const std::string& stamp);

}  // namespace bruk
