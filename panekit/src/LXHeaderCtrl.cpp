/*
 * Draws a row of column captions and turns mouse input on them into column clicks, check-all
 * toggles and width changes for the parent window. The columns sit in one vector from left to
 * right, each storing its own left and right pixel edges, so an insert, delete or width change
 * shifts the edges of the columns behind it. Stored edges are unscrolled; painting and hit testing
 * subtract m_nOffset. A drag only records the wanted width, and a timer applies it through
 * SetItemWidth, which tells the parent.
 */
#include "panekit/LXHeaderCtrl.h"

#include <algorithm>

#include "panekit/src/ControlMessages.h"
#include "ui/Cursor.h"
#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kFrame = 0xC8C8C8, kSeparator = 0xDEDEDE, kPressed = 0xF4DCBC, kHot = 0xF9EBD9,
                       kArrow = 0x848484;
constexpr int kEdge = 4;  // pixels either side of an edge that grab it
constexpr std::uintptr_t kWidthTimer = 1;
constexpr int kUncheckedPicture = 110, kCheckedPicture = 111;

// The result of Load is not checked, so the pointer returned is never null but the picture may
// hold no image; OnPaint tests IsLoaded before drawing it.
std::unique_ptr<LXPicture> loadSkin(int id)
{
    auto picture = std::make_unique<LXPicture>();
    picture->Load(id, u"PNG", nullptr);
    return picture;
}

}  // namespace

// A format of 255 is stored as 0, so OnPaint can pass the field straight to DrawTextW as alignment
// bits: 0 is left and 2 is right.
LXHeaderCtrlItem::LXHeaderCtrlItem(const char16_t* text, std::uint8_t format, std::uint8_t sortType,
                                   std::uint32_t data)
    : m_nFormat(format == 255 ? 0 : format), m_nSortType(sortType), m_strText(text), m_dwData(data) {}

LXHeaderCtrl::LXHeaderCtrl() { borderWidth_ = 0; }

// Clear has to run here because the vector holds raw owning pointers, which its own destructor
// would not delete.
LXHeaderCtrl::~LXHeaderCtrl()
{
    ReleaseWindow();
    Clear();
}

int LXHeaderCtrl::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                         std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXHeaderCtrl", windowName, style, rect.left, rect.top, rect.right, rect.bottom,
                            parent);
}

// Empties the vector after deleting the items, so a second call finds nothing to free; both
// WM_NCDESTROY and the destructor run it.
void LXHeaderCtrl::Clear()
{
    for (LXHeaderCtrlItem* item : m_vecItems) delete item;
    m_vecItems.clear();
}

// Does the bounds check for the methods that take a column. Callers may pass -1, as the list does
// when it asks for the last column of an empty header, and get null.
LXHeaderCtrlItem* LXHeaderCtrl::GetItem(int column) const
{
    if (column < 0 || column >= GetItemCount()) return nullptr;
    return m_vecItems[static_cast<std::size_t>(column)];
}

// Returns the number of columns after the call. Index -1 adds nothing; another negative index, or
// one past the end, appends. The width is a minimum: the measured caption plus 10 wins when
// larger, so a caption 72 wide with a width of 60 gives a column of 82.
int LXHeaderCtrl::InsertItem(int index, const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType,
                             std::uint32_t data)
{
    if (index == -1) return GetItemCount();
    auto* item = new LXHeaderCtrlItem(text, format, sortType, data);
    // Measured in the default font, whatever font the header paints with.
    ui::ClientDc measure;
    const LXDC dc(&measure);
    width = std::max(width, dc.GetTextExtent(item->m_strText).cx + 10);
    const int count = GetItemCount();
    if (index < 0 || index >= count) {
        // A column starts one separator after the right edge of the one before. With no border and
        // a separator of 1, widths of 100 and 50 lie at 0..100 and 101..151.
        item->m_nLeft = count == 0 ? borderWidth_ : borderWidth_ + m_vecItems.back()->m_nRight + m_nSeparatorWidth;
        item->m_nRight = item->m_nLeft + width;
        m_vecItems.push_back(item);
    } else {
        // In the place of the column at index; it and those behind move right.
        item->m_nLeft = m_vecItems[static_cast<std::size_t>(index)]->m_nLeft;
        item->m_nRight = item->m_nLeft + width;
        // The separator is part of the shift, which keeps the gap between neighbours. With a
        // separator of 1, a column of 50 put in the place of one at 101 takes 101..151 and the old
        // one moves to 152.
        const int shift = width + m_nSeparatorWidth;
        for (int i = index; i < count; ++i) {
            m_vecItems[static_cast<std::size_t>(i)]->m_nLeft += shift;
            m_vecItems[static_cast<std::size_t>(i)]->m_nRight += shift;
        }
        m_vecItems.insert(m_vecItems.begin() + index, item);
    }
    m_nLastInsert = index;
    Invalidate(false);
    return GetItemCount();
}

