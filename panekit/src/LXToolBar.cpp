/*
 * Lays out items in slots of one width and moves those that do not fit into a drop-down list
 * behind an overflow button. OnSize works out how many slots there are and gathers the rest in
 * hidden_, which openOverflow turns into list rows. hitTest maps a point to a slot, the overflow
 * button or nothing, and the mouse handlers keep that answer in hot_ and pressedIndex_ for
 * painting. A click on an item and a pick from the list both reach the parent as kItemClicked with
 * the item's index. items_ owns the items, while hidden_ only points at them.
 */
#include "panekit/LXToolBar.h"

#include <algorithm>

#include "panekit/LXDropList.h"
#include "panekit/LXToolTip.h"
#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr ui::ColorRef kAccent = 0xEA971C;
constexpr ui::ColorRef kPressedFill = 0xFFD4BA;
constexpr int kOverflowPicture = 132;
constexpr int kToolTipDelay = 500;

}  // namespace

// An image of -1 overrides the given style with TextCenter, as there is no picture to place.
LXToolBarItem::LXToolBarItem(const char16_t* text, int image, std::uint8_t style, const char16_t* tooltip,
                             std::uint32_t data)
    : m_nStyle(image == -1 ? static_cast<std::uint8_t>(TextCenter) : style), m_strText(text), m_strToolTip(tooltip), m_nImage(image),
      m_dwData(data) {}

LXToolBar::LXToolBar()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXToolBar::~LXToolBar()
{
    // Window, then list, then items: the list's rows were made from the items, so these go last.
    ReleaseWindow();
    overflowList_.reset();
    Clear();
}

int LXToolBar::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                      std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    if (!LXWindow::Create(exStyle, u"LXToolBar", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                          rect.right, rect.bottom, parent))
        return 0;
    // The result is not needed here, because OnPaint asks IsLoaded and otherwise draws the button
    // without its picture.
    overflowPicture_.Load(kOverflowPicture, u"PNG", nullptr);
    return 1;
}

void LXToolBar::Clear()
{
    // Emptied before the owner of the items, so that it does not hold dangling pointers in
    // between.
    hidden_.clear();
    items_.clear();
}

// Invalidate only marks the window for a later paint, so the layout after it is done by the time
// the bar is drawn. The layout runs even with redraw_ off.
void LXToolBar::changed()
{
    if (redraw_) Invalidate(false);
    OnSize(0, 0, 0);
}

int LXToolBar::InsertItem(int index, const char16_t* text, int image, const char16_t* tooltip, std::uint8_t style,
                          std::uint32_t data)
{
    // -1 is refused; other values out of range append.
    if (index == -1) return GetItemCount();
    auto item = std::make_unique<LXToolBarItem>(text, image, style, tooltip, data);
    const auto at = index < 0 || index >= GetItemCount() ? items_.end() : items_.begin() + index;
    items_.insert(at, std::move(item));
    changed();
    return GetItemCount();
}

int LXToolBar::DeleteItem(int index)
{
    if (!isItem(index)) return 0;
    hidden_.clear();  // rebuilt by the layout; it may point at the item
    items_.erase(items_.begin() + index);
    // -1 equals no slot count, so OnSize cannot take its early return and has to fill hidden_
    // again.
    visibleCount_ = -1;
    changed();
    return 1;
}

int LXToolBar::DeleteAllItems()
{
    Clear();
    visibleCount_ = -1;
    Invalidate(false);
    OnSize(0, 0, 0);
    return 1;
}

int LXToolBar::SetItemText(int index, const char16_t* text)
{
    if (!isItem(index)) return 0;
    items_[static_cast<std::size_t>(index)]->m_strText = text;
    // Slots have a fixed width, so a new text needs a repaint but no layout.
    if (redraw_) Invalidate(false);
    return 1;
}

std::uint32_t LXToolBar::GetItemData(int index) const
{
    return isItem(index) ? items_[static_cast<std::size_t>(index)]->m_dwData : 0;
}

