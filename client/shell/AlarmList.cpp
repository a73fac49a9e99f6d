/*
 * Builds the rows of the alarm list: AddAlarmLine takes both the date and the time from one `now`,
 * so the two cells cannot straddle midnight, and gets the type cell from GetAlarmTypeText.
 */
#include "client/shell/AlarmList.h"

#include "textids/Client.h"

namespace client {

std::u16string GetAlarmTypeText(int32_t type, devicemodel::ITextSource& texts)
{
    switch (type) {
    case kAlarmMotion:
        return texts.TranslateString(textids::client::kMotionDetection);
    case kAlarmInput:
        return texts.TranslateString(textids::client::kAlarmInput);
    case kAlarmVideoLoss:
        return texts.TranslateString(textids::client::kVideoLoss);
    case kAlarmVideoTamper:
        return texts.TranslateString(textids::client::kVideoTamper);
    case kAlarmAbnormalReboot:
        return texts.TranslateString(textids::client::kAbnormalReboot);
    default:
        // An unknown type, say 7, still gets its row, with the type cell left empty.
        return {};
    }
}

void AddAlarmLine(IReportList& list, devicemodel::ITextSource& texts, const AlarmQueueEntry& entry, std::time_t now)
{
    AddReportRow(list,
                 {LocalDateText(now), LocalTimeText(now), entry.user, GetAlarmTypeText(entry.type, texts),
                  entry.deviceName},
                 0);
}

}  // namespace client
