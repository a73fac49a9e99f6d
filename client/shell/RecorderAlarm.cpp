/*
 * Turns a recorder's alarm report into one row of the alarm list. A report from a disabled alarm
 * channel or without a text ID is dropped before any text is built, and the caller gets false.
 */
#include "client/shell/RecorderAlarm.h"

#include <cstdio>
#include <cstring>

#include "devicemodel/CIDevice.h"

namespace client {

std::optional<int> RecorderAlarmTextId(int32_t kind, int32_t channel)
{
    if (kind < 1 || kind > 13)
        return std::nullopt;
    const bool needsChannel = kind == 2 || kind == 3 || kind == 4 || kind == 6 || kind == 7;
    if (needsChannel && channel == 0)
        return std::nullopt;
    // Kind 1 gives 100000 and kind 13 gives 100012.
    return 99999 + kind;
}

bool OnRecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device, IRecorderAlarmList& list,
                     devicemodel::ITextSource& publicTexts, std::time_t now)
{
    if (!device.GetField36())
        return false;
    const std::optional<int> textId = RecorderAlarmTextId(kind, channel);
    if (!textId)
        return false;
    std::tm local{};
    localtime_r(&now, &local);
    char time[80];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string channelText = channel == 0 ? std::string() : std::to_string(channel);
    // The channel and time texts hold ASCII only, so widening them char by char gives valid
    // UTF-16.
    list.AddAlarm({device.GetName(), std::u16string(channelText.begin(), channelText.end()),
                   publicTexts.TranslateString(*textId), std::u16string(time, time + std::strlen(time))});
    return true;
}

}  // namespace client