LXToolBarItem* LXToolBar::GetItem(int index) const
{
    return isItem(index) ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

int LXToolBar::GetCheck(int index) const
{
    return isItem(index) && items_[static_cast<std::size_t>(index)]->m_bChecked ? 1 : 0;
}

// Returns the state before the call, or 0 for a bad index. A nonzero state is stored as 1.
int LXToolBar::SetCheck(int index, int state)
{
    int was = 0;
    if (isItem(index)) {
        LXToolBarItem& item = *items_[static_cast<std::size_t>(index)];
        was = item.m_bChecked ? 1 : 0;
        item.m_bChecked = state ? 1 : 0;
    }
    Invalidate(false);
    return was;
}

// Only the width is used. With a width of zero or less there are no slots, so items are neither
// drawn nor hit and the overflow button is off.
int LXToolBar::SetItemSize(LXSize size)
{
    itemWidth_ = std::max(0, size.cx);
    visibleCount_ = -1;
    OnSize(0, 0, 0);
    return 0;
}

int LXToolBar::UseToolTip(int on)
{
    toolTips_ = on;
    return 1;
}

void LXToolBar::SetBkColor(ui::ColorRef colour)
{
    background_ = colour;
    Invalidate(false);
}

int LXToolBar::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    const LXRect client = getClientRect();
    // Without an item width there is no slot to lay out.
    const int visible = itemWidth_ > 0 ? std::max(0, (client.Width() - 2 * borderWidth_ - overflowWidth_) / itemWidth_) : 0;
    // Room for the overflow button is taken off even when it is not shown. Width 402, border 1,
    // button 20 and items of 50 give 380 / 50 = 7 slots: seven items fit, and with an eighth the
    // button appears.
    if (itemWidth_ <= 0 || visible >= GetItemCount()) {
        visibleCount_ = visible;
        overflow_ = false;
        hidden_.clear();
        return 1;
    }
    overflow_ = true;
    if (visible == visibleCount_) return 1;
    visibleCount_ = visible;
    hidden_.clear();
    // Gathered in bar order, so entry n is item visible + n; WindowProc counts on this when it
    // turns a list row into an index.
    for (int i = visible; i < GetItemCount(); ++i) hidden_.push_back(items_[static_cast<std::size_t>(i)].get());
    return 1;
}

// The button stands against the right border, centred in height: in a client 30 high, a button of
// 20 starts at 5.
LXRect LXToolBar::overflowRect(const LXRect& client) const
{
    const int right = client.right - borderWidth_;
    const int top = client.top + (client.Height() - overflowHeight_) / 2;
    return LXRect(right - overflowWidth_, top, right, top + overflowHeight_);
}

// Gives kOverflowButton, a slot number or -1. Without overflow the slot may lie past the last
// item, so callers have to test it with isItem.
int LXToolBar::hitTest(LXPoint p) const
{
    const LXRect client = getClientRect();
    if (overflow_ && overflowRect(client).PtInRect(p)) return kOverflowButton;
    // A point on the left border is turned away first, since division rounds toward zero and would
    // put it in slot 0.
    if (itemWidth_ <= 0 || p.x < borderWidth_) return -1;
    // With border 1 and width 50, x 120 gives 119 / 50, slot 2.
    const int slot = (p.x - borderWidth_) / itemWidth_;
    // Past the items shown, up to the overflow button, the bar is empty.
    return overflow_ && slot >= visibleCount_ ? -1 : slot;
}

