/*
 * Watches the share of processor time the process uses, and reads a whole number from text. The
 * thread starts itself in its constructor's body by detaching, takes a sample every ten seconds
 * and compares it with the one before. When the share reaches the ratio, it calls drop_dead.
 */
#include "app/tovani_watchdog.h"

#include "base/bruk_exception.h"
#include "base/bruk_thread.h"
#include "base/bruk_time.h"
#include "base/bruk_watchdog.h"

#include <QDebug>

#include <charconv>
#include <unistd.h>

namespace KvoTovaniDebug {

namespace {

constexpr useconds_t sampleIntervalUs = 10000000;
// A file written by an editor ends with a line end.
constexpr const char* blanks = " \t\r\n";

class monitor_process_time_thread : public bruk::thread {
public:
    explicit monitor_process_time_thread(double ratio) : bruk::thread(true, std::string(), 0), m_ratio(ratio)
    {
        detach();
    }

protected:
    void run() override
    {
        bruk::process_time_ctx* previous = nullptr;
        for (;;) {
            bruk::process_time_ctx* current = sample();
            if (previous && current) {
                uint64_t system = 0;
                uint64_t user = 0;
                uint64_t elapsed = 0;
                bruk::process_time_diff(previous, current, system, user, elapsed);
                // User and system time are added: with a ratio of 0.9, 9.5 seconds of processor
                // time in 10 elapsed give 0.95 and trigger the call. Several busy threads can
                // bring the share above 1. The test for zero avoids the division.
                if (elapsed != 0 &&
                    (static_cast<double>(user) + static_cast<double>(system)) / static_cast<double>(elapsed) >= m_ratio)
                    bruk::drop_dead();
            }
            if (previous)
                bruk::process_time_destroy(previous);
            // The older sample has been destroyed, and the newer one becomes the base of the next
            // comparison. A failed sample leaves null here, so the following round has nothing to
            // compare with either.
            previous = current;
            usleep(sampleIntervalUs);
        }
    }

private:
    static bruk::process_time_ctx* sample()
    {
        try {
            return bruk::process_time_record();
        } catch (const bruk::exception&) {
            // times() failed: this interval is skipped.
            return nullptr;
        }
    }

    const double m_ratio;
};

}  // namespace

void monitor_process_time(double ratio)
{
    qDebug() << "[debug] monitor_process_time with ratio =" << ratio;
    new monitor_process_time_thread(ratio);
}

std::optional<long long> monitor_process_time_value(const std::string& text)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(blanks);
    long long value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // The number must fill everything between the blanks: " 90\n" gives 90, while "0.9", "90%" and
    // "+90" give nothing, as does a number too large for long long. A minus sign is accepted.
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

}  // namespace KvoTovaniDebug
