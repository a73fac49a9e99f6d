/*
 * Collects a device's name, host, RTSP port and channel as UTF-8, has devlink build the path from
 * them and widens the result.
 */
#include "devicemodel/RecordFileName.h"

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceRecord.h"
#include "devicemodel/TableText.h"
#include "media/RecordFileNames.h"

namespace devicemodel {

std::u16string BuildRecordFileName(const CIDevice* device, int32_t recordType, char16_t driveLetter,
                                   std::time_t begin)
{
    // The letter is narrowed to char below, so a non-ASCII one is refused here: U+0143 would
    // otherwise become 0x43, 'C'.
    if (!device || driveLetter > 0x7F)
        return {};
    const CIDevice* named = device->GetType() == kDeviceChannel && device->GetParent() ? device->GetParent() : device;
    std::string name, host;
    Utf8FromWide(named->GetName(), name);  // a name that has no UTF-8 form names no device
    Utf8FromWide(device->GetHost(), host);
    const devlink::RecordFileSource source{name, host, device->GetRtspPort(), device->GetChannelNum()};
    return WideFromUtf8(devlink::RecordFilePath(static_cast<char>(driveLetter), recordType, source, begin));
}

}  // namespace devicemodel