// Closes the gap by width plus separator, the reverse of the shift made in InsertItem. The shift
// is read before the item is deleted. Returns 0 for a column that does not exist.
int LXHeaderCtrl::DeleteItem(int column)
{
    LXHeaderCtrlItem* item = GetItem(column);
    if (!item) return 0;
    const int shift = item->m_nRight - item->m_nLeft + m_nSeparatorWidth;
    for (int i = column + 1; i < GetItemCount(); ++i) {
        m_vecItems[static_cast<std::size_t>(i)]->m_nLeft -= shift;
        m_vecItems[static_cast<std::size_t>(i)]->m_nRight -= shift;
    }
    delete item;
    m_vecItems.erase(m_vecItems.begin() + column);
    Invalidate(false);
    return 1;
}

int LXHeaderCtrl::DeleteAllItems()
{
    Clear();
    Invalidate(false);
    return 1;
}

int LXHeaderCtrl::SetItemText(int column, const char16_t* text)
{
    LXHeaderCtrlItem* item = GetItem(column);
    if (!item) return 0;
    item->m_strText = text;
    Invalidate(false);
    return 1;
}

// Moves the right edge so that the column is exactly width wide, then moves the columns behind by
// the same change, negative when narrowing. A column at 101..151 set to 80 gets a change of 30 and
// ends at 181. No minimum applies here; OnMouseMove holds the one for dragging.
int LXHeaderCtrl::SetItemWidth(int column, int width)
{
    if (LXHeaderCtrlItem* item = GetItem(column)) {
        const int change = item->m_nLeft + width - item->m_nRight;
        item->m_nRight += change;
        for (int i = column + 1; i < GetItemCount(); ++i) {
            m_vecItems[static_cast<std::size_t>(i)]->m_nLeft += change;
            m_vecItems[static_cast<std::size_t>(i)]->m_nRight += change;
        }
    }
    Invalidate(false);
    // LXListCtrl copies the new edges into its cells on this message, so it has to follow the
    // updates above.
    notify(kWidthChangedMessage, static_cast<ui::WParam>(column));
    return 1;
}

// Sets only left and right when there is a column; top and bottom stay as the caller had them.
int LXHeaderCtrl::GetLastItemRect(LXRect& r) const
{
    if (m_vecItems.empty()) {
        r = LXRect(0, 0, 0, 0);
        return 0;
    }
    r.left = m_vecItems.back()->m_nLeft;
    r.right = m_vecItems.back()->m_nRight;
    return 1;
}

// The pictures exist only while the box is on, so the mouse handlers also use m_pUnchecked to tell
// whether there is a box to hit.
void LXHeaderCtrl::SetCheckFlag(int flag)
{
    m_bCheckBox = flag;
    if (flag) {
        if (!m_pUnchecked) m_pUnchecked = loadSkin(kUncheckedPicture);
        if (!m_pChecked) m_pChecked = loadSkin(kCheckedPicture);
    } else {
        m_pUnchecked.reset();
        m_pChecked.reset();
    }
}

void LXHeaderCtrl::SetCheckAll(int state)
{
    m_bCheckAll = state;
    Invalidate(false);
}

void LXHeaderCtrl::notify(ui::MsgId m, ui::WParam w) const
{
    const ui::WindowHandle parent = getParent();
    if (parent != ui::WindowHandle::None) ui::sendMessage(parent, m, w, 0);
}

// Draws an open chevron, up for direction 1 and down otherwise; s is its height and half its
// width, rounded up to even. For a rect at 0, 2 that is 100 wide and 8 high, s is 4 and the up
// arrow runs from (46,6) over (50,2) to (55,7).
void LXHeaderCtrl::DrawArrow(LXDC* dc, const LXRect* r, int direction) const
{
    dc->SelectObject(LXPen(PS_SOLID, 1, kArrow));
    int s = std::min(r->Height(), r->Width()) / 2;
    if (s % 2) ++s;
    const int x0 = r->left + (r->Width() - 2 * s) / 2;
    const int top = r->top;
    if (direction == 1) {
        dc->MoveToEx(x0, top + s);
        dc->LineTo(x0 + s, top);
        dc->LineTo(x0 + 2 * s + 1, top + s + 1);
    } else {
        dc->MoveToEx(x0, top);
        dc->LineTo(x0 + s, top + s);
        dc->LineTo(x0 + 2 * s + 1, top - 1);
    }
}

