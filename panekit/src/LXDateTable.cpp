/*
 * Shows one month as six weeks of seven days, below a pane with two arrows and a title.
 * UpdateDate() fills m_cells from the year and month and then notifies; OnSize() sets the
 * rectangles that both painting and hit tests use. A press on a day selects and reports its cell,
 * an arrow changes the month on release, and the title opens a list of years. The chosen year
 * comes back as a message to WindowProc(), which fills the cells again. Create() only builds the
 * columns and layout, so SetDate() has to follow before days appear.
 */
#include "panekit/LXDateTable.h"

#include <algorithm>
#include <utility>

#include "panekit/LXDateTime.h"
#include "panekit/LXDropList.h"
#include "ui/Cursor.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kToday = 0xFFC87A, kGridLines = 0xC8C8C8, kPaneLine = 0xDEDEDE, kHot = 0xEA971C,
                       kArrow = 0x998986;
constexpr int kWeeks = 6, kDays = 7;

// Going through 32 unsigned bits avoids sign extension when WParam is wider than the handle.
ui::WParam handleParam(ui::WindowHandle h) { return static_cast<ui::WParam>(static_cast<std::uint32_t>(h)); }

}  // namespace

LXDateTable::LXDateTable()
{
    m_nGridWidth = 1;
    m_titleFont.CreateFontW(17, 0, 400, u"微软雅黑", false, 0, 0, false, false, 0, 4, 0, 0, 0x22);
}

LXDateTable::~LXDateTable()
{
    ReleaseWindow();
    // The list is still there only if WM_NCDESTROY has not already dropped it.
    if (m_pYearList) m_pYearList->DestroyWindow();
}

int LXDateTable::Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                        std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    if (!LXListCtrl::Create(exStyle, className, windowName, style, rect, parent)) return 0;
    const char16_t* names[kDays] = {u"Sunday", u"Monday", u"Thuesday", u"Wensday",
                                    u"Thursday", u"Friday", u"Saturday"};
    redraw_ = false;  // the table lays itself out
    // The width of 100 is provisional; OnSize() below divides the real width among the columns.
    for (const char16_t* name : names) InsertColumn(name, 100, 1, 0, 0);
    redraw_ = true;
    LXDateTime now;
    LXDateTime::GetLocalTime(&now);
    // Packed as year, month, day, so 15 December 2026 is 20261215. UpdateDate() compares the cells
    // with this value, which is taken once here.
    m_nToday = now.GetYear() * 10000 + now.GetMonth() * 100 + now.GetDay();
    const LXRect c = getClientRect();
    OnSize(0, c.Width(), c.Height());
    return 1;
}

// ---- the month

void LXDateTable::SetDate(unsigned year, unsigned month, unsigned day)
{
    // Three zeros ask for the current date; other values are taken over unchecked.
    if (year == 0 && month == 0 && day == 0) {
        LXDateTime now;
        LXDateTime::GetLocalTime(&now);
        year = now.GetYear();
        month = now.GetMonth();
        day = now.GetDay();
    }
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    UpdateDate();
}

