#pragma once
// Alarm recordings that a linkage asks for (message kMsgAlarmRecord), and
// the record file names of the Client's recordings, which the live-view
// panes build the same way for their manual and scheduled recordings.

#include <cstdint>
#include <ctime>
#include <string>

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// The record type of an alarm's recording: 2 ("Motion") for motion
// detection, 7 ("Io") for an alarm input, 15 ("AbnormalReboot") for an
// abnormal reboot; -1 for other alarm types.
int32_t RecordTypeOfAlarm(int32_t alarmType);

// "<drive>:\Record\<type folder>\<Y-MM-DD>\<name>(<host>_<RTSP port>)_<channel>_<YYYY_MM_DD_hh_mm_ss>.h264"
// for the local time `now`; the name is a channel's parent's when it has
// one, else the device's own. The file name is made one path component
// (tarvo::paths::SanitizeComponent, cut to fit 255 bytes with its
// extension), so a device's name or host never adds folders. Empty for a
// null device or a record type without folder.
std::u16string BuildRecordFileName(const devicemodel::CIDevice* device, int32_t recordType, char16_t driveLetter,
                                   std::time_t now);

// Starts an alarm recording of `seconds` on the device's running client
// into the record file named for the alarm's record type on the record
// drive (CIDevice::StartAlarmRecord). Devlink's result; 0, with nothing
// started, for an alarm type without record type or seconds of 0 or less.
// GUI thread.
int32_t StartLinkedRecording(devicemodel::CIDevice& device, int32_t alarmType, int32_t seconds, char16_t driveLetter,
                             std::time_t now);

}  // namespace client
