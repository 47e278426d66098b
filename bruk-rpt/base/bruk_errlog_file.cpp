// The log file output of the log channels.
#include "base/bruk_errlog.h"

#include "base/bruk_fs.h"
#include "base/bruk_xfile.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bruk {

namespace {

// Length of an asctime stamp without its newline; padding to it gives repeat markers a constant
// length.
constexpr size_t timestamp_width = 24;
constexpr size_t copy_piece = 65536;

}  // namespace

std::string fixed_width_timestamp(const std::string& stamp)
{
    if (stamp.size() >= timestamp_width)
        return stamp;
    return stamp + std::string(timestamp_width - stamp.size(), ' ');
}

void errlog::write_log_file(const std::string& path, std::string line, long cut_size, uint64_t rotate_size,
                            int rotate_count)
{
    bool repeated = false;
    // Runs before the file is opened, so the repeat state moves on even when the open fails.
    const int back = update_last_string(line, repeated);
    xfile file(path, xfile::mode::update_or_create, false);
    if (!file)
        return;
    // A file shorter than the back-step was cut or replaced since the last
    // marker: append instead.
    if (back == 0 || fseeko(file, -static_cast<off_t>(back), SEEK_END) != 0)
        fseeko(file, 0, SEEK_END);
    file.writeline(line);
    // Cutting takes precedence when both limits are set. The checks follow the write, so they
    // measure the file with the new line in it.
    if (cut_size > 0)
        check_log_cut(&file, path, cut_size);
    else if (rotate_size != 0 && rotate_count > 0)
        check_log_rotate(&file, path, rotate_size, rotate_count);
}

// Returns how far before the end of the file the line belongs, 0 meaning append. Logging a, a, a,
// b appends a, appends a marker counting 1, overwrites it with one counting 2, then appends b. The
// state is shared by all channels.
int errlog::update_last_string(std::string& line, bool& repeated)
{
    static std::string last_line;
    static int repeat_count = 0;
    // Compared before the stamp is added, as equal texts would otherwise differ by their time.
    repeated = !line.empty() && line == last_line;
    last_line = line;
    repeat_count = repeated ? repeat_count + 1 : 0;
    const std::string stamp = fixed_width_timestamp(current_timestamp());
    if (!repeated) {
        line = stamp + " " + line;
        return 0;
    }
    char marker[64];
    std::snprintf(marker, sizeof marker, "%s - %10d -", stamp.c_str(), repeat_count);
    line = marker;
    // With a 24-character stamp the marker takes 24 + 3 + 10 + 2 = 39 characters; the newline
    // makes the step 40.
    return repeat_count == 1 ? 0 : static_cast<int>(line.size()) + 1;
}

void errlog::check_log_cut(xfile* file, const std::string& path, long cut_size)
{
    const off_t length = ftello(*file);
    if (length <= cut_size)
        return;
    xfile reader(path, xfile::mode::read, false);
    if (!reader)
        return;
    // With a cut size of 1000 and a file of 1040 bytes, bytes 540 to 1039 move to the front and
    // the file ends at 500. The length exceeds twice keep, so the copy never overwrites bytes it
    // has yet to read. The cut goes by bytes and may split the first kept line.
    const off_t keep = cut_size / 2;
    // Seeking the writer first also flushes its buffered output, so the reader finds the newest
    // line in the file.
    if (fseeko(*file, 0, SEEK_SET) != 0 || fseeko(reader, length - keep, SEEK_SET) != 0)
        return;
    std::vector<char> buffer(copy_piece);
    off_t copied = 0;
    while (copied < keep) {
        const size_t want = static_cast<size_t>(std::min<off_t>(keep - copied, static_cast<off_t>(copy_piece)));
        const size_t got = std::fread(buffer.data(), 1, want, reader);
        if (got == 0)
            break;
        file->write(buffer.data(), got);
        copied += static_cast<off_t>(got);
    }
    // ftruncate works on the descriptor, past the stream's buffer, so the copied bytes must be
    // flushed first.
    if (std::fflush(*file) == 0)
        static_cast<void>(ftruncate(fileno(*file), copied));
}

void errlog::check_log_rotate(xfile* file, const std::string& path, uint64_t rotate_size, int rotate_count)
{
    const off_t length = ftello(*file);
    file->close();
    if (length < 0 || static_cast<uint64_t>(length) < rotate_size)
        return;
    const auto numbered = [&path](int i) { return i < 0 ? path : path + "." + std::to_string(i); };
    std::vector<std::pair<std::string, std::string>> moves;
    // Collects moves up to the first free number. With a count of 3 and ".0" and ".1" present,
    // these are path to ".0", ".0" to ".1" and ".1" to ".2". When all three exist, ".2" is
    // deleted, as are files numbered directly after it, left by a larger count.
    for (int i = 0;; ++i) {
        if (i < rotate_count) {
            moves.emplace_back(numbered(i - 1), numbered(i));
            if (!file_exists(numbered(i)))
                break;
        } else {
            if (!file_exists(numbered(i - 1)))
                break;
            try {
                delete_file(numbered(i - 1));
            } catch (...) {
            }
        }
    }
    // Runs backwards, so each file has moved on before its younger neighbour takes its name.
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        try {
            move_file(move->first, move->second);
        } catch (...) {
        }
    }
}

}  // namespace bruk
