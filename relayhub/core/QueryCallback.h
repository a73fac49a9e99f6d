#pragma once
// Relayhub's answer to the relay engine's queries (its query callback):
// sources and relay channels from the [Device] table, channel lists and
// updates for relay clients from the device map (checked against the
// logged-in operator), and alarm outputs switched on the device itself.
//
// The callback runs on the engine's threads. It reads the device map
// through copies taken under the map lock and never waits for the GUI;
// failures of alarm outputs are logged, not shown.

#include "store/DbConnection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace relayhub {

class RelayDeviceList;
class RelayCredentials;

struct RelayQueryContext {
    tarvo::store::ConnectionHandle conn;
    const RelayDeviceList* devices = nullptr;
    const RelayCredentials* credentials = nullptr;
    // Told of each failed alarm output (log file); may be empty.
    std::function<void(const std::string&)> logFailure;
};

// Record sizes of the replies.
inline constexpr size_t kRelayListRecordSize = 392;
inline constexpr size_t kRelayUpdateRecordSize = 396;
inline constexpr size_t kRelayListAreaSize = 78408;
inline constexpr size_t kRelayUpdateReplySize = 79208;
inline constexpr int kRelayMaxRecords = 200;

// Sets the context the callback answers from; null makes every query fail.
// Set before the callback is registered and kept until it is removed.
void SetQueryContext(const RelayQueryContext* context);

// The engine's TransmitQueryCallback.
int QueryCallback(int id, void* out, int type, void* io);

}  // namespace relayhub
