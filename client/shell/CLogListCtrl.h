#pragma once
// The operation log pane (window 20006 of the frame, page "log list"): one
// row per operation that the operation log appends, at most 300. Its
// context menu (popup 2 of menu 178) clears the pane, which needs the right
// to clear log messages; the rows of [LOG] stay. GUI thread only.

#include <cstdint>

#include "client/shell/CommandIds.h"
#include "client/shell/FrameReportList.h"

namespace devicemodel {
class IMainFrame;
}  // namespace devicemodel

class CLogListCtrl : public CFrameReportList {
public:
    static constexpr int kLogPopup = 2;

    explicit CLogListCtrl(devicemodel::IMainFrame& frame);

    // The context menu for a right click at the client point.
    void OnContextMenu(ui::Point client) override;
    // Command 32874: every row goes, with the right (asked with its message).
    void ClearLog();

private:
    devicemodel::IMainFrame& m_frame;
};
