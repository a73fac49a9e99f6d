#pragma once
// When a record file begins and ends, as every reader of the record drives
// takes it: the begin is the start time in the file's name (its birth time
// when the name has none, or when the name's time lies after the file's last
// write); the end is its last write. A file without index trailer that was
// written within the last grace seconds is still being recorded: it ends
// now. Only regular files count, and none is ever opened for writing; an
// empty file (what a crash at a file change leaves) is no record. Safe from
// any thread.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace devlink {

// Seconds that a file without index trailer must have been left unwritten
// before it counts as finished (its writer died); default 10. For tests.
void SetRecordingGraceSeconds(int seconds);

// Begin and end of the record file at `path` whose name is `fileName`, seen
// at `now`. False when the file cannot be examined, is not a regular file
// or is empty.
// With `hasTrailer` the trailer is always looked for and reported (a file
// with trailer is finished: its times stay); without it the file is opened
// only when its last write lies within the grace seconds. `size`, when
// given, receives the file's length in bytes.
bool RecordFileTimes(const std::string& path, std::string_view fileName, std::time_t now, std::time_t& begin,
                     std::time_t& end, bool* hasTrailer = nullptr, std::uint64_t* size = nullptr);

}  // namespace devlink
