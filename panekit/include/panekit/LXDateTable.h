#pragma once
// LXDateTable: one month as a grid of six weeks by seven weekdays, under a
// top pane with a previous-month arrow, a title and a next-month arrow. A
// click on the title drops down a list of twenty years. It is a report
// list whose header columns are the weekdays and whose rows are the weeks.
// A press on a day cell tells the parent (kCellClickedMessage, the table's
// handle and the cell, valid until the next rebuild), and so does every
// change of the month shown (kMonthChangedMessage, the table's handle and
// year x 10000 + month x 100). Today's cell is tinted. GUI thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "panekit/LXListCtrl.h"

class LXDropList;

// One day cell: a list cell with its date (YYYYMMDD; 0 outside the month)
// and its background (m_crBkColor).
struct PANEKIT_API LXDateTableSubItem : public LXListCtrlSubItem {
    LXDateTableSubItem() = default;
    explicit LXDateTableSubItem(const char16_t* text) : LXListCtrlSubItem(text) {}
    std::uint32_t m_nDate = 0;
};

class PANEKIT_API LXDateTable : public LXListCtrl {
public:
    static constexpr ui::MsgId kCellClickedMessage = 21025;
    static constexpr ui::MsgId kMonthChangedMessage = 21026;

    LXDateTable();
    ~LXDateTable() override;

    // The list's window with the weekday columns; no month is shown until
    // SetDate(). 1, or 0 without a window.
    int Create(std::uint32_t exStyle, const char16_t* className, const char16_t* windowName, std::uint32_t style,
               LXRect rect, ui::WindowHandle parent) override;
    using LXListCtrl::Create;

    // Shows the month (all 0: today's).
    void SetDate(unsigned year, unsigned month, unsigned day);
    unsigned GetYear() const { return m_nYear; }
    unsigned GetMonth() const { return m_nMonth; }
    // The title over the grid (by default "<year> Year <month> Month" of
    // the month shown); null changes nothing.
    void SetTiltle(const char16_t* text);
    // The cell of that date (when shown) takes the data; always 1.
    int SetDateData(unsigned year, unsigned month, unsigned day, std::uint32_t data);
    // The cells with a date, in order, into cells; their count (0 for null).
    int GetAllDateItems(LXDateTableSubItem** cells);
    LXDropList* GetYearList() const { return m_pYearList.get(); }
    LXRect GetPreviousButtonRect() const { return m_rcPrevious; }
    LXRect GetNextButtonRect() const { return m_rcNext; }
    LXRect GetTitleRect() const { return m_rcTitle; }
    // The grid's top and one row's height.
    int GetGridTop() const { return m_rcGrid.top; }
    int GetRowHeight() const { return m_nRowHeight; }

    int WindowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    int OnPaint() override;
    int OnSize(unsigned type, int cx, int cy) override;
    void OnLButtonDown(unsigned flags, LXPoint p) override;
    void OnLButtonUp(unsigned flags, LXPoint p) override;
    void OnMouseMove(unsigned flags, LXPoint p) override;
    void OnMouseLeave() override;
    int OnSetCursor();

private:
    enum Part { NoPart = -1,
                PreviousPart = 0,
                NextPart = 1,
                TitlePart = 2 };

    void UpdateDate();
    void GotoLastMonth();
    void GotoNextMonth();
    void DrawTopPane(LXDC& dc, const LXRect& pane);
    void placeTitle();
    int partAt(LXPoint p) const;
    LXRect partRect(int part) const;
    void toggleYearList();

    std::array<LXDateTableSubItem, 42> m_cells{};
    unsigned m_nYear = 0, m_nMonth = 0, m_nDay = 0;
    int m_nTopHeight = 40;
    LXRect m_rcPrevious{0, 0, 0, 0}, m_rcNext{0, 0, 0, 0}, m_rcTitle{0, 0, 0, 0};
    LXRect m_rcGrid{0, 0, 0, 0};
    int m_nRowHeight = 0;
    int m_nPressed = NoPart;
    int m_nHot = NoPart;
    std::uint32_t m_nToday = 0;
    LXFont m_titleFont;
    int m_nTitleWidth = 200;
    LXString m_strTitle;
    bool m_bOwnTitle = false;  // set by SetTiltle
    int m_nSelectColumn = 0;   // counted from 1; 0 none
    std::unique_ptr<LXDropList> m_pYearList;
};
