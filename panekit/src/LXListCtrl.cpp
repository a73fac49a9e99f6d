/*
 * Shows rows of text cells under a header, with optional check boxes, sorting, paging and two
 * scroll bars. The header holds the column edges and each cell keeps a copy, which
 * OnColmunWidthChanged refreshes. UpdateLayout runs after changes to rows, columns, page or size,
 * and sets m_nPageStart, m_nFirstItem and m_nHOffset; painting and hit testing turn stored
 * positions into screen ones with these three. Header and paging messages arrive in WindowProc,
 * which answers them by sorting, checking all rows, copying edges or changing the page.
 */
#include "panekit/LXListCtrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "panekit/LXPagePane.h"
#include "panekit/LXScrollCtrl.h"
#include "panekit/src/ControlMessages.h"
#include "panekit/src/LXConsoleLog.h"
#include "ui/Clock.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8, kGrid = 0xDEDEDE, kOddRow = 0xFEF3ED, kSelectedFocused = 0xFF9933,
                       kSelected = 0xDBCECC;
constexpr int kBarSize = 16, kPageBarHeight = 24;
// Has to differ from the timer ids m_vScrolling uses on this window, because OnTimer claims this
// one first.
constexpr std::uintptr_t kHThumbTimer = 3;
constexpr int kUncheckedPicture = 110, kCheckedPicture = 111;

// Goes through 32 unsigned bits, so the upper half of a wider WParam is zero.
ui::WParam handleParam(ui::WindowHandle h) { return static_cast<ui::WParam>(static_cast<std::uint32_t>(h)); }

std::unique_ptr<LXPicture> loadSkin(int id)
{
    auto picture = std::make_unique<LXPicture>();
    picture->Load(id, u"PNG", nullptr);
    return picture;
}

// The text as the C library's narrow conversions read it: code units past
// ASCII end any number.
std::string narrow(const char16_t* text)
{
    std::string out;
    // Null gives an empty string. The '?' stops strtoll and strtod where it stands, so "12"
    // followed by a full-width digit reads as 12.
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// The leading integer (0 when there is none), clamped to 32 bits.
long long leadingInteger(const std::string& s)
{
    // strtoll stops at its own limit on overflow and the clamp narrows that further: "99999999999"
    // counts as 2147483647.
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

// Reads "<int><sep><int><sep><int>" as scanf's "%d<sep>%d<sep>%d" does
// (blanks before each number); false unless all three read.
bool threeFields(const std::string& s, char sep, long long& key)
{
    const char* p = s.c_str();
    long long field[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != sep) return false;
            ++p;
        }
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        // No digits were read, so the field is missing. Text behind the third number is not looked
        // at, so "2024-03-15 10:00" still reads as a date.
        if (end == p) return false;
        field[i] = std::clamp<long long>(v, INT_MIN, INT_MAX);
        p = end;
    }
    // Packs the fields so that one comparison orders them in turn: 2024/3/15 becomes 20240315 and
    // 9:05:07 becomes 90507. This holds as long as the second and third fields stay below 100.
    key = field[0] * 10000 + field[1] * 100 + field[2];
    return true;
}

// A cell's sort key. Unreadable dates and times, and reals that are not a
// number, rank below every readable one, so the order stays a strict weak order.
struct SortKey {
    bool readable = true;
    double number = 0;
    // Borrowed from the cell, not copied, so a key is good only while that cell keeps its text.
    const char16_t* text = u"";
};

// Null text counts as empty. Empty text is 0 for integers and reals but unreadable for dates and
// times.
SortKey keyOf(const char16_t* text, int sortType)
{
    SortKey k;
    if (text) k.text = text;
    const std::string s = narrow(k.text);
    long long key = 0;
    switch (sortType) {
    case LXListCtrl::SortInteger: k.number = static_cast<double>(leadingInteger(s)); break;
    case LXListCtrl::SortReal:
        k.number = std::strtod(s.c_str(), nullptr);
        k.readable = !std::isnan(k.number);
        break;
    case LXListCtrl::SortDate:
        // The slash form is tried first, then the dash form. A failed read does not touch key, so
        // an unreadable date keeps the number 0.
        k.readable = threeFields(s, '/', key) || threeFields(s, '-', key);
        k.number = static_cast<double>(key);
        break;
    case LXListCtrl::SortTime:
        k.readable = threeFields(s, ':', key);
        k.number = static_cast<double>(key);
        break;
    default: break;
    }
    return k;
}

// Text compares by code unit, so upper and lower case sort apart. Two unreadable keys come out
// equal, since neither 0 < 0 nor a comparison of two NaNs is true.
bool keyLess(const SortKey& a, const SortKey& b, int sortType)
{
    if (sortType == LXListCtrl::SortText) return std::u16string_view(a.text) < std::u16string_view(b.text);
    if (a.readable != b.readable) return !a.readable;
    return a.number < b.number;
}

bool sortable(int sortType)
{
    return sortType == LXListCtrl::SortInteger || sortType == LXListCtrl::SortReal ||
           sortType == LXListCtrl::SortText || sortType == LXListCtrl::SortDate || sortType == LXListCtrl::SortTime;
}

}  // namespace

// Being static, this one limit holds for all lists together. InsertItem checks it; InsertRow does
// not.
std::uint32_t LXListCtrl::m_nMaxItemCount = 100000;

LXListCtrl::LXListCtrl()
{
    borderWidth_ = 1;
    redraw_ = true;
}

LXListCtrl::~LXListCtrl()
{
    ReleaseWindow();
    Clear();
}

// WS_CLIPCHILDREN matters here because OnPaint draws straight into the window and would otherwise
// paint over the header and the bars.
int LXListCtrl::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXListCtrl", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.right, rect.bottom, parent);
}

void LXListCtrl::notify(ui::MsgId m, ui::WParam w, ui::LParam l) const
{
    const ui::WindowHandle parent = getParent();
    if (parent != ui::WindowHandle::None) ui::sendMessage(parent, m, w, l);
}

// ---- settings

void LXListCtrl::placeHeader()
{
    // Leaves out the width of the vertical bar, which runs beside the header up to the top border.
    // Does nothing until the header has a window, so UpdateLayout calls it again once
    // m_nVScrollWidth is settled.
    if (!m_pHeader || m_pHeader->GetHwnd() == ui::WindowHandle::None) return;
    const LXRect c = getClientRect();
    m_pHeader->MoveWindow(c.left + borderWidth_, c.top + borderWidth_, c.Width() - 2 * borderWidth_ - m_nVScrollWidth,
                          m_nHeaderHeight);
    m_pHeader->Show(ui::SW_SHOW);
}

