// Large buffers grown from many small pieces stay linear: each byte is copied
// a bounded number of times, whatever the final size.
#include "base/bruk_netbuf.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <map>

using namespace netbuf_test;

namespace {

constexpr int piece_size = 16384;
constexpr int64_t total_size = 100 * 1024 * 1024;
constexpr int piece_count = static_cast<int>(total_size / piece_size);

std::string piece_bytes(int index)
{
    std::string bytes(piece_size, static_cast<char>('a' + index % 26));
    const std::string tag = std::to_string(index);
    bytes.replace(0, tag.size(), tag);
    return bytes;
}

std::map<const char*, int> layout(const netbuf& b)
{
    const auto list = piece_list(b);
    return {list.begin(), list.end()};
}

// Bytes that an append had to copy: pieces that are new (other than the
// appended one) or grew in place. Nothing is freed before a merge makes its
// chunk, so a new chunk never reuses an address seen before.
int64_t copied_by_append(const std::map<const char*, int>& before, const std::map<const char*, int>& after,
                         const char* appended)
{
    int64_t copied = 0;
    for (const auto& [data, length] : after) {
        const auto old = before.find(data);
        if (old != before.end())
            copied += length - old->second;
        else if (data != appended)
            copied += length;
    }
    return copied;
}

void expect_pieces_in_order(const netbuf& b)
{
    const std::string seen = bytes_of(b);
    ASSERT_EQ(seen.size(), static_cast<size_t>(total_size));
    for (int index = 0; index < piece_count; ++index)
        ASSERT_EQ(seen.compare(static_cast<size_t>(index) * piece_size, piece_size, piece_bytes(index)), 0) << index;
}

}  // namespace

// Appending shared buffers adds pieces; at the piece limit they are merged.
// A merge either copies the newer pieces into room left in the first piece
// (its address stays) or copies everything into a new chunk: both are counted.
TEST(NetbufGrowth, SharedAppendsCopyEachByteABoundedNumberOfTimes)
{
    const counter_probe memory(chunk_bytes);
    netbuf b;
    int64_t copied = 0;
    std::map<const char*, int> before;
    for (int i = 0; i < piece_count; ++i) {
        const netbuf part = netbuf::from_string(piece_bytes(i));
        const char* data = nullptr;
        int length = 0;
        netbuf::iterator(part).get(data, length);
        const int64_t views_before = netbuf::performance_counter(views);
        b.append(part);
        if (netbuf::performance_counter(views) == views_before + 1) {
            before[data] = length;  // shared, nothing merged
            continue;
        }
        const std::map<const char*, int> after = layout(b);
        copied += copied_by_append(before, after, data);
        before = after;
    }
    EXPECT_EQ(b.size(), total_size);
    EXPECT_LT(before.size(), 129u);
    EXPECT_LE(copied, total_size) << "bytes copied by merges: " << copied;
    EXPECT_LE(memory.delta(), total_size + total_size / 2);
    expect_pieces_in_order(b);
}

// Copying small writes into a buffer grows its chunks with its size, so the
// bytes are copied once and the buffer keeps few pieces.
TEST(NetbufGrowth, SmallWritesKeepFewChunks)
{
    const counter_probe memory(chunk_bytes);
    netbuf b;
    for (int i = 0; i < piece_count; ++i) {
        const std::string bytes = piece_bytes(i);
        b.append(bytes.data(), piece_size);
    }
    EXPECT_EQ(b.size(), total_size);
    EXPECT_LT(layout(b).size(), 64u);
    EXPECT_LE(memory.delta(), total_size + total_size / 4);
    expect_pieces_in_order(b);
}
