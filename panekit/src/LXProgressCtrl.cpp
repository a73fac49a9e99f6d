/*
 * Paints a progress bar, a static text and a caption with a coloured rule under it. The bar's
 * setters only store values and invalidate; the next WM_PAINT works out the fill from position and
 * range, draws it off screen and copies it over. The static text paints straight to its window,
 * and the caption draws into a DC that the caller supplies.
 */
#include "panekit/LXProgressCtrl.h"

#include "ui/Messages.h"

LXProgressCtrl::~LXProgressCtrl() { ReleaseWindow(); }

int LXProgressCtrl::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                           std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXProgress", windowName, style, rect.left, rect.top, rect.right, rect.bottom,
                            parent);
}

void LXProgressCtrl::SetPos(int pos)
{
    m_nPos = pos;
    Invalidate(false);
}

void LXProgressCtrl::SetBkColor(ui::ColorRef background, ui::ColorRef bar)
{
    m_crBk = background;
    m_crBar = bar;
    Invalidate(false);
}

int LXProgressCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, m_crBk);
    // A zero range can't be divided by, so just the background shows. Otherwise a client 200 wide
    // at position 10 of 50 gets 200 * 10 / 50 = 40 pixels of bar.
    if (m_nRange != 0) {
        const int filled = static_cast<int>(static_cast<float>(client.Width() * m_nPos) / static_cast<float>(m_nRange));
        if (filled > 0) mem.FillSolidRect(LXRect(0, 0, filled, client.bottom), m_crBar);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXProgressCtrl::WindowProc(ui::MsgId message, ui::WParam /*w*/, ui::LParam /*l*/)
{
    switch (message) {
    case ui::WM_PAINT:
        return OnPaint();
    // Claims the erase as done: OnPaint covers the whole client area, and erasing first would
    // flicker.
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_NCPAINT:
        return OnNCPaint();
    default:
        return 0;
    }
}

int LXProgressCtrl::OnNCPaint()
{
    // A frame round the whole window, where the window has one (WS_BORDER).
    if (LXDC* dc = GetWindowDC()) {
        const LXRect window = getWindowRect();
        dc->SelectObject(LXPen(PS_SOLID, 1, 0xC8C8C8));
        dc->SelectObject(LXBrush(ui::BrushDesc{0, true}));
        // getWindowRect gives screen coordinates, while a window DC starts at the window's own
        // corner, so only the width and height are used.
        dc->Rectangle(LXRect(0, 0, window.Width(), window.Height()));
        ReleaseDC(dc);
    }
    return 1;
}

LXStatic::~LXStatic() { ReleaseWindow(); }

int LXStatic::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    LXRect client = getClientRect();
    paint.FillSolidRect(client, 0xF0F0F0);
    LXString text;
    GetWindowTextW(text, 1024);
    paint.SelectObject(*GetFont());
    paint.SetBkMode(ui::TRANSPARENT);
    paint.SetTextColor(0x000000);
    // The margin comes after the fill, so the background still reaches the left edge.
    client.left += 2;
    paint.DrawTextW(text, -1, &client, ui::DT_WORDBREAK);
    return 1;
}

int LXStatic::WindowProc(ui::MsgId message, ui::WParam /*w*/, ui::LParam /*l*/)
{
    if (message == ui::WM_PAINT) OnPaint();
    return 0;
}

void LXCaptionCtrl::Draw(LXDC* dc, LXRect& rect, const char16_t* text, ui::ColorRef colour)
{
    LXFont font;
    font.CreateFontW(17, 0, 900, u"Terminal", false, 0, 0, false, false, 0, 4, 0, 0, 0x22);
    const LXFont previous = dc->SelectObject(font);
    const LXSize extent = dc->GetTextExtent(text);
    LXRect textRect = rect;
    dc->DrawTextW(text, -1, &textRect, ui::DT_LEFT | ui::DT_TOP | ui::DT_SINGLELINE);
    // The caller's rect is changed on purpose into the 3-pixel rule, 5 below the text.
    rect.top += extent.cy + 5;
    // Text up to 130 wide gets a rule of 150; wider text gets 50 more than its width, so 140 gives
    // 190.
    rect.right = rect.left + (extent.cx + 20 > 150 ? extent.cx + 50 : 150);
    rect.bottom = rect.top + 3;
    dc->FillSolidRect(rect, colour);
    // The old font goes back in before the local one is destroyed.
    dc->SelectObject(previous);
}

void LXCaptionCtrl::Draw(LXDC* dc, int left, int top, int right, int bottom, const char16_t* text, ui::ColorRef colour)
{
    LXRect r(left, top, right, bottom);
    Draw(dc, r, text, colour);
}
