#pragma once
// One of the frame's two report lists (the operation log and the alarm
// list): a report view whose rows the log and the alarm intake append.
// GUI thread only.

#include "client/shell/ReportList.h"
#include "ui/controls/ListCtrlWnd.h"

class CFrameReportList : public ui::ListCtrlWnd, public client::IReportList {
public:
    int GetItemCount() override;
    void DeleteAllItems() override;
    void AppendRow(const std::vector<std::u16string>& columns, int image) override;
};
