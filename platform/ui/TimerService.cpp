#include "ui/TimerService.h"

#include "ui/src/QtTimerService.h"

namespace ui {
namespace {
TimerService* g_installed = nullptr;  // GUI thread only
}

TimerService& TimerService::current()
{
    if (g_installed) return *g_installed;
    static QtTimerService* qtTimers = new QtTimerService;  // lives until process exit
    return *qtTimers;
}

void TimerService::install(TimerService* service) { g_installed = service; }

}  // namespace ui
