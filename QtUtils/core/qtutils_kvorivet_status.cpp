/*
 * Cuts a byte stream into lines and reads each line as a kind and a value. The line reader keeps
 * an unfinished line between feed() calls, so a line may arrive in several reads, and finish()
 * yields the rest. The parser keeps no state and returns the default, ignored result for a line it
 * cannot use.
 */
#include "core/qtutils_kvorivet_status.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

namespace QtUtils {

namespace {

bool is_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// One decimal int at pos (after optional white space); pos moves past it.
std::optional<int> take_int(std::string_view text, size_t& pos)
{
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    const size_t digits_start = pos;
    int64_t magnitude = 0;
    // One above the largest int, so that 2147483648 passes as the magnitude of -2147483648;
    // without the minus sign it is refused below. Checking after each digit also keeps the 64-bit
    // product from overflowing.
    constexpr int64_t limit = int64_t(std::numeric_limits<int>::max()) + 1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > limit)
            return std::nullopt;
        ++pos;
    }
    // No digit at all, as in an empty text or a lone sign.
    if (pos == digits_start)
        return std::nullopt;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

}  // namespace

KvoRivetStatusLine parseKvoRivetStatusLine(std::string_view line)
{
    KvoRivetStatusLine result;
    size_t pos = 0;
    const std::optional<int> kind = take_int(line, pos);
    // White space must follow the first number directly, so "1x 5" and a bare "1" are ignored.
    if (!kind || pos >= line.size() || !is_space(line[pos]))
        return result;
    const std::optional<int> value = take_int(line, pos);
    if (!value)
        return result;
    // Tested first, so this bit outweighs the others. Negative kinds such as -1 have it set as
    // well.
    if (*kind & 0x8000) {
        result.kind = KvoRivetStatusLine::Kind::end;
    } else if (*kind == 1) {
        result.kind = KvoRivetStatusLine::Kind::code;
        result.code = *value;
    } else if (*kind > 1 && *value <= 15) {
        result.kind = KvoRivetStatusLine::Kind::status;
        // A kind of 6 (2 + 4) gives true, true, false.
        result.status[0] = (*kind & 2) != 0;
        result.status[1] = (*kind & 4) != 0;
        result.status[2] = (*kind & 8) != 0;
    }
    return result;
}

std::vector<std::string> KvoRivetLineReader::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (c == '\n') {
            lines.push_back(std::move(m_pending));
            m_pending.clear();
            continue;
        }
        m_pending.push_back(c);
        // 100 characters come out as 78 and 22. A line of exactly 78 is followed by an empty one
        // when its newline arrives, which the parser ignores.
        if (m_pending.size() == max_piece) {
            lines.push_back(std::move(m_pending));
            m_pending.clear();
        }
    }
    return lines;
}

std::vector<std::string> KvoRivetLineReader::finish()
{
    std::vector<std::string> lines;
    if (!m_pending.empty())
        lines.push_back(std::move(m_pending));
    m_pending.clear();
    return lines;
}

}  // namespace QtUtils
