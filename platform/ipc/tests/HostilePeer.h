#pragma once
// A hostile program of this user for the programs' tests: the ipc test peer
// (tarvo_ipc_peer) sends the program that shows a window titled `text`,
// over one connection, every message number with made-up pointers and
// numbers as wParam and lParam, WM_COMMAND with every command, copy-data of
// several identifiers and sizes, and a request to raise the window.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace ipc::testing {

// Sends all of it to the program of `pid` and says what went wrong, empty
// when nothing did: the program did not read it all, ended, opened or
// closed a window, or `log()` (its log or output, read afterwards) does
// not report the refusals as the program's inter-program layer does: the
// first kinds once each, then one line that further ones are not reported.
std::string HostilePeerFault(const std::string& text, pid_t pid, const std::function<std::string()>& log);

// The text of every file in a program's log folder.
std::string ReadLogs(const std::filesystem::path& folder);

}  // namespace ipc::testing
