/*
 * Drives timers from a map and a clock that stands still until advance() is called. set() and
 * kill() only edit the map; advance() repeatedly takes the earliest timer due, moves the clock
 * there and sends WM_TIMER, so a handler sees the time of its own expiry. time_ counts in 64 bits,
 * and now_ is its low 32 bits for tickCount().
 */
#include "ui/testing/ManualTimerService.h"

#include "ui/Dispatcher.h"
#include "ui/Messages.h"

namespace ui::testing {

ManualTimerService::ManualTimerService()
{
    TimerService::install(this);
    Clock::install(this);
}

ManualTimerService::~ManualTimerService()
{
    TimerService::install(nullptr);
    Clock::install(nullptr);
}

void ManualTimerService::set(WindowHandle h, std::uintptr_t id, unsigned interval_ms)
{
    timers_[{toU32(h), id}] = Timer{interval_ms, time_ + std::max(1u, interval_ms)};
}

bool ManualTimerService::kill(WindowHandle h, std::uintptr_t id) { return timers_.erase({toU32(h), id}) > 0; }

void ManualTimerService::killAll(WindowHandle h)
{
    for (auto it = timers_.begin(); it != timers_.end();)
        it = it->first.first == toU32(h) ? timers_.erase(it) : std::next(it);
}

bool ManualTimerService::isRunning(WindowHandle h, std::uintptr_t id) const
{
    return timers_.count({toU32(h), id}) > 0;
}

void ManualTimerService::advance(unsigned ms)
{
    const std::uint64_t end = time_ + ms;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
        if (next == timers_.end()) break;
        const auto key = next->first;
        time_ = next->second.due;
        now_ = static_cast<std::uint32_t>(time_);
        // Rescheduled before the send, since the handler may kill this timer and leave `next`
        // dangling. The minimum of 1 keeps a zero interval from looping here forever.
        next->second.due += std::max(1u, next->second.interval);
        send(handleFromU32(key.first), WM_TIMER, key.second, 0);
    }
    time_ = end;
    now_ = static_cast<std::uint32_t>(time_);
}

}  // namespace ui::testing