void LXToolBar::drawItem(LXDC* dc, int index, const LXRect& r) const
{
    const LXToolBarItem& item = *items_[static_cast<std::size_t>(index)];
    // Pressed and checked items look alike, and both win over hot.
    if (index == pressedIndex_ || item.m_bChecked) dc->Rectangle(r, kPressedFill, kAccent);
    else if (index == hot_) dc->Rectangle(r, background_, kAccent);

    LXRect text = r;
    unsigned format = ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS;
    switch (item.m_nStyle) {
    case LXToolBarItem::TextBottom:
        format |= ui::DT_BOTTOM;
        break;
    case LXToolBarItem::TextCenter:
        format |= ui::DT_CENTER | ui::DT_VCENTER;
        break;
    default:
        break;
    }
    if (item.m_nStyle == LXToolBarItem::ImageText) {
        if (const LXPicture* picture = GetImage(item.m_nImage)) {
            const LXRect client = getClientRect();
            const int height = r.Height();
            int x = r.left + (itemWidth_ - picture->GetWidth()) / 2;
            if (showText_) {
                const int textWidth = dc->GetTextExtent(item.m_strText).cx;
                // To centre picture and text as a pair, the slot height stands in for the
                // picture's width: a slot 100 wide and 24 high with a text of 40 starts the
                // picture 18 from its left side. The max holds the picture in the slot when the
                // text is long.
                x = std::max(r.left + (itemWidth_ - textWidth - height) / 2, r.left + borderWidth_);
            }
            // Width and height are limited separately, each to 2 pixels less than the slot when
            // the picture is larger.
            const int w = picture->GetWidth() > itemWidth_ ? itemWidth_ - 2 : picture->GetWidth();
            const int h = picture->GetHeight() > height ? height - 2 : picture->GetHeight();
            const int y = client.top + (client.Height() - picture->GetHeight()) / 2;
            picture->Draw(dc->GetDC(), x, std::max(y, r.top), w, h);
            // The text begins 5 pixels after the picture as drawn, so a shrunk picture leaves it
            // more room.
            text.left = x + w + 5;
            format = ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS | ui::DT_LEFT | ui::DT_VCENTER;
        } else {
            // GetImage found nothing for this number, so the text has the whole slot and is
            // centred in it.
            format = ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS | ui::DT_CENTER | ui::DT_VCENTER;
        }
    }
    dc->SetTextColor(0x000000);
    dc->DrawTextW(item.m_strText, -1, &text, format);
}

int LXToolBar::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    if (borderWidth_ > 0) {
        mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
        mem.SelectObject(LXBrush(background_));
        mem.Rectangle(client);
    } else {
        mem.FillSolidRect(client, background_);
    }
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    if (itemWidth_ > 0) {
        // The same bound as in OnSize, so no item is drawn beyond the slots counted there. The two
        // sums have to change together.
        const int limit = client.right - borderWidth_ - overflowWidth_;
        for (int i = 0; i < GetItemCount(); ++i) {
            const LXRect r(borderWidth_ + i * itemWidth_, borderWidth_, borderWidth_ + (i + 1) * itemWidth_,
                           client.bottom - borderWidth_);
            // Slots run from left to right, so once one crosses the limit the later ones do too.
            if (r.right > limit) break;
            drawItem(&mem, i, r);
        }
    }
    if (overflow_) {
        const LXRect button = overflowRect(client);
        if (pressedIndex_ == kOverflowButton) mem.Rectangle(button, kPressedFill, kAccent);
        else if (hot_ == kOverflowButton) mem.Rectangle(button, background_, kAccent);
        if (overflowPicture_.IsLoaded()) {
            // Limited to 2 pixels less than the button, then centred in it below.
            const int w = std::min(overflowPicture_.GetWidth(), overflowWidth_ - 2);
            const int h = std::min(overflowPicture_.GetHeight(), overflowHeight_ - 2);
            overflowPicture_.Draw(mem.GetDC(), button.left + (button.Width() - w) / 2, button.top + (button.Height() - h) / 2,
                                  w, h);
        }
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

void LXToolBar::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    // A second press before the release is ignored, so pressedIndex_ keeps the first slot.
    if (pressed_) return;
    pressed_ = true;
    pressedIndex_ = hitTest(p);
    if (isItem(pressedIndex_) || pressedIndex_ == kOverflowButton) Invalidate(false);
}

// Opens the list of items that did not fit, or closes it when it is already open. The list is
// created on first use and then kept; if creation fails nothing is stored, and the next click
// tries again.
void LXToolBar::openOverflow()
{
    if (!overflowList_) {
        auto list = std::make_unique<LXDropList>(this);
        if (!list->Create(ui::WS_EX_TOOLWINDOW, u"LXDropList", u"", ui::WS_CHILD | ui::WS_CLIPCHILDREN, LXRect(),
                          ui::WindowHandle::None))
            return;
        // Taken once, from the bar's height at creation, so rows and slots are equally high at
        // that moment.
        list->SetItemHeight(getClientRect().height() - 2 * borderWidth_);
        overflowList_ = std::move(list);
    }
    if (overflowList_->IsWindowVisible()) {
        overflowList_->Show(ui::SW_HIDE);
        return;
    }
    // Filled afresh at each opening, because hidden_ changes with the bar's width and its items.
    overflowList_->DeleteAllItems();
    for (LXToolBarItem* item : hidden_)
        overflowList_->AddItem(item->m_strText, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item)));
    const LXRect bar = getWindowRect();
    // One slot wide and set under the bar's right end: with bar.right 500 and slots of 50, the
    // list starts at 450.
    overflowList_->TrackPopup(LXPoint(bar.right - itemWidth_, bar.bottom), itemWidth_, 0, this);
    overflowList_->Show(ui::SW_SHOW);
}

