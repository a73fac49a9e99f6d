#pragma once
// The host's query callback, process-wide: it survives the engine object.
// Any thread.

#include "castlib/VQTransmit.h"

namespace castlib {

class HostQuery {
public:
    static void Set(TransmitQueryCallback callback);
    // Calls the callback. False when none is registered (the query is
    // unanswered, as if the host did not know the id) or when it threw.
    static bool Ask(int id, void* out, int type, void* io);
};

}  // namespace castlib
