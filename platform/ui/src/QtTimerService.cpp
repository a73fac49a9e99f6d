/*
 * Runs window timers on Qt's event loop and turns each expiry into a WM_TIMER sent to the window.
 * Two maps mirror each other, one for finding the Qt timer to stop, the other for tracing a fired
 * one back to its window and ID, so they must change together.
 */
#include "ui/src/QtTimerService.h"

#include <QTimerEvent>

#include "ui/Dispatcher.h"
#include "ui/Messages.h"

namespace ui {

void QtTimerService::set(WindowHandle h, std::uintptr_t id, unsigned interval_ms)
{
    // Setting a pair again replaces its timer; otherwise the old one would keep firing, out of
    // kill()'s reach.
    kill(h, id);
    const int qtId = startTimer(static_cast<int>(interval_ms), Qt::PreciseTimer);
    // On failure the pair is left without a timer, as the old one is already gone.
    if (qtId == 0) return;
    timers_[{toU32(h), id}] = qtId;
    byQtId_[qtId] = {toU32(h), id};
}

bool QtTimerService::kill(WindowHandle h, std::uintptr_t id)
{
    auto it = timers_.find({toU32(h), id});
    if (it == timers_.end()) return false;
    killTimer(it->second);
    byQtId_.erase(it->second);
    timers_.erase(it);
    return true;
}

void QtTimerService::killAll(WindowHandle h)
{
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == toU32(h)) {
            killTimer(it->second);
            byQtId_.erase(it->second);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

void QtTimerService::timerEvent(QTimerEvent* e)
{
    auto it = byQtId_.find(e->timerId());
    if (it == byQtId_.end()) return;
    // Copied, so the values outlast the entry if handling the message kills the timer.
    const auto [h, id] = it->second;
    send(handleFromU32(h), WM_TIMER, id, 0);
}

}  // namespace ui
