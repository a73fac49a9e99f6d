// Every right-gated entry of the frame, from the table of who may do what:
// without its right an entry asks for it (with the refusal message) and
// changes nothing; with it the entry goes ahead. Entries added later belong
// in the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "client/dialogs/CAlarmLinkage.h"
#include "client/dialogs/CScheduleConfig.h"
#include "client/dialogs/CSystemConfig.h"
#include "client/liveview/CVideoPane.h"
#include "client/shell/CConfigExport.h"
#include "client/shell/CMainFrame.h"
#include "client/shell/FrameLiveView.h"
#include "client/shell/tests/FrameTestHome.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/CLogManage.h"
#include "sharedwindows/CUserManage.h"
#include "toolkit/Skin.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

int NoState(CMainFrame&) { return 0; }
void Nothing(CMainFrame&) {}

// One gated entry: what the operator does, and what of the frame it
// changes besides opening dialogs and message boxes.
struct Entry {
    const char* name;
    unsigned right;  // 0: administrators only (right level 0)
    std::function<void(CMainFrame&)> act;
    std::function<int(CMainFrame&)> state = NoState;
    // Puts the frame where the entry's change would show.
    std::function<void(CMainFrame&)> prepare = Nothing;
    // False where going ahead would leave loopback (the device search) or
    // the offscreen window state is not observable.
    bool tryGranted = true;
};

ui::WParam Command(unsigned id) { return static_cast<ui::WParam>(id); }

std::function<void(CMainFrame&)> SendCommand(unsigned id)
{
    return [id](CMainFrame& frame) { frame.sendMessage(ui::WM_COMMAND, Command(id), 0); };
}

int FirstPaneWindows(CMainFrame& frame)
{
    if (!frame.LiveView()) return -1;
    CVideoPane* pane = frame.LiveView()->Panes().Pane(0);
    return pane ? pane->WindowCount() : -1;
}

std::vector<Entry> GatedEntries()
{
    std::vector<Entry> entries = {
        {"schedules 32792", 0x1, SendCommand(client::kCmdScheduleConfig)},
        {"linkages 32794", 0x2, SendCommand(client::kCmdAlarmLinkage)},
        {"system configuration 32789", 0x4, SendCommand(client::kCmdSystemConfig)},
        {"device configuration 32823", 0x8, SendCommand(32823)},
        {"device configuration message 0x465", 0x8,
         [](CMainFrame& frame) { frame.sendMessage(0x465, 0, 0); }},
        {"group configuration 33042", 0x8, SendCommand(client::kCmdGroupConfig)},
        {"device search 32816", 0x8, SendCommand(client::kCmdSearchDevices), NoState, Nothing, false},
        {"user management 32820", 0x10, SendCommand(client::kCmdUserManage)},
        {"log management 32812", 0x20, SendCommand(client::kCmdLogManage)},
        {"clear the log list 32874", 0x80,
         [](CMainFrame& frame) {
             frame.m_wndLogList.sendMessage(ui::WM_COMMAND, Command(client::kCmdLogClear), 0);
         },
         [](CMainFrame& frame) { return frame.m_wndLogList.GetItemCount(); },
         [](CMainFrame& frame) {
             frame.m_wndLogList.AppendRow({u"2026-01-01", u"08:00:00", u"op", u"login", u""}, 0);
         }},
        {"exit", 0x100, [](CMainFrame& frame) { frame.sendMessage(ui::WM_CLOSE, 0, 0); }},
        {"minimise", 0x4000,
         [](CMainFrame& frame) { frame.sendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0); }, NoState, Nothing, false},
        {"configuration import and export 32943", 0, SendCommand(32943)},
    };
    for (const auto& [command, windows] : std::initializer_list<std::pair<unsigned, int>>{
             {32828, 1}, {32829, 4}, {32832, 6}, {32833, 8}, {32834, 9}, {32835, 16}, {32849, 20}, {32850, 25}, {32852, 36}, {33028, 72}}) {
        entries.push_back({"split screen", 0x2000, SendCommand(command),
                           [windows](CMainFrame& frame) { return int(FirstPaneWindows(frame) == windows); },
                           [windows](CMainFrame& frame) {
                               CVideoPane* pane = frame.LiveView() ? frame.LiveView()->Panes().Pane(0) : nullptr;
                               ASSERT_NE(pane, nullptr);
                               pane->SetPaneLayout(windows == 1 ? 4 : 1, false);
                           }});
    }
    return entries;
}

class FrameRightsTest : public FrameTestHome {
protected:
    void SetUp() override
    {
        FrameTestHome::SetUp();
        app.rights = 0;
        app.administrator = false;
    }
};

TEST_F(FrameRightsTest, EveryGatedEntryNeedsItsRight)
{
    CMainFrame::Options options;
    options.clock = &clock;
    CMainFrame frame(app, options);
    ASSERT_TRUE(frame.Create(QStringLiteral("Tarvo_Pro")));
    frame.showWindow(ui::SW_SHOW);
    frame.RestoreLayout();
    frame.recalcLayout();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));

    std::vector<int> opened;
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        opened.push_back(d.templateId());
        d.endDialog(ui::IDCANCEL);
    });
    int boxes = 0;
    const ui::MessageBoxHook previous = ui::setMessageBoxHook([&](const ui::MessageBoxRequest&) {
        ++boxes;
        return ui::IDCANCEL;
    });

    for (const Entry& entry : GatedEntries()) {
        SCOPED_TRACE(entry.name);
        // Refused: every other right, or an ordinary user.
        app.rights = entry.right ? ~entry.right : ~0u;
        app.administrator = false;
        app.asked.clear();
        opened.clear();
        boxes = 0;
        entry.prepare(frame);
        const int before = entry.state(frame);
        entry.act(frame);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(entry.state(frame), before);
        if (entry.right) {
            EXPECT_NE(std::find(app.asked.begin(), app.asked.end(), std::pair{entry.right, true}), app.asked.end());
            EXPECT_EQ(boxes, 0);  // the application shows the refusal
        } else {
            EXPECT_EQ(boxes, 1);  // the frame's own refusal
        }
        if (!entry.tryGranted) continue;

        // Allowed: that right alone, or an administrator.
        app.rights = entry.right;
        app.administrator = entry.right == 0;
        opened.clear();
        boxes = 0;
        entry.prepare(frame);
        const int ready = entry.state(frame);
        entry.act(frame);
        EXPECT_TRUE(!opened.empty() || boxes > 0 || entry.state(frame) != ready);
        EXPECT_TRUE(ui::isWindow(frame.handle()));
    }
    ui::setMessageBoxHook(previous);
    frame.PrepareExit();
}

}  // namespace
}  // namespace client::testing
