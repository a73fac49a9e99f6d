#pragma once
// The alarm list pane (window 20005 of the frame, page "alarm list"): one
// row per alarm that the alarm intake accepts (AddAlarmLine), at most 300.
// Its context menu (popup 1 of menu 177, translated as menu 178) removes
// the selected rows or every row from the list, which needs the right to
// clear alarms, and silences the alarm sound. Only the list changes: the
// rows of [ALARM] stay. GUI thread only.

#include <cstdint>

#include "client/shell/CommandIds.h"
#include "client/shell/FrameReportList.h"

namespace devicemodel {
class IMainFrame;
}  // namespace devicemodel

namespace client {
class AlarmSoundThread;
}  // namespace client

class CVQ_ListCtrl : public CFrameReportList {
public:
    static constexpr int kAlarmPopup = 1;

    explicit CVQ_ListCtrl(devicemodel::IMainFrame& frame);

    // The alarm sound that the stop command silences; null: none (the
    // command shows greyed).
    void SetSound(client::AlarmSoundThread* sound) { m_sound = sound; }

    // The context menu for a right click at the client point: the clear
    // command of the selected rows is greyed without a row under the point,
    // the stop command while the alarm sound plays no more than once.
    void OnContextMenu(ui::Point client) override;

private:
    void RemoveSelectedRows();
    void RemoveAllRows();
    void StopAlarmSound();

    devicemodel::IMainFrame& m_frame;
    client::AlarmSoundThread* m_sound = nullptr;
    int m_menuRow = -1;  // the row under the pointer as the menu opened
};