void LXToolBar::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    // Ignores a release whose press did not come to this bar.
    if (!pressed_) return;
    pressed_ = false;
    const int index = pressedIndex_;
    if (index == kOverflowButton) {
        openOverflow();
    } else if (isItem(index)) {
        // The slot pressed, wherever the button comes up; the empty part of
        // the bar holds no item and tells nothing.
        const ui::WindowHandle parent = getParent();
        if (parent != ui::WindowHandle::None) ui::sendMessage(parent, kItemClicked, static_cast<ui::WParam>(index), 0);
    }
    // Reset only after the parent was told, so the item still paints as pressed if the handler
    // causes a repaint.
    pressedIndex_ = -1;
    Invalidate(false);
}

int LXToolBar::OnLButtonDBClick(unsigned /*flags*/, LXPoint /*p*/) { return 1; }

void LXToolBar::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        Invalidate(false);
    }
    const int hit = hitTest(p);
    if (hit == hot_) return;
    // hitTest can return a slot with no item in it, which must not become hot.
    if (isItem(hit) || hit == kOverflowButton) {
        hot_ = hit;
        Invalidate(false);
        if (!toolTips_) return;
        LXToolTip* tip = LXToolTip::getInstance();
        // Hides the tip of the item just left before the text changes.
        tip->Show(ui::SW_HIDE);
        if (hit != kOverflowButton && hit < visibleCount_) {
            const LXToolBarItem& item = *items_[static_cast<std::size_t>(hit)];
            // An item without a tooltip of its own shows its label, which helps when the label is
            // cut off with an ellipsis.
            tip->SetText(item.m_strToolTip.Length() > 0 ? item.m_strToolTip : item.m_strText);
            tip->TrackPopup(this, kToolTipDelay);
        }
        return;
    }
    // The pointer has moved to an empty part of the bar, so highlight and tip go, once only.
    if (hot_ != -1) {
        hot_ = -1;
        Invalidate(false);
        if (toolTips_) LXToolTip::getInstance()->Show(ui::SW_HIDE);
    }
}

void LXToolBar::OnMouseLeave()
{
    // Clearing the flag lets the next move ask for a leave message again.
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    hot_ = -1;
    Invalidate(false);
    if (toolTips_) LXToolTip::getInstance()->Show(ui::SW_HIDE);
}

void LXToolBar::OnTimer(unsigned /*id*/) {}

int LXToolBar::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    if (panekit::plainControlMessage(*this, message, w, l, result)) return result;
    switch (message) {
    case ui::WM_SIZE: {
        const ui::Point size = ui::pointFromLParam(l);
        OnSize(static_cast<unsigned>(w), size.x, size.y);
        return 0;
    }
    case ui::WM_NCDESTROY:
        // The list goes before the items its rows were made from, as in the destructor. Both steps
        // can run again there, since resetting an empty pointer and clearing empty lists do
        // nothing.
        overflowList_.reset();
        Clear();
        return 0;
    case ui::CB_SELECTSTRING: {
        // w counts from the first item past those shown, so adding visibleCount_ gives the index
        // in the bar: with 7 shown, row 2 becomes item 9. The parent cannot tell this from a click
        // on the bar itself.
        const ui::WindowHandle parent = getParent();
        if (parent != ui::WindowHandle::None)
            ui::sendMessage(parent, kItemClicked, w + static_cast<ui::WParam>(visibleCount_), 0);
        return 1;
    }
    case ui::WM_TIMER:
        OnTimer(static_cast<unsigned>(w));
        return 0;
    default:
        return 0;
    }
}
