#pragma once
// Counts this process's round trips to the X server. Every reply that
// libxcb waits for passes through xcb_wait_for_reply, which this library
// defines in front of libxcb's own and counts. The executable must export
// it (ENABLE_EXPORTS in CMake) so that libxcb and Qt's platform plugin
// find it first. Any thread.

#include <cstdint>

namespace ui::testing {

std::uint64_t xReplyWaits();

}  // namespace ui::testing
