/*
 * Turns an alarm into a recording on the device: the alarm type selects a record type, and that
 * goes into the name of the file the device records to.
 */
#include "client/shell/LinkedRecording.h"

#include "devicemodel/CIDevice.h"
#include "devicemodel/RecordFileName.h"
#include "log/Log.h"

namespace client {

int32_t RecordTypeOfAlarm(int32_t alarmType)
{
    switch (alarmType) {
    case 0:
        return 2;
    case 1:
        return 7;
    case 11:
        return 15;
    default:
        return -1;
    }
}

int32_t StartLinkedRecording(devicemodel::CIDevice& device, int32_t alarmType, int32_t seconds, char16_t driveLetter,
                             std::time_t now)
{
    const int32_t recordType = RecordTypeOfAlarm(alarmType);
    // Tested before a name is built or the device is touched: alarm type 2, for example, maps to
    // -1 and ends here.
    if (recordType < 0 || seconds <= 0)
        return 0;
    const std::u16string path = devicemodel::BuildRecordFileName(&device, recordType, driveLetter, now);
    const int32_t started = device.StartAlarmRecord(path.c_str(), seconds);
    if (!started)
        Log("alarm recording of device %u (%d s) did not start", device.GetID(), seconds);
    return started;
}

}  // namespace client
