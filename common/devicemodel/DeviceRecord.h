#pragma once
// The in-memory form of one [Device] row of the Client's system database:
// what the device dialogs edit, what the device table loads and stores, and
// what a device object turns into a Devlink start block.
//
// A plain value: copying copies every field, the texts and the preset list.
// Not guarded; the device object that holds one guards it (CIDevice).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devicemodel {

// DeviceRecord::Type values.
enum DeviceType : int32_t {
    kDeviceDvs = 1,          // video encoder (CDVS)
    kDeviceChannel = 2,      // channel of a multi-channel device (CChannel)
    kDeviceIpCamera = 3,     // CIPCamera
    kDeviceRelayServer = 4,  // CTransmitServer
    kDeviceRecorder = 5,     // CNVR
};

// DeviceRecord::HostType and TransSvrHostType values.
enum HostKind : int32_t {
    kHostAddress = 1,  // an IP address
    kHostName = 2,     // a domain name, resolved at each use
};

struct DeviceRecord {
    static constexpr int kTriggerCount = 12;  // entry 0 motion, entry 1 alarm input, others unused
    static constexpr int kReservedTextLength = 40;

    int32_t Type = kDeviceChannel;
    uint32_t ID = 0;         // a multiple of 10
    uint32_t ParentID = 0;   // a channel's device; 0 otherwise
    int32_t ChannelNum = 0;  // channel number of a channel object, from 1
    int32_t ChannelCount = 0;
    int32_t ParentRegionID = 0;  // kept and stored only
    int32_t HostType = kHostAddress;
    std::u16string Host;
    int32_t Protocol = 1;  // the start block's transport
    int32_t HttpPort = 80;
    int32_t RtspPort = 554;
    std::u16string Name;
    std::u16string Describe;
    std::u16string User;
    std::u16string Password;
    int32_t PlayStreamMode = 0;  // stream chosen by a live stream switch: 0 main, 1 sub
    int32_t RecStreamMode = 0;   // stream used for recording: 0 main, 1 sub
    int32_t BackgroundRecord = 0;
    int32_t RecScheduleID = 0;  // 0: none
    std::array<int32_t, kTriggerCount> TriggerID{};
    int32_t ParentGroupID = 0;  // 0: none
    int32_t GroupSeq = -1;
    int32_t TransSvrHostType = kHostAddress;
    int32_t TransType = 0;  // 0 direct, non-zero through the relay server
    std::u16string TransSvrHost;
    int32_t TransSvrPort = 554;
    int32_t TransChannelID = 0;  // not stored
    int32_t Reserved = 0;        // copied with the record, used by nothing
    std::array<char16_t, kReservedTextLength> ReservedText{};
    int32_t OnlineState = -1;         // -1 unknown, 0 offline, 1 online; not stored
    int32_t Performance = 0;          // live buffering delay in ms; 0 none, -1 automatic
    std::vector<uint32_t> PTZPreset;  // auto-poll tour, in tour order
    int32_t PTZSpeed = 16;
    int32_t PTZPollInterval = 5;  // seconds between two tour steps
    int32_t PTZEnableAutoPoll = 0;
    int32_t Field36 = 0;  // recorder: connect its alarm channel at start
    int32_t Field37 = 0;  // recorder: web API over https
};

// The stored form of a preset list (the [Device] PTZPreset text): one UTF-16
// unit per preset, its low 16 bits, in list order, at most 100; a preset
// whose low 16 bits are 0 ends the text.
std::u16string EncodePTZPresetText(const std::vector<uint32_t>& presets);
// The list back from its stored text: one preset per unit up to the first 0.
std::vector<uint32_t> DecodePTZPresetText(std::u16string_view text);

}  // namespace devicemodel
