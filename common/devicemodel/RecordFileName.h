#pragma once
// The record file path of a device's recording, in the wide form the device
// objects take (CIDevice::StartRecord, StartAlarmRecord). Safe from any
// thread that may read the device's fields.

#include <cstdint>
#include <ctime>
#include <string>

namespace devicemodel {

class CIDevice;

// devlink::RecordFilePath of the device's recording of `recordType` on the
// record drive `driveLetter`, begun at `begin`: named after the device, a
// recorder channel after its recorder when it has one, with the device's
// host, RTSP port and channel. Empty for a null device, a drive that is no
// letter or a record type without folder.
std::u16string BuildRecordFileName(const CIDevice* device, int32_t recordType, char16_t driveLetter,
                                   std::time_t begin);

}  // namespace devicemodel
