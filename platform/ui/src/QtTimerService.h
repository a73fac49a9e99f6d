#pragma once
// Timers on Qt's event loop: one precise Qt timer per (window, ID).

#include <QObject>
#include <map>
#include <utility>

#include "ui/TimerService.h"

namespace ui {

class QtTimerService : public QObject, public TimerService {
public:
    void set(WindowHandle h, std::uintptr_t id, unsigned interval_ms) override;
    bool kill(WindowHandle h, std::uintptr_t id) override;
    void killAll(WindowHandle h) override;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    std::map<std::pair<std::uint32_t, std::uintptr_t>, int> timers_;  // (window, ID) -> Qt timer
    std::map<int, std::pair<std::uint32_t, std::uintptr_t>> byQtId_;
};

}  // namespace ui
