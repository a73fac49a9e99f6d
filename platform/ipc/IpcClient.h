#pragma once
// Reaching the windows of the suite's other programs of this user: finding
// a window by class and text, posting a message, sending copy-data and
// asking the owner to bring a window to the front. Any thread; each call
// makes its own connection.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ipc {

struct RunningProgram {
    pid_t pid = 0;
    std::string exe;  // its program file, as it published it
};

struct RemoteWindow {
    pid_t pid = 0;
    std::uint32_t handle = 0;
    explicit operator bool() const { return pid != 0; }
};

class IpcClient {
public:
    // A window of a running program whose class (compared without regard
    // to case) and text match; an empty argument matches any. Records of
    // programs that are gone are removed on the way.
    static RemoteWindow findWindow(const std::string& className, const std::string& text);
    // Every such window, of every running program (a caption may be taken
    // by more than one program; callers that care check each one's owner).
    static std::vector<RemoteWindow> findWindows(const std::string& className, const std::string& text);
    // The suite's other programs of this user that are running: those with
    // a record, this process left out. Records of programs that are gone
    // are removed on the way.
    static std::vector<RunningProgram> runningPrograms();

    static bool postMessage(const RemoteWindow& to, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // The receiver's result, or empty on failure or when no answer came
    // within timeout_ms. At most 64 KiB of data.
    static std::optional<std::int64_t> sendCopyData(const RemoteWindow& to, std::uint32_t sender, std::uint64_t dwData,
                                                    const void* data, std::size_t size, int timeout_ms = 5000);
    static bool activate(const RemoteWindow& to);

private:
    static std::vector<RemoteWindow> findWindows(const std::string& className, const std::string& text, bool first);
};

}  // namespace ipc
