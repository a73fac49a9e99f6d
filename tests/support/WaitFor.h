#pragma once
// Polling for a condition another thread makes true.

#include <chrono>
#include <functional>

namespace tarvo::testsupport {

// How many times longer a program of ours takes in this build: under the
// address sanitizer every allocation is checked, and the password hashes
// and database keys (thousands of rounds, each allocating inside OpenSSL)
// take a Client a minute to start on a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kBuildSlowdown = 4;
#else
inline constexpr int kBuildSlowdown = 1;
#endif

// How long a test waits for a peer (an outside program or a server of
// ours) to come up or to deliver what it must: generous, because CI runs
// on a loaded two-core machine. Only a wait that must see nothing happen
// uses a short time.
inline constexpr int kPeerWaitMs = 60000 * kBuildSlowdown;

// How long a program of the suite may take to end after SIGTERM, its exit
// steps included, before a test calls it hung: a ceiling only a hang
// reaches on a machine whose every core is busy, in every build. How fast
// the programs end is measured by `scripts/bench term-exit`, not by tests
// (support/TermExit.h).
inline constexpr std::chrono::milliseconds kTermBound{60000 * kBuildSlowdown};

// Polls cond every 5 ms for up to timeout_ms. True as soon as cond holds,
// false when the time ran out first.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms);

}  // namespace tarvo::testsupport
