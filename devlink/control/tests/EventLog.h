#pragma once
// The process's event callback for tests: the library keeps the first
// callback a process registers, so every test of a binary shares this one.
// Any thread.

#include <cstdint>
#include <vector>

namespace devlink::testing {

struct LoggedEvent {
    intptr_t handle;
    int code;
    int value;
    intptr_t user;
    bool operator==(const LoggedEvent&) const = default;
};

class EventLog {
public:
    // DURED_Startup with the log's callback; clears the log.
    static void Startup();
    static std::vector<LoggedEvent> Events();
    static bool Has(intptr_t handle, int code, int value);
};

}  // namespace devlink::testing
