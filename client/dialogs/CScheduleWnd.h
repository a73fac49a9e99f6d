#pragma once
// The week grid of the schedule dialog: seven day rows of 96 quarter-hour
// cells, blue where the schedule records. A drag along one row toggles a
// run: pressed on a recording cell it clears the dragged cells, pressed on
// a free cell it marks them; it never leaves the row it started on and is
// clamped to the row's first and last cell. Resting on a cell shows the
// run of like cells around it as a tip ("08:00-18:00(开启录象)").
// Cells 96 to 99 of a day are kept as they came and never drawn.
// GUI thread only.

#include <QString>
#include <utility>

#include "devicemodel/WeekScheduleRecord.h"
#include "ui/ToolTipCtrl.h"
#include "ui/Wnd.h"

namespace client {

class CScheduleWnd : public ui::Wnd {
public:
    static constexpr int kDayColumn = 120;  // pixels left of the first cell
    static constexpr int kCellHeight = 12;

    // Creates the grid as a visible child over `rect` of `parent` and lays
    // it out (InitGrid).
    bool Create(ui::WindowHandle parent, const ui::Rect& rect);

    // The record edited: cleared, then a copy of `record`; no drag runs.
    void SetRecord(const devicemodel::WeekScheduleRecord& record);
    void ClearRecord();
    const devicemodel::WeekScheduleRecord& Record() const { return m_record; }

    // The run [start, end) of cells around `cell` of `day` that are all
    // recording or all free.
    static std::pair<int, int> GetCellRun(const std::array<int32_t, devicemodel::WeekScheduleRecord::kCells>& day, int cell);
    // "hh:mm-hh:mm", with "(<recording text>)" after it for a recording run.
    static QString FormatCellRun(int start, int end, bool recording);

    // Client position of cell `cell` of day `day` (its top left corner).
    ui::Point CellOrigin(int day, int cell) const;
    int CellWidth() const { return m_cellWidth; }
    // The tip's text now.
    QString TipText() const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    bool preTranslateMessage(ui::Msg& msg) override;

private:
    void InitGrid();
    int CellX(int cell) const { return m_left + kDayColumn + m_cellWidth * cell; }
    int RowY(int day) const { return m_top + m_rowHeight * day; }
    // The day and cell under a point; false when the point is on none.
    bool CellAt(ui::Point p, int& day, int& cell) const;
    // Starts a drag on the cell under `p` (not dragging), or follows the
    // pointer along the drag row (dragging). False when nothing is hit.
    bool HitTestCell(ui::Point p);
    void Paint();
    void OnButtonDown(ui::Point p);
    void OnMouseMove(ui::Point p);
    void OnButtonUp();

    int m_top = 0;
    int m_bottom = 0;
    int m_left = 0;
    int m_right = 0;
    int m_cellWidth = 1;
    int m_rowHeight = 1;
    QString m_dayNames[devicemodel::WeekScheduleRecord::kDays];
    devicemodel::WeekScheduleRecord m_record;
    // The drag: the row, the pressed and current cell, the area to repaint,
    // whether it clears (else marks), and the cells reached either side.
    int m_dragRow = -1;
    int m_pressCell = -1;
    int m_currentCell = -1;
    ui::Rect m_repaint;
    bool m_dragClears = false;
    bool m_dragging = false;
    int m_lowCell = -1;
    int m_highCell = -1;
    ui::ToolTipCtrl m_tip;
    QString m_tipText;
};

}  // namespace client