// Rebuilds all 42 cells for m_nYear and m_nMonth. If the month starts on Wednesday (first = 3) and
// has 31 days, cells 0 to 2 are blank, 3 to 33 hold the days and 34 to 41 are blank again. Even a
// start on Saturday with 31 days needs just 37 cells, so six rows suffice.
void LXDateTable::UpdateDate()
{
    const int days = LXDateTime::GetDaysByYearAndMonth(static_cast<int>(m_nYear), static_cast<int>(m_nMonth));
    const int first = LXDateTime::GetStartDayOfWeekByYearAndMonth(static_cast<int>(m_nYear), static_cast<int>(m_nMonth));
    const bool wasRedraw = redraw_;
    // Held back while the rows are replaced; the old setting returns before the final
    // Invalidate().
    redraw_ = false;
    DeleteAllItems();
    int counter = 1;
    for (int r = 0; r < kWeeks; ++r) {
        InsertRow(-1, nullptr, 0);
        for (int c = 0; c < kDays; ++c) {
            LXDateTableSubItem& cell = m_cells[static_cast<std::size_t>(r * kDays + c)];
            // The whole cell is replaced, so data given through SetDateData() is lost and must be
            // set again after each change of month. Blank cells get a number as text too, but
            // OnPaint() goes by m_nDate and does not show it.
            cell = LXDateTableSubItem(LXString(counter));
            // The counter moves on only for days inside the month, so it is still 1 at the first
            // real day.
            const bool inMonth = !(r == 0 && c < first) && counter <= days;
            if (inMonth) {
                cell.m_nDate = m_nYear * 10000 + m_nMonth * 100 + static_cast<unsigned>(counter);
                ++counter;
            }
            cell.m_crBkColor = inMonth && cell.m_nDate == m_nToday ? kToday : 0xFFFFFF;
            if (const LXHeaderCtrlItem* column = m_pHeader->GetItem(c)) {
                // Leaves the grid colour visible between cells. With a border of 1, a grid width
                // of 1 and columns of 40, the first cell spans 2 to 40 and the next 42 to 80, with
                // a line of 2 between them.
                cell.m_nLeft = column->m_nLeft + m_nGridWidth + borderWidth_;
                cell.m_nRight = column->m_nRight + borderWidth_ - m_nGridWidth;
            }
            SetItem(c, cell.m_strText, 0);
        }
    }
    redraw_ = wasRedraw;
    // Sent once the cells are complete, so the receiver can attach its data at once. The day part
    // is 00: December 2026 arrives as 20261200.
    notify(kMonthChangedMessage, handleParam(handle()), static_cast<ui::LParam>(m_nYear * 10000 + m_nMonth * 100));
    Invalidate(false);
}

void LXDateTable::GotoLastMonth()
{
    // January steps back to December of the year before: 1/2027 becomes 12/2026.
    if (m_nMonth <= 1) {
        m_nMonth = 12;
        --m_nYear;
    } else {
        --m_nMonth;
    }
    UpdateDate();
}

void LXDateTable::GotoNextMonth()
{
    if (m_nMonth >= 12) {
        m_nMonth = 1;
        ++m_nYear;
    } else {
        ++m_nMonth;
    }
    UpdateDate();
}

void LXDateTable::SetTiltle(const char16_t* text)
{
    if (!text) return;
    m_strTitle = text;
    // From now on DrawTopPane() keeps this text instead of writing the month shown into it.
    m_bOwnTitle = true;
    if (handle() == ui::WindowHandle::None) return;
    ui::ClientDc measure;
    LXDC dc(&measure);
    // Measured in the font DrawTopPane() uses, as placeTitle() sizes the title's rectangle from
    // this width.
    dc.SelectObject(m_titleFont);
    m_nTitleWidth = dc.GetTextExtent(m_strTitle).cx + 2;
    placeTitle();
    InvalidateRect(&m_rcTitle, false);
}

int LXDateTable::SetDateData(unsigned year, unsigned month, unsigned day, std::uint32_t data)
{
    const std::uint32_t date = year * 10000 + month * 100 + day;
    for (LXDateTableSubItem& cell : m_cells)
        if (cell.m_nDate == date && date != 0) cell.m_dwData = data;
    return 1;
}

// Fills the caller's array with pointers to the days in date order and gives their number; the
// array needs room for 31. The pointers lead into the table's own cells, whose contents the next
// UpdateDate() replaces.
int LXDateTable::GetAllDateItems(LXDateTableSubItem** cells)
{
    if (!cells) return 0;
    int count = 0;
    for (LXDateTableSubItem& cell : m_cells)
        if (cell.m_nDate != 0 && count < 31) cells[count++] = &cell;
    return count;
}

// ---- layout and painting

void LXDateTable::placeTitle()
{
    m_rcTitle = LXRect(m_rcPrevious.right, m_rcPrevious.top, m_rcNext.left, m_rcPrevious.bottom);
    const int space = m_rcTitle.Width();
    if (m_nTitleWidth < space) {
        const int narrow = (space - m_nTitleWidth) / 2;
        m_rcTitle.left += narrow;
        m_rcTitle.right -= narrow;
    }
}

