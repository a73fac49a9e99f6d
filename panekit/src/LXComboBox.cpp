/*
 * A combo box made of a painted frame with an arrow, a drop list opened by a press, and an edit
 * field that exists only once the box has been made editable. The list holds the rows and the
 * selection, and is created when first needed. A choice arrives as CB_SELECTSTRING, which updates
 * the shown text and is then passed on to the parent. A read-only box paints m_strText itself; an
 * editable one shows its text in the edit field lying over that area. The box owns both the list
 * and the field.
 */
#include "panekit/LXComboBox.h"

#include <algorithm>

#include "ui/Messages.h"

namespace {

constexpr ui::ColorRef kAccent = 0xEB8318;
constexpr ui::ColorRef kFrame = 0xC8C8C8;
constexpr ui::ColorRef kArrow = 0x848484;
constexpr ui::ColorRef kButtonHover = 0xF5DEC9;

}  // namespace

LXComboBox::LXComboBox() { borderWidth_ = 1; }

// The window goes first, while the members its messages use still exist. If WM_NCDESTROY has
// already dropped the two children, the resets do nothing.
LXComboBox::~LXComboBox()
{
    ReleaseWindow();
    edit_.reset();
    m_pDropList.reset();
}

int LXComboBox::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    return LXWindow::Create(exStyle, u"LXComboBox", windowName, style, rect.left, rect.top, rect.right, rect.bottom,
                            parent);
}

int LXComboBox::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    if (edit_ && edit_->GetHwnd() != ui::WindowHandle::None) {
        const LXRect c = getClientRect();
        // Leaves the one pixel frame free: with a client area of 120 x 24 and the button starting
        // at 100, the field sits at 1,1 and is 98 x 22. The width is held at 0 when the button
        // leaves no room.
        edit_->MoveWindow(c.left + 1, c.top + 1, std::max(0, m_rcButton.left - c.left - 2), c.Height() - 2);
    }
    return 0;
}

// Takes ownership: the list must come from new and the caller must not delete it. The previous
// list is deleted with its rows, and null leaves the box without one.
void LXComboBox::SetDropList(LXDropList* list) { m_pDropList.reset(list); }

void LXComboBox::SetReadOnly(int readOnly)
{
    m_bReadOnly = readOnly;
    // The field needs the box's window as its parent, so making the box editable before Create()
    // only stores the flag; call this again afterwards to get the field.
    if (!m_bReadOnly && !edit_ && handle() != ui::WindowHandle::None) {
        edit_ = std::make_unique<LXEdit>();
        edit_->SetFlag(1);
        edit_->SetInComboBox(1);
        const LXRect c = getClientRect();
        // The rectangle's last two values are a width and a height, the same numbers OnSize()
        // gives MoveWindow().
        edit_->Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE,
                      LXRect(c.left + 1, c.top + 1, std::max(0, m_rcButton.left - c.left - 2), c.Height() - 2), handle());
        edit_->SetText(m_strText);
    }
    // Going back to read-only hides the field instead of destroying it, so its text survives until
    // the box is editable again.
    if (edit_ && edit_->GetHwnd() != ui::WindowHandle::None) edit_->Show(m_bReadOnly ? ui::SW_HIDE : ui::SW_SHOW);
    Invalidate(false);
}

void LXComboBox::ensureList()
{
    if (!m_pDropList) m_pDropList = std::make_unique<LXDropList>();
}

int LXComboBox::AddString(const char16_t* text, std::uint32_t data)
{
    ensureList();
    return m_pDropList->AddItem(text, data);
}

int LXComboBox::DeleteAll() { return m_pDropList ? m_pDropList->DeleteAllItems() : 0; }

int LXComboBox::GetCount() const { return m_pDropList ? m_pDropList->GetItemCount() : 0; }

std::uint32_t LXComboBox::GetLBData(int index) const { return m_pDropList ? m_pDropList->GetItemData(index) : 0; }

// Without a list this gives 0, the same as a selected first row; GetCount() tells the two apart.
int LXComboBox::GetCurSel() const { return m_pDropList ? m_pDropList->GetCurSel() : 0; }

// Stores the row's text for painting and selects the row in the list. The parent isn't notified,
// unlike for CB_SELECTSTRING.
int LXComboBox::SetCurSel(int index)
{
    if (!m_pDropList) return 0;
    m_strText = m_pDropList->GetCuselString(index);
    Invalidate(false);
    return m_pDropList->SetCurSel(index);
}

void LXComboBox::SetString(const char16_t* text)
{
    m_strText = text;
    Invalidate(false);
}

// Has no effect before a list exists, so it belongs after the first AddString() or SetDropList().
void LXComboBox::SetItemHeight(int height)
{
    if (m_pDropList) m_pDropList->SetItemHeight(height);
}

