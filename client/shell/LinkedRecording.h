#pragma once
// Alarm recordings that a linkage asks for (message kMsgAlarmRecord).

#include <cstdint>
#include <ctime>

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// The record type of an alarm's recording: 2 ("Motion") for motion
// detection, 7 ("Io") for an alarm input, 15 ("AbnormalReboot") for an
// abnormal reboot; -1 for other alarm types.
int32_t RecordTypeOfAlarm(int32_t alarmType);

// Starts an alarm recording of `seconds` on the device's running client
// into the record file named for the alarm's record type on the record
// drive, begun `now` (devicemodel::BuildRecordFileName,
// CIDevice::StartAlarmRecord). Devlink's result; 0, with nothing
// started, for an alarm type without record type or seconds of 0 or less.
// GUI thread.
int32_t StartLinkedRecording(devicemodel::CIDevice& device, int32_t alarmType, int32_t seconds, char16_t driveLetter,
                             std::time_t now);

}  // namespace client
