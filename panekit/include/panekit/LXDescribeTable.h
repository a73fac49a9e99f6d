#pragma once
// LXDescribeTable: a read-only table of two columns, a name and its
// description, one entry a row. Names wrap at word boundaries in their
// column, which widens to the widest name; descriptions break into as many
// lines as their width needs, and each row is as tall as its description
// is estimated to be (from one measurement per entry, taken at insertion in
// the table's font). Rows taller than the window scroll by a vertical
// scroll control in steps of 20 pixels, with a smoothed wheel (timer 1,
// 20 ms, at most ten steps a notch); a thumb drag lands on timer 2. The
// table takes no clicks. GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "panekit/LXScrollCtrl.h"
#include "panekit/LXWindow.h"

class LXScrollCtrl;

struct PANEKIT_API LXDescribeTableItem {
    LXDescribeTableItem() = default;
    LXDescribeTableItem(const char16_t* name, const char16_t* description, std::uint32_t data)
        : m_strName(name), m_strDescription(description), m_dwData(data) {}
    LXString m_strName;
    LXString m_strDescription;
    std::uint32_t m_dwData = 0;
    int m_nTextWidth = 0;   // the description as one line
    int m_nTextHeight = 0;  // of that line
    int m_nHeight = 0;      // the row's, from the layout
};

class PANEKIT_API LXDescribeTable : public LXWindow {
public:
    LXDescribeTable();
    ~LXDescribeTable() override;

    // A window of the class "LXDescribeTable" (the rectangle's fields are
    // x, y, width and height); 1 or 0.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Inserts before the entry at index (at or past the end appends; -1
    // inserts nothing). Neither lays out nor repaints. The entry count.
    int InsertItem(int index, const char16_t* name, const char16_t* description, std::uint32_t data);
    // Returns the previous flag; setting it lays the table out.
    int SetRedraw(int flag);
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    const LXDescribeTableItem* GetItem(int index) const;
    int GetNameColumnWidth() const { return m_nNameWidth; }
    LXScrollCtrl* GetScrollCtrl() const { return m_pScroll.get(); }
    // Lines of 20 pixels scrolled off the top.
    int GetScrollOffset() const { return m_nOffset; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();

protected:
    void Clear();
    // 1, or 0 when nothing was laid out (no client area, or the scroll
    // control's window could not be made).
    int UpdateLayout();
    int OnSize(unsigned type, int cx, int cy);
    void OnTimer(unsigned id);
    void OnMouseWheel(unsigned keys, short delta, LXPoint p);
    void OnVScroll(unsigned code, unsigned position, LXScrollCtrl* scroll);

private:
    std::vector<std::unique_ptr<LXDescribeTableItem>> m_vecItems;
    std::unique_ptr<LXScrollCtrl> m_pScroll;
    int m_bScroll = 0;
    int m_nScrollWidth = 0;
    int m_nOffset = 0;
    int m_nLinesPerPos = 1;
    int m_bFocused = 0;
    LXRect m_rcItems{0, 0, 0, 0};
    LXSmoothScroll m_scrolling;
    int m_nNameWidth = 30;
    int m_nMargin = 10;
    int m_nLineGap = 2;
    int m_nLineHeight = 20;
};
