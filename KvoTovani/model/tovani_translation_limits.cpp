#include "model/tovani_translation_limits.h"

#include "base/bruk_exception.h"
#include "base/bruk_lzbuffer.h"
#include "base/bruk_packet.h"

#include <cstddef>

namespace KvoTovani {
namespace {

// Walks the items of one packet from its end as the set's reader pops them,
// keeping only the count of texts and one item at a time.
class TextCounter {
public:
    explicit TextCounter(int64_t stopAbove) : m_stopAbove(stopAbove) {}

    // Stops early once the count passed stopAbove.
    void set(std::string& packet)
    {
        // Aliases: name -> three texts.
        const uint32_t aliases = bruk::packet_bytes::pop_count(packet);
        for (uint32_t i = 0; i < aliases && within(); ++i) {
            texts(packet, 3);
            skip(packet);
        }
        // Translations: output -> context -> source -> language -> text.
        maps(packet, 4);
        skip(packet);
        std::string first;
        bruk_packet<std::string>::pop(packet, first);
        if (first.empty() || !within())
            return;
        // Language table: code -> attribute -> value.
        maps(first, 2);
        std::string second;
        bruk_packet<std::string>::pop(first, second);
        if (second.empty() || !within())
            return;
        // Language data: three levels of maps down to each item.
        maps(second, 3);
    }

    int64_t count() const { return m_texts; }

private:
    bool within() const { return m_texts <= m_stopAbove; }
    void skip(std::string& packet) { bruk_packet<std::string>::pop(packet, m_scratch); }
    void texts(std::string& packet, int n)
    {
        for (int i = 0; i < n; ++i)
            skip(packet);
        m_texts += n;
    }
    // A map nested `depth` maps deep whose innermost values are texts; each
    // entry is its value, then its key, read from the end.
    void maps(std::string& packet, int depth)
    {
        const uint32_t entries = bruk::packet_bytes::pop_count(packet);
        for (uint32_t i = 0; i < entries && within(); ++i) {
            if (depth == 1)
                texts(packet, 1);
            else
                maps(packet, depth - 1);
            skip(packet);
        }
    }

    int64_t m_stopAbove;
    int64_t m_texts = 0;
    std::string m_scratch;
};

}  // namespace

std::optional<uint64_t> declaredUnpackedSize(const std::string& compressed)
{
    constexpr size_t headerSize = 13;
    constexpr unsigned largestProperties = 224;
    constexpr unsigned largestLcPlusLp = 4;
    if (compressed.size() < headerSize)
        return std::nullopt;
    const auto properties = static_cast<unsigned char>(compressed[0]);
    if (properties > largestProperties || properties % 9 + (properties % 45) / 9 > largestLcPlusLp)
        return std::nullopt;
    uint64_t size = 0;
    for (size_t i = headerSize - 1; i >= 5; --i)
        size = (size << 8) | static_cast<unsigned char>(compressed[i]);
    if (size > bruk::max_lz_size)
        return std::nullopt;
    return size;
}

std::optional<int64_t> translationTextCount(const std::string& packet, int64_t stopAbove)
{
    std::string walked = packet;
    TextCounter counter(stopAbove);
    try {
        counter.set(walked);
    } catch (const bruk::exception&) {
        return std::nullopt;
    }
    return counter.count();
}

}  // namespace KvoTovani
