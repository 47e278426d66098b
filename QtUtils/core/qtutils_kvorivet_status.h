// The status lines that the sibling remote-desktop program writes into its
// notification pipe: two decimal integers separated by white space, a kind
// and a value (anything after the second number is ignored).
//
// kind with bit 0x8000 set      -> end (stop reading)
// kind 1                        -> a code: the value
// kind > 1, value <= 15         -> a status: bits 1, 2 and 3 of the kind
// anything else, a line without two integers, or a number that does not fit
// a 32-bit int                  -> ignored
//
// KvoRivetLineReader cuts the byte stream into lines of at most 78
// characters; a longer line is handed on in pieces of that size. All of it is
// plain value code, safe on any thread, never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace QtUtils {

struct KvoRivetStatusLine {
    enum class Kind { ignored, end, code, status };
    Kind kind = Kind::ignored;
    int code = 0;
    bool status[3] = {false, false, false};
};

KvoRivetStatusLine parseKvoRivetStatusLine(std::string_view line);

class KvoRivetLineReader {
public:
    static constexpr size_t max_piece = 78;

    // The complete lines (without their newline) that these bytes finish.
    std::vector<std::string> feed(std::string_view bytes);
    // What is left when the stream has ended: the last, unterminated line.
    std::vector<std::string> finish();

private:
    std::string m_pending;
};

}  // namespace QtUtils
