#pragma once
// The monitor configuration (template 269): it lists the monitors of the
// desktop (at most 9, sorted by top, then left), lets the operator choose
// on how many of them live view is shown, and leaves the caller the
// monitor records from which the pane set makes one pane per monitor.
// The frame runs it silently at creation (it shows only when the stored
// choice does not fit the monitors) and from its split-screen settings.
// CMonitorTable draws the chosen arrangement. GUI thread only.

#include <array>

#include "client/liveview/CVideoPaneSet.h"
#include "ui/Dialog.h"
#include "ui/Wnd.h"

namespace client {

// The static control that draws the grid of the chosen screen count.
class CMonitorTable : public ui::Wnd {
public:
    static constexpr ui::ColorRef kGridColour = 0x6F4D7A;

    CMonitorTable() = default;
    ~CMonitorTable() override;
    CMonitorTable(const CMonitorTable&) = delete;
    CMonitorTable& operator=(const CMonitorTable&) = delete;

    bool SubclassWindow(ui::WindowHandle control);
    void SetChoice(const MonitorRecord* list, int count);
    // Rows and columns drawn for a count (0, 0: nothing).
    static std::pair<int, int> Grid(int count);

private:
    ui::LResult WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l);
    void Paint();

    ui::WndProcPtr m_previous;
    const MonitorRecord* m_list = nullptr;
    int m_count = 0;
};

class CMonitorConfig : public ui::Dialog {
public:
    static constexpr int kTemplateId = 269;
    static constexpr int kMaxMonitors = 9;
    // Controls.
    static constexpr int kCombo = 1272;
    static constexpr int kTable = 1273;
    static constexpr int kCountText = 1274;
    static constexpr int kGroup = 1271;
    static constexpr std::array<std::pair<int, int>, 6> kChoices{
        {{1276, 1}, {1277, 2}, {1074, 4}, {1075, 9}, {1076, 12}, {1077, 16}}};
    // A monitor found: wParam its number, lParam its rectangle (ui::Rect*).
    static constexpr ui::MsgId kMsgMonitorFound = 0x4C9;
    static constexpr int kStrMonitorCount = 319;

    // `list`: 9 records the dialog fills; `interactive`: 0 at start-up.
    CMonitorConfig(ui::WindowHandle parent, MonitorRecord* list, bool interactive);

    // After the dialog: the screens chosen (IDOK: use the first that many
    // records).
    int ScreenCount() const { return m_nScreenCount; }
    int MonitorsFound() const { return m_found; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    void doDataExchange(ui::DataExchange& dx) override;
    bool onInitDialog() override;
    void onCancel() override;

private:
    void Choose(int count);

    MonitorRecord* m_list;
    bool m_interactive;
    int m_nScreenCount = 0;
    int m_found = 0;
    int m_comboIndex = -1;
    CMonitorTable m_table;
};

}  // namespace client
