/*
 * Draws a strip of tabs and shows the page window that belongs to the selected one. OnSize gives
 * each tab its rectangle and puts the pages below the strip; painting and hit testing read those
 * rectangles, so a new tab takes its place only after a size pass. A button press on another tab
 * changes selected_, tells the parent and then switches the pages. Mouse moves keep hot_, the tab
 * under the pointer, with -1 for none.
 */
#include "panekit/LXTabCtrl.h"

#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kSelected = 0xCC7A01;
constexpr ui::ColorRef kHot = 0xEA971C;
constexpr ui::ColorRef kFrame = 0xC8C8C8;

}  // namespace

LXTabCtrlItem::LXTabCtrlItem(LXWindow* page, const char16_t* text, std::uint32_t data)
    : m_strText(text), m_dwData(data), m_pPage(page) {}

LXTabCtrl::LXTabCtrl()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXTabCtrl::~LXTabCtrl()
{
    // The window goes first, while the tabs still exist, so a message handled on the way out still
    // finds them.
    ReleaseWindow();
    Clear();
}

int LXTabCtrl::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                      std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXTabCtrl", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.right, rect.bottom, parent);
}

int LXTabCtrl::InsertItem(int index, LXWindow* page, const char16_t* text, int /*unused*/, int align,
                          std::uint32_t data)
{
    // -1 is refused and the count comes back unchanged. Other negative values, and those past the
    // end, append.
    if (index == -1) return GetItemCount();
    auto tab = std::make_unique<LXTabCtrlItem>(page, text, data);
    // The alignment is kept in one byte; values outside 0 to 254 fall back to Center.
    tab->m_nAlign = static_cast<std::uint8_t>(align >= 0 && align < 255 ? align : static_cast<int>(LXTabCtrlItem::Center));
    const bool shown = index == selected_;
    // A page without a window is only stored: it is neither given this parent nor shown or hidden
    // here.
    if (page && page->GetHwnd() != ui::WindowHandle::None) {
        page->setParent(handle());
        page->Show(shown ? ui::SW_SHOW : ui::SW_HIDE);
    }
    const auto at = index < 0 || index >= GetItemCount() ? tabs_.end() : tabs_.begin() + index;
    tabs_.insert(at, std::move(tab));
    if (redraw_) Invalidate(false);
    return GetItemCount();
}

int LXTabCtrl::DeleteItem(int index)
{
    if (!GetItem(index)) return 0;
    tabs_.erase(tabs_.begin() + index);
    if (redraw_) Invalidate(false);
    return 1;
}

int LXTabCtrl::DeleteAllItems()
{
    Clear();
    Invalidate(false);
    return 1;
}

int LXTabCtrl::SetItemText(int index, const char16_t* text)
{
    LXTabCtrlItem* tab = GetItem(index);
    if (!tab) return 0;
    tab->m_strText = text;
    if (redraw_) Invalidate(false);
    return 1;
}

// Finds the tab by its page and changes the first match only. Null text keeps the label, though
// layout and repaint still run. Returns 0 when no tab has the page.
int LXTabCtrl::SetItemText(LXWindow* page, const char16_t* text)
{
    for (auto& tab : tabs_) {
        if (tab->m_pPage != page) continue;
        if (text) tab->m_strText = text;
        // Widths follow the labels, so a new label moves the tabs after it.
        OnSize(0, 0, 0);
        if (redraw_) Invalidate(false);
        return 1;
    }
    return 0;
}

// An index out of range gives 0, which cannot be told from a stored 0.
std::uint32_t LXTabCtrl::GetItemData(int index) const
{
    const LXTabCtrlItem* tab = GetItem(index);
    return tab ? tab->m_dwData : 0;
}

LXTabCtrlItem* LXTabCtrl::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? tabs_[static_cast<std::size_t>(index)].get() : nullptr;
}

int LXTabCtrl::SetItemHeight(int height)
{
    const int previous = tabHeight_;
    tabHeight_ = height;
    if (redraw_) Invalidate(false);
    return previous;
}

// With no tabs r keeps its value, so the caller must look at the result before using it.
int LXTabCtrl::GetLastItemRect(LXRect& r) const
{
    if (tabs_.empty()) return 0;
    r = tabs_.back()->m_rcItem;
    return 1;
}

