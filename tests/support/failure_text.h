// What a call that should fail reports: the description of the
// bruk::exception it throws, or "no exception" when it returns. Any other
// exception passes through. No test framework needed.
#pragma once

#include <functional>
#include <string>

namespace test_support {

std::string failure_text(const std::function<void()>& call);

}  // namespace test_support
