/*
 * Runs one shared tip window that appears beside another window after a delay. SetText stores the
 * words, and TrackPopup stores the target and starts a timer. When the timer fires, OnTimer sizes
 * the window to the text, finds a place below or above the target and shows it; OnPaint then draws
 * the same text.
 */
#include "panekit/LXToolTip.h"

#include <algorithm>

#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/Screens.h"

namespace {

constexpr ui::ColorRef kFill = 0xF0F0F0;
constexpr ui::ColorRef kFrame = 0xEB8318;

// Ended by LXApp::ExitInstance(), while the window layer still runs; a
// static owner would destroy the window after the layer is gone.
LXToolTip*& instanceSlot()
{
    static LXToolTip* instance = nullptr;  // GUI thread only
    return instance;
}

}  // namespace

LXToolTip* LXToolTip::getInstance()
{
    LXToolTip*& slot = instanceSlot();
    if (!slot) {
        slot = new LXToolTip;
        slot->Create();
    }
    return slot;
}

void LXToolTip::DestroyInstance()
{
    // Deleting null does nothing, so this may run when no tip was ever made; clearing the slot
    // lets a later getInstance build a new one.
    delete instanceSlot();
    instanceSlot() = nullptr;
}

LXToolTip::~LXToolTip() { ReleaseWindow(); }

int LXToolTip::Create()
{
    if (!LXWindow::Create(ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST, u"LXToolTip", u"", ui::WS_POPUP, 0, 0, 0, 0,
                          ui::WindowHandle::None))
        return 0;
    return 1;
}

int LXToolTip::AddTool(LXWindow* window, const char16_t* text)
{
    for (const Tool& t : m_vecTools)
        if (t.window == window) return 0;
    m_vecTools.push_back(Tool{window, LXString(text)});
    return 1;
}

int LXToolTip::DeleteTool(LXWindow* window)
{
    std::erase_if(m_vecTools, [window](const Tool& t) { return t.window == window; });
    return 1;
}

void LXToolTip::SetText(const char16_t* text)
{
    m_strText = text ? text : u"";
    Invalidate(false);
}

void LXToolTip::TrackPopup(LXWindow* window, int delay)
{
    // The target is kept as a plain pointer and read when the timer fires, so it must still exist
    // then.
    m_pTarget = window;
    SetTimer(kShowTimer, static_cast<unsigned>(std::max(0, delay)));
}

int LXToolTip::Show(int showCommand)
{
    // A pending timer would otherwise bring the tip back after it was hidden.
    if (showCommand == ui::SW_HIDE) KillTimer(kShowTimer);
    showWindow(showCommand == ui::SW_HIDE ? ui::SW_HIDE : ui::SW_SHOWNOACTIVATE);
    updateWindow();
    return 1;
}

void LXToolTip::OnTimer(int id)
{
    if (id != static_cast<int>(kShowTimer)) return;
    KillTimer(kShowTimer);  // fires once
    if (!m_pTarget || m_pTarget->GetHwnd() == ui::WindowHandle::None) return;
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    const LXSize text = dc.GetTextExtent(m_strText);
    // Ten extra pixels leave five on each side, since OnPaint centres the text.
    const int width = text.cx + 10, height = text.cy + 10;
    LXRect target;
    m_pTarget->GetWindowRect(target);
    const LXPoint cursor(ui::getCursorPos());
    // The pointer may have left the target during the delay; then no tip appears.
    if (!target.PtInRect(cursor)) return;
    const ui::Rect screen = ui::screens()[static_cast<std::size_t>(ui::screenFromPoint(cursor))].geometry;
    int y = target.bottom + 5;
    // With a screen bottom of 1080, a target from 1050 to 1070 and a tip 24 high, 1075 + 24 is too
    // low, so the tip goes to 1050 - 24 - 5 = 1021.
    if (y + height > screen.bottom) y = target.top - height - 5;  // the whole tip stays on the screen
    int x = std::max(cursor.x, screen.left);
    if (x + width > screen.right) x = screen.right - width;
    SetWindowPos(ui::HWND_TOPMOST, x, y, width, height, ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    Show(ui::SW_SHOWNOACTIVATE);
}

int LXToolTip::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return 1; }

int LXToolTip::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    // The tip is drawn in memory and copied in one go, so no half-drawn state shows.
    LXMemDC mem(&paint, client);
    mem.SelectObject(*GetFont());
    mem.FillSolidRect(client, kFill);
    mem.SelectObject(LXPen(PS_SOLID, 1, kFrame));
    mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
    mem.Rectangle(client);
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    LXRect r = client;
    mem.DrawTextW(m_strText, -1, &r, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXToolTip::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam /*l*/)
{
    switch (message) {
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_TIMER:
        OnTimer(static_cast<int>(w));
        return 1;
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    default:
        return 0;
    }
}