int LXDateTable::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    if (handle() == ui::WindowHandle::None || !m_pHeader) return 0;
    const LXRect c = getClientRect();
    // Whole pixels only: 298 usable pixels give seven columns of 42, and the 4 left over stay in
    // the grid colour at the right.
    const int width = std::max(0, (c.Width() - 2 * borderWidth_ - m_nVScrollWidth) / kDays);
    for (int i = 0; i < std::min(kDays, m_pHeader->GetItemCount()); ++i) {
        LXHeaderCtrlItem* column = m_pHeader->GetItem(i);
        column->m_nLeft = i * width;
        column->m_nRight = column->m_nLeft + width;
    }
    for (LXDateTableSubItem& cell : m_cells) {
        // The cell's position in m_cells modulo 7 is its weekday column.
        const LXHeaderCtrlItem* column = m_pHeader->GetItem(static_cast<int>(&cell - m_cells.data()) % kDays);
        if (!column) continue;
        cell.m_nLeft = column->m_nLeft + m_nGridWidth + borderWidth_;
        cell.m_nRight = column->m_nRight + borderWidth_ - m_nGridWidth;
    }
    const int top = c.top + borderWidth_;
    m_rcPrevious = LXRect(c.left + borderWidth_, top, c.left + borderWidth_ + m_nTopHeight, top + m_nTopHeight);
    m_rcNext = LXRect(c.right - borderWidth_ - m_nTopHeight, top, c.right - borderWidth_, top + m_nTopHeight);
    // Has to follow the two arrow rectangles, from which the title's space is taken.
    placeTitle();
    if (m_pHeader->GetHwnd() != ui::WindowHandle::None) {
        m_pHeader->MoveWindow(c.left + borderWidth_, top + m_nTopHeight, c.Width() - 2 * borderWidth_, m_nHeaderHeight);
        m_pHeader->Show(ui::SW_SHOW);
        m_pHeader->Invalidate(false);
    }
    m_rcGrid = LXRect(c.left + borderWidth_, top + m_nTopHeight + m_nHeaderHeight, c.right - borderWidth_,
                      c.bottom - borderWidth_);
    m_rcItems = m_rcGrid;
    // Zero in a window too low for six rows; painting and clicks both test for that, the latter
    // before dividing by it.
    m_nRowHeight = std::max(0, m_rcGrid.Height() / kWeeks);
    InvalidateRect(&m_rcGrid, false);
    return 1;
}

