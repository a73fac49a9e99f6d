#pragma once
// LXListBox: an owner-drawn single-column list of text rows of a fixed
// height. The row under the pressed mouse is highlighted and stays so; a
// vertical LXScrollCtrl appears by itself once the rows no longer fit, and
// the wheel scrolls smoothly on timer 1 (20 ms, at most ten steps a
// notch), a thumb drag on timer 2 (10 ms). The list tells nobody of
// anything. The skinned dialog adopts its "ListBox" children as these.
// GUI thread only.

#include <vector>

#include "panekit/LXScrollCtrl.h"
#include "panekit/LXWindow.h"

class LXScrollCtrl;

// One row of a list box or drop list: its rectangle in content
// coordinates (before scrolling), its text and the caller's value.
struct PANEKIT_API LXListBoxItem {
    LXRect m_rcItem;
    LXString m_strText;
    std::uint32_t m_dwData = 0;
};
using LXDropListItem = LXListBoxItem;

class PANEKIT_API LXListBox : public LXWindow {
public:
    LXListBox();
    ~LXListBox() override;

    // A window of the class "LXListBox" (the rectangle's fields are x, y,
    // width and height); its font becomes the application's default font.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Appends a row; the new row count, or 0 when the scroll control's
    // window cannot be made.
    int AddItem(const char16_t* text, std::uint32_t data);
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    // Deletes every row; neither repaints nor touches the scroll control.
    int DeleteAllItems();
    LXScrollCtrl* GetScrollCtrl() const { return m_pScroll; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    int OnMove(int x, int y);
    int OnSize(unsigned type, int cx, int cy);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnMouseLeave(unsigned flags, long data);
    void OnMouseWheel(unsigned keys, short delta, LXPoint p);
    void OnVScroll(unsigned code, unsigned position, LXScrollCtrl* scroll);
    void OnTimer(unsigned id);

private:
    void Clear();
    int lastFirst() const;
    void updateItemsRect();

    std::vector<LXListBoxItem*> m_vecItems;
    LXScrollCtrl* m_pScroll = nullptr;
    int m_nItemHeight = 16;
    int m_bScroll = 0;
    int m_nScrollWidth = 0;
    int m_nFirst = 0;
    int m_nRowsPerPos = 1;
    int m_bLButtonDown = 0;
    int m_nHotItem = -1;
    LXSmoothScroll m_scrolling;
    LXRect m_rcItems;
};
