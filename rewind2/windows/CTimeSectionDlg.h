#pragma once
// The time-section pane (dialog 130), a page of the main frame's work bar:
// it holds the hour and minute picker and scrolls it when the pane is
// shorter than its design. GUI thread only.

#include "rewind2/windows/CTimeCtrl.h"
#include "rewind2/windows/PaneScroll.h"
#include "ui/Dialog.h"

namespace rewind2 {

class CTimeSectionDlg : public ScrollingPaneDlg {
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kPickerId = 10000;
    // The picker's place in the pane, as designed.
    static constexpr ui::Rect kPickerRect{40, 20, 250, 650};

    CTimeSectionDlg();

    bool Create(ui::WindowHandle parent);

    CTimeCtrl& Picker() { return m_picker; }
    int DesignedHeight() const { return m_scroll.DesignedHeight(); }

protected:
    bool onInitDialog() override;

private:
    CTimeCtrl m_picker;
};

}  // namespace rewind2
