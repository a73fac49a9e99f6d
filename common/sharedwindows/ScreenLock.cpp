/*
 * Shows the lock dialog after enough timer ticks or on request. Both ways go through RunDialog,
 * whose result 0 starts the count afresh.
 */
#include "sharedwindows/ScreenLock.h"

#include "ui/TimerService.h"

namespace sharedwindows {

ScreenLock::ScreenLock(LockDialog dialog) : m_dialog(std::move(dialog)) {}

void ScreenLock::OnTimer(ui::WindowHandle frame, int lockTimeMinutes)
{
    if (lockTimeMinutes <= 0 || m_locked)
        return;
    m_elapsedMs += static_cast<int>(kTimerPeriodMs);
    if (m_elapsedMs < lockTimeMinutes * 60000 / 10)
        return;
    // The timer stays stopped unless the dialog returns 0.
    ui::TimerService::current().kill(frame, kTimerId);
    m_elapsedMs = 0;
    if (RunDialog(frame) == 0) {
        ui::TimerService::current().set(frame, kTimerId, kTimerPeriodMs);
        m_elapsedMs = 0;
    }
}

void ScreenLock::OnLockSystem(ui::WindowHandle frame)
{
    if (m_locked)
        return;
    m_elapsedMs = 0;
    if (RunDialog(frame) == 0)
        m_elapsedMs = 0;
}

int ScreenLock::RunDialog(ui::WindowHandle frame)
{
    if (!m_dialog)
        return 0;
    // Set while the dialog runs, so that a tick or lock request arriving meanwhile opens no second
    // one.
    m_locked = true;
    const int result = m_dialog(frame);
    m_locked = false;
    return result;
}

}  // namespace sharedwindows
