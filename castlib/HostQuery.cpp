/*
 * Keeps the host's callback in one atomic pointer, which Ask loads once, so a concurrent Set
 * cannot clear it between the test and the call.
 */
#include "castlib/HostQuery.h"

#include <atomic>

namespace castlib {

namespace {
std::atomic<TransmitQueryCallback> g_callback{nullptr};
}

void HostQuery::Set(TransmitQueryCallback callback) { g_callback = callback; }

bool HostQuery::Ask(int id, void* out, int type, void* io)
{
    TransmitQueryCallback callback = g_callback.load();
    if (!callback)
        return false;
    try {
        callback(id, out, type, io);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace castlib