void LXDateTable::DrawTopPane(LXDC& dc, const LXRect& pane)
{
    dc.FillSolidRect(pane, 0xFFFFFF);
    for (int part : {PreviousPart, NextPart}) {
        const LXRect& b = part == PreviousPart ? m_rcPrevious : m_rcNext;
        int s = std::min(b.Width(), b.Height()) / 2;
        // Made even so that the tip lies exactly halfway. An arrow area of 30 by 30 gives 15,
        // raised to 16: the arrow is 8 wide and 16 high.
        s += s % 2;
        // A pressed arrow moves one pixel in the direction it points.
        const int shift = m_nPressed == part ? (part == PreviousPart ? -1 : 1) : 0;
        const int x0 = b.left + (b.Width() - s / 2) / 2 + shift, y0 = b.top + (b.Height() - s) / 2;
        dc.SelectObject(LXPen(PS_SOLID, 2, m_nHot == part ? kHot : kArrow));
        // The tip lies left for the previous month and right for the next; the two lines run from
        // the back to the tip and return.
        const int tip = part == PreviousPart ? x0 : x0 + s / 2, back = part == PreviousPart ? x0 + s / 2 : x0;
        dc.MoveToEx(back, y0);
        dc.LineTo(tip, y0 + s / 2);
        dc.LineTo(back, y0 + s);
    }
    dc.FillSolidRect(pane.left, pane.bottom - 2, pane.right, pane.bottom, kPaneLine);
    // Without a title of the caller's, the title names the month shown.
    if (!m_bOwnTitle) m_strTitle.Format(u"%d %s %d %s", m_nYear, u"Year", m_nMonth, u"Month");
    const LXFont previous = dc.SelectObject(m_titleFont);
    dc.SetTextColor(m_nHot == TitlePart ? kHot : 0x000000);
    LXRect title = m_rcTitle;
    if (m_nPressed == TitlePart) title.OffsetRect(1, 1);
    dc.DrawTextW(m_strTitle, -1, &title, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
    dc.SelectObject(previous);
}

int LXDateTable::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC() || !redraw_) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    mem.FillSolidRect(client, 0xFFFFFF);
    mem.SetBkMode(ui::TRANSPARENT);
    DrawTopPane(mem, LXRect(client.left + borderWidth_, client.top + borderWidth_, client.right - borderWidth_,
                            client.top + borderWidth_ + m_nTopHeight));
    // The grid is filled with the line colour first; the cells painted over it leave gaps, which
    // are the grid lines.
    mem.FillSolidRect(m_rcGrid, kGridLines);
    mem.SelectObject(*GetFont());
    mem.SetTextColor(0x000000);
    const int columns = std::min(kDays, GetColumnCount());
    for (int k = 0; k < kWeeks && m_nRowHeight > 0; ++k) {
        const int top = m_rcGrid.top + k * m_nRowHeight + m_nGridWidth;
        if (top >= client.bottom - borderWidth_ - m_nRowHeight / 2) break;
        const int bottom = m_rcGrid.top + (k + 1) * m_nRowHeight - m_nGridWidth;
        for (int c = 0; c < columns; ++c) {
            const LXDateTableSubItem& cell = m_cells[static_cast<std::size_t>(k * kDays + c)];
            const LXRect r(cell.m_nLeft - m_nHOffset, top, cell.m_nRight - m_nHOffset, bottom);
            if (cell.m_nDate == 0) {
                mem.FillSolidRect(r, 0xFFFFFF);
                continue;
            }
            mem.FillSolidRect(r, cell.m_crBkColor);
            // The row counts from 0 but the selected column from 1. The frame is drawn after the
            // cell's fill, which would otherwise cover it.
            if (k == m_nSelectItem && c + 1 == m_nSelectColumn) {
                mem.SelectObject(LXPen(PS_SOLID, 1, 0x000000));
                mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
                mem.Rectangle(r);
            }
            // The number takes the upper half of the cell only.
            LXRect upper(r.left, r.top, r.right, r.top + r.Height() / 2);
            mem.DrawTextW(cell.m_strText, -1, &upper, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
        }
    }
    if (borderWidth_ > 0) {
        // The border comes last so that neither pane nor cells cover it.
        mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kGridLines));
        mem.SelectObject(LXBrush(ui::BrushDesc{0, true}));
        mem.Rectangle(client);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

// ---- the mouse

int LXDateTable::partAt(LXPoint p) const
{
    for (int part : {PreviousPart, NextPart, TitlePart}) {
        const LXRect r = partRect(part);
        // The right and bottom edges are excluded, so the pixel column where the previous arrow
        // ends and the title may begin belongs to one part only.
        if (r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom) return part;
    }
    return NoPart;
}

// NoPart gives a default rectangle, so the mouse handlers can invalidate the old and new part
// without testing for it.
LXRect LXDateTable::partRect(int part) const
{
    return part == PreviousPart ? m_rcPrevious : part == NextPart ? m_rcNext
                                             : part == TitlePart  ? m_rcTitle
                                                                  : LXRect();
}

void LXDateTable::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    if (p.y >= m_rcGrid.top) {
        if (m_nRowHeight <= 0) return;
        // With the grid starting at 60 and rows of 30, a click at y = 125 lands in row 2.
        const int row = (p.y - m_rcGrid.top) / m_nRowHeight + m_nFirstItem;
        if (row < 0 || row >= kWeeks) return;
        for (int c = 0; c < kDays; ++c) {
            LXDateTableSubItem& cell = m_cells[static_cast<std::size_t>(row * kDays + c)];
            if (cell.m_nLeft <= p.x && p.x <= cell.m_nRight) {
                m_nSelectItem = row;
                m_nSelectColumn = c + 1;
                // The receiver gets a pointer to the cell itself. Blank cells are reported too,
                // with m_nDate 0.
                notify(kCellClickedMessage, handleParam(handle()), reinterpret_cast<ui::LParam>(&cell));
                InvalidateRect(&m_rcGrid, false);
                return;
            }
        }
        return;
    }
    const int part = partAt(p);
    if (part == NoPart) return;
    m_nPressed = part;
    const LXRect r = partRect(part);
    InvalidateRect(&r, false);
    // The title acts on the press, while the arrows wait for OnLButtonUp().
    if (part == TitlePart) toggleYearList();
}

