/*
 * Keeps an error text in two parts, a finished message and an optional pending stream, and joins
 * them lazily. Every reader goes through fold, including copying and assignment, so even a const
 * source is modified when it is copied. The factories start from the default message ":" and
 * stream the rest behind it.
 */
#include "base/bruk_exception.h"

#include <cerrno>
#include <cstring>

namespace bruk {

const char* const packet_parse_e = "error parsing packet";
const char* const packet_number_too_big_e = "number too big to be stored in native variable";

exception::exception() : m_message(":") {}

exception::exception(const char* message) : m_message(message ? message : "") {}

exception::exception(std::string message) : m_message(std::move(message)) {}

exception::exception(const exception& other) : std::exception(other), m_message(other.description()) {}

exception& exception::operator=(const exception& other)
{
    if (this != &other) {
        // Taken first, so running out of memory here leaves this object as it was.
        std::string text = other.description();
        m_pending.reset();
        m_message = std::move(text);
    }
    return *this;
}

exception::~exception() = default;

std::ostream& exception::stream()
{
    if (!m_pending)
        m_pending = std::make_unique<std::stringstream>(std::ios::in | std::ios::out);
    return *m_pending;
}

void exception::fold() const
{
    if (m_pending) {
        // The stream is dropped only after the append worked, so a failure loses no text; a later
        // stream() call starts a fresh one.
        m_message += m_pending->str();
        m_pending.reset();
    }
}

const std::string& exception::description() const
{
    fold();
    return m_message;
}

const char* exception::what() const noexcept
{
    try {
        fold();
    } catch (...) {
        // Folding only fails when memory runs out; the message alone is still valid.
    }
    // The pointer holds only until the message next changes, for instance by streaming more text
    // and reading it again.
    return m_message.c_str();
}

exception exception::function(const char* name)
{
    exception e;
    e.stream() << "Error in '" << (name ? name : "") << "'";
    return e;
}

exception exception::system_error(const char* where, const char* call)
{
    // Saved first, because building the exception and its stream may change errno.
    const int saved = errno;
    exception e;
    e.stream() << "Error " << saved << " from '" << (call ? call : "") << "' (called in '"
               << (where ? where : "") << "'): " << system_error_string(saved);
    return e;
}

std::string system_error_string()
{
    return system_error_string(errno);
}

std::string system_error_string(int error_number)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error_number);
}

}  // namespace bruk