// Takes ownership of the header. Setting the one already held returns early, since going on would
// destroy the very object being set.
void LXListCtrl::SetHeaderCtrl(LXHeaderCtrl* header)
{
    if (header == m_pHeader.get()) return;
    if (m_pHeader) m_pHeader->DestroyWindow();
    m_pHeader.reset(header);
    placeHeader();
}

// While redraw is off, row inserts and deletes skip UpdateLayout and OnPaint draws nothing, so a
// bulk fill costs one layout when it is turned on again. Returns the previous setting, which lets
// a caller restore it.
int LXListCtrl::SetRedraw(int flag)
{
    const int previous = redraw_ ? 1 : 0;
    redraw_ = flag != 0;
    if (redraw_) UpdateLayout();
    return previous;
}

// Odd heights are rounded up, 21 to 22. Nothing is laid out here, so scroll ranges follow at the
// next UpdateLayout.
int LXListCtrl::SetItemHeight(int height)
{
    const int previous = m_nItemHeight;
    m_nItemHeight = height % 2 ? height + 1 : height;
    return previous;
}

int LXListCtrl::SetAlternateColorFlag(int flag)
{
    const int previous = m_bAlternate;
    m_bAlternate = flag;
    return previous;
}

// Switches the header's box along with the rows' boxes. The list loads its own pair of pictures,
// because DrawCell draws them and OnLButtonDown measures them for the hit test.
int LXListCtrl::SetCheckFlag(int flag)
{
    const int previous = m_bCheckBox;
    m_bCheckBox = flag;
    if (m_pHeader) m_pHeader->SetCheckFlag(flag);
    if (flag) {
        if (!m_pUnchecked) m_pUnchecked = loadSkin(kUncheckedPicture);
        if (!m_pChecked) m_pChecked = loadSkin(kCheckedPicture);
    } else {
        m_pUnchecked.reset();
        m_pChecked.reset();
    }
    return previous;
}

// The flag stored here lasts only until UpdateLayout compares the row count with the page size: 10
// rows with a page size of 50 end up without paging. A call that repeats the present flag returns
// before pageSize is stored.
int LXListCtrl::SetPageFlag(int flag, int pageSize)
{
    if (flag == m_bPaging) return 1;
    m_bPaging = flag;
    if (!flag) {
        if (m_pPageBar) m_pPageBar->Show(ui::SW_HIDE);
        m_nPageBarHeight = 0;
        m_nPageStart = 0;
        m_nPage = m_nPageCount = 1;
    } else if (handle() != ui::WindowHandle::None && !makePageBar()) {
        return 0;
    }
    m_nPageSize = pageSize;
    UpdateLayout();
    return 1;
}

int LXListCtrl::makePageBar()
{
    if (m_pPageBar) return 1;
    auto bar = std::make_unique<LXPagePane>();
    // The bar is kept only once its window exists, so after a failure m_pPageBar is still null and
    // the next call tries again.
    if (!bar->Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 0, 0), handle())) return 0;
    m_pPageBar = std::move(bar);
    return 1;
}

// ---- columns

int LXListCtrl::InsertColumn(int index, const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType,
                             std::uint32_t data)
{
    // Creating the header on demand lets columns be added before the list has a window; WM_CREATE
    // then gives the header its own.
    if (!m_pHeader) m_pHeader = std::make_unique<LXHeaderCtrl>();
    const int before = m_pHeader->GetItemCount();
    const int count = m_pHeader->InsertItem(index, text, width, format, sortType, data);
    // The first test rules out index -1, for which the header adds nothing. An appended column
    // leaves existing rows one cell short, which is why cell access also checks GetSubItemCount.
    if (count > before && index >= 0 && index < before) {
        // Rows that reach the column get an empty cell in its place.
        for (auto& row : m_vecItems)
            if (index < row->GetSubItemCount())
                row->m_vecSubItems.insert(row->m_vecSubItems.begin() + index, LXListCtrlSubItem());
        // Columns behind the new one have moved, so their cells need the header's new edges. The
        // call ends in UpdateLayout itself.
        OnColmunWidthChanged(index);
        return count;
    }
    if (count > 0 && redraw_) UpdateLayout();
    return count;
}

int LXListCtrl::InsertColumn(const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType,
                             std::uint32_t data)
{
    return InsertColumn(GetColumnCount(), text, width, format, sortType, data);
}

int LXListCtrl::SetColumnText(int column, const char16_t* text)
{
    return m_pHeader ? m_pHeader->SetItemText(column, text) : 0;
}

// Null when there is no header or no such column. The text belongs to the header's item and goes
// away with the column.
const char16_t* LXListCtrl::GetColumnText(int column) const
{
    const LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr;
    return item ? static_cast<const char16_t*>(item->m_strText) : nullptr;
}

int LXListCtrl::SetColumnWidth(int column, int width) { return m_pHeader ? m_pHeader->SetItemWidth(column, width) : 0; }

int LXListCtrl::SetSortColmun(int column, std::uint8_t sortType)
{
    if (LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr) item->m_nSortType = sortType;
    return 0;
}

// The header goes first because it checks the column number; rows too short to have the cell are
// left alone. If columns remain behind the deleted one they have moved left and their cells need
// new edges, while deleting the last one needs only a layout.
int LXListCtrl::DeleteColumn(int column)
{
    if (!m_pHeader || !m_pHeader->DeleteItem(column)) return 0;
    for (auto& row : m_vecItems)
        if (column < row->GetSubItemCount()) row->m_vecSubItems.erase(row->m_vecSubItems.begin() + column);
    if (column < GetColumnCount()) {
        OnColmunWidthChanged(column);
    } else if (redraw_) {
        UpdateLayout();
    }
    return 1;
}

int LXListCtrl::DeleteAllColumns()
{
    // The rows keep their cells. With no columns left DrawItem draws none of them.
    if (m_pHeader) m_pHeader->DeleteAllItems();
    if (redraw_) UpdateLayout();
    return 1;
}

int LXListCtrl::GetColumnCount() const { return m_pHeader ? m_pHeader->GetItemCount() : 0; }

// ---- rows

