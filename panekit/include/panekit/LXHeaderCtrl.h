#pragma once
// LXHeaderCtrl: the column strip of a report list. It keeps the columns
// (caption, alignment, sort type and direction, horizontal extent, the
// caller's value), draws them with hot and pressed highlighting, a sort
// arrow and an optional check-all box in the first column, and lets the
// operator drag a column's edge to resize it. It tells its parent (the
// list) of a check-all click (kCheckAllMessage, the new state), of a width
// change (kWidthChangedMessage, the column) and of a click on a column
// (kColumnClickedMessage, the column or -1). Timer 1 applies a dragged
// width every 20 ms. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "panekit/LXPicture.h"
#include "panekit/LXWindow.h"

// One column. Edges are in content coordinates (before the header's
// horizontal offset).
struct PANEKIT_API LXHeaderCtrlItem {
    LXHeaderCtrlItem() = default;
    // A format of 255 is stored as 0 (left).
    LXHeaderCtrlItem(const char16_t* text, std::uint8_t format, std::uint8_t sortType, std::uint32_t data);

    std::uint8_t m_nFormat = 0;       // 0 left, 1 centred, 2 right
    std::uint8_t m_nSortType = 0;     // LXListCtrl::enumSortType; 0 not sortable
    std::uint8_t m_nDirection = 255;  // 255 never sorted, 0 next ascending, 1 next descending
    int m_nLeft = 0;
    int m_nRight = 0;
    LXString m_strText;
    std::uint32_t m_dwData = 0;
};

class PANEKIT_API LXHeaderCtrl : public LXWindow {
public:
    static constexpr ui::MsgId kCheckAllMessage = 21027;
    static constexpr ui::MsgId kWidthChangedMessage = 21028;
    static constexpr ui::MsgId kColumnClickedMessage = 21041;

    LXHeaderCtrl();
    ~LXHeaderCtrl() override;

    // A window of the class "LXHeaderCtrl" (the rectangle's fields are x,
    // y, width and height); 1 or 0.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Inserts a column before the one at index (at or past the end
    // appends; -1 inserts nothing). Its width is at least the caption's
    // extent + 10; the columns behind it move right by its width and the
    // gap. Returns the column count.
    int InsertItem(int index, const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType,
                   std::uint32_t data);
    // Removes a column; the columns behind it move left into its place.
    // 1, or 0 when there is no such column.
    int DeleteItem(int column);
    int DeleteAllItems();
    int SetItemText(int column, const char16_t* text);
    // The column's right edge becomes left + width, the later columns
    // follow; repaints and tells the parent (also for a missing column).
    int SetItemWidth(int column, int width);
    LXHeaderCtrlItem* GetItem(int column) const;
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    void SetCheckFlag(int flag);
    void SetCheckAll(int state);
    int GetCheckAll() const { return m_bCheckAll; }
    void SetOffset(int offset) { m_nOffset = offset; }
    int GetOffset() const { return m_nOffset; }
    int GetSeparatorWidth() const { return m_nSeparatorWidth; }
    int GetHotItem() const { return m_nHotItem; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    void OnLButtonDown(unsigned flags, LXPoint p);
    void OnLButtonUp(unsigned flags, LXPoint p);
    void OnMouseMove(unsigned flags, LXPoint p);
    void OnMouseLeave();
    int OnSetCursor();
    void OnTimer(unsigned id);

protected:
    // The last column's left and right; 0 (and all fields 0) without columns.
    int GetLastItemRect(LXRect& r) const;
    void DrawArrow(LXDC* dc, const LXRect* r, int direction) const;
    void Clear();

private:
    // The first column whose extent on screen holds the point, else -1.
    int hitColumn(LXPoint p) const;
    void setCursor(int cursorId);
    void notify(ui::MsgId m, ui::WParam w) const;

    std::vector<LXHeaderCtrlItem*> m_vecItems;
    int m_bPressed = 0;
    int m_nHotItem = -1;
    int m_nPressedItem = -1;
    int m_nSeparatorWidth = 1;
    int m_nLastInsert = -1;
    int m_nOffset = 0;
    int m_bCheckBox = 0;
    int m_bCheckAll = 0;
    std::unique_ptr<LXPicture> m_pUnchecked;  // loaded while the check box is on
    std::unique_ptr<LXPicture> m_pChecked;
    int m_bResizing = 0;
    int m_nCursor = 0;  // a cursor ID; 0 the arrow
    LXPoint m_ptDragStart{0, 0};
    int m_nStartWidth = 0;
    int m_nNewWidth = 0;
};
