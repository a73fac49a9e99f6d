#pragma once
// Polling for a condition another thread makes true.

#include <functional>

namespace tarvo::testsupport {

// How long a test waits for a peer (an outside program or a server of
// ours) to come up or to deliver what it must: generous, because CI runs
// on a loaded two-core machine. Only a wait that must see nothing happen
// uses a short time.
inline constexpr int kPeerWaitMs = 60000;

// Polls cond every 5 ms for up to timeout_ms. True as soon as cond holds,
// false when the time ran out first.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms);

}  // namespace tarvo::testsupport