// Paints into a memory DC and copies it over once, so the white fill never shows before the
// captions. A column at 101..151 scrolled by 40 is drawn at 61..111.
int LXHeaderCtrl::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    if (borderWidth_ > 0) {
        mem.Rectangle(client, 0xFFFFFF, kFrame);
    } else {
        mem.FillSolidRect(client, 0xFFFFFF);
    }
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    for (int i = 0; i < GetItemCount(); ++i) {
        const LXHeaderCtrlItem& item = *m_vecItems[static_cast<std::size_t>(i)];
        const LXRect cell(item.m_nLeft - m_nOffset, client.top + borderWidth_, item.m_nRight - m_nOffset,
                          client.bottom - borderWidth_);
        LXRect caption = cell;
        // Pressed wins over hot, and its caption moves one pixel right and down to look pushed in.
        if (i == m_nPressedItem) {
            mem.FillSolidRect(cell, kPressed);
            caption.OffsetRect(1, 1);
        } else if (i == m_nHotItem) {
            mem.FillSolidRect(cell, kHot);
        }
        mem.SelectObject(LXPen(PS_SOLID, m_nSeparatorWidth, kSeparator));
        mem.MoveToEx(cell.right, cell.top + 1);
        mem.LineTo(cell.right, cell.bottom - 1);
        // 255 marks a column that has not been sorted yet; LXListCtrl::SortItems replaces it with
        // 0 or 1.
        if (item.m_nDirection != 255) {
            const LXRect arrow(cell.left, 2, cell.right, 10);
            DrawArrow(&mem, &arrow, item.m_nDirection);
        }
        if (i == 0 && m_bCheckBox) {
            const LXPicture* picture = m_bCheckAll ? m_pChecked.get() : m_pUnchecked.get();
            if (picture && picture->IsLoaded()) {
                const int h = picture->GetHeight();
                // The vertical margin serves as the left margin too: a picture 16 high in a cell
                // 24 high sits 4 pixels from both edges.
                picture->Draw(mem.GetDC(), cell.left + (cell.Height() - h) / 2, cell.top + (cell.Height() - h) / 2);
                caption.left = cell.left + picture->GetWidth() + 7;
            }
        }
        if (item.m_nFormat == 0) caption.left += 5;
        if (item.m_nFormat == 2) caption.right -= 5;
        mem.DrawTextW(item.m_strText, -1, &caption,
                      item.m_nFormat | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX | ui::DT_END_ELLIPSIS);
    }
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXHeaderCtrl::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) { return 1; }

// Both edges count as inside and the first match wins. Returns -1 for a point above, below or past
// the last column.
int LXHeaderCtrl::hitColumn(LXPoint p) const
{
    const LXRect client = getClientRect();
    if (p.y < client.top || p.y > client.bottom) return -1;
    for (int i = 0; i < GetItemCount(); ++i) {
        const LXHeaderCtrlItem& item = *m_vecItems[static_cast<std::size_t>(i)];
        if (item.m_nLeft - m_nOffset <= p.x && p.x <= item.m_nRight - m_nOffset) return i;
    }
    return -1;
}

// Posts only on a change, so a mouse moving within one zone does not fill the queue. A cursor id
// of 0 stands for the arrow in OnSetCursor.
void LXHeaderCtrl::setCursor(int cursorId)
{
    if (m_nCursor == cursorId) return;
    m_nCursor = cursorId;
    PostMessageW(ui::WM_SETCURSOR, 0, 0);
}

