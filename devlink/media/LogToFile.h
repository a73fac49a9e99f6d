#pragma once
// The second debug log writer of the audio and talk code: appends one line
// to the library's debug log "vq_log.txt" in the suite's log folder. Each
// call opens the file, writes "<hour>-<minute>-<second>  " and the formatted
// text, flushes and closes it; when the file cannot be opened nothing
// happens. Safe to call from any thread.

namespace devlink {

void LogToFile(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace devlink
