#pragma once
// One of the frame's two report lists (the operation log and the alarm
// list): a report view whose rows the log and the alarm intake append.
// A right click opens the list's context menu, whose commands go to the
// list's handlers. GUI thread only.

#include "client/shell/ReportList.h"
#include "ui/CmdTarget.h"
#include "ui/controls/ListCtrlWnd.h"

class CFrameReportList : public ui::ListCtrlWnd, public client::IReportList, public ui::CmdTarget {
public:
    int GetItemCount() override;
    void DeleteAllItems() override;
    void AppendRow(const std::vector<std::u16string>& columns, int image) override;

    // The context menu for a right click at the client point.
    virtual void OnContextMenu(ui::Point client) = 0;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
};
