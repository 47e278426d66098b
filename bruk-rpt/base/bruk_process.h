// Child processes and the desktop's default handler.
//
// process::system runs a program with an argument vector, never through a
// shell. A program name without a "/" is looked up on PATH before the fork;
// the child only resets its signal state (SIGPIPE and SIGXFSZ, which the
// runtime ignores, back to their defaults), closes descriptors 3 and above and
// executes the program, ending with status 127 when it cannot. With a time-out
// (whole seconds) the caller blocks, polling every 100 ms, so call it from a
// worker thread; a child that outlives the time-out is killed and reaped, and
// "system" is thrown. A time-out of -1 starts the program detached (its own
// session, adopted by init) and returns at once.
//
// generic_open hands a file, folder or URL to xdg-open, detached. A target
// starting with "-" is refused, because xdg-open would read it as an option.
// send_email opens a new message in the default mail program.
//
// Failures throw bruk::exception::function with the operation's name. All
// functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bruk {

namespace process {

// Returns the process id that waitpid reported: the program's, or with -1 the
// short-lived intermediate process's. When exit_status is given it receives
// the program's exit status, or 128 + the number of the signal that ended it;
// in the detached form it is 0 when the program was started, 127 when not.
int system(const std::string& program, const std::vector<std::string>& args, int64_t timeout,
           int* exit_status = nullptr);

}  // namespace process

void generic_open(const std::string& target);
void send_email(const std::string& address, const std::string& subject, const std::string& body);

}  // namespace bruk
