/*
 * Builds one line per log call and hands it to the outputs that the process-wide settings select.
 * Setters and log calls meet only in that shared settings object: its atomics can change while
 * lines are logged, whereas the file path is a plain string that is replaced under the log lock
 * once this exists. init_errlog has to come before the first line that needs serialising.
 */
#include "base/bruk_errlog.h"

#include "base/bruk_lock.h"
#include "base/bruk_time.h"

#include <atomic>
#include <cstdio>

namespace bruk {

namespace {

struct log_settings {
    std::atomic<int> level{0};
    std::atomic<errlog::filter_fn> filter{nullptr};
    std::atomic<errlog::line_fn> observer{nullptr};
    std::atomic<errlog::line_fn> all_lines{nullptr};
    std::atomic<bool> to_stderr{true};
    std::atomic<long> cut_size{0};
    std::atomic<uint64_t> rotate_size{0};
    std::atomic<int> rotate_count{0};
    std::atomic<rec_mutex*> lock{nullptr};
    std::string log_file;
};

// Built on first use, so a channel can already log while other static objects are being
// initialised.
log_settings& settings()
{
    static log_settings s;
    return s;
}

void write_stderr(const std::string& line)
{
    const std::string stamp = current_timestamp();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

}  // namespace

errlog::errlog(const char* name, bool serialise) : m_name(name), m_serialise(serialise) {}

void errlog::log(int level, const std::string& text) const
{
    log(level, text.c_str());
}

void errlog::log(int level, const char* text) const
{
    log_settings& s = settings();
    // Higher levels are more verbose: with the initial threshold of 0, level 0 passes and level 1
    // is dropped.
    if (level > s.level.load(std::memory_order_relaxed))
        return;

    std::string line;
    try {
        if (m_name && *m_name) {
            line = m_name;
            line += ": ";
        }
        line += text ? text : "";
    } catch (...) {
        return;
    }

    // A filter result of 0 drops the line for all outputs, the observer included; a filter that
    // throws has the same effect.
    if (filter_fn filter = s.filter.load(std::memory_order_acquire)) {
        try {
            if (filter(line.c_str()) == 0)
                return;
        } catch (...) {
            return;
        }
    }

    if (line_fn all = s.all_lines.load(std::memory_order_acquire)) {
        try {
            all(line.c_str());
        } catch (...) {
        }
    } else {
        // One lock spans file and stderr, so serialised lines appear in the same order in both.
        rec_mutex* lock = m_serialise ? s.lock.load(std::memory_order_acquire) : nullptr;
        try {
            if (lock)
                lock->lock();
        } catch (...) {
            // Forgetting the lock lets the line go out unserialised and keeps the code below from
            // unlocking a mutex it never took.
            lock = nullptr;
        }
        bool file_failed = false;
        try {
            if (!s.log_file.empty())
                write_log_file(s.log_file, line, s.cut_size, s.rotate_size, s.rotate_count);
        } catch (...) {
            file_failed = true;
        }
        try {
            // A file write that threw also skips stderr for this line.
            if (!file_failed && s.to_stderr.load(std::memory_order_relaxed))
                write_stderr(line);
        } catch (...) {
        }
        if (lock) {
            try {
                lock->unlock();
            } catch (...) {
            }
        }
    }

    // Called after the lock is released, so a slow observer does not hold up the output of other
    // threads.
    if (line_fn observer = s.observer.load(std::memory_order_acquire)) {
        try {
            observer(line.c_str());
        } catch (...) {
        }
    }
}

void errlog::set_vlevel(int level) { settings().level = level; }
int errlog::get_vlevel() { return settings().level; }
void errlog::set_log_filter(filter_fn filter) { settings().filter = filter; }
bool errlog::is_log_filter() { return settings().filter.load() != nullptr; }
void errlog::set_logline_callback(line_fn observer) { settings().observer = observer; }
void errlog::set_logline_callback_all(line_fn callback) { settings().all_lines = callback; }
void errlog::enable_errlog_stderr(bool enable) { settings().to_stderr = enable; }
void errlog::set_cut_size(long bytes) { settings().cut_size = bytes; }

void errlog::set_log_rotate(uint64_t size, int count)
{
    settings().rotate_size = size;
    settings().rotate_count = count;
}

void errlog::set_log_file(const std::string& path)
{
    log_settings& s = settings();
    if (rec_mutex* lock = s.lock.load()) {
        rec_lock guard(lock);
        s.log_file = path;
    } else {
        s.log_file = path;
    }
}

void init_errlog()
{
    // A second call keeps the existing lock. Test and store are separate steps, so two threads
    // must not get here at once.
    if (!settings().lock.load())
        settings().lock = new rec_mutex;
}

void deinit_errlog()
{
    // Later lines find null and go out unlocked, but log keeps using a pointer it has already
    // loaded, so no thread may be logging during this call.
    delete settings().lock.exchange(nullptr);
}

std::string current_timestamp()
{
    try {
        return ctime(static_cast<long>(absolute_time_t()));
    } catch (...) {
        return "N";
    }
}

}  // namespace bruk
