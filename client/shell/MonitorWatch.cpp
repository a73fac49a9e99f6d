/*
 * Compares the pane rectangles with the previous call's monitors before storing the new list, so a
 * monitor missing from the new list counts as lost only from the following call.
 */
#include "client/shell/MonitorWatch.h"

#include <algorithm>

namespace client {

std::vector<int> MonitorWatch::Check(const std::vector<ScreenRect>& paneMonitors, std::vector<ScreenRect> monitors)
{
    std::vector<int> lost;
    if (m_busy) return lost;
    if (!m_monitors.empty())
        for (size_t i = 1; i < paneMonitors.size(); ++i)
            if (std::find(m_monitors.begin(), m_monitors.end(), paneMonitors[i]) == m_monitors.end())
                lost.push_back(static_cast<int>(i));
    m_monitors = std::move(monitors);
    return lost;
}

}  // namespace client
