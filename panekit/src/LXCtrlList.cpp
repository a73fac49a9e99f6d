/*
 * Shows a column of labelled rows, each with an optional edit or combo box at its right. The list
 * owns the rows and each row owns its control, so dropping a row destroys its window. AddCtrl()
 * creates controls without a size; placeControls() puts them in place on the next size or paint
 * message. Painting draws only the labels and the white ground, since the controls are windows of
 * their own.
 */
#include "panekit/LXCtrlList.h"

#include <algorithm>

#include "panekit/LXComboBox.h"
#include "panekit/LXEdit.h"
#include "ui/Messages.h"

LXCtrlListItem::~LXCtrlListItem()
{
    if (m_pCtrl) m_pCtrl->DestroyWindow();
}

LXCtrlList::LXCtrlList() { redraw_ = true; }

LXCtrlList::~LXCtrlList()
{
    ReleaseWindow();
    m_vecItems.clear();
}

int LXCtrlList::Create(std::uint32_t exStyle, const char16_t* /*className*/, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent)
{
    // WS_CLIPCHILDREN keeps the full-size copy in OnPaint() from painting over the controls. The
    // caller's class name is ignored.
    return LXWindow::Create(exStyle, u"LXCtrlList", windowName, style | ui::WS_CLIPCHILDREN, rect.left, rect.top,
                            rect.right, rect.bottom, parent);
}

const LXCtrlListItem* LXCtrlList::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_vecItems[static_cast<std::size_t>(index)].get() : nullptr;
}

LXWindow* LXCtrlList::AddCtrl(LX_CONTROL_TYPE type, const char16_t* label, int height)
{
    // The ID is used up even if the type is refused or the window cannot be created.
    auto item = std::make_unique<LXCtrlListItem>(m_nNextID++, type, label, height);
    if (type < LX_CONTROL_EDIT || type > LX_CONTROL_COMBOBOX) return nullptr;
    const LXRect empty(0, 0, 0, 0);
    if (type == LX_CONTROL_EDIT) {
        auto edit = std::make_unique<LXEdit>();
        if (!edit->Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, empty, handle())) return nullptr;
        item->m_pCtrl = std::move(edit);
    } else if (type == LX_CONTROL_COMBOBOX) {
        auto combo = std::make_unique<LXComboBox>();
        if (!combo->Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, empty, handle())) return nullptr;
        item->m_pCtrl = std::move(combo);
    }
    // Stays null for a type in the range that is neither edit nor combo box: the row is added with
    // its label alone, and the caller gets null. Otherwise the pointer remains owned by the list.
    LXWindow* control = item->m_pCtrl.get();
    m_vecItems.push_back(std::move(item));
    return control;
}

void LXCtrlList::placeControls(const LXRect& client)
{
    int y = 0;
    for (const auto& item : m_vecItems) {
        if (item->m_pCtrl) {
            // With a client width of 300, a control width of 120 and rows of 24, the second
            // control goes to x 180, y 24; a combo's button then spans 96 to 120 inside it.
            item->m_pCtrl->MoveWindow(client.right - m_nCtrlWidth, y, m_nCtrlWidth, item->m_nHeight);
            // A combo's button is the square at its right end.
            if (item->m_nType == LX_CONTROL_COMBOBOX)
                static_cast<LXComboBox*>(item->m_pCtrl.get())
                    ->SetButtonRect(LXRect(std::max(0, m_nCtrlWidth - item->m_nHeight), 0, m_nCtrlWidth,
                                           item->m_nHeight));
        }
        // Rows without a control take up their height too, in step with the labels in OnPaint().
        y += item->m_nHeight;
    }
}

int LXCtrlList::OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/)
{
    placeControls(getClientRect());
    return 1;
}

int LXCtrlList::OnPaint()
{
    LXPaintDC paint(this);
    if (!paint.GetDC() || !redraw_) return 1;
    const LXRect client = getClientRect();
    // Controls added since the last size message get their place here.
    placeControls(client);
    LXMemDC mem(&paint, client);
    // The label strip is white, as the other lists.
    mem.FillSolidRect(client, 0xFFFFFF);
    mem.SelectObject(*GetFont());
    mem.SetBkMode(ui::TRANSPARENT);
    mem.SetTextColor(0x000000);
    int y = 0;
    for (const auto& item : m_vecItems) {
        LXRect r(client.left, y, client.right - m_nCtrlWidth, y + item->m_nHeight);
        mem.DrawTextW(item->m_strLabel, -1, &r,
                      ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_NOPREFIX | ui::DT_END_ELLIPSIS);
        y += item->m_nHeight;
    }
    // White wherever no control lies: below the last entry and beside the
    // labels standing alone too.
    paint.BitBlt(0, 0, client.Width(), client.Height(), mem, 0, 0);
    return 1;
}

int LXCtrlList::WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        OnSize(static_cast<unsigned>(w), ui::loWord(static_cast<std::uintptr_t>(l)),
               ui::hiWord(static_cast<std::uintptr_t>(l)));
        return 0;
    case ui::WM_PAINT:
        return OnPaint();
    // Nothing is erased beforehand, as OnPaint() covers the whole client area in one copy.
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        return 1;
    case ui::WM_NCDESTROY:
        // Destroys the controls through the row destructors while the list object itself may live
        // on.
        m_vecItems.clear();
        return 0;
    default:
        return 0;
    }
}
