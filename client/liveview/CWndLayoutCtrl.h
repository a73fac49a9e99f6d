#pragma once
// A row of ten cells labelled 1, 4, 6, 8, 9, 16, 20, 25, 36 and 72: the
// operator clicks one to choose a pane layout; the cells up to the chosen
// one are drawn raised, as a bar. It subclasses a static control of the
// local configuration page. GUI thread only.

#include <array>
#include <cstdint>

#include "devicemodel/GroupSlot.h"
#include "ui/Wnd.h"

namespace client {

class CWndLayoutCtrl : public ui::Wnd {
public:
    static constexpr const std::array<int, 10>& kCounts = devicemodel::kWindowCounts;

    CWndLayoutCtrl() = default;
    ~CWndLayoutCtrl() override;
    CWndLayoutCtrl(const CWndLayoutCtrl&) = delete;
    CWndLayoutCtrl& operator=(const CWndLayoutCtrl&) = delete;

    // Takes over the static control's painting and clicks.
    bool SubclassWindow(ui::WindowHandle control);
    // The window count of the selected index (an index above 9 gives 4).
    int IndexToCount() const;
    // Selects the index of the window count; another count changes nothing.
    void CountToIndex(int count);
    void CalcLayoutRects();

    int SelectedIndex() const { return m_selected; }
    const ui::Rect& CellRect(int index) const { return m_cells[size_t(index)]; }

private:
    ui::LResult WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l);
    void Paint();

    ui::WndProcPtr m_previous;
    int32_t m_selected = 1;
    std::array<ui::Rect, 10> m_cells{};
};

}  // namespace client
