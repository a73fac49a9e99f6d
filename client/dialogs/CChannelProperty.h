#pragma once
// The page of one channel of an encoder, recorder or relay server
// (template 157): its record schedule, live-view performance and PTZ
// auto-poll. Hidden controls keep the linkages, description, channel
// number and streams, which are loaded and (but the streams) written back.

#include "client/dialogs/CDevicePage.h"
#include "client/dialogs/DevicePageParts.h"

namespace client {

class CChannelProperty : public CDevicePage {
public:
    static constexpr int kTemplateId = 157;
    static constexpr int kMotionLinkage = 1018;
    static constexpr int kInputLinkage = 1122;
    static constexpr int kSchedule = 1019;
    static constexpr int kLiveStream = 1164;
    static constexpr int kRecordStream = 1165;
    static constexpr int kNameEdit = 1121;
    static constexpr int kDescribeEdit = 1123;
    static constexpr int kChannelNumber = 1127;
    static constexpr int kMaxName = 63;
    static constexpr int kMaxDescribe = 127;

    CChannelProperty(IDeviceConfigFrame& frame, SaveHandler save) : CDevicePage(kTemplateId, frame, std::move(save)) {}

    void LoadDevice(devicemodel::CIDevice* device) override;
    PollSettings& Poll() { return m_poll; }

protected:
    bool onInitDialog() override;
    void Save() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    PollSettings m_poll;
};

}  // namespace client
