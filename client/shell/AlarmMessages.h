#pragma once
// Messages the alarm queue thread posts to the main frame window, as the
// alarm's linkage asks; the frame handles them on its GUI thread.

#include <cstdint>

namespace client {

enum AlarmFrameMessage : uint32_t {
    kMsgAlarmPopup = 0x43C,   // wParam device ID, lParam 0: the device's video in a pop-up player
    kMsgAlarmOnMap = 0x43D,   // wParam device ID, lParam 0: the device on its electronic map
    kMsgAlarmRecord = 0x43E,  // wParam device ID, lParam AlarmRecordParam: alarm recording
};

// lParam of kMsgAlarmRecord: the low 16 bits of the record span in the high
// half, the low 16 bits of the alarm type in the low half.
constexpr intptr_t AlarmRecordParam(int32_t recSpanSeconds, int32_t alarmType)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(recSpanSeconds & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(alarmType & 0xFFFF));
}
// Its record span, a signed 16-bit number of seconds, and its alarm type.
constexpr int32_t AlarmRecordSeconds(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }
constexpr int32_t AlarmRecordType(intptr_t lParam) { return static_cast<int32_t>(lParam & 0xFFFF); }

}  // namespace client
