#pragma once
// The frame's log list (control 20006): the rows of the operation log,
// newest last, at most 300. Its context menu (menu 132) clears the list
// when the operator holds the right to (asked through `mayClear`, which
// shows the refusal itself). GUI thread only.

#include <functional>

#include "relayhub/app/CommandIds.h"
#include "relayhub/core/RelayLog.h"
#include "ui/controls/ListCtrlWnd.h"

namespace relayhub {

class CLogListCtrl : public ui::ListCtrlWnd {
public:
    static constexpr int kControlId = 20006;

    bool Create(ui::WindowHandle parent, RelayLogList& rows);
    // Shows the rows of the log again (after a change).
    void Refresh();
    void Clear();
    std::function<bool()> mayClear;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    RelayLogList* m_rows = nullptr;
};

}  // namespace relayhub
