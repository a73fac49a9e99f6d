#pragma once
// The vertical scrolling of a docked pane that may be shorter than its
// design (the query pane and the time-section pane): while the pane is
// shorter, its scroll bar moves the contents in steps of a twentieth (line,
// wheel) or a tenth (page) of the hidden height, at least 5 pixels; a
// taller pane keeps a disabled bar. Each size change scrolls back to the
// top. GUI thread only.

#include "ui/Dialog.h"
#include "ui/Wnd.h"

namespace rewind2 {

class PaneScroll {
public:
    explicit PaneScroll(ui::Wnd& pane) : m_pane(pane) {}

    static int LineStep(int range);
    static int PageStep(int range);

    // The pane's height as designed; 0 (before it is set) turns the
    // scrolling off.
    void SetDesignedHeight(int height)
    {
        m_designedHeight = height;
        m_clientHeight = height;
    }
    int DesignedHeight() const { return m_designedHeight; }
    int Position() const { return m_position; }

    // WM_SIZE (after the pane's own handling), WM_VSCROLL and WM_MOUSEWHEEL;
    // the last two return true when they were handled.
    void OnSize(int clientHeight);
    bool OnMessage(ui::MsgId message, ui::WParam w);

private:
    int Range() const;
    void ScrollTo(int position);

    ui::Wnd& m_pane;
    int m_designedHeight = 0;
    int m_clientHeight = 0;
    int m_position = 0;  // the contents are scrolled up by this much
};

// A pane (a dialog) that scrolls so: its window procedure feeds the
// scrolling, which the pane turns on by setting its designed height.
class ScrollingPaneDlg : public ui::Dialog {
public:
    using ui::Dialog::Dialog;

    int ScrollPosition() const { return m_scroll.Position(); }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    PaneScroll m_scroll{*this};
};

}  // namespace rewind2
