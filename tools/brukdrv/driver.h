// Shared plumbing of the runtime driver's commands.
//
// A command gets its arguments after GROUP (args[0] is the COMMAND word) and
// returns the exit status. It reports wrong usage by throwing usage_error
// (exit 2) and a failed operation by letting bruk::exception through (its
// description goes to standard error, exit 1).
#pragma once

#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

namespace brukdrv {

using args_t = std::vector<std::string>;
using command_fn = int (*)(const args_t& args);

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lower-case hex of the bytes.
std::string to_hex(const std::string& bytes);
// Bytes of a hex string; throws usage_error on an odd length or a non-hex digit.
std::string from_hex(const std::string& hex);
// All of standard input, raw.
std::string read_stdin();
// Standard input in blocks of `block` bytes (the last may be shorter), so that
// a large input never has to sit in memory whole.
void read_stdin_blocks(size_t block, const std::function<void(const std::string&)>& take);
// Writes the bytes to standard output unchanged.
void write_stdout(const std::string& bytes);

// One group of commands per runtime area.
int cmd_fmt(const args_t& args);
int cmd_log(const args_t& args);
int cmd_time(const args_t& args);
int cmd_storage(const args_t& args);
int cmd_run(const args_t& args);
int cmd_open(const args_t& args);
int cmd_text(const args_t& args);
int cmd_url(const args_t& args);
int cmd_hash(const args_t& args);
int cmd_rand(const args_t& args);
int cmd_packet(const args_t& args);
int cmd_varint(const args_t& args);
int cmd_http(const args_t& args);
int cmd_tls(const args_t& args);
int cmd_xml(const args_t& args);
int cmd_tr(const args_t& args);
int cmd_lang(const args_t& args);
// The table-set commands of the tr group.
int tr_load(const args_t& args);
int tr_translate(const args_t& args);
int cmd_auth(const args_t& args);
int cmd_signed(const args_t& args);
int cmd_lz(const args_t& args);
int cmd_at_list(const args_t& args);
int cmd_connect(const args_t& args);

}  // namespace brukdrv
