#pragma once
// Bits of a device object's ChangeMask: which groups of record fields its
// setters changed since the mask was last cleared. The device table update
// reads the mask to choose its follow-up work; the device dialogs clear it.

#include <cstdint>

namespace devicemodel {

enum ChangeMask : uint32_t {
    kChangeGeneral = 0x1,  // Type, ID, ParentRegionID, ChannelCount, RecScheduleID,
                           // BackgroundRecord, Describe through SetDescribeText
    kChangeHost = 0x2,     // HostType, Host
    kChangeName = 0x4,
    kChangeHttpPort = 0x8,
    kChangeRtspPort = 0x10,
    kChangeDescribe = 0x20,  // Describe through SetDescribe
    kChangeUser = 0x40,
    kChangePassword = 0x80,
    kChangePlayStreamMode = 0x100,
    kChangeRecStreamMode = 0x200,
    kChangeProtocol = 0x400,
    kChangeChannelNum = 0x800,
    kChangeTriggerMotion = 0x1000,  // TriggerID entry 0
    kChangeTriggerInput = 0x2000,   // TriggerID entry 1
    kChangeTransSvrHost = 0x4000,   // TransSvrHostType, TransSvrHost
    kChangeTransSvrPort = 0x8000,
    kChangeTransType = 0x10000,
    kChangeTransChannelID = 0x20000,
    kChangeParentGroupID = 0x40000,
    kChangeGroupSeq = 0x80000,
    kChangePerformance = 0x100000,
};

}  // namespace devicemodel
