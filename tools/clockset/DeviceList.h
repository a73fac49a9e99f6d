#pragma once
// The devices of the suite's device table whose clocks Clockset can set:
// IP cameras, relay servers and the channels of video servers. Video
// servers themselves, devices reached through a relay server, recorders and
// the channels of recorders are left out.

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/clockset/DeviceTimeRecord.h"

// One row of the device table as the filter sees it.
struct DeviceRow {
    std::int64_t id = 0;
    std::int64_t type = 0;
    std::int64_t parentId = 0;
    std::int64_t transType = 0;
    DeviceTimeRecord record;
};

// Device types of the table.
enum DeviceType : std::int64_t { kVideoServer = 1,
                                 kChannel = 2,
                                 kRecorder = 5 };
inline constexpr std::int64_t kThroughRelay = 1;  // "TransType"

// The listed devices in table order. A recorder's channels are left out
// wherever the recorder stands in the table.
std::vector<DeviceTimeRecord> FilterDevices(const std::vector<DeviceRow>& rows);

// Reads table [Device] of the open system database and filters it; nothing
// when the table cannot be read.
std::optional<std::vector<DeviceTimeRecord>> ReadDeviceList();

// Gives each record the user name and password of the listed device with
// the same address and channel count (the selection file stores none).
void FillCredentials(std::vector<DeviceTimeRecord>& selected, const std::vector<DeviceTimeRecord>& listed);
