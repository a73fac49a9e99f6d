#pragma once
// The rows of the frame's alarm list: one per alarm that the alarm queue
// thread accepts. The thread hands the entry to the frame (IAlarmFrame),
// which adds the row on the GUI thread with AddAlarmLine.

#include <ctime>
#include <string>

#include "client/shell/AlarmQueue.h"
#include "client/shell/ReportList.h"
#include "devicemodel/ITextSource.h"

namespace client {

// The text of an alarm type from the Client's string table: 0 string 162,
// 1 string 246, 2 string 163, 3 string 164, 11 string 374; empty for every
// other type. GUI thread (the translation library).
std::u16string GetAlarmTypeText(int32_t type, devicemodel::ITextSource& texts);

// Appends the alarm's row (300-row rule, image 0): the local date and time
// of `now`, the user, the alarm type text and the device name. GUI thread.
void AddAlarmLine(IReportList& list, devicemodel::ITextSource& texts, const AlarmQueueEntry& entry, std::time_t now);

}  // namespace client