// Opens the year list under the title, or closes it if it is visible. A list that exists but is
// hidden is shown again with the years it already has.
void LXDateTable::toggleYearList()
{
    if (!m_pYearList) {
        m_pYearList = std::make_unique<LXDropList>();
        // Twenty years around the one shown: 2026 gives 2016 to 2035. Each row carries its year as
        // data, which WindowProc() reads back.
        for (unsigned y = m_nYear - 10; y < m_nYear + 10; ++y) m_pYearList->AddItem(LXString(static_cast<int>(y)), y);
    }
    if (m_pYearList->GetHwnd() == ui::WindowHandle::None &&
        !m_pYearList->Create(ui::WS_EX_TOOLWINDOW, u"LXDropList", u"", ui::WS_CHILD | ui::WS_CLIPCHILDREN, LXRect(),
                             ui::WindowHandle::None))
        return;
    if (m_pYearList->IsWindowVisible()) {
        m_pYearList->Show(ui::SW_HIDE);
        m_pYearList->DeleteAllItems();
        m_pYearList->DestroyWindow();
        // Dropping the list makes the next opening build its years around the year shown then.
        m_pYearList.reset();
        return;
    }
    LXPoint corner(m_rcTitle.left, m_rcTitle.bottom);
    // The list has no parent window, so its position is given in screen coordinates.
    ClientToScreen(corner);
    m_pYearList->TrackPopup(corner, m_rcTitle.Width(), 0, this);
    m_pYearList->Show(ui::SW_SHOW);
}

void LXDateTable::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    // Cleared before the month changes, so that the repaint shows the arrow released. The month
    // changes wherever the pointer is by then.
    const int pressed = std::exchange(m_nPressed, static_cast<int>(NoPart));
    if (pressed == PreviousPart) {
        GotoLastMonth();
    } else if (pressed == NextPart) {
        GotoNextMonth();
    } else if (pressed == TitlePart) {
        InvalidateRect(&m_rcTitle, false);
    }
}

void LXDateTable::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    // The first move after entering only asks for the leave message; the part under the pointer is
    // found from the next move on.
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        PostMessageW(ui::WM_SETCURSOR, 0, 0);
        return;
    }
    const int hot = partAt(p);
    if (hot == m_nHot) return;
    // Both the part left and the part entered need repainting, as the highlight moves from one to
    // the other.
    for (int part : {m_nHot, hot}) {
        const LXRect r = partRect(part);
        InvalidateRect(&r, false);
    }
    m_nHot = hot;
}

void LXDateTable::OnMouseLeave()
{
    if (!mouseTracking_) return;
    const LXRect r = partRect(m_nHot);
    InvalidateRect(&r, false);
    m_nHot = NoPart;
    // Lets the next move ask for a leave message again.
    mouseTracking_ = false;
    PostMessageW(ui::WM_SETCURSOR, 0, 0);
}

int LXDateTable::OnSetCursor()
{
    if (mouseTracking_) ui::setCursor(ui::loadCursor(ui::IDC_HAND));
    return 1;
}

int LXDateTable::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_NCDESTROY:
        // The year list was created without a parent, so it would not be destroyed along with the
        // table.
        if (m_pYearList) {
            m_pYearList->DestroyWindow();
            m_pYearList.reset();
        }
        break;
    case ui::CB_SELECTSTRING:
        if (m_pYearList) {
            const int row = static_cast<int>(w);
            // The message carries the row chosen in the year list; the year itself is that row's
            // data. The month stays as it was.
            m_nYear = row >= 0 && row < m_pYearList->GetItemCount() ? m_pYearList->GetItemData(row) : 0;
        }
        UpdateDate();
        return 1;
    case ui::WM_SETCURSOR:
        return OnSetCursor();
    case LXHeaderCtrl::kWidthChangedMessage:
    case LXHeaderCtrl::kColumnClickedMessage:
        return 1;  // the weekdays keep their widths and order
    default:
        break;
    }
    return LXListCtrl::WindowProc(message, w, l);
}
