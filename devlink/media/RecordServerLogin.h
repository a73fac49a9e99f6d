#pragma once
// The login that the playback programs present to a record file server for
// replays and clip downloads, and that the record file server program
// accepts: [RecordServer] "user" and "password" of Data/config.ini below the
// suite's home, each "tvkor" when absent. One setting for both sides, so
// that changing it on a computer changes what both programs use.
// Read afresh on every call; safe from any thread.

#include <string>

namespace devlink {

// User and password when Data/config.ini names none.
inline constexpr const char* kShippedRecordServerLogin = "tvkor";

struct RecordServerLogin {
    std::string user;
    std::string password;
    // True while both are the shipped ones, which every installation knows.
    bool IsShipped() const { return user == kShippedRecordServerLogin && password == kShippedRecordServerLogin; }
};

RecordServerLogin LoadRecordServerLogin();

}  // namespace devlink
