/*
 * Draws and edits one week schedule held in m_record. Create makes the window and InitGrid derives
 * the row and cell sizes that drawing and hit testing share through CellX and RowY. windowProc
 * routes the mouse: a press starts a drag, moves extend it, and the release writes the dragged
 * cells into the record. Until that release only the drag fields change, and Paint lays the drag
 * colour over the stored cells. Without a drag, moves keep the tip's text up to date.
 */
#include "client/dialogs/CScheduleWnd.h"

#include <algorithm>

#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/Dc.h"

namespace client {

namespace {

constexpr int kStrFirstDay = 269;   // "星期天"; 270 to 275 Monday to Saturday
constexpr int kStrRecording = 276;  // "开启录象"
constexpr int kLastCell = devicemodel::WeekScheduleRecord::kTimeCells - 1;
constexpr ui::ColorRef kRecordColour = ui::rgb(67, 88, 232);
constexpr ui::ColorRef kFreeColour = ui::rgb(236, 233, 216);
constexpr ui::ColorRef kDragColour = ui::rgb(143, 183, 245);

ui::LogFont Arial(int height)
{
    ui::LogFont font;
    font.height = height;
    font.face = QStringLiteral("Arial");
    return font;
}

}  // namespace

bool CScheduleWnd::Create(ui::WindowHandle parent, const ui::Rect& rect)
{
    if (!create(QStringLiteral("CScheduleWnd"), QString(), ui::WS_CHILD | ui::WS_VISIBLE, rect, parent)) return false;
    // The layout is computed from the client area, so the window must exist first.
    InitGrid();
    return true;
}

void CScheduleWnd::InitGrid()
{
    const ui::Rect client = getClientRect();
    if (m_tip.create(handle())) {
        m_tip.activate(true);
        m_tip.setMaxTipWidth(600);
        m_tip.setDelayTime(ui::TTDT_AUTOPOP, 500);
        // The whole window is one tool with an empty text; OnMouseMove supplies the text for the
        // cell under the pointer.
        m_tip.addTool(handle(), QString());
    }
    for (int d = 0; d < devicemodel::WeekScheduleRecord::kDays; ++d)
        m_dayNames[d] = tr(kStrFirstDay + d);
    // ClearRecord replaces the whole record, so the day markers are written after it.
    ClearRecord();
    for (int d = 0; d < devicemodel::WeekScheduleRecord::kDays; ++d)
        m_record.dayMarkers[size_t(d)] = d;
    m_top = 20;
    m_bottom = client.height() - 30;
    m_left = 20;
    m_right = client.width() - 20;
    // Seven rows have six gaps between them, so the last row starts near m_bottom. With a client
    // height of 430 the bottom is 400 and the row height is 380 / 6 = 63, which puts the last row
    // at 20 + 6 * 63 = 398.
    m_rowHeight = std::max(1, (m_bottom - m_top) / 6);
    // A client width of 690 gives (670 - 20 - 100) / 95 = 5 pixels a cell. The minimum of 1 keeps
    // HitTestCell from dividing by zero in a tiny window.
    m_cellWidth = std::max(1, (m_right - m_left - 100) / 95);
    invalidate();
}

void CScheduleWnd::ClearRecord()
{
    m_record = devicemodel::WeekScheduleRecord{};
    m_dragRow = -1;
    m_dragging = false;
}

void CScheduleWnd::SetRecord(const devicemodel::WeekScheduleRecord& record)
{
    ClearRecord();
    m_record = record;
    invalidate();
}

ui::Point CScheduleWnd::CellOrigin(int day, int cell) const { return ui::Point{CellX(cell), RowY(day) + 2}; }

std::pair<int, int> CScheduleWnd::GetCellRun(const std::array<int32_t, devicemodel::WeekScheduleRecord::kCells>& day, int cell)
{
    // Any value other than kRecord counts as free. With cells 32 to 71 recording, asking for cell
    // 40 gives {32, 72}. The starting values 0 and 96 stand when the run reaches that end of the
    // day. The cell must lie in 0 to 95.
    const bool recording = day[size_t(cell)] == devicemodel::WeekScheduleRecord::kRecord;
    int start = 0;
    int end = devicemodel::WeekScheduleRecord::kTimeCells;
    for (int c = cell - 1; c >= 0; --c)
        if ((day[size_t(c)] == devicemodel::WeekScheduleRecord::kRecord) != recording) {
            start = c + 1;
            break;
        }
    for (int c = cell + 1; c < devicemodel::WeekScheduleRecord::kTimeCells; ++c)
        if ((day[size_t(c)] == devicemodel::WeekScheduleRecord::kRecord) != recording) {
            end = c;
            break;
        }
    return {start, end};
}

QString CScheduleWnd::FormatCellRun(int start, int end, bool recording)
{
    const auto time = [](int cell) {
        // Cell 32 is 480 minutes, so 08:00; an end of 96 is 1440 minutes and reads 24:00, not
        // 00:00.
        const int minutes = cell * 15;
        return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    };
    QString text = time(start) + QLatin1Char('-') + time(end);
    if (recording) text += QLatin1Char('(') + tr(kStrRecording) + QLatin1Char(')');
    return text;
}

QString CScheduleWnd::TipText() const { return m_tipText; }

bool CScheduleWnd::CellAt(ui::Point p, int& day, int& cell) const
{
    for (int d = 0; d < devicemodel::WeekScheduleRecord::kDays; ++d) {
        if (p.y < RowY(d) + 2 || p.y > RowY(d) + 14) continue;
        // Both borders count as inside, and the lower cell is tested first, so a pixel on a shared
        // border belongs to the cell on its left. With cells 5 wide starting at x 140, x 145 is
        // cell 0.
        for (int c = 0; c < devicemodel::WeekScheduleRecord::kTimeCells; ++c)
            if (CellX(c) <= p.x && p.x <= CellX(c + 1)) {
                day = d;
                cell = c;
                return true;
            }
    }
    return false;
}

bool CScheduleWnd::HitTestCell(ui::Point p)
{
    // While dragging, only the x position matters; the row stays the one that was pressed.
    if (m_dragging) {
        if (p.x <= CellX(0))
            m_currentCell = 0;
        else if (p.x >= CellX(devicemodel::WeekScheduleRecord::kTimeCells))
            m_currentCell = kLastCell;
        else
            m_currentCell = std::clamp((p.x - CellX(0) - 1) / m_cellWidth, 0, kLastCell);
        // The repaint area only grows. Press cell 10, go to 14 and back to 12: m_highCell stays
        // 14, so cells 13 and 14 are redrawn in their stored colours.
        if (m_currentCell < m_pressCell && m_currentCell < m_lowCell) {
            m_lowCell = m_currentCell;
            m_repaint.left = CellX(m_currentCell);
        } else if (m_currentCell >= m_pressCell && m_currentCell > m_highCell) {
            m_highCell = m_currentCell;
            m_repaint.right = CellX(m_currentCell + 1);
        }
        return true;
    }
    int day = -1;
    int cell = -1;
    if (!CellAt(p, day, cell)) return false;
    m_dragRow = day;
    const int y = RowY(day);
    m_repaint = ui::Rect{CellX(cell), y + 2, CellX(cell + 1), y + 14};
    m_pressCell = m_currentCell = m_lowCell = m_highCell = cell;
    // The pressed cell decides once for the whole drag whether it clears or marks, whatever the
    // other cells hold.
    m_dragClears = m_record.cells[size_t(day)][size_t(cell)] == devicemodel::WeekScheduleRecord::kRecord;
    return true;
}

void CScheduleWnd::OnButtonDown(ui::Point p)
{
    // m_dragging must still be false here, so that HitTestCell takes its starting branch and sets
    // the row and the pressed cell.
    if (!HitTestCell(p)) return;
    m_dragging = true;
    invalidateRect(m_repaint, false);
    // With the capture held, moves and the release still arrive when the pointer leaves the
    // window.
    setCapture();
}

void CScheduleWnd::OnMouseMove(ui::Point p)
{
    if (m_dragging) {
        HitTestCell(p);
        invalidateRect(m_repaint, false);
        return;
    }
    int day = -1;
    int cell = -1;
    if (!CellAt(p, day, cell)) return;
    const auto& cells = m_record.cells[size_t(day)];
    const auto [start, end] = GetCellRun(cells, cell);
    const QString text = FormatCellRun(start, end, cells[size_t(cell)] == devicemodel::WeekScheduleRecord::kRecord);
    // Moves inside one run give the same text, so the tip is updated only when the run changes.
    if (text == m_tipText) return;
    m_tipText = text;
    if (m_tip) m_tip.updateTipText(text, handle());
}

void CScheduleWnd::OnButtonUp()
{
    if (!m_dragging) return;
    // The range runs from the pressed cell to the current one, not to the farthest cell reached.
    // Press 40, go to 50, return to 44 and release: cells 40 to 44 change.
    const auto [low, high] = std::minmax(m_pressCell, m_currentCell);
    auto& cells = m_record.cells[size_t(m_dragRow)];
    for (int c = low; c <= high; ++c)
        cells[size_t(c)] = m_dragClears ? 0 : devicemodel::WeekScheduleRecord::kRecord;
    m_dragging = false;
    invalidateRect(m_repaint, false);
    if (ui::getCapture() == handle()) releaseCapture();
}

void CScheduleWnd::Paint()
{
    ui::Dc* target = beginPaint();
    if (!target) return;
    const ui::Rect client = getClientRect();
    if (client.isEmpty()) {
        // Each successful beginPaint needs its endPaint, on this early exit as well.
        endPaint();
        return;
    }
    // Everything is drawn into a memory bitmap and copied in one step, which avoids flicker.
    ui::MemDc dc(client.width(), client.height(), ui::sysColor(ui::COLOR_BTNFACE));
    dc.setBkMode(ui::TRANSPARENT);
    const auto [dragLow, dragHigh] = std::minmax(m_pressCell, m_currentCell);
    for (int d = 0; d < devicemodel::WeekScheduleRecord::kDays; ++d) {
        const int y = RowY(d);
        dc.selectFont(Arial(13));
        const struct {
            int cell;
            const char* text;
            // Pixels the label is moved left of its hour line, so that it sits roughly centred on
            // it.
            int shift;
        } hours[] = {{0, "0:00", 8}, {24, "6:00", 8}, {48, "12:00", 8}, {72, "18:00", 13}, {96, "0:00", 8}};
        for (const auto& h : hours)
            dc.textOut(CellX(h.cell) - h.shift, y - 15, QString::fromLatin1(h.text));
        dc.selectFont(Arial(15));
        dc.textOut(m_left, y, m_dayNames[d]);
        for (int c = 0; c < devicemodel::WeekScheduleRecord::kTimeCells; ++c) {
            ui::ColorRef colour =
                m_record.cells[size_t(d)][size_t(c)] == devicemodel::WeekScheduleRecord::kRecord ? kRecordColour : kFreeColour;
            // The drag colour covers the stored one, whether the drag will clear or mark.
            if (m_dragging && d == m_dragRow && c >= dragLow && c <= dragHigh) colour = kDragColour;
            dc.fillSolidRect(ui::Rect{CellX(c), y + 2, CellX(c) + m_cellWidth, y + 2 + kCellHeight}, colour);
        }
        // One line more than there are cells, to close the last one. Every fourth line marks a
        // full hour and is 2 pixels longer at both ends.
        for (int c = 0; c <= devicemodel::WeekScheduleRecord::kTimeCells; ++c) {
            const bool hour = c % 4 == 0;
            dc.moveTo(CellX(c), hour ? y : y + 2);
            dc.lineTo(CellX(c), hour ? y + 16 : y + 14);
        }
    }
    target->bitBlt(0, 0, client.width(), client.height(), dc, 0, 0);
    endPaint();
}

bool CScheduleWnd::preTranslateMessage(ui::Msg& msg)
{
    // The tip control learns of mouse movement only through these relayed messages.
    if (m_tip && msg.hwnd == handle()) m_tip.relayEvent(msg);
    return ui::Wnd::preTranslateMessage(msg);
}

ui::LResult CScheduleWnd::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        // Paint covers the whole client area, so reporting the background as erased prevents a
        // flash before it.
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnButtonDown(ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        OnMouseMove(ui::pointFromLParam(l));
        return 0;
    case ui::WM_LBUTTONUP:
        OnButtonUp();
        return 0;
    default:
        break;
    }
    return ui::Wnd::windowProc(message, w, l);
}

}  // namespace client
