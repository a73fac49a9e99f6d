#pragma once
// The hour and minute picker: 24 hour cells beside 60 minute cells. The
// hours a kept record holds, from its start to its end (local time), are
// marked; choosing an hour marks its minutes that hold records and reports
// the records it holds, choosing a minute reports the records that minute
// holds. A report is sent to the
// target window with the target message: wParam 0 begins a selection, then
// the address of a record (valid only during the call) for each of its
// records, then wParam 1 ends it; a chosen hour or minute without records
// only begins. Clicks are ignored while busy. GUI thread only: the owner
// adds records and clears them on the GUI thread.

#include <QString>
#include <array>
#include <vector>

#include "recordserver/RecordServerProtocol.h"
#include "ui/Cursor.h"
#include "ui/ToolTipCtrl.h"
#include "ui/Wnd.h"

namespace rewind2 {

class CTimeCtrl : public ui::Wnd {
public:
    static constexpr ui::WParam kBegin = 0;
    static constexpr ui::WParam kEnd = 1;

    struct TimeCell {
        ui::Rect rect;
        bool selected = false;
        bool hasRecords = false;
    };

    virtual const char* GetRuntimeClassName() const { return "CTimeCtrl"; }

    // Creates the picker and lays out its cells over its client area.
    bool Create(const ui::Rect& rect, ui::WindowHandle parent, int id);
    void SetTarget(ui::WindowHandle target, ui::MsgId message)
    {
        m_target = target;
        m_message = message;
    }
    void SetBusy(bool busy) { m_busy = busy; }
    void SetPickerCursor(const ui::Cursor& cursor)
    {
        m_cursor = cursor;
        m_hasCursor = true;
    }

    // Keeps the record and marks the hours it holds.
    void AddRecord(const recordserver::RECORDFILEINFO& record);
    // Drops the kept records and every mark.
    void Clear();
    void SelectHour(int hour);
    void SelectMinute(int hour, int minute);

    const TimeCell& Hour(int i) const { return m_hours[static_cast<std::size_t>(i)]; }
    const TimeCell& Minute(int i) const { return m_minutes[static_cast<std::size_t>(i)]; }
    const QString& TipText() const { return m_tipText; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void Layout();
    void Paint();
    void OnButtonDown(ui::Point p);
    void UpdateTip(ui::Point p);
    void Notify(ui::WParam w) const;

    std::array<TimeCell, 24> m_hours{};
    std::array<TimeCell, 60> m_minutes{};
    ui::Cursor m_cursor;
    bool m_hasCursor = false;
    ui::Rect m_hourColumn, m_minuteColumn, m_hourNumbers, m_minuteNumbers, m_hourTitle, m_minuteTitle;
    int m_hour = -1;
    int m_minute = -1;
    ui::ToolTipCtrl m_tip;
    QString m_tipText;
    std::vector<recordserver::RECORDFILEINFO> m_records;
    ui::WindowHandle m_target = ui::WindowHandle::None;
    ui::MsgId m_message = 0;
    bool m_busy = false;
};

}  // namespace rewind2
