#pragma once
// The library's debug log "vq_log.txt" in the suite's log folder. The file
// is opened by the first WriteLog line and kept open until DURED_Cleanup.
// Safe to call from any thread.

namespace devlink {

// Writes "<year>-<hour>-<minute>-<second>  " and the formatted text, then
// flushes. Returns the formatted write's result, or 0 when the file cannot
// be opened (the line is dropped).
int WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the file; the next WriteLog opens it again.
void CloseDebugLog();

}  // namespace devlink