// Opens the list, or closes it when it is already showing. An empty list never opens. The list's
// window is made on the first press that needs it, and 0 is returned if that fails.
int LXComboBox::OnLButtonDown(unsigned /*flags*/, LXPoint /*p*/)
{
    ensureList();
    if (m_pDropList->GetItemCount() == 0) return 1;
    if (m_pDropList->GetHwnd() == ui::WindowHandle::None &&
        !m_pDropList->Create(ui::WS_EX_TOOLWINDOW, u"LXDropList", u"", ui::WS_CHILD | ui::WS_CLIPCHILDREN, LXRect(),
                             ui::WindowHandle::None))
        return 0;
    if (m_pDropList->IsWindowVisible()) {
        m_pDropList->Show(ui::SW_HIDE);
        return 1;
    }
    // Window coordinates, not client ones: the list opens at the box's lower left corner, as wide
    // as the box.
    const LXRect r = getWindowRect();
    m_pDropList->TrackPopup(LXPoint(r.left, r.bottom), r.Width(), 0, this);
    m_pDropList->Show(ui::SW_SHOW);
    return 1;
}

void LXComboBox::DrawArrow(LXDC* dc, const LXRect& area) const
{
    int s = std::min(area.Width(), area.Height()) / 2;
    // Rounded up to even so both halves of the arrow are equally wide: a smaller side of 18 gives
    // 9, then 10.
    s += s % 2;
    const int x0 = area.left + (area.Width() - s) / 2;
    const int y0 = area.top + (area.Height() - s) / 2 + s / 4;
    dc->SelectObject(LXPen(PS_SOLID, 1, m_bFocus || m_bHover ? kAccent : kArrow));
    // In a 20 x 22 area at 0,0, s is 10 and the strokes run (5,9), (10,14), (16,8). GDI lines
    // leave out their end point, so the last stroke aims one step past (15,9), level with the
    // start.
    dc->MoveToEx(x0, y0 + 1);
    dc->LineTo(x0 + s / 2, y0 + s / 2 + 1);
    dc->LineTo(x0 + s + 1, y0);
}

int LXComboBox::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC()) return 1;
    const LXRect client = getClientRect();
    LXMemDC mem(&paint, client);
    const ui::ColorRef pen = m_bFocus || m_bHover ? kAccent : kFrame;
    mem.Rectangle(client, 0xFFFFFF, pen);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    LXRect text(client.left + 2, client.top, m_rcButton.left - borderWidth_, client.bottom);
    mem.DrawTextW(m_strText, -1, &text, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    const LXRect area(m_rcButton.left, client.top + borderWidth_, m_rcButton.right, client.bottom - borderWidth_);
    if (m_bHover) {
        mem.FillSolidRect(area, kButtonHover);
        mem.SelectObject(LXPen(PS_SOLID, 1, pen));
        mem.MoveToEx(area.left, area.top);
        mem.LineTo(area.left, area.bottom);
    }
    // Drawn last, since the hover fill covers the whole button area.
    DrawArrow(&mem, area);
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXComboBox::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), ui::loWord(static_cast<ui::WParam>(l)), ui::hiWord(static_cast<ui::WParam>(l)));
        return 0;
    case ui::WM_SETFOCUS:
        m_bFocus = 1;
        Invalidate(false);
        return 1;
    case ui::WM_KILLFOCUS:
        m_bFocus = 0;
        Invalidate(false);
        return 1;
    case ui::WM_PAINT:
        return OnPaint();
    case ui::WM_NCPAINT:
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_NCDESTROY:
        // The rows go with the list, so a box created again after this starts empty.
        m_pDropList.reset();
        edit_.reset();
        return 0;
    case ui::CB_SELECTSTRING: {
        // Here wParam is the chosen row itself. The text is updated before the parent is told, so
        // its handler can already read the new choice.
        const int row = static_cast<int>(w);
        if (m_bReadOnly) {
            SetCurSel(row);
        } else if (m_pDropList) {
            m_pDropList->SetCurSel(row);
            if (edit_) edit_->SetText(m_pDropList->GetCuselString(row));
        }
        const ui::WindowHandle parent = getParent();
        if (parent != ui::WindowHandle::None) ui::sendMessage(parent, ui::CB_SELECTSTRING, w, 0);
        return 1;
    }
    case ui::WM_MOUSEMOVE:
        if (!m_bHover) {
            m_bHover = 1;
            trackMouseEvent(ui::TME_LEAVE, 100);
            Invalidate(false);
        }
        return 0;
    case ui::WM_LBUTTONDOWN:
        return OnLButtonDown(static_cast<unsigned>(w), LXPoint(ui::pointFromLParam(l)));
    case ui::WM_LBUTTONDBLCLK:
        // Posted as one more press, so a quick second click closes the list that the first one
        // opened.
        PostMessageW(ui::WM_LBUTTONDOWN, w, l);
        return 1;
    case ui::WM_MOUSELEAVE:
        if (m_bHover) {
            m_bHover = 0;
            Invalidate(false);
        }
        return 0;
    default:
        return 0;
    }
}
