#include "client/shell/AlarmList.h"

namespace client {

std::u16string GetAlarmTypeText(int32_t type, devicemodel::ITextSource& texts)
{
    switch (type) {
    case kAlarmMotion:
        return texts.TranslateString(162);
    case kAlarmInput:
        return texts.TranslateString(246);
    case kAlarmVideoLoss:
        return texts.TranslateString(163);
    case kAlarmVideoTamper:
        return texts.TranslateString(164);
    case kAlarmAbnormalReboot:
        return texts.TranslateString(374);
    default:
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
