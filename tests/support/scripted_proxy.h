// A proxy stand-in on loopback that answers each request head with the next
// canned answer from a script, for the answer loop's edge cases that real
// proxies do not produce on demand. It records every head it read and on
// which connection (1, 2, ...). An answer of "" closes the connection
// without answering; heads after the last answer are read and not answered.
// With a drip the answers, or what follows their heads, go out one byte per
// interval, as a slow or hostile proxy sends them; a drip stops when the
// client hangs up. With a clock the interval also passes on that clock before
// each dripped byte, so a client's deadlines on it fall after a fixed number
// of bytes however busy the machine is. One serving thread, joined by the
// destructor; the recorded heads are read after the exchange is over.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {
class test_clock;
}

namespace auth_test {

struct drip {
    enum class part { none, answer, body };
    part what = part::none;
    int interval_ms = 0;
    test_support::test_clock* clock = nullptr;
};

class scripted_proxy {
public:
    explicit scripted_proxy(std::vector<std::string> answers, drip how = {});
    ~scripted_proxy();
    scripted_proxy(const scripted_proxy&) = delete;
    scripted_proxy& operator=(const scripted_proxy&) = delete;

    int port() const { return m_port; }
    // (connection number, head) in the order read.
    std::vector<std::pair<int, std::string>> heads() const;
    // How many dripped answers went out to their last byte.
    int dripped_whole() const;

private:
    void serve();
    void send_answer(int fd, const std::string& answer);

    std::vector<std::string> m_answers;
    drip m_drip;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_heads;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dripped_whole{0};
    std::thread m_thread;
};

}  // namespace auth_test
