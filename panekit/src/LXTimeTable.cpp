/*
 * Shows a day as a grid with one row per item, an hour ruler on top and filled bars for marked
 * time. PutInTimeframe marks single minutes of a row and turns them into packed frames, which
 * OnPaint scales to pixels. OnSize shares the client area among rows, hours, ruler and label
 * column, and has to run after a change of rows or size for the drawing to fit. A click on the
 * corner beside the ruler is reported to the parent as kEditClicked.
 */
#include "panekit/LXTimeTable.h"

#include <algorithm>

#include "panekit/src/ControlMessages.h"
#include "ui/Messages.h"

namespace {

constexpr int kDayMinutes = 1440;
constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr ui::ColorRef kRuler = 0xDFDEDB;

// HHMM as a minute of the day, held within the day.
int minuteOf(unsigned hhmm)
{
    // Each hour counts 100 in HHMM but 60 in minutes, hence the 40: 930 gives 930 - 9 * 40 = 570.
    // 2400 gives 1440, the end of the day, and larger results are held there.
    const long minutes = static_cast<long>(hhmm) - static_cast<long>(hhmm / 100) * 40;
    return static_cast<int>(std::clamp(minutes, 0L, static_cast<long>(kDayMinutes)));
}

}  // namespace

LXTimeTableItem::LXTimeTableItem(const char16_t* text, std::uint32_t data) : m_strText(text), m_dwData(data) {}

LXTimeTable::LXTimeTable()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXTimeTable::~LXTimeTable()
{
    // Released before the rows are dropped, so a message handled meanwhile still finds them.
    ReleaseWindow();
    Clear();
}

int LXTimeTable::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                        std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXTimeTable", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.right, rect.bottom, parent);
}

int LXTimeTable::InsertItem(int index, const char16_t* text, std::uint32_t data)
{
    // Here too -1 adds nothing; other values out of range append.
    if (index == -1) return GetItemCount();
    auto row = std::make_unique<LXTimeTableItem>(text, data);
    ui::ClientDc measure;
    LXDC dc(&measure);
    dc.SelectObject(*GetFont());
    const LXSize label = dc.GetTextExtent(row->m_strText);
    // The column never gets narrower than labelWidth_ here. With labelWidth_ 60, a label of 55
    // makes it 65, while one of 40 leaves it at 60.
    if (label.cx >= labelWidth_ - 10) labelColumn_ = label.cx + 10;
    else labelColumn_ = labelWidth_;
    labelTextHeight_ = label.cy;
    const auto at = index < 0 || index >= GetItemCount() ? rows_.end() : rows_.begin() + index;
    rows_.insert(at, std::move(row));
    // With redraw_ off, the new row gets its share of the height only at a later OnSize.
    if (redraw_) OnSize(0, 0, 0);
    return GetItemCount();
}

// Marks the minutes from start up to, but not including, end. Earlier marks stay, so 0900 to 1000
// followed by 0930 to 1100 becomes one frame from 540 to 660. A span over midnight, such as 2200
// to 0200, marks nothing and has to be given as two calls.
void LXTimeTable::PutInTimeframe(int row, unsigned start, unsigned end)
{
    LXTimeTableItem* item = GetItem(row);
    if (!item) return;
    const int from = minuteOf(start), to = minuteOf(end);
    for (int m = from; m < to; ++m) item->m_minutes[static_cast<std::size_t>(m)] = 1;
    // Rebuilt from the minutes each time, so the frames are in order and do not overlap or touch.
    item->m_frames.clear();
    for (int m = 0; m < kDayMinutes;) {
        if (!item->m_minutes[static_cast<std::size_t>(m)]) {
            ++m;
            continue;
        }
        const int first = m;
        while (m < kDayMinutes && item->m_minutes[static_cast<std::size_t>(m)]) ++m;
        // The low half holds the first minute and the high half the minute after the last. 1440
        // fits in 16 bits, and OnPaint unpacks the halves the same way.
        item->m_frames.push_back(static_cast<std::uint32_t>(first) | static_cast<std::uint32_t>(m) << 16);
    }
    Invalidate(false);
}

// Drops the marks but keeps rows and labels. No repaint is asked for, so the change shows at the
// next one.
void LXTimeTable::ClearTime()
{
    for (auto& row : rows_) {
        row->m_minutes.fill(0);
        row->m_frames.clear();
    }
}

LXTimeTableItem* LXTimeTable::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? rows_[static_cast<std::size_t>(index)].get() : nullptr;
}

std::uint32_t LXTimeTable::GetItemData(int index) const
{
    const LXTimeTableItem* row = GetItem(index);
    return row ? row->m_dwData : 0;
}

int LXTimeTable::SetItemHeight(int height)
{
    const int previous = rowHeight_;
    // While there are rows, the next OnSize replaces this height with an equal share of the space.
    rowHeight_ = height;
    if (redraw_) Invalidate(false);
    return previous;
}

void LXTimeTable::SetEditImage(int resourceId)
{
    editImage_ = std::make_unique<LXPicture>();
    // A failed load leaves a null pointer, which is what OnPaint tests before it draws.
    if (!editImage_->Load(resourceId, u"PNG", nullptr)) editImage_.reset();
    Invalidate(false);
}