LXListCtrlItem* LXListCtrl::FindItem(int row) const
{
    // Rows are numbered over the whole list, not within the page. Out of range gives null, so
    // OnLButtonDown can pass the number of a click below the last row.
    if (row < 0 || row >= GetItemCount()) return nullptr;
    return m_vecItems[static_cast<std::size_t>(row)].get();
}

// Checks both the header and the row, since a row can have fewer cells than there are columns,
// after an append, or more, after DeleteAllColumns.
LXListCtrlSubItem* LXListCtrl::FindSubItem(int row, int column) const
{
    LXListCtrlItem* item = FindItem(row);
    if (!item || column < 0 || column >= GetColumnCount() || column >= item->GetSubItemCount()) return nullptr;
    return &item->m_vecSubItems[static_cast<std::size_t>(column)];
}

// m_pCurrentItem points into the rows, so it has to be dropped with them; the overloads without a
// row number then return 0.
void LXListCtrl::Clear()
{
    m_vecItems.clear();
    m_pCurrentItem = nullptr;
}

int LXListCtrl::InsertItem(int index, const char16_t* text, int /*image*/, std::uint32_t data)
{
    if (static_cast<std::uint32_t>(GetItemCount()) > m_nMaxItemCount) return -1;
    return InsertRow(index, text, data);
}

// Takes 0 up to the row count, or -1 for the end; other indexes return -1. The row gets a cell for
// each present column, with the text in the first, and becomes the current row that the overloads
// without a row number work on. Returns the new row count, not the row's index.
int LXListCtrl::InsertRow(int index, const char16_t* text, std::uint32_t data)
{
    if (index < -1 || index > GetItemCount()) return -1;
    auto row = std::make_unique<LXListCtrlItem>();
    row->m_dwData = data;
    for (int i = 0; i < GetColumnCount(); ++i) {
        const LXHeaderCtrlItem& column = *m_pHeader->GetItem(i);
        LXListCtrlSubItem cell(i == 0 ? text : nullptr);
        cell.m_nLeft = column.m_nLeft;
        cell.m_nRight = column.m_nRight;
        row->m_vecSubItems.push_back(std::move(cell));
    }
    // Has to be taken before the move, which leaves row null. The item itself stays at the same
    // address when the vector grows or is sorted, so the pointer holds until the row is deleted.
    m_pCurrentItem = row.get();
    if (index == -1) index = GetItemCount();
    m_vecItems.insert(m_vecItems.begin() + index, std::move(row));
    if (redraw_) UpdateLayout();
    return GetItemCount();
}

int LXListCtrl::InsertItem(const char16_t* text, int image, std::uint32_t data)
{
    return InsertItem(-1, text, image, data);
}

// Null text keeps the cell's text and changes only its data. Nothing is repainted here.
int LXListCtrl::SetItem(int row, int column, const char16_t* text, std::uint32_t data)
{
    LXListCtrlSubItem* cell = FindSubItem(row, column);
    if (!cell) return 0;
    if (text) cell->m_strText = text;
    cell->m_dwData = data;
    return 1;
}

int LXListCtrl::SetItem(int column, const char16_t* text, std::uint32_t data)
{
    if (!m_pCurrentItem || column < 0 || column >= GetColumnCount()) return 0;
    if (column < m_pCurrentItem->GetSubItemCount()) {
        LXListCtrlSubItem& cell = m_pCurrentItem->m_vecSubItems[static_cast<std::size_t>(column)];
        if (text) cell.m_strText = text;
        cell.m_dwData = data;
    }
    return 1;
}

const char16_t* LXListCtrl::GetItemText(int row, int column) const
{
    const LXListCtrlItem* item = FindItem(row);
    if (!item || column < 0 || column >= item->GetSubItemCount()) return nullptr;
    return item->m_vecSubItems[static_cast<std::size_t>(column)].m_strText;
}

int LXListCtrl::SetItemData(int row, std::uint32_t data)
{
    LXListCtrlItem* item = FindItem(row);
    if (!item) return 0;
    item->m_dwData = data;
    return 1;
}

int LXListCtrl::SetItemData(std::uint32_t data)
{
    if (!m_pCurrentItem) return 0;
    m_pCurrentItem->m_dwData = data;
    return 1;
}

std::uint32_t LXListCtrl::GetItemData(int row) const
{
    const LXListCtrlItem* item = FindItem(row);
    return item ? item->m_dwData : 0;
}

int LXListCtrl::SetSubItemData(int row, int column, std::uint32_t data)
{
    LXListCtrlSubItem* cell = FindSubItem(row, column);
    if (!cell) return 0;
    cell->m_dwData = data;
    return 1;
}

int LXListCtrl::SetSubItemData(int column, std::uint32_t data)
{
    if (!m_pCurrentItem || column < 0 || column >= m_pCurrentItem->GetSubItemCount()) return 0;
    m_pCurrentItem->m_vecSubItems[static_cast<std::size_t>(column)].m_dwData = data;
    return 1;
}

std::uint32_t LXListCtrl::GetSubItemData(int row, int column) const
{
    const LXListCtrlItem* item = FindItem(row);
    if (!item || column < 0 || column >= item->GetSubItemCount()) return 0;
    return item->m_vecSubItems[static_cast<std::size_t>(column)].m_dwData;
}

int LXListCtrl::GetItemRect(int row, int column, LXRect& r) const
{
    const LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr;
    if (!item) return 0;
    r.left = item->m_nLeft;
    r.right = item->m_nRight;
    // Counts from the first row in view: with m_nFirstItem at 10 and rows 20 high, row 12 gets
    // 40..60. The header's height is not included.
    r.top = (row - m_nFirstItem) * m_nItemHeight;
    r.bottom = r.top + m_nItemHeight;
    return 1;
}

int LXListCtrl::DeleteItem(int row) { return DeleteItem(row, 1); }

int LXListCtrl::DeleteItem(int first, int count)
{
    if (first < 0 || first >= GetItemCount()) return 0;
    // A negative count deletes nothing and one past the end is cut: with 10 rows, first 8 and
    // count 5 remove rows 8 and 9.
    const int last = std::min(GetItemCount(), first + std::max(count, 0));
    // The current row has to be forgotten before the erase frees it, or the next SetItem without a
    // row number would write to freed memory.
    for (int i = first; i < last; ++i)
        if (m_vecItems[static_cast<std::size_t>(i)].get() == m_pCurrentItem) m_pCurrentItem = nullptr;
    m_vecItems.erase(m_vecItems.begin() + first, m_vecItems.begin() + last);
    if (redraw_) UpdateLayout();
    return 1;
}

