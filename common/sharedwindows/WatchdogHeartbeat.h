#pragma once
// Messages to the watchdog program: message 0xDC4 to its window of class
// "WATCHDOGAPP", found through the suite's inter-program registry. Only a
// window of the watchdog's own executable gets it: another program that
// registers the class gets nothing. Any thread.

#include <cstdint>
#include <filesystem>

namespace sharedwindows {

// The watchdog program: "VQVigilor" in the program folder.
std::filesystem::path WatchdogProgram();

class WatchdogHeartbeat {
public:
    static constexpr std::uint32_t kMessage = 0xDC4;  // WM_USER + 2500
    static constexpr std::uint64_t kAlive = 1;        // wParam of the heartbeat

    explicit WatchdogHeartbeat(std::filesystem::path program = WatchdogProgram());

    // Posts the message (lParam 0) to the watchdog's window; false when no
    // window of the watchdog runs or the post fails.
    bool Post(std::uint64_t wParam) { return Send(wParam) == Delivery::Posted; }

    enum class Delivery { Posted,
                          NoWindow,
                          Failed };
    // Post, telling a watchdog that does not run from a post that failed.
    Delivery Send(std::uint64_t wParam);

private:
    std::filesystem::path m_program;
    bool m_foreignLogged = false;  // a window of another program was reported
};

}  // namespace sharedwindows
