#pragma once
// The login that the playback programs present to a record file server for
// replays and clip downloads, and that the record file server program
// accepts: [RecordServer] "user" and "password" of Data/config.ini below the
// suite's home, each "tvkor" when absent. One setting for both sides, so
// that changing it on a computer changes what both programs use.
// Read afresh on every call; safe from any thread.

#include <string>

namespace devlink {

struct RecordServerLogin {
    std::string user;
    std::string password;
};

RecordServerLogin LoadRecordServerLogin();

}  // namespace devlink
