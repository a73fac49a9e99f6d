#pragma once
// LXListCtrl: the framework's owner-drawn report list. Rows of text cells
// sit under an LXHeaderCtrl of columns; one row is selected; the first
// column may carry check boxes (with a check-all box in the header); rows
// alternate colours; a click on a column sorts by it (as integer, real,
// text, date or time, ascending and descending in turn). Scroll controls
// appear as needed, the wheel scrolls smoothly (timer 1, 20 ms, at most ten
// positions a notch) and thumb drags land on timers 2 and 3. Past the page
// size (1000 rows) the list shows one page at a time. Cells are not edited
// in place and the list takes no keys. It tells its parent of a double
// click (kDoubleClickMessage, the selected row) and of released left and
// right clicks (kLeftClickMessage, kRightClickMessage: the list's handle
// and the selected row). Rows are kept in display order, so what a layout
// or paint costs is what the page shown costs. GUI thread only.

#include <QFont>
#include <QStaticText>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "panekit/LXHeaderCtrl.h"
#include "panekit/LXPicture.h"
#include "panekit/LXScrollCtrl.h"
#include "panekit/LXWindow.h"

class LXPagePane;
class LXScrollCtrl;

// One cell: its text, its column's edges (content coordinates) and the
// caller's value.
struct PANEKIT_API LXListCtrlSubItem {
    LXListCtrlSubItem() = default;
    explicit LXListCtrlSubItem(const char16_t* text) : m_strText(text) {}
    LXString m_strText;
    int m_nLeft = 0;
    int m_nRight = 0;
    std::uint32_t m_dwData = 0;
    // The cell's background in a colour list (LXColorListCtrl); 0xFFFFFFFF
    // (-1) none.
    ui::ColorRef m_crBkColor = 0xFFFFFFFF;
};

// One row: a cell per column that existed when it was inserted.
struct PANEKIT_API LXListCtrlItem {
    std::vector<LXListCtrlSubItem> m_vecSubItems;
    std::uint32_t m_dwData = 0;
    std::uint8_t m_bChecked = 0;
    int GetSubItemCount() const { return static_cast<int>(m_vecSubItems.size()); }
};

class PANEKIT_API LXListCtrl : public LXWindow {
public:
    // How a column sorts; any other value keeps the order.
    enum enumSortType { SortNone = 0,
                        SortInteger = 1,
                        SortReal = 2,
                        SortText = 3,
                        SortDate = 5,
                        SortTime = 6 };

    static constexpr ui::MsgId kDoubleClickMessage = 21029;
    static constexpr ui::MsgId kLeftClickMessage = 21033;
    static constexpr ui::MsgId kRightClickMessage = 21034;
    // From the page bar: previous, next, first and last page.
    static constexpr ui::MsgId kPreviousPageMessage = 21037;
    static constexpr ui::MsgId kNextPageMessage = 21038;
    static constexpr ui::MsgId kFirstPageMessage = 21039;
    static constexpr ui::MsgId kLastPageMessage = 21040;

    // The insertion limit: an insertion is refused once the list holds
    // more rows than this.
    static std::uint32_t m_nMaxItemCount;

    LXListCtrl();
    ~LXListCtrl() override;

    // A window of the class "LXListCtrl" (the rectangle's fields are x, y,
    // width and height), clipping its children; 1 or 0.
    virtual int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                       std::uint32_t style, LXRect rect, ui::WindowHandle parent);
    using LXWindow::Create;

    // Takes the header (an adopted list window gets no WM_CREATE) and
    // places it when its window exists; an earlier header goes.
    void SetHeaderCtrl(LXHeaderCtrl* header);
    LXHeaderCtrl* GetHeaderCtrl() const { return m_pHeader.get(); }
    // Returns the previous flag; setting it lays the list out.
    int SetRedraw(int flag);
    // An odd height is raised by 1; returns the previous height.
    int SetItemHeight(int height);
    int SetAlternateColorFlag(int flag);
    // Check boxes in the first column and the header; the previous flag.
    int SetCheckFlag(int flag);
    // Paging past the page size; 1 (also when the flag is unchanged, which
    // leaves the page size too).
    int SetPageFlag(int flag, int pageSize);
    LXScrollCtrl* GetVScrollCtrl() const { return m_pVScroll.get(); }
    LXScrollCtrl* GetHScrollCtrl() const { return m_pHScroll.get(); }
    // The page bar along the bottom while paging (null before paging first
    // started).
    LXPagePane* GetPageBar() const { return m_pPageBar.get(); }
    // The selected row (-1 none; it may name a row that no longer exists).
    int GetSelectItem() const { return m_nSelectItem; }

    // Columns. Inserting or deleting a column other than the last moves the
    // cells of every row with it, so cells stay under their columns.
    int InsertColumn(int index, const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType,
                     std::uint32_t data);
    int InsertColumn(const char16_t* text, int width, std::uint8_t format, std::uint8_t sortType, std::uint32_t data);
    int SetColumnText(int column, const char16_t* text);
    const char16_t* GetColumnText(int column) const;
    int SetColumnWidth(int column, int width);
    int SetSortColmun(int column, std::uint8_t sortType);
    int DeleteColumn(int column);
    int DeleteAllColumns();
    int GetColumnCount() const;

    // Rows. The current row is the one inserted last. InsertItem returns
    // the new row count, or -1 when refused (index below -1 or past the
    // end, or the list full).
    virtual int InsertItem(int index, const char16_t* text, int image, std::uint32_t data);
    virtual int InsertItem(const char16_t* text, int image, std::uint32_t data);
    int SetItem(int row, int column, const char16_t* text, std::uint32_t data);
    int SetItem(int column, const char16_t* text, std::uint32_t data);
    const char16_t* GetItemText(int row, int column) const;
    int SetItemData(int row, std::uint32_t data);
    int SetItemData(std::uint32_t data);
    std::uint32_t GetItemData(int row) const;
    int SetSubItemData(int row, int column, std::uint32_t data);
    int SetSubItemData(int column, std::uint32_t data);
    std::uint32_t GetSubItemData(int row, int column) const;
    // Column edges and the row's band relative to the items area's top.
    int GetItemRect(int row, int column, LXRect& r) const;
    int DeleteItem(int row);
    int DeleteItem(int first, int count);
    int DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }

    // Check boxes.
    int SetCheck(int row, int state);
    int SetCheck(int state);
    int GetCheck(int row) const;
    int GetCheck() const;
    int SetCheckAll(int state);
    int IsCheckAll() const;
    // The checked rows' indices, ascending, into rows when given; the count.
    int GetCheckItems(int* rows) const;
    // The data of the wanted rows (ascending indices) into datas; the count.
    int GetItemDatas(const int* wanted, int count, std::uint32_t* datas) const;

    // Sorts by the column the other way than last time; "sort time:%d" goes
    // to the trace log.
    void SortItems(int column, int unused);
    int OnClickColmun(int column, int unused);

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    virtual int OnPaint();
    virtual int OnSize(unsigned type, int cx, int cy);
    virtual void OnLButtonDown(unsigned flags, LXPoint p);
    virtual void OnLButtonUp(unsigned flags, LXPoint p);
    virtual void OnRButtonDown(unsigned flags, LXPoint p);
    virtual void OnRButtonUp(unsigned flags, LXPoint p);
    virtual void OnMouseMove(unsigned flags, LXPoint p);
    virtual void OnMouseLeave();
    void OnLButtonDBClick(unsigned flags, LXPoint p);
    void OnMouseWheel(unsigned keys, short delta, LXPoint p);
    void OnTimer(unsigned id);
    void OnVScroll(unsigned code, unsigned position, LXScrollCtrl* scroll);
    void OnHScroll(unsigned code, unsigned position, LXScrollCtrl* scroll);

