#pragma once
// The backup download of a connection, after its "vq_backup&<token>&end"
// opener: checks the token's credentials, reads the INIT line and sends one
// channel's recordings between two local date-times as frame blocks (video
// as recorded, audio decoded to 16-bit PCM), then the end marker.
//
// Runs on the session's thread. A stop request of the session or a failed
// send ends the download at once.

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "vault/vaultlib/RecordSearch.h"

class CClient;

// Serves the whole exchange; the connection ends afterwards.
void ServeBackup(CClient& client, std::string_view opener);

namespace vault {

// Size of the info block that follows each block header.
inline constexpr size_t kBackupInfoSize = 2048;

// Sends the entries (sorted) of the window [windowBegin, windowEnd]; true
// when the end marker went out.
bool SendBackupRange(CClient& client, const std::vector<RecordEntry>& entries, std::time_t windowBegin,
                     std::time_t windowEnd);

}  // namespace vault
