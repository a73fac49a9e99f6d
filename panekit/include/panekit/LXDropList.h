#pragma once
// LXDropList: the pop-up list of the combo box, the tool bar's overflow
// button and the calendar's year list. A top-most tool window that takes
// no activation shows text rows under an anchor point, sized to its rows
// and to the screen, with its own scroll control when they do not fit.
// While it is open it holds the layer's pop-up grab: the first left press
// anywhere comes to it and goes nowhere else; a press outside closes it,
// a press on a row picks the row: the owner hears CB_SELECTSTRING (wParam
// the row). Rows may carry a delete box whose click posts
// kDeleteRowMessage (wParam the row) to the owner. The window is made
// once and reused for every opening. GUI thread only.

#include <vector>

#include "panekit/LXListBox.h"

class PANEKIT_API LXDropList : public LXWindow {
public:
    static constexpr ui::MsgId kDeleteRowMessage = 21043;

    explicit LXDropList(LXWindow* owner = nullptr);
    ~LXDropList() override;

    // The list's window: a top-most tool window (a child style with no
    // parent makes a pop-up); the rectangle's fields are x, y, width and
    // height. 1, or 0 without a window.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Appends a row; the new count.
    int AddItem(const char16_t* text, std::uint32_t data);
    void SetItemHeight(int height) { m_nItemHeight = height > 0 ? height : m_nItemHeight; }
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    int DeleteAllItems();
    LXScrollCtrl* GetScrollCtrl() const { return m_pScroll; }
    void SetDeleteFlag(int flag) { m_bDeleteFlag = flag; }

    // 1 and kept when 0 <= index < count, else 0.
    int SetCurSel(int index);
    // The row last picked or set; -1 before any.
    int GetCurSel() const { return m_nCurSel; }
    // The first row with exactly the text, or -1.
    int GetCurSel(const char16_t* text) const;
    LXString GetCuselString(int index) const;
    std::uint32_t GetItemData(int index) const;

    // Lays the list out under the anchor (screen coordinates), at least
    // minWidth wide, its rows down to one row above the bottom of the
    // anchor's screen; does not show it. Nothing without an owner.
    void TrackPopup(LXPoint anchor, int minWidth, int unused, LXWindow* owner);
    // Shows the list and takes the pop-up grab, or hides it and lets go.
    int Show(int showCommand) override;

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    void OnMouseLeave(unsigned flags, long data);
    void OnMouseWheel(unsigned keys, short delta, LXPoint p);
    void OnVScroll(unsigned code, unsigned position, LXScrollCtrl* scroll);
    int OnMove(int x, int y);
    int OnSize(unsigned type, int cx, int cy);

private:
    void Clear();
    void UpdateRects(LXRect client);
    void DrawDeleteRect(LXDC* dc, LXRect& r);
    // The first row shown: m_nFirst, or the row that puts the last row at
    // the bottom once the scroll position is at its end.
    int firstShown() const;
    int rowAt(LXPoint p) const;
    bool inDeleteBox(LXPoint p) const;

    std::vector<LXDropListItem*> m_vecItems;
    LXWindow* m_pOwner;
    LXScrollCtrl* m_pScroll = nullptr;
    int m_nItemHeight = 20;
    int m_bMouseIn = 0;
    int m_nHotItem = -1;
    int m_nCurSel = -1;
    int m_nMaxHeight = 202;
    int m_bScroll = 0;
    int m_nHiddenRows = 0;
    int m_nScrollWidth = 0;
    int m_nFirst = 0;
    LXRect m_rcItems;
    LXRect m_rcScroll;
    LXPoint m_ptScrollDown{0, 0};
    int m_nRowsPerPos = 1;
    int m_bDeletePressed = 0;
    int m_bDeleteHot = 0;
    int m_nDeleteState = 0;
    int m_bDeleteFlag = 0;
};