void LXTimeTable::SetEditImage(const char16_t* path)
{
    editImage_ = std::make_unique<LXPicture>();
    // A null path removes the picture.
    if (!path || !editImage_->Load(path)) editImage_.reset();
    Invalidate(false);
}

int LXTimeTable::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    const LXRect client = getClientRect();
    // The test also guards the division by the row count.
    if (!rows_.empty()) {
        const int space = client.Height() - 2 * borderWidth_ - minRulerHeight_;
        rowHeight_ = space / GetItemCount();
        // The ruler takes the pixels that do not divide evenly. Height 300, border 1, minimum
        // ruler 20 and 5 rows: space is 278, each row gets 55 and the ruler 20 + 3 = 23.
        rulerHeight_ = minRulerHeight_ + space % GetItemCount();
    }
    const int grid = client.Width() - 2 * borderWidth_ - rightMargin_ - labelColumn_;
    hourWidth_ = std::max(0, grid / 24);
    // Pixels left over from 24 equal hours widen the label area: a grid of 538 gives 22 per hour
    // and 10 spare. The sum starts from labelColumn_, so repeated sizing does not pile them up.
    labelWidth_ = labelColumn_ + (grid > 0 ? grid % 24 : 0);
    Invalidate(false);
    return 1;
}

int LXTimeTable::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    const int b = borderWidth_;
    if (b > 0) {
        mem.SelectObject(LXPen(PS_SOLID, b, kFrame));
        mem.SelectObject(LXBrush(0xFFFFFF));
        mem.Rectangle(client);
    } else {
        mem.FillSolidRect(LXRect(client.left, client.top + rulerHeight_, client.right, client.bottom), 0xFFFFFF);
    }
    const int rulerBottom = b + rulerHeight_;
    mem.FillSolidRect(LXRect(b, b, client.right - b, rulerBottom), kRuler);
    if (editImage_) editImage_->Draw(mem.GetDC(), b + (labelWidth_ - editImage_->GetWidth()) / 2, b);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    mem.SelectObject(LXPen(PS_SOLID, std::max(1, b), kFrame));
    // 25 lines, so that the last hour is closed too; the final one is numbered 0 again.
    for (int i = 0; i <= 24; ++i) {
        const int x = b + labelWidth_ + i * hourWidth_;
        mem.MoveToEx(x, rulerBottom);
        mem.LineTo(x, client.bottom - b);
        const int hour = i % 24;
        const LXString number(hour);
        // Moved left so that the number sits roughly centred on its line, further for two digits.
        mem.TextOutW(hour < 10 ? x - 2 : x - 5, rulerBottom - labelTextHeight_, number);
    }
    const float day = 24.0f * static_cast<float>(hourWidth_);
    for (int k = 0; k < GetItemCount(); ++k) {
        const LXTimeTableItem& row = *rows_[static_cast<std::size_t>(k)];
        const int top = b + rulerHeight_ + k * rowHeight_;
        mem.MoveToEx(b, top);
        mem.LineTo(client.right - rightMargin_ - b, top);
        for (const std::uint32_t frame : row.m_frames) {
            const float start = static_cast<float>(frame & 0xFFFF), end = static_cast<float>(frame >> 16);
            // Minute 540 with hours 22 wide: 540 / 1440 * 528 = 198, which is where the line of
            // hour 9 stands.
            const int left = b + labelWidth_ + static_cast<int>(start / kDayMinutes * day);
            const int right = b + labelWidth_ + static_cast<int>(end / kDayMinutes * day);
            mem.FillSolidRect(LXRect(left, top + rowHeight_ / 6, right, top + rowHeight_ - rowHeight_ / 6), frameColour_);
        }
        LXRect label(b, top, b + labelColumn_, top + rowHeight_);
        mem.DrawTextW(row.m_strText, -1, &label, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

void LXTimeTable::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    if (pressed_) return;
    pressed_ = true;
    const int b = borderWidth_;
    // Only a press in the corner left of the ruler arms the click; the release sends it, wherever
    // the pointer is by then.
    if (p.x >= b && p.x <= labelWidth_ && p.y >= b && p.y <= b + rulerHeight_ && !editPressed_) editPressed_ = true;
}

void LXTimeTable::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    pressed_ = false;
    Invalidate(false);
    if (!editPressed_) return;
    // Cleared before the parent is told, so anything its handler sets off finds no click pending.
    editPressed_ = false;
    const ui::WindowHandle parent = getParent();
    if (parent != ui::WindowHandle::None)
        ui::sendMessage(parent, kEditClicked, static_cast<ui::WParam>(static_cast<std::uint32_t>(handle())), 0);
}

void LXTimeTable::OnMouseMove(unsigned /*flags*/, LXPoint /*p*/)
{
    // One leave request lasts until OnMouseLeave, which clears the flag for the next visit.
    if (mouseTracking_) return;
    trackMouseEvent(ui::TME_LEAVE, 10);
    mouseTracking_ = true;
    Invalidate(false);
}

void LXTimeTable::OnMouseLeave()
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    Invalidate(false);
}

int LXTimeTable::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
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
        Clear();
        return 0;
    default:
        return 0;
    }
}