protected:
    // Inserts as InsertItem does, without the limit on the row count.
    int InsertRow(int index, const char16_t* text, std::uint32_t data);
    // Paints one row of the page into its band (its grid line below it is
    // painted already); the base fills the band and draws the cells.
    virtual void DrawItem(LXDC& dc, int row, const LXRect& band);
    // A cell's check box (first column) and text, clipped to the cell.
    void DrawCell(LXDC& dc, const LXListCtrlItem& row, int column, const LXRect& band);
    int itemsTop() const;
    int rowAt(int y) const;
    LXListCtrlItem* FindItem(int row) const;
    LXListCtrlSubItem* FindSubItem(int row, int column) const;
    void Clear();
    void OnColmunWidthChanged(int column);
    // 1, or 0 when the layout stopped (no client area, no whole row, or a
    // child window could not be made).
    int UpdateLayout();
    // 1 when a goes before b in the order of the sort type (ascending).
    static int Less(const char16_t* a, const char16_t* b, int sortType);

    std::vector<std::unique_ptr<LXListCtrlItem>> m_vecItems;
    LXListCtrlItem* m_pCurrentItem = nullptr;
    std::unique_ptr<LXHeaderCtrl> m_pHeader;
    int m_nItemHeight = 24;
    int m_nSelectItem = -1;
    int m_nHoverItem = -1;
    int m_nFirstItem = 0;
    int m_nHOffset = 0;
    int m_nHeaderHeight = 30;
    LXRect m_rcItems{0, 0, 0, 0};

    int m_bPressed = 0;
    int m_bFocused = 0;
    int m_nPageStart = 0;
    int m_nVScrollWidth = 0;
    int m_bAlternate = 1;
    int m_nGridWidth = 1;
    // Sends to the parent.
    void notify(ui::MsgId m, ui::WParam w, ui::LParam l) const;

private:
    int itemsBottom() const;
    int rowsOnPage() const;
    void placeHeader();
    void goToPage(int page);
    // 1 when the page bar exists or was made.
    int makePageBar();
    // A cell's text centred in r, cut with an ellipsis to its width.
    void drawCellText(LXDC& dc, const LXListCtrlSubItem& cell, const LXRect& r);

    // Cell texts as laid out for the last paint, by cell: scrolling one row
    // lays out only the row that comes into view. A cell whose text or
    // width changed is laid out again; a paint keeps only what it drew.
    struct ShownText {
        LXString source;
        int width = 0;
        QStaticText text;
    };
    std::unordered_map<const LXListCtrlSubItem*, ShownText> m_shownTexts;
    std::unordered_map<const LXListCtrlSubItem*, ShownText> m_drawnTexts;
    QFont m_shownFont;

    std::unique_ptr<LXScrollCtrl> m_pVScroll;
    std::unique_ptr<LXScrollCtrl> m_pHScroll;
    std::unique_ptr<LXPagePane> m_pPageBar;
    int m_bVScroll = 0;
    int m_bHScroll = 0;
    int m_nHScrollHeight = 0;
    int m_nRowsPerPos = 1;
    int m_nPixelsPerPos = 1;
    int m_nPageBarHeight = 0;
    LXSmoothScroll m_vScrolling;
    int m_nTargetOffset = 0;
    int m_bHThumbTimer = 0;
    int m_bCheckBox = 0;
    int m_bPaging = 0;
    int m_nPageSize = 1000;
    int m_nPage = 1;
    int m_nPageCount = 1;
    std::unique_ptr<LXPicture> m_pUnchecked;
    std::unique_ptr<LXPicture> m_pChecked;
};
