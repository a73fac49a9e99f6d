/*
 * Shows which hours and minutes the kept records cover and reports the records behind a clicked
 * cell. AddRecord marks hour cells; a click runs through OnButtonDown to SelectHour, which marks
 * the minutes of that hour, or to SelectMinute, which relies on those marks. All of them walk a
 * record's time with ForEachMinute, so marks and reports agree. Reports go out synchronously
 * through Notify, and Paint draws from the same cells that the hit tests use.
 */
#include "rewind2/windows/CTimeCtrl.h"

#include <ctime>
#include <algorithm>

#include "lang/CLanguage2.h"
#include "ui/Dc.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/controls/ControlRef.h"

namespace rewind2 {

namespace {

constexpr ui::ColorRef kCellColor = ui::rgb(194, 224, 255);
constexpr ui::ColorRef kSelectedColor = ui::rgb(0, 50, 0);
constexpr ui::ColorRef kRecordsColor = ui::rgb(0, 128, 0);
constexpr int kTitleHeight = 20;
constexpr int kHourTitle = 117;
constexpr int kMinuteTitle = 118;
constexpr int kHourTip = 119;
constexpr int kMinuteTip = 120;

// Bounds the walk over a record, so a very long one costs no more than a day of steps.
constexpr int kMinutesPerDay = 24 * 60;

// Calls `each(hour, minute)` for every local minute of the day the record
// holds: from its start to its end (a minute it ends at does not count), its
// start minute alone when it has no later end, at most a day of minutes. A
// time that does not convert gives none.
template <class Each>
void ForEachMinute(const recordserver::RECORDFILEINFO& record, Each each)
{
    const std::time_t start = static_cast<std::time_t>(record.start);
    // An end before the start is raised to the start, which leaves the start minute alone.
    const std::time_t end = static_cast<std::time_t>(std::max(record.end, record.start));
    std::time_t t = start;
    for (int n = 0; n < kMinutesPerDay && (n == 0 || t < end); ++n) {
        std::tm local{};
        if (!::localtime_r(&t, &local))
            return;
        each(local.tm_hour, local.tm_min);
        // Only the first step can be shorter than a minute: from 10:15:40 it adds 20 seconds and
        // lands on 10:16:00. With an end of 10:17:00 the walk gives minutes 15 and 16.
        t += 60 - local.tm_sec;  // the next minute's start
    }
}

// Compares the time of day and not the date, so a record from 23:50 to 00:10 holds minutes of both
// hour 23 and hour 0.
bool Holds(const recordserver::RECORDFILEINFO& record, int hour, int minute)
{
    bool held = false;
    ForEachMinute(record, [&](int h, int m) { held = held || (h == hour && m == minute); });
    return held;
}

// The tip string with the cell's number in place of its "%02d".
QString TipOf(int stringId, int number)
{
    // The number is put in by text replacement, so the translated string does not serve as a
    // format itself; 7 becomes "07".
    QString text = CLanguage2::instance()->TranslateString(stringId);
    return text.replace(QStringLiteral("%02d"), QString::asprintf("%02d", number));
}

bool Contains(const ui::Rect& r, ui::Point p)
{
    // Right and bottom edges are outside, so the edge shared by two stacked cells belongs to the
    // lower one alone.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

bool CTimeCtrl::Create(const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    if (!create(QStringLiteral("Static"), QStringLiteral("TimeCtrl"),
                ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::SS_NOTIFY, rect, parent, id))
        return false;
    // Needs the window created above, since it reads the client rectangle.
    Layout();
    m_tip.create(handle());
    m_tip.activate(true);
    // Registered with an empty text, which UpdateTip replaces as the mouse moves over the cells.
    m_tip.addTool(handle(), QString());
    return true;
}

void CTimeCtrl::Layout()
{
    const ui::Rect c = getClientRect();
    // A right edge, not a width. In a client area of 210 by 630, h is 100: hours span 20 to 100,
    // minutes 110 to 190, and the numbers take the outer 20 pixels on each side.
    const int h = (c.right - c.left) / 2 - 5;
    const int top = c.top + kTitleHeight;
    m_hourColumn = ui::Rect{c.left + 20, top, h, c.bottom};
    m_hourNumbers = ui::Rect{c.left, top, c.left + 20, c.bottom};
    m_hourTitle = ui::Rect{c.left + 20, c.top, h, top};
    m_minuteColumn = ui::Rect{h + 10, top, c.right - 20, c.bottom};
    m_minuteNumbers = ui::Rect{c.right - 20, top, c.right, c.bottom};
    m_minuteTitle = ui::Rect{h + 10, c.top, c.right - 20, top};
    // Whole pixels per cell; the rest stays free at the bottom. With 610 pixels below the title an
    // hour gets 25 and a minute 10, so both columns end at 620.
    const int sh = (c.bottom - top) / 24;
    for (int i = 0; i < 24; ++i)
        m_hours[static_cast<std::size_t>(i)].rect =
            ui::Rect{m_hourColumn.left, kTitleHeight + i * sh, m_hourColumn.right, kTitleHeight + (i + 1) * sh};
    const int sm = (c.bottom - top) / 60;
    for (int j = 0; j < 60; ++j)
        m_minutes[static_cast<std::size_t>(j)].rect =
            ui::Rect{m_minuteColumn.left, kTitleHeight + j * sm, m_minuteColumn.right, kTitleHeight + (j + 1) * sm};
}

void CTimeCtrl::AddRecord(const recordserver::RECORDFILEINFO& record)
{
    bool marked = false;
    ForEachMinute(record, [&](int hour, int) {
        TimeCell& cell = m_hours[static_cast<std::size_t>(hour)];
        // Repaints only when an hour gains its first mark. Minute marks are left alone until an
        // hour is chosen again.
        marked = marked || !cell.hasRecords;
        cell.hasRecords = true;
    });
    if (marked)
        invalidate();
    m_records.push_back(record);
}

void CTimeCtrl::Clear()
{
    // Only the record marks go; the chosen hour and minute stay selected.
    for (TimeCell& cell : m_hours)
        cell.hasRecords = false;
    for (TimeCell& cell : m_minutes)
        cell.hasRecords = false;
    m_records.clear();
    invalidate();
}

void CTimeCtrl::Notify(ui::WParam w) const
{
    // Without a target the report is dropped. sendMessage returns once the target has handled it,
    // which is why callers may pass the address of a local copy.
    if (m_target != ui::WindowHandle::None)
        ui::sendMessage(m_target, m_message, w, 0);
}

// The hour must be 0 to 23, as it indexes the cells directly.
void CTimeCtrl::SelectHour(int hour)
{
    // Keeps the rectangles from Layout and drops the selection and marks of the hour shown before.
    for (TimeCell& cell : m_minutes)
        cell = TimeCell{cell.rect, false, false};
    invalidate();
    // Sent before the check for records, so that the target also learns of an empty hour.
    Notify(kBegin);
    if (!m_hours[static_cast<std::size_t>(hour)].hasRecords)
        return;
    // The target must not add or clear records while it handles a report, because this loop is
    // still walking m_records.
    for (const recordserver::RECORDFILEINFO& record : m_records) {
        bool inHour = false;
        ForEachMinute(record, [&](int h, int m) {
            // A record may span several hours; only its minutes in this one count. One from 09:50
            // to 10:05 marks minutes 0 to 4 when hour 10 is chosen.
            if (h == hour) {
                m_minutes[static_cast<std::size_t>(m)].hasRecords = true;
                inHour = true;
            }
        });
        if (!inHour)
            continue;
        // The target gets a copy, so anything it writes there does not reach the kept record.
        recordserver::RECORDFILEINFO copy = record;
        Notify(reinterpret_cast<ui::WParam>(&copy));
    }
    Notify(kEnd);
}

void CTimeCtrl::SelectMinute(int hour, int minute)
{
    Notify(kBegin);
    // The marks are those SelectHour set, so `hour` should be the hour last chosen. Before any
    // hour was chosen no minute is marked, and the -1 passed then goes no further than here.
    if (!m_minutes[static_cast<std::size_t>(minute)].hasRecords)
        return;
    for (const recordserver::RECORDFILEINFO& record : m_records) {
        if (!Holds(record, hour, minute))
            continue;
        recordserver::RECORDFILEINFO copy = record;
        Notify(reinterpret_cast<ui::WParam>(&copy));
    }
    Notify(kEnd);
}

void CTimeCtrl::OnButtonDown(ui::Point p)
{
    // Comes before the busy check, so a click moves the focus to the parent even while selection
    // is blocked.
    ui::ControlRef(getParent()).setFocus();
    if (m_busy)
        return;
    for (int i = 0; i < 24; ++i)
        if (Contains(m_hours[static_cast<std::size_t>(i)].rect, p)) {
            // -1 means that no hour was chosen yet.
            if (m_hour >= 0)
                m_hours[static_cast<std::size_t>(m_hour)].selected = false;
            m_hours[static_cast<std::size_t>(i)].selected = true;
            m_hour = i;
            invalidate();
            SelectHour(i);
            return;
        }
    for (int j = 0; j < 60; ++j)
        if (Contains(m_minutes[static_cast<std::size_t>(j)].rect, p)) {
            // SelectHour may have cleared this cell already while m_minute kept its index;
            // clearing it again does no harm.
            if (m_minute >= 0)
                m_minutes[static_cast<std::size_t>(m_minute)].selected = false;
            m_minutes[static_cast<std::size_t>(j)].selected = true;
            m_minute = j;
            invalidate();
            SelectMinute(m_hour, j);
            return;
        }
}

void CTimeCtrl::UpdateTip(ui::Point p)
{
    QString text;
    for (int i = 0; i < 24 && text.isEmpty(); ++i)
        if (Contains(m_hours[static_cast<std::size_t>(i)].rect, p))
            text = TipOf(kHourTip, i);
    for (int j = 0; j < 60 && text.isEmpty(); ++j)
        if (Contains(m_minutes[static_cast<std::size_t>(j)].rect, p))
            text = TipOf(kMinuteTip, j);
    // Moves within one cell produce the same text and leave the tip alone. Outside the cells the
    // text is empty.
    if (text != m_tipText) {
        m_tipText = text;
        m_tip.updateTipText(text, handle());
    }
}

void CTimeCtrl::Paint()
{
    ui::Dc* target = beginPaint();
    if (!target)
        return;
    const ui::Rect c = getClientRect();
    if (!c.isEmpty()) {
        // Everything is drawn off screen and copied in one step at the end, which avoids flicker.
        ui::MemDc dc(c.width(), c.height(), ui::sysColor(ui::COLOR_BTNFACE));
        ui::LogFont font;
        // 11 points at 96 dots per inch: 1056 / 72 gives 14 in whole pixels. The minus sign asks
        // for character height rather than cell height.
        font.height = -(11 * 96 / 72);
        font.face = QStringLiteral("宋体");
        dc.selectFont(font);
        dc.setBkMode(ui::TRANSPARENT);
        dc.drawText(CLanguage2::instance()->TranslateString(kHourTitle), m_hourTitle, ui::DT_CENTER | ui::DT_TOP);
        dc.drawText(CLanguage2::instance()->TranslateString(kMinuteTitle), m_minuteTitle, ui::DT_CENTER | ui::DT_TOP);
        const auto drawCell = [&dc](const TimeCell& cell) {
            dc.selectPen(ui::PenDesc{ui::rgb(0, 0, 0), 1});
            dc.selectBrush(ui::BrushDesc{0, true});
            dc.rectangle(cell.rect);
            // One pixel smaller on each side, so the black frame stays visible.
            const ui::Rect inside{cell.rect.left + 1, cell.rect.top + 1, cell.rect.right - 1, cell.rect.bottom - 1};
            // Selection wins over records, so a chosen cell looks the same with or without them.
            dc.fillSolidRect(inside, cell.selected     ? kSelectedColor
                                     : cell.hasRecords ? kRecordsColor
                                                       : kCellColor);
        };
        for (int i = 0; i < 24; ++i) {
            const TimeCell& cell = m_hours[static_cast<std::size_t>(i)];
            drawCell(cell);
            dc.textOut(m_hourNumbers.left, cell.rect.top + 4, QString::asprintf("%02d", i));
        }
        for (int j = 0; j < 60; ++j) {
            const TimeCell& cell = m_minutes[static_cast<std::size_t>(j)];
            drawCell(cell);
            // Minute cells are too low for a number each, so every fifth and the last are
            // labelled: 00, 05 and so on to 55, then 59.
            if (j % 5 == 0 || j == 59)
                dc.textOut(m_minuteNumbers.left + 3, cell.rect.top - 2, QString::asprintf("%02d", j));
        }
        target->bitBlt(0, 0, c.width(), c.height(), dc, 0, 0);
    }
    endPaint();
}

ui::LResult CTimeCtrl::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The tip control sees the mouse only through these relayed messages and needs them to time
    // its display.
    if (message == ui::WM_MOUSEMOVE || message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONUP)
        m_tip.relayEvent(ui::Msg{handle(), message, w, l, 0, {}});
    switch (message) {
    case ui::WM_ERASEBKGND:
        // Claims the background as erased, since Paint covers the whole client area.
        return 1;
    case ui::WM_PAINT:
        Paint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        OnButtonDown(ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        UpdateTip(ui::pointFromLParam(l));
        break;
    case ui::WM_SETCURSOR:
        if (m_hasCursor) {
            ui::setCursor(m_cursor);
            return 1;
        }
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace rewind2
