#include "client/shell/LinkedRecording.h"

#include <cstdio>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceRecord.h"
#include "devicemodel/TableText.h"
#include "NameTables.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Utf8.h"

namespace client {

namespace {

constexpr std::string_view kExtension = ".h264";
constexpr size_t kMaxFileNameBytes = 255;

}  // namespace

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

std::u16string BuildRecordFileName(const devicemodel::CIDevice* device, int32_t recordType, char16_t driveLetter,
                                   std::time_t now)
{
    const auto& folders = tarvo::names::RecordTypeFolderNames;
    if (!device || recordType < 0 || recordType >= static_cast<int32_t>(folders.size()) ||
        folders[static_cast<size_t>(recordType)].empty())
        return {};
    const devicemodel::CIDevice* named = device->GetType() == devicemodel::kDeviceChannel && device->GetParent() ? device->GetParent() : device;
    std::string name, host;
    devicemodel::Utf8FromWide(named->GetName(), name);
    devicemodel::Utf8FromWide(device->GetHost(), host);

    std::tm t{};
    localtime_r(&now, &t);
    char date[48], time[80];
    std::snprintf(date, sizeof date, "%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::snprintf(time, sizeof time, "%02d_%02d_%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    std::string file = tarvo::paths::SanitizeComponent(name + "(" + host + "_" +
                                                       std::to_string(device->GetRtspPort()) + ")_" +
                                                       std::to_string(device->GetChannelNum()) + "_" + time);
    file.resize(tarvo::text::Utf8PrefixLength(file, kMaxFileNameBytes - kExtension.size()));
    file += kExtension;
    const std::string rest =
        ":\\Record\\" + std::string(folders[static_cast<size_t>(recordType)]) + "\\" + date + "\\" + file;
    return driveLetter + devicemodel::WideFromUtf8(rest);
}

int32_t StartLinkedRecording(devicemodel::CIDevice& device, int32_t alarmType, int32_t seconds, char16_t driveLetter,
                             std::time_t now)
{
    const int32_t recordType = RecordTypeOfAlarm(alarmType);
    if (recordType < 0 || seconds <= 0)
        return 0;
    const std::u16string path = BuildRecordFileName(&device, recordType, driveLetter, now);
    const int32_t started = device.StartAlarmRecord(path.c_str(), seconds);
    if (!started)
        Log("alarm recording of device %u (%d s) did not start", device.GetID(), seconds);
    return started;
}

}  // namespace client