void LXHeaderCtrl::OnMouseMove(unsigned /*flags*/, LXPoint p)
{
    if (!mouseTracking_) {
        trackMouseEvent(ui::TME_LEAVE, 10);
        mouseTracking_ = true;
        Invalidate(false);
        return;
    }
    // While dragging, only m_nNewWidth changes. A width at or below the minimum is ignored, so the
    // last accepted one stays; column 0 keeps room for its check box. A column of 100 grabbed at x
    // 150 and pulled to 120 gets 70.
    if (m_bPressed && m_bResizing) {
        const int candidate = m_nStartWidth + p.x - m_ptDragStart.x;
        int least = 2;
        if (m_nPressedItem == 0 && m_bCheckBox && m_pUnchecked) least = m_pUnchecked->GetWidth() + 10;
        if (candidate > least) m_nNewWidth = candidate;
        return;
    }
    const int i = hitColumn(p);
    if (i < 0) {
        setCursor(0);
        m_nHotItem = -1;
        return;
    }
    const LXHeaderCtrlItem& item = *m_vecItems[static_cast<std::size_t>(i)];
    // Near its right edge the pointer resizes column i, near its left edge column i - 1; column 0
    // has no left neighbour to resize. For a column at 101..151 the plain zone is 106..146.
    if (p.x < item.m_nRight - m_nOffset - kEdge && (p.x > item.m_nLeft - m_nOffset + kEdge || i == 0)) {
        setCursor(0);
        m_nHotItem = i;
        m_bResizing = 0;
    } else {
        m_nHotItem = p.x < item.m_nRight - m_nOffset - kEdge ? i - 1 : i;
        m_bResizing = 1;
        setCursor(ui::IDC_SIZEWE);
    }
    Invalidate(false);
}

void LXHeaderCtrl::OnLButtonDown(unsigned /*flags*/, LXPoint p)
{
    KillTimer(kWidthTimer);
    if (m_bPressed) return;
    m_bPressed = 1;
    const int n = hitColumn(p);
    if (n >= 0) {
        const LXHeaderCtrlItem& item = *m_vecItems[static_cast<std::size_t>(n)];
        const int left = item.m_nLeft - m_nOffset, right = item.m_nRight - m_nOffset;
        const int top = getClientRect().top;
        if (n == 0 && m_bCheckBox && m_pUnchecked && left + 2 <= p.x && p.x <= left + 2 + m_pUnchecked->GetWidth() &&
            top + 2 <= p.y && p.y <= top + 2 + m_pUnchecked->GetHeight()) {
            // The list answers this message by checking its rows and calling SetCheckAll with the
            // same state.
            m_bCheckAll = !m_bCheckAll;
            Invalidate(false);
            notify(kCheckAllMessage, static_cast<ui::WParam>(m_bCheckAll));
            return;
        }
        int resized = -1;
        if (p.x >= right - kEdge) resized = n;
        else if (p.x <= left + kEdge && n > 0) resized = n - 1;
        if (resized >= 0) {
            const LXHeaderCtrlItem& r = *m_vecItems[static_cast<std::size_t>(resized)];
            m_bResizing = 1;
            m_ptDragStart = p;
            m_nPressedItem = resized;
            // Both widths start equal, so timer ticks before the first move leave the column as it
            // is.
            m_nStartWidth = m_nNewWidth = r.m_nRight - r.m_nLeft;
            SetCapture();
            SetTimer(kWidthTimer, 20);
        } else {
            m_bResizing = 0;
            m_nPressedItem = n;
        }
    }
    Invalidate(false);
}

void LXHeaderCtrl::OnLButtonUp(unsigned /*flags*/, LXPoint /*p*/)
{
    ui::releaseCapture();
    KillTimer(kWidthTimer);
    // A release that ends a resize is not reported as a click, or every drag would also sort the
    // column.
    if (!m_bResizing) notify(kColumnClickedMessage, static_cast<ui::WParam>(m_nPressedItem));
    m_bPressed = 0;
    m_nPressedItem = -1;
    Invalidate(false);
}

void LXHeaderCtrl::OnMouseLeave()
{
    if (!mouseTracking_) return;
    mouseTracking_ = false;
    m_nHotItem = -1;
    Invalidate(false);
}

int LXHeaderCtrl::OnSetCursor()
{
    ui::setCursor(ui::loadCursor(m_nCursor ? m_nCursor : ui::IDC_ARROW));
    return 1;
}

// Applying the width on a tick instead of on each mouse move limits how often the parent has to
// lay out again.
void LXHeaderCtrl::OnTimer(unsigned id)
{
    if (id == kWidthTimer) SetItemWidth(m_nPressedItem, m_nNewWidth);
}

int LXHeaderCtrl::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    int result = 0;
    if (panekit::plainControlMessage(*this, message, w, l, result)) return result;
    switch (message) {
    case ui::WM_SETCURSOR:
        return OnSetCursor();
    case ui::WM_NCDESTROY:
        Clear();
        return 0;
    case ui::WM_TIMER:
        OnTimer(static_cast<unsigned>(w));
        return 0;
    default:
        return 0;
    }
}