int LXListCtrl::DeleteAllItems()
{
    Clear();
    if (redraw_) UpdateLayout();
    return 1;
}

// ---- check boxes

int LXListCtrl::SetCheck(int row, int state)
{
    // Returns the state before the call, so 0 means either unchecked or no such row. The header's
    // box is not updated from here.
    LXListCtrlItem* item = FindItem(row);
    if (!item) return 0;
    const int previous = item->m_bChecked;
    item->m_bChecked = state ? 1 : 0;
    return previous;
}

int LXListCtrl::SetCheck(int state)
{
    if (!m_pCurrentItem) return 0;
    const int previous = m_pCurrentItem->m_bChecked;
    m_pCurrentItem->m_bChecked = state ? 1 : 0;
    return previous;
}

int LXListCtrl::GetCheck(int row) const
{
    const LXListCtrlItem* item = FindItem(row);
    return item ? item->m_bChecked : 0;
}

int LXListCtrl::GetCheck() const { return m_pCurrentItem ? m_pCurrentItem->m_bChecked : 0; }

// Also serves the header's own check-all message. Handing the state back to the header cannot
// loop, because LXHeaderCtrl::SetCheckAll only stores it and repaints.
int LXListCtrl::SetCheckAll(int state)
{
    for (auto& row : m_vecItems) row->m_bChecked = state ? 1 : 0;
    InvalidateRect(&m_rcItems, false);
    if (m_pHeader) m_pHeader->SetCheckAll(state);
    return 1;
}

// An empty list counts as fully checked, since all_of is true for no rows.
int LXListCtrl::IsCheckAll() const
{
    return std::all_of(m_vecItems.begin(), m_vecItems.end(), [](const auto& row) { return row->m_bChecked != 0; })
               ? 1
               : 0;
}

// Call with null to get the count first; otherwise rows needs room for every checked row. The
// indexes come out ascending, as GetItemDatas needs them.
int LXListCtrl::GetCheckItems(int* rows) const
{
    int n = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        if (!m_vecItems[static_cast<std::size_t>(i)]->m_bChecked) continue;
        if (rows) rows[n] = i;
        ++n;
    }
    return n;
}

// Makes one pass and compares only with the next wanted index, so wanted has to ascend without
// repeats. {2, 5} copies the data of both rows; {5, 2} stops after row 5 and returns 1.
int LXListCtrl::GetItemDatas(const int* wanted, int count, std::uint32_t* datas) const
{
    int copied = 0;
    for (int i = 0; i < GetItemCount() && copied < count; ++i)
        if (wanted[copied] == i) datas[copied++] = m_vecItems[static_cast<std::size_t>(i)]->m_dwData;
    return copied;
}

// ---- sorting

int LXListCtrl::Less(const char16_t* a, const char16_t* b, int sortType)
{
    // A type without an order gives 0 both ways round, so its texts count as equal.
    if (!sortable(sortType)) return 0;
    return keyLess(keyOf(a, sortType), keyOf(b, sortType), sortType) ? 1 : 0;
}

// m_nDirection holds the order of the next sort, 0 for ascending, and is flipped at the end, so
// repeated clicks alternate. A column at 255 starts with 0, is sorted ascending and ends at 1,
// which the header draws as an up arrow.
void LXListCtrl::SortItems(int column, int /*unused*/)
{
    LXHeaderCtrlItem* item = m_pHeader ? m_pHeader->GetItem(column) : nullptr;
    if (!item || item->m_nSortType == SortNone || GetItemCount() < 2) return;
    if (item->m_nDirection == 255) item->m_nDirection = 0;
    const int type = item->m_nSortType;
    const bool ascending = item->m_nDirection == 0;
    const std::uint32_t start = ui::Clock::current().tickCount();
    if (sortable(type)) {
        // Keys are read once; a row without the cell sorts as an empty one.
        struct Entry {
            SortKey key;
            std::unique_ptr<LXListCtrlItem> row;
        };
        std::vector<Entry> entries;
        entries.reserve(m_vecItems.size());
        for (auto& row : m_vecItems) {
            const char16_t* text = column < row->GetSubItemCount()
                                       ? static_cast<const char16_t*>(row->m_vecSubItems[static_cast<std::size_t>(column)].m_strText)
                                       : nullptr;
            // Moving the row pointer leaves the item in place, so the text borrowed by the key
            // stays valid. From here until the loop after the sort m_vecItems holds null pointers,
            // so nothing in between may look at the rows.
            entries.push_back({keyOf(text, type), std::move(row)});
        }
        // Descending swaps the arguments instead of negating the result. That keeps the comparison
        // strict, as stable_sort requires, and equal rows keep their present order in both
        // directions.
        std::stable_sort(entries.begin(), entries.end(), [type, ascending](const Entry& a, const Entry& b) {
            return ascending ? keyLess(a.key, b.key, type) : keyLess(b.key, a.key, type);
        });
        for (std::size_t i = 0; i < entries.size(); ++i) m_vecItems[i] = std::move(entries[i].row);
    }
    LXConsoleLog::instance().Trace("sort time:%d\n", static_cast<int>(ui::Clock::current().tickCount() - start));
    item->m_nDirection = static_cast<std::uint8_t>(1 - item->m_nDirection);
    if (m_pHeader->GetHwnd() != ui::WindowHandle::None) m_pHeader->Invalidate(false);
    InvalidateRect(&m_rcItems, false);
}

int LXListCtrl::OnClickColmun(int column, int unused)
{
    SortItems(column, unused);
    return 1;
}

// Copies the header's edges into the cells from column on; a width change does not move the ones
// before it. Without a header the column count is 0 and the header is not touched. The layout must
// follow because the last right edge decides whether a horizontal bar is needed.
void LXListCtrl::OnColmunWidthChanged(int column)
{
    const int columns = GetColumnCount();
    for (auto& row : m_vecItems) {
        for (int i = std::max(column, 0); i < std::min(columns, row->GetSubItemCount()); ++i) {
            const LXHeaderCtrlItem& h = *m_pHeader->GetItem(i);
            row->m_vecSubItems[static_cast<std::size_t>(i)].m_nLeft = h.m_nLeft;
            row->m_vecSubItems[static_cast<std::size_t>(i)].m_nRight = h.m_nRight;
        }
    }
    UpdateLayout();
}

