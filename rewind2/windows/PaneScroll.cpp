/*
 * Scrolls a pane by shifting its contents and keeping m_position and the scroll bar in step with
 * them. ScrollingPaneDlg feeds in the window messages: a size change records the visible height,
 * which together with the designed height gives the range that later bar and wheel moves are
 * clamped to.
 */
#include "rewind2/windows/PaneScroll.h"

#include <algorithm>
#include <cstdint>

#include "ui/Messages.h"
#include "ui/MessageStructs.h"

namespace rewind2 {

int PaneScroll::LineStep(int range)
{
    // A range of 400 gives 20; a range of 80 gives 4, which is raised to 5.
    const int step = range / 20;
    return step < 6 ? std::max(step, 5) : step;
}

int PaneScroll::PageStep(int range)
{
    const int step = range / 10;
    return step < 6 ? std::max(step, 5) : step;
}

int PaneScroll::Range() const
{
    return std::max(0, m_designedHeight - m_clientHeight);
}

void PaneScroll::OnSize(int clientHeight)
{
    if (!m_designedHeight)
        return;
    m_clientHeight = clientHeight;
    ui::ScrollInfo info;
    info.mask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS | ui::SIF_DISABLENOSCROLL;
    info.min = 0;
    // With 600 designed and 400 visible, max is 600 and page 400, while Range() is 200. When all
    // of it fits, both are 0 and SIF_DISABLENOSCROLL greys the bar instead of hiding it.
    info.max = m_designedHeight > clientHeight ? m_designedHeight : 0;
    info.page = m_designedHeight > clientHeight ? static_cast<unsigned>(clientHeight) : 0;
    info.pos = 0;
    // Back to the top; the bar's own size change may send WM_SIZE again.
    const int offset = m_position;
    m_position = 0;
    if (offset)
        m_pane.scrollWindow(0, offset);
    m_pane.setScrollInfo(ui::SB_VERT, info);
}

void PaneScroll::ScrollTo(int position)
{
    position = std::clamp(position, 0, Range());
    if (position == m_position)
        return;
    // Old minus new: going from 0 to 30 gives -30, which moves the contents up.
    m_pane.scrollWindow(0, m_position - position);
    m_position = position;
    m_pane.setScrollPos(ui::SB_VERT, position);
}

bool PaneScroll::OnMessage(ui::MsgId message, ui::WParam w)
{
    const int range = Range();
    if (message == ui::WM_VSCROLL) {
        switch (ui::loWord(w)) {
        case ui::SB_LINEUP:
            ScrollTo(m_position - LineStep(range));
            break;
        case ui::SB_LINEDOWN:
            ScrollTo(m_position + LineStep(range));
            break;
        case ui::SB_PAGEUP:
            ScrollTo(m_position - PageStep(range));
            break;
        case ui::SB_PAGEDOWN:
            ScrollTo(m_position + PageStep(range));
            break;
        case ui::SB_THUMBPOSITION:
        case ui::SB_THUMBTRACK:
            ScrollTo(ui::hiWord(w));
            break;
        default:
            break;
        }
        return true;
    }
    if (message == ui::WM_MOUSEWHEEL) {
        // The high word is signed: without the cast, a downward turn of -120 would read as 65416
        // and scroll up.
        const auto delta = static_cast<std::int16_t>(ui::hiWord(w));
        // With nowhere left to go, false makes windowProc hand the wheel message to the dialog's
        // own handling.
        if (range == 0 || (delta > 0 && m_position == 0) || (delta < 0 && m_position == range))
            return false;
        ScrollTo(m_position + (delta > 0 ? -LineStep(range) : LineStep(range)));
        return true;
    }
    return false;
}

ui::LResult ScrollingPaneDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        const ui::LResult r = ui::Dialog::windowProc(message, w, l);
        m_scroll.OnSize(ui::hiWord(static_cast<ui::WParam>(l)));
        return r;
    }
    case ui::WM_VSCROLL:
    case ui::WM_MOUSEWHEEL:
        if (m_scroll.OnMessage(message, w))
            return 0;
        break;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}

}  // namespace rewind2
