#pragma once
// The private folder where the suite's programs meet: $XDG_RUNTIME_DIR/tarvo,
// or /tmp/tarvo-<uid> when the variable is unset. Created mode 0700; used
// only when it is a real directory (not a link) owned by this user with no
// access for others. Any thread.

#include <string>

namespace ipc {

// The folder, created when missing; empty (with a message on stderr) when
// it cannot be made safe, and inter-program calls are then off.
std::string ipcDirectory();

// A name reduced to letters, digits, '-', '_' and '.', at most 64 bytes
// (other bytes become '_'); never empty, never "." or "..".
std::string sanitizeName(const std::string& name);

}  // namespace ipc