// ---- layout

int LXListCtrl::itemsTop() const { return getClientRect().top + borderWidth_ + m_nHeaderHeight; }

int LXListCtrl::itemsBottom() const
{
    return getClientRect().bottom - m_nPageBarHeight - m_nHScrollHeight - borderWidth_;
}

// With 120 rows and 50 to a page, the page that starts at row 100 has 20. The lower bound catches
// a page start that lies past the end after rows were deleted.
int LXListCtrl::rowsOnPage() const { return std::max(0, std::min(GetItemCount() - m_nPageStart, m_nPageSize)); }

// Returns 0 when there is no window or client area, a bar cannot be created or not even one row
// fits. The order is fixed: the page bar and the horizontal bar take height away, and only the
// height left over tells whether the rows need a vertical bar.
int LXListCtrl::UpdateLayout()
{
    if (handle() == ui::WindowHandle::None) return 0;
    const LXRect c = getClientRect();
    if (c.Width() <= 0 || c.Height() <= 0) return 0;

    // Paging follows the row count.
    if (GetItemCount() > m_nPageSize && m_nPageSize > 0) {
        if (!makePageBar()) return 0;
        // Entering paging starts at page 1; later calls keep m_nPage and refresh only the page
        // count and the start row.
        if (!m_bPaging || m_nPageBarHeight == 0) {
            m_bPaging = 1;
            m_nPageBarHeight = kPageBarHeight;
            m_nPage = m_nPageCount = 1;
            m_pPageBar->SetPageRange(1);
            m_pPageBar->SetPage(1);
        }
        // Rounds up, so 101 rows at 50 to a page make 3 pages.
        m_nPageCount = (GetItemCount() + m_nPageSize - 1) / m_nPageSize;
        m_pPageBar->SetPageRange(static_cast<unsigned>(m_nPageCount));
        m_nPageStart = (m_nPage - 1) * m_nPageSize;
        m_pPageBar->MoveWindow(borderWidth_, c.bottom - borderWidth_ - kPageBarHeight, c.right - 2 * borderWidth_,
                               kPageBarHeight);
        m_pPageBar->Show(ui::SW_SHOW);
    } else if (m_bPaging) {
        if (m_pPageBar) m_pPageBar->Show(ui::SW_HIDE);
        m_bPaging = 0;
        m_nPageStart = 0;
        m_nPageBarHeight = 0;
        m_nPage = m_nPageCount = 1;
    }

    // The horizontal bar.
    const int separator = m_pHeader ? m_pHeader->GetSeparatorWidth() : 1;
    const LXHeaderCtrlItem* lastColumn = m_pHeader ? m_pHeader->GetItem(m_pHeader->GetItemCount() - 1) : nullptr;
    const int contentRight = lastColumn ? lastColumn->m_nRight : 0;
    // In a client 300 wide with a separator and a border of 1, a last column ending at 298 still
    // fits and one ending at 299 brings the bar.
    if (c.right < separator + contentRight + borderWidth_) {
        m_bHScroll = 1;
        m_nHScrollHeight = kBarSize;
    } else if (m_bHScroll) {
        m_pHScroll->m_nPos = 0;
        m_pHScroll->UpdateLayout();
        m_nHOffset = 0;
        m_nPixelsPerPos = 0;
        m_pHScroll->Show(ui::SW_HIDE);
        // The header keeps an offset of its own, so it has to go back to 0 along with m_nHOffset
        // or the captions would stay shifted against the cells.
        if (m_pHeader) m_pHeader->SetOffset(0);
        m_bHScroll = 0;
        m_nHScrollHeight = 0;
    }

    const int onPage = rowsOnPage();
    // Whole rows only. A client 324 high with a border of 1, a header of 22, no bars and rows of
    // 20 fits 300 / 20 = 15. A row height of 0 divides by 1 instead.
    const int fit = (c.Height() - 2 * borderWidth_ - m_nPageBarHeight - m_nHScrollHeight - m_nHeaderHeight) /
                    std::max(m_nItemHeight, 1);
    if (fit <= 0) return 0;

    if (fit < onPage) {
        m_bVScroll = 1;
        m_nVScrollWidth = kBarSize;
    } else {
        if (m_bVScroll) {
            m_pVScroll->m_nPos = 0;
            m_pVScroll->UpdateLayout();
            m_nFirstItem = 0;
            m_nRowsPerPos = 0;
            m_pVScroll->Show(ui::SW_HIDE);
        }
        m_bVScroll = 0;
        m_nVScrollWidth = 0;
        // All rows of the page fit, so the view returns to the first one; a leftover start row
        // would hide rows with no bar to bring them back.
        m_nFirstItem = 0;
        placeHeader();
    }

    if (m_bHScroll) {
        const int overflow = separator + contentRight - c.right;
        if (!m_pHScroll) {
            auto bar = std::make_unique<LXScrollCtrl>();
            if (!bar->CreateScroll(handle(), LXScrollCtrl::Horizontal, 0, 0, 0, 0)) return 0;
            m_pHScroll = std::move(bar);
        }
        m_pHScroll->MoveWindow(c.left + borderWidth_, c.bottom - m_nPageBarHeight - borderWidth_ - kBarSize,
                               c.Width() - m_nVScrollWidth - 2 * borderWidth_, kBarSize);
        int count = overflow;
        m_pHScroll->SetScrollRange(count);
        // An overflow of 300 pixels over a range of 100 moves 3 pixels per position. A range below
        // 1 gives 0 instead of a division by zero.
        m_nPixelsPerPos = count >= 1 ? overflow / count : 0;
        // The content may have shrunk since the last layout, so the position is cut to the new
        // maximum before the offset is worked out from it.
        m_pHScroll->m_nPos = std::min(m_pHScroll->m_nPos, m_pHScroll->m_nMax);
        m_nHOffset = m_nPixelsPerPos * m_pHScroll->m_nPos;
        if (m_pHeader) m_pHeader->SetOffset(m_nHOffset);
        m_pHScroll->UpdateLayout();
        m_pHScroll->Show(ui::SW_SHOW);
    }

    if (m_bVScroll) {
        const int hidden = onPage - fit;
        if (!m_pVScroll) {
            auto bar = std::make_unique<LXScrollCtrl>();
            if (!bar->CreateScroll(handle(), LXScrollCtrl::Vertical, 0, 0, 0, 0)) return 0;
            m_pVScroll = std::move(bar);
        }
        m_pVScroll->MoveWindow(c.right - borderWidth_ - kBarSize, c.top + borderWidth_, kBarSize,
                               c.Height() - m_nPageBarHeight - m_nHScrollHeight - 2 * borderWidth_);
        // Starts with the hidden rows as the range and tries one more each time, at most fit
        // times, until SetScrollRange returns 0 or less. With 100 rows on the page and 10 fitting,
        // the first try is 90.
        int tried = hidden, count = hidden;
        for (int i = 0; i < fit; ++i) {
            count = tried;
            if (m_pVScroll->SetScrollRange(count) <= 0) break;
            ++tried;
            count = tried;
        }
        m_nRowsPerPos = count >= 1 ? tried / count : 0;
        m_pVScroll->m_nPos = std::min(m_pVScroll->m_nPos, m_pVScroll->m_nMax);
        // The first row follows from the bar's position, already cut to the new maximum, so rows
        // and thumb agree after a resize or a delete.
        m_nFirstItem = m_nRowsPerPos * m_pVScroll->m_nPos;
        m_pVScroll->UpdateLayout();
        m_pVScroll->Show(ui::SW_SHOW);
        placeHeader();
    }

    // Covers just the rows, without header, bars and border. Selecting, scrolling and hovering
    // invalidate this area alone.
    m_rcItems = LXRect(c.left + borderWidth_, c.top + borderWidth_ + m_nHeaderHeight,
                       c.right - borderWidth_ - m_nVScrollWidth, itemsBottom());
    InvalidateRect(&m_rcItems, true);
    return 1;
}

