/*
 * Tests the condition before the clock, so it runs at least once even with a zero timeout, and a
 * slow condition can overrun the limit.
 */
#include "support/WaitFor.h"

#include <chrono>
#include <thread>

namespace tarvo::testsupport {

bool WaitFor(const std::function<bool()>& cond, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarvo::testsupport