// The arguments are ignored and the client rectangle is read afresh, which is why callers can pass
// zeros.
int LXTabCtrl::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    const LXRect client = getClientRect();
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    int x = client.left + borderWidth_;
    const int top = client.top + borderWidth_, bottom = top + tabHeight_;
    for (auto& tab : tabs_) {
        // Ten pixels of padding: with client.left 0 and border 1, a label 40 wide gets 1 to 51 and
        // the next tab starts at 51.
        const int width = dc.GetTextExtent(tab->m_strText).cx + 10;
        tab->m_rcItem = LXRect(x, top, x + width, bottom);
        x += width;
        // The pages share one area under the strip, so which of them is seen depends on Show
        // alone.
        if (tab->m_pPage && tab->m_pPage->GetHwnd() != ui::WindowHandle::None)
            tab->m_pPage->MoveWindow(client.left + borderWidth_, bottom + pageGap_,
                                     client.right - 2 * borderWidth_ - client.left,
                                     client.bottom - borderWidth_ - bottom - pageGap_);
    }
    Invalidate(false);
    return 1;
}

int LXTabCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    // Drawn off screen and copied by one BitBlt at the end, so the stages of drawing do not
    // flicker.
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, 0xFFFFFF);
    if (borderWidth_ > 0) {
        mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
        mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        mem.Rectangle(client);
    }
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    for (int i = 0; i < GetItemCount(); ++i) {
        const LXTabCtrlItem& tab = *tabs_[static_cast<std::size_t>(i)];
        ui::ColorRef fill = 0xFFFFFF, text = 0x000000;
        // Selected wins over hot. The bar under the strip, pageGap_ high, fills the gap that
        // OnSize leaves above the page.
        if (i == selected_) {
            fill = kSelected, text = 0xFFFFFF;
            mem.FillSolidRect(LXRect(client.left + borderWidth_, tab.m_rcItem.bottom, client.right - borderWidth_,
                                     tab.m_rcItem.bottom + pageGap_),
                              kSelected);
        } else if (i == hot_) {
            fill = kHot, text = 0xFFFFFF;
        }
        mem.FillSolidRect(tab.m_rcItem, fill);
        mem.SetTextColor(text);
        LXRect r = tab.m_rcItem;
        unsigned format = ui::DT_SINGLELINE | ui::DT_VCENTER;
        if (tab.m_nAlign == LXTabCtrlItem::Left) format |= ui::DT_LEFT, r.left += 5;
        else if (tab.m_nAlign == LXTabCtrlItem::Right) format |= ui::DT_RIGHT, r.right -= 5;
        else format |= ui::DT_CENTER;
        mem.DrawTextW(tab.m_strText, -1, &r, format);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXTabCtrl::tabAt(LXPoint p) const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (tabs_[static_cast<std::size_t>(i)]->m_rcItem.PtInRect(p)) return i;
    return -1;
}

void LXTabCtrl::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    // Further presses are ignored until OnLButtonUp clears the flag.
    if (buttonDown_) return;
    buttonDown_ = true;
    const int hit = tabAt(p);
    if (hit < 0 || hit == selected_) return;
    const int previous = selected_;
    selected_ = hit;
    Invalidate(false);
    const ui::WindowHandle parent = getParent();
    if (parent != ui::WindowHandle::None)
        ui::sendMessage(parent, kSelChanged, static_cast<ui::WParam>(static_cast<std::uint32_t>(handle())),
                        static_cast<ui::LParam>(hit));
    // Both tabs are looked up after the message, since the parent's handler may have changed the
    // list; GetItem gives null for an index that no longer exists. The new page is shown before
    // the old one is hidden.
    if (LXTabCtrlItem* now = GetItem(hit); now && now->m_pPage) now->m_pPage->Show(ui::SW_SHOW);
    if (LXTabCtrlItem* before = GetItem(previous); before && before->m_pPage) before->m_pPage->Show(ui::SW_HIDE);
}

void LXTabCtrl::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    buttonDown_ = false;
    Invalidate(false);
}

void LXTabCtrl::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    // A leave request is used up by the leave message it brings, so it is made once per visit and
    // again after OnMouseLeave has cleared the flag.
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        Invalidate(false);
    }
    const int hit = tabAt(p);
    // Moves within one tab end here, which saves a repaint for each of them.
    if (hit == hot_) return;
    hot_ = hit;
    Invalidate(false);
}

void LXTabCtrl::OnMouseLeave()
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    hot_ = -1;
    Invalidate(false);
}

int LXTabCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    // When this returns true the message is dealt with and result holds the answer; the cases
    // below see only the rest.
    if (panekit::plainControlMessage(*this, message, w, l, result)) return result;
    switch (message) {
    case ui::WM_SIZE: {
        const ui::Point size = ui::pointFromLParam(l);
        OnSize(static_cast<unsigned>(w), size.x, size.y);
        return 0;
    }
    // The tabs go with the window, even if the object itself lives on.
    case ui::WM_NCDESTROY:
        Clear();
        return 0;
    default:
        return 0;
    }
}