int LXListCtrl::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return UpdateLayout(); }

void LXListCtrl::goToPage(int page)
{
    // Only the lower bound is checked here; WindowProc holds the next-page message to
    // m_nPageCount. UpdateLayout derives the start row from m_nPage: page 3 at 50 rows starts at
    // row 100.
    if (page == m_nPage || page < 1) return;
    m_nPage = page;
    if (m_pPageBar) m_pPageBar->SetPage(page);
    UpdateLayout();
}

// ---- painting

int LXListCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC() || !redraw_) return 1;
    // The window's backing store already keeps half-drawn frames off the
    // screen, so the rows go straight into it: a window-sized image to fill
    // and copy per frame would cost more than the rows themselves.
    const LXRect client = getClientRect();
    LXDC& mem = paint;
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    const QFont font = ui::Dc::toQFont(mem.GetDC()->font());
    // Cached texts are elided and laid out for one font, so a change of font makes them all
    // useless.
    if (font != m_shownFont) {
        m_shownTexts.clear();
        m_shownFont = font;
    }
    mem.GetDC()->painter()->setFont(font);

    const int top = itemsTop(), bottom = itemsBottom();
    const int end = m_nPageStart + rowsOnPage();
    int rowsEnd = top;
    for (int i = m_nPageStart + std::max(m_nFirstItem, 0); i < end; ++i) {
        // With the rows starting at y 23, rows of 20, a page start of 100 and m_nFirstItem at 5,
        // row 107 is drawn at 23 + 2 * 20 = 63.
        const int rowTop = top + (i - m_nPageStart - m_nFirstItem) * m_nItemHeight;
        // A row is drawn only if more than half of it shows above the bottom. What hangs over is
        // painted white further down.
        if (rowTop >= bottom - m_nItemHeight / 2) break;
        const LXRect band(client.left + borderWidth_, rowTop, client.right - borderWidth_,
                          rowTop + m_nItemHeight - m_nGridWidth);
        if (band.bottom <= top) continue;
        mem.FillSolidRect(band.left, band.bottom, band.right, band.bottom + m_nGridWidth, kGrid);
        DrawItem(mem, i, band);
        rowsEnd = band.bottom + m_nGridWidth;
    }
    // drawCellText moved each text it drew into m_drawnTexts. Those become the cache for the next
    // paint and the rest, from rows scrolled away or deleted, are dropped, so the cache stays as
    // small as the view.
    m_shownTexts.swap(m_drawnTexts);
    m_drawnTexts.clear();
    // White below the last row; rows never paint over the bars, the header
    // strip or the page bar.
    mem.FillSolidRect(client.left, client.top, client.right, top, 0xFFFFFF);
    mem.FillSolidRect(client.left, std::min(rowsEnd, bottom), client.right, client.bottom, 0xFFFFFF);
    if (borderWidth_ > 0) {
        // The frame comes after the white fills because they run to the edge of the client and
        // would cover it.
        mem.SelectObject(LXPen(PS_SOLID, borderWidth_, kFrame));
        mem.SelectObject(LXBrush(ui::BrushDesc{0xFFFFFF, true}));
        mem.Rectangle(client);
    }
    return 1;
}

void LXListCtrl::DrawItem(LXDC& dc, int row, const LXRect& band)
{
    // The row number counts over the whole list, so the striping does not restart on each page.
    // The selection colour replaces the stripe, and its text turns white only while the list has
    // the focus.
    ui::ColorRef fill = m_bAlternate && row % 2 ? kOddRow : 0xFFFFFF;
    ui::ColorRef text = 0x000000;
    if (row == m_nSelectItem) {
        fill = m_bFocused ? kSelectedFocused : kSelected;
        if (m_bFocused) text = 0xFFFFFF;
    }
    dc.FillSolidRect(band, fill);
    dc.SetTextColor(text);
    const LXListCtrlItem& item = *m_vecItems[static_cast<std::size_t>(row)];
    // Stops at the shorter of the two counts, as a row may have fewer cells than columns or more.
    for (int j = 0; j < std::min(GetColumnCount(), item.GetSubItemCount()); ++j) DrawCell(dc, item, j, band);
}

