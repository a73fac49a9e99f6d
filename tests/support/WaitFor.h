#pragma once
// Polling for a condition another thread makes true.

#include <functional>

namespace tarvo::testsupport {

// Polls cond every 5 ms for up to timeout_ms. True as soon as cond holds,
// false when the time ran out first.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms);

}  // namespace tarvo::testsupport
