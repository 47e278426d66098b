/*
 * Catches only bruk::exception, so a test compares one string whether the call failed or returned.
 */
#include "failure_text.h"

#include "base/bruk_exception.h"

namespace test_support {

std::string failure_text(const std::function<void()>& call)
{
    try {
        call();
    } catch (const bruk::exception& e) {
        return e.description();
    }
    return "no exception";
}

}  // namespace test_support