void LXListCtrl::DrawCell(LXDC& dc, const LXListCtrlItem& row, int column, const LXRect& band)
{
    const LXListCtrlSubItem& cell = row.m_vecSubItems[static_cast<std::size_t>(column)];
    // Leaves 5 pixels free on either side: a cell at 101..201 scrolled by 40 gets 66..156 for its
    // text.
    LXRect r(cell.m_nLeft - m_nHOffset + 5, band.top, cell.m_nRight - m_nHOffset - 5, band.bottom);
    if (column == 0 && m_bCheckBox) {
        const LXPicture* picture = row.m_bChecked ? m_pChecked.get() : m_pUnchecked.get();
        if (picture && picture->IsLoaded()) {
            const int h = picture->GetHeight();
            picture->Draw(dc.GetDC(), cell.m_nLeft - m_nHOffset + 5 + (band.Height() - h) / 2,
                          band.top + (band.Height() - h) / 2);
            // The text moves behind the box: with a picture 16 wide it starts 28 pixels from the
            // cell's left edge.
            r.left = cell.m_nLeft - m_nHOffset + picture->GetWidth() + 12;
        }
    }
    // A column pulled too narrow for its padding gets no text, which also keeps a negative width
    // out of the eliding.
    if (r.right > r.left) drawCellText(dc, cell, r);
}

void LXListCtrl::drawCellText(LXDC& dc, const LXListCtrlSubItem& cell, const LXRect& r)
{
    QPainter* painter = dc.GetDC()->painter();
    auto shown = m_shownTexts.find(&cell);
    // Laying out the text is the slow part, so it is kept per cell address and reused while width
    // and text stay the same. Comparing the text also catches a new cell that took the address of
    // a deleted one.
    if (shown == m_shownTexts.end() || shown->second.width != r.Width() || shown->second.source != cell.m_strText) {
        const QFontMetrics metrics(m_shownFont);
        QStaticText text(metrics.elidedText(cell.m_strText.ToQString(), Qt::ElideRight, r.Width()));
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), m_shownFont);
        // Replaces an outdated entry under the same key, where a plain insert would leave the old
        // one in place.
        shown = m_shownTexts.insert_or_assign(&cell, ShownText{cell.m_strText, r.Width(), std::move(text)}).first;
    }
    const QStaticText& text = shown->second.text;
    const QSizeF size = text.size();
    // Centres the text both ways: a text 60 wide in a space of 100 starts 20 pixels in.
    const QPointF at(r.left + (r.Width() - size.width()) / 2, r.top + (r.Height() - size.height()) / 2);
    // The context's selected pen stays the painter's for its lines.
    const QPen pen = painter->pen();
    painter->setPen(ui::toQColor(dc.GetDC()->textColor()));
    // Eliding already keeps the text within the width, so only one taller than the row needs a
    // clip; the others skip the save and restore.
    if (size.height() > r.Height()) {
        painter->save();
        painter->setClipRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::IntersectClip);
        painter->drawStaticText(at, text);
        painter->restore();
    } else {
        painter->drawStaticText(at, text);
    }
    painter->setPen(pen);
    // Moves the map node over without copying the laid-out text, which marks the entry as in use
    // for the swap at the end of OnPaint.
    m_drawnTexts.insert(m_shownTexts.extract(shown));
}

// ---- pointer input

int LXListCtrl::rowAt(int y) const
{
    if (m_nItemHeight <= 0) return -1;  // rows without height are hit nowhere
    // The inverse of the row position in OnPaint: with the rows starting at y 23, rows of 20, a
    // page start of 100 and m_nFirstItem at 5, y 70 gives 47 / 20 + 105 = 107. Below the last row
    // the number runs past the end, and FindItem then returns null.
    return (y - itemsTop()) / m_nItemHeight + m_nPageStart + m_nFirstItem;
}

void LXListCtrl::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    m_bPressed = 1;
    SetFocus();
    // A press above the rows takes the focus but leaves the selection alone.
    if (p.y < itemsTop()) return;
    m_nSelectItem = rowAt(p.y);
    InvalidateRect(&m_rcItems, false);
    LXListCtrlItem* row = FindItem(m_nSelectItem);
    if (!row || !m_bCheckBox || !m_pUnchecked || !m_pUnchecked->IsLoaded() || row->m_vecSubItems.empty()) return;
    // Cells store unscrolled edges, so the offset is added to the pointer instead of being taken
    // from every cell.
    const int x = p.x + m_nHOffset;
    const auto hit = std::find_if(row->m_vecSubItems.begin(), row->m_vecSubItems.end(),
                                  [x](const LXListCtrlSubItem& c) { return c.m_nLeft <= x && x <= c.m_nRight; });
    // Only the first cell carries a box. A miss gives end(), which differs from begin() because an
    // empty row has already returned.
    if (hit != row->m_vecSubItems.begin()) return;
    const int rx = x - hit->m_nLeft, ry = (p.y - itemsTop()) % m_nItemHeight;
    const int w = m_pUnchecked->GetWidth(), h = m_pUnchecked->GetHeight();
    const int boxTop = (m_nItemHeight - h) / 2;
    // For a picture of 16 by 16 in a row 20 high, the box answers from 7 to 23 across and from 2
    // to 18 down, borders included.
    if (rx < 7 || rx > 7 + w || ry < boxTop || ry > boxTop + h) return;
    row->m_bChecked = !row->m_bChecked;
    // The header's box stays checked only while every row is, so unchecking a single row clears
    // it.
    if (m_pHeader) m_pHeader->SetCheckAll(IsCheckAll());
}

void LXListCtrl::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    // A release whose press went to another window is ignored, so the parent gets a click only for
    // a press that began here.
    if (!m_bPressed) return;
    m_bPressed = 0;
    InvalidateRect(&m_rcItems, false);
    notify(kLeftClickMessage, handleParam(handle()), static_cast<ui::LParam>(m_nSelectItem));
}

void LXListCtrl::OnRButtonDown(unsigned /*flags*/, LXPoint p)
{
    m_bPressed = 1;
    SetFocus();
    if (p.y < itemsTop()) return;
    m_nSelectItem = rowAt(p.y);
    InvalidateRect(&m_rcItems, false);
}

void LXListCtrl::OnRButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    if (!m_bPressed) return;
    m_bPressed = 0;
    InvalidateRect(&m_rcItems, false);
    notify(kRightClickMessage, handleParam(handle()), static_cast<ui::LParam>(m_nSelectItem));
}

void LXListCtrl::OnLButtonDBClick(unsigned flags, LXPoint p)
{
    // Sent before OnLButtonDown changes the selection, so it names the row selected by the first
    // click of the pair. Here the row travels in the WParam, while the single-click messages carry
    // the list's handle there. Running the press afterwards lets two quick clicks on a check box
    // count as two toggles.
    notify(kDoubleClickMessage, static_cast<ui::WParam>(m_nSelectItem), 0);
    OnLButtonDown(flags, p);
}

