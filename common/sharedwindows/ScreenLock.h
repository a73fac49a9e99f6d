#pragma once
// The screen lock's timer and command on the main frame: timer 5006 counts
// 4,000 ms a tick and runs the lock dialog when the count reaches the lock
// time (LockTime minutes × 6,000 ms); command 32996 locks at once.
//
// The frame arms timer 5006 when it is created with a lock time above 0
// (and when the settings change it), forwards the timer to OnTimer and
// command 32996 to OnLockSystem. GUI thread.

#include <cstdint>
#include <functional>

#include "ui/UiTypes.h"

namespace sharedwindows {

class ScreenLock {
public:
    static constexpr std::uintptr_t kTimerId = 5006;
    static constexpr unsigned kTimerPeriodMs = 4000;
    static constexpr int kCmdLockSystem = 32996;

    // Runs the lock dialog over the frame; returns its result (0 unlocked).
    using LockDialog = std::function<int(ui::WindowHandle frame)>;

    // The lock dialog of the application (CLockDlg) unless a test gives one.
    explicit ScreenLock(LockDialog dialog = {});

    // Timer 5006: with lock time 0 nothing; else counts the tick and locks
    // at the threshold (timer stopped while the dialog is open, armed again
    // after an unlock).
    void OnTimer(ui::WindowHandle frame, int lockTimeMinutes);
    // Command 32996: clears the count and runs the lock dialog; the count
    // is cleared again after an unlock.
    void OnLockSystem(ui::WindowHandle frame);

    // Milliseconds counted since the last lock or unlock (g_nLockElapsed).
    int Elapsed() const { return m_elapsedMs; }
    bool Locked() const { return m_locked; }

private:
    int RunDialog(ui::WindowHandle frame);

    LockDialog m_dialog;
    int m_elapsedMs = 0;
    bool m_locked = false;
};

}  // namespace sharedwindows
