#pragma once
// Notices a monitor that has gone: after each disk check the frame hands in
// the monitor rectangle of every pane and the monitors there are now; the
// panes (other than the first, which stays on the main window) whose
// monitor was not among those of the previous check are reported, so the
// frame can hide them and run the monitor settings. Any number of monitors.
// GUI thread.

#include <vector>

namespace client {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

class MonitorWatch {
public:
    // The indexes (1 and up) of the panes whose rectangle matches none of
    // the monitors remembered from the previous call (none on the first
    // call, or when none were remembered); then remembers `monitors`. While
    // the frame runs the monitor settings (SetBusy) it does nothing.
    std::vector<int> Check(const std::vector<ScreenRect>& paneMonitors, std::vector<ScreenRect> monitors);
    void SetBusy(bool busy) { m_busy = busy; }
    bool Busy() const { return m_busy; }

private:
    std::vector<ScreenRect> m_monitors;
    bool m_busy = false;
};

}  // namespace client
