#pragma once
// Window timers by ID. A timer delivers WM_TIMER with its ID to its window
// until it is killed or the window dies. GUI thread only.

#include <cstdint>

#include "ui/UiTypes.h"

namespace ui {

class TimerService {
public:
    virtual ~TimerService() = default;
    // Starts or restarts the timer (window, id) with the interval; a timer
    // with the same window and ID is replaced.
    virtual void set(WindowHandle h, std::uintptr_t id, unsigned interval_ms) = 0;
    // False when no such timer runs.
    virtual bool kill(WindowHandle h, std::uintptr_t id) = 0;
    virtual void killAll(WindowHandle h) = 0;

    // The service in use (Qt's timers unless one was installed).
    static TimerService& current();
    // Installs a service (null: back to Qt's timers); before windows exist.
    static void install(TimerService* service);
};

}  // namespace ui