void LXListCtrl::OnMouseMove(unsigned /*flags*/, LXPoint /*p*/)
{
    if (mouseTracking_) return;
    trackMouseEvent(ui::TME_LEAVE, 10);
    mouseTracking_ = true;
    InvalidateRect(&m_rcItems, false);
}

void LXListCtrl::OnMouseLeave()
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    m_nHoverItem = -1;
    InvalidateRect(&m_rcItems, false);
}

// ---- scrolling

void LXListCtrl::OnMouseWheel(unsigned keys, short delta, LXPoint /*p*/)
{
    if (!m_bVScroll || keys != 0) return;
    // Drops a horizontal step still waiting for its timer. The flag has to be cleared with it, or
    // OnHScroll would believe the timer is running and not start it again.
    KillTimer(kHThumbTimer);
    m_bHThumbTimer = 0;
    m_vScrolling.Wheel(*this, delta);
}

void LXListCtrl::OnTimer(unsigned id)
{
    if (id == kHThumbTimer) {
        // The timer keeps ticking while the thumb is held, so a tick without movement does no
        // work.
        if (m_nHOffset == m_nTargetOffset) return;
        m_nHOffset = m_nTargetOffset;
        InvalidateRect(&m_rcItems, false);
        if (m_pHeader) {
            m_pHeader->SetOffset(m_nHOffset);
            // The header is a window of its own and is not covered by the invalidation of
            // m_rcItems.
            m_pHeader->Invalidate(false);
        }
        return;
    }
    if (m_vScrolling.Timer(*this, id, m_nFirstItem, m_nRowsPerPos, m_pVScroll.get())) InvalidateRect(&m_rcItems, false);
}

void LXListCtrl::OnVScroll(unsigned code, unsigned position, LXScrollCtrl* /*scroll*/)
{
    // A true result is the cue to repaint the rows; the header and the bars stay as they are.
    if (m_vScrolling.Scroll(*this, code, position, m_nFirstItem, m_nRowsPerPos)) InvalidateRect(&m_rcItems, false);
}

// Dragging only stores the target offset, and a 10 ms timer applies it, so several positions
// within one tick cost one repaint. On release the timer is stopped and its work run once by hand,
// so the final position is not lost.
void LXListCtrl::OnHScroll(unsigned code, unsigned position, LXScrollCtrl* /*scroll*/)
{
    if (code > LXScrollCtrl::ThumbDragged) return;
    if (code == LXScrollCtrl::ThumbReleased) {
        KillTimer(kHThumbTimer);
        if (m_bHThumbTimer) OnTimer(kHThumbTimer);
        m_bHThumbTimer = 0;
        return;
    }
    // Uses the same scale as UpdateLayout: position 20 at 3 pixels per position is an offset of
    // 60.
    m_nTargetOffset = static_cast<int>(position) * m_nPixelsPerPos;
    if (!m_bHThumbTimer) {
        m_bHThumbTimer = 1;
        SetTimer(kHThumbTimer, 10);
    }
}

// ---- the window procedure

int LXListCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The list reads its mouse points unsigned.
    const LXPoint p(ui::loWord(static_cast<std::uintptr_t>(l)), ui::hiWord(static_cast<std::uintptr_t>(l)));
    int result = 0;
    // Messages handled by the shared routine end here; the switch sees only those it declines.
    if (panekit::listControlMessage(*this, message, w, p, result)) return result;
    switch (message) {
    case ui::WM_CREATE:
        // InsertColumn or SetHeaderCtrl may have supplied a header already, so only what is
        // missing is made.
        if (!m_pHeader) m_pHeader = std::make_unique<LXHeaderCtrl>();
        if (m_pHeader->GetHwnd() == ui::WindowHandle::None)
            m_pHeader->Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 0, 0), handle());
        // SetCheckFlag may have been called before there was a header to pass the flag to.
        if (m_bCheckBox) m_pHeader->SetCheckFlag(1);
        return 0;
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), ui::loWord(static_cast<std::uintptr_t>(l)),
               ui::hiWord(static_cast<std::uintptr_t>(l)));
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
        m_bFocused = message == ui::WM_SETFOCUS;
        Invalidate(false);
        return 0;
    case ui::WM_NCDESTROY:
        Clear();
        // Each child window is destroyed before its object is freed, and the cleared pointers
        // leave nothing for the list's destructor to free again.
        for (std::unique_ptr<LXScrollCtrl>* bar : {&m_pVScroll, &m_pHScroll})
            if (*bar) {
                (*bar)->DestroyWindow();
                bar->reset();
            }
        if (m_pHeader) {
            m_pHeader->DestroyWindow();
            m_pHeader.reset();
        }
        if (m_pPageBar) {
            m_pPageBar->DestroyWindow();
            m_pPageBar.reset();
        }
        return 0;
    case ui::WM_VSCROLL:
        OnVScroll(ui::loWord(w), ui::hiWord(w), reinterpret_cast<LXScrollCtrl*>(l));
        return 1;
    case ui::WM_HSCROLL:
        OnHScroll(ui::loWord(w), ui::hiWord(w), reinterpret_cast<LXScrollCtrl*>(l));
        return 1;
    case ui::WM_MOUSEWHEEL:
        OnMouseWheel(ui::loWord(w), static_cast<short>(ui::hiWord(w)), p);
        return 0;
    case LXHeaderCtrl::kCheckAllMessage:
        SetCheckAll(static_cast<int>(w));
        return 1;
    case LXHeaderCtrl::kWidthChangedMessage:
        OnColmunWidthChanged(static_cast<int>(w));
        return 1;
    case LXHeaderCtrl::kColumnClickedMessage:
        SortItems(static_cast<int>(w), static_cast<int>(l));
        return 1;
    case kPreviousPageMessage:
        goToPage(m_nPage - 1);
        return 1;
    case kNextPageMessage:
        // goToPage does not know the upper limit, so it is checked here; the last-page message
        // passes m_nPageCount itself.
        if (m_nPage < m_nPageCount) goToPage(m_nPage + 1);
        return 1;
    case kFirstPageMessage:
        goToPage(1);
        return 1;
    case kLastPageMessage:
        goToPage(m_nPageCount);
        return 1;
    default:
        return 0;
    }
}
