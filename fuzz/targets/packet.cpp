// Packet items popped from hostile bytes: the first byte picks the item type,
// the rest is the packet. Reading from a netbuf and from a std::string must
// agree; a failed integer read must leave the packet as it was; a value read
// must survive being written and read again.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "net/bruk_procid_packet.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Values compare by their encoding, which also covers types without ==.
template <typename T>
std::string encoded(const T& value)
{
    std::string packet;
    bruk_packet<T>::push(packet, value);
    return packet;
}

template <typename T, typename B>
bool popped(B& packet, T& target)
{
    try {
        bruk_packet<T>::pop(packet, target);
        return true;
    } catch (const bruk::exception&) {
        return false;
    }
}

template <typename T>
void check(const std::string& bytes)
{
    std::string text = bytes;
    netbuf buffer = netbuf::from_string(bytes);
    T from_text{};
    T from_buffer{};
    const bool text_ok = popped(text, from_text);
    const bool buffer_ok = popped(buffer, from_buffer);
    fuzz::expect(text_ok == buffer_ok, "netbuf and string readers disagree on success");
    if (!text_ok) {
        if constexpr (packet_integer<T>) {
            fuzz::expect(text == bytes, "failed integer read changed the string packet");
            fuzz::expect(buffer.to_string() == bytes, "failed integer read changed the netbuf packet");
        }
        return;
    }
    fuzz::expect(text == buffer.to_string(), "netbuf and string readers left different bytes");
    const std::string value = encoded(from_text);
    fuzz::expect(value == encoded(from_buffer), "netbuf and string readers read different values");

    std::string again = value;
    T reread{};
    fuzz::expect(popped(again, reread), "a written value does not read back");
    fuzz::expect(again.empty(), "reading a written value left bytes");
    fuzz::expect(encoded(reread) == value, "a written value reads back different");
    netbuf shared;
    bruk_packet<T>::push(shared, from_buffer);
    fuzz::expect(shared.to_string() == value, "netbuf and string writers disagree");
}

using checker = void (*)(const std::string&);

const std::array<checker, 28> checkers = {
    check<uint16_t>,
    check<int16_t>,
    check<uint32_t>,
    check<int32_t>,
    check<uint64_t>,
    check<int64_t>,
    check<bool>,
    check<std::string>,
    check<netbuf>,
    check<tIProcessId>,
    check<std::pair<std::string, int32_t>>,
    check<std::pair<bool, uint64_t>>,
    check<std::map<std::string, std::string>>,
    check<std::map<int32_t, std::vector<std::string>>>,
    check<std::map<std::string, std::pair<bool, int16_t>>>,
    check<std::set<int64_t>>,
    check<std::set<std::string>>,
    check<std::set<uint16_t>>,
    check<std::vector<std::string>>,
    check<std::vector<netbuf>>,
    check<std::vector<std::vector<uint16_t>>>,
    check<std::vector<int32_t>>,
    check<std::vector<tIProcessId>>,
    check<std::map<uint64_t, std::set<std::string>>>,
    // Channel ids and sizes on the wire are long long, a type of its own
    // beside int64_t.
    check<long long>,
    check<unsigned long long>,
    check<std::pair<std::string, long long>>,
    check<std::map<std::string, std::map<std::string, std::string>>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const checker run = checkers[in.byte() % checkers.size()];
    run(in.rest());
    return 0;
}
