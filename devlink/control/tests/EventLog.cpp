/*
 * Collects the library's events in one process-wide vector, which the callback appends to under a
 * mutex and tests read as copies or search for a handle, code and value.
 */
#include "control/tests/EventLog.h"

#include <algorithm>
#include <mutex>

#include "devlink/devlink.h"

namespace devlink::testing {
namespace {

std::mutex g_lock;  // guards g_events
std::vector<LoggedEvent> g_events;

void OnEvent(intptr_t handle, int code, int value, intptr_t user)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_events.push_back({handle, code, value, user});
}

}  // namespace

void EventLog::Startup()
{
    DURED_Startup(0, 0, &OnEvent, 0);
    // Locked only after DURED_Startup returns, since a callback run inside that call needs the
    // same non-recursive mutex.
    std::lock_guard<std::mutex> g(g_lock);
    g_events.clear();
}

std::vector<LoggedEvent> EventLog::Events()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_events;
}

bool EventLog::Has(intptr_t handle, int code, int value)
{
    std::lock_guard<std::mutex> g(g_lock);
    return std::any_of(g_events.begin(), g_events.end(), [&](const LoggedEvent& e) {
        return e.handle == handle && e.code == code && e.value == value;
    });
}

}  // namespace devlink::testing
