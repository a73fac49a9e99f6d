#pragma once
// The main frame's tool bar: a tool bar whose tips are the translated
// texts of the buttons' command IDs, with the load panel at its right end
// showing the computer's CPU and network load. GUI thread only.

#include <QString>

#include "toolkit/CSysTable.h"
#include "ui/ToolBar.h"
#include "ui/Wnd.h"

class CToolbarEx : public ui::ToolBar {
public:
    static constexpr int kPanelWidth = 100;
    static constexpr int kPanelId = 0xFFFF;

    // The load panel: keeps the label and the last two values shown, and
    // repaints when a value changes.
    using LoadPanel = CSysTable;

    virtual const char* GetRuntimeClassName() const { return "CToolbarEx"; }

    // Shows the values; the same values as shown change nothing.
    void SetLoadText(int cpu, int network);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    LoadPanel m_wndLoad;

    // The tip texts of every tool bar of the process, one at a time: valid
    // until the next tip is asked for.
    static char16_t s_tipText[kTipMax];
};
