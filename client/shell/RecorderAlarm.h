#pragma once
// Recorder alarms: a recorder's alarm channel reports alarm kinds 1 to 13
// per channel; the frame lists them in the recorder alarm list rather than
// feeding the alarm queue.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "devicemodel/ITextSource.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

struct RecorderAlarmRow {
    std::u16string device;   // the recorder's name
    std::u16string channel;  // decimal channel number; empty for channel 0
    std::u16string kind;     // the kind's text
    std::u16string time;     // local "%04d-%02d-%02d %02d:%02d:%02d"
};

// The recorder alarm list (the recorder property page's alarm dialog): it
// keeps the newest 1,000 rows and shows itself when hidden. GUI thread.
class IRecorderAlarmList {
public:
    virtual ~IRecorderAlarmList() = default;
    virtual void AddAlarm(const RecorderAlarmRow& row) = 0;
};

// The public string ID (99,999 + kind) of a recorder alarm kind reported on
// a channel: kinds 1 to 13, of which 2, 3, 4, 6 and 7 only with a channel
// other than 0. Nothing for the rest.
std::optional<int> RecorderAlarmTextId(int32_t kind, int32_t channel);

// A recorder alarm (event class 0x102: kind = code >> 8, channel = code &
// 0xFF). When the recorder's alarm channel is enabled (GetField36) and the
// kind is listed (RecorderAlarmTextId), adds its row with the time `now`.
// True when a row was added. GUI thread.
bool OnRecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device, IRecorderAlarmList& list,
                     devicemodel::ITextSource& publicTexts, std::time_t now);

}  // namespace client
