// bruk::exception: the one exception type of the runtime and transport.
//
// An exception is a message plus text that callers may stream into it before
// throwing (`stream()`); `description()` and `what()` fold that pending text
// into the message, so the full text is always message + pending text.
// Exceptions are thrown by value and caught by reference. An exception object
// belongs to one thread at a time: `description()` and `what()` modify it.
//
// Failure texts follow fixed shapes that callers and tests match:
//   default                      ":"
//   exception::function("op")    ":Error in 'op'"
//   exception::system_error(w,c) ":Error <errno> from 'c' (called in 'w'): <text>"
#pragma once

#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace bruk {

class exception : public std::exception {
public:
    exception();
    exception(const char* message);
    exception(std::string message);
    exception(const exception& other);
    exception& operator=(const exception& other);
    ~exception() override;

    // The pending stream, created on first use; text written here follows the
    // message in description() and what().
    std::ostream& stream();

    const std::string& description() const;
    const char* what() const noexcept override;

    // ":Error in '<name>'": the usual way for a named operation to fail.
    static exception function(const char* name);
    // The failure of a system call, reading the current errno.
    static exception system_error(const char* where, const char* call);

private:
    void fold() const;

    mutable std::string m_message;
    mutable std::unique_ptr<std::stringstream> m_pending;
};

// The C library's text for the current errno (thread-safe).
std::string system_error_string();
// The C library's text for the given error number (thread-safe).
std::string system_error_string(int error_number);

// Fixed failure texts of the packet codec.
extern const char* const packet_parse_e;
extern const char* const packet_number_too_big_e;

}  // namespace bruk
