#pragma once
// The context menu of the two download panes (menu 176): "删除任务" and
// "删除所有任务" belong to the downloading list, "删除文件" and
// "删除所有文件" to the downloaded pane; each pane removes the other's two
// items. The menu is owner-drawn while it is open: the owner passes its
// WM_MEASUREITEM and WM_DRAWITEM of control id 0 to MeasureItem and DrawItem.
// The chosen command is posted to the owner as WM_COMMAND. GUI thread only.

#include "playback/windows/CXPMenu.h"
#include "rewind2/windows/CommandIds.h"
#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

namespace rewind2 {

class DownloadPaneMenu {
public:
    // Shows the menu at the screen point without the two commands.
    void Track(ui::WindowHandle owner, ui::Point screen, unsigned removeFirst, unsigned removeSecond);
    bool MeasureItem(ui::MeasureItemInfo& mis) const { return m_open && m_open->MeasureItem(mis); }
    bool DrawItem(ui::DrawItemInfo& dis) const { return m_open && m_open->DrawItem(dis); }

private:
    CXPMenu* m_open = nullptr;
};

}  // namespace rewind2
