#pragma once
// The page of an IP camera (template 227): its connection (with the port
// of its web server beside the RTSP port), alarm
// linkages, record schedule, live-view performance and PTZ auto-poll.
// Hidden controls keep the streams (loaded only), the description and the
// relay group (loaded and written back).

#include "client/dialogs/CDevicePage.h"
#include "client/dialogs/DevicePageParts.h"

namespace client {

class CIPCamProperty : public CDevicePage {
public:
    static constexpr int kTemplateId = 227;
    static constexpr int kMotionLinkage = 1113;
    static constexpr int kInputLinkage = 1115;
    static constexpr int kSchedule = 1114;
    static constexpr int kProtocol = 1118;
    static constexpr int kPassword = 1120;
    static constexpr int kRelayAddress = 1075;
    static constexpr int kLiveStream = 1164;
    static constexpr int kRecordStream = 1165;
    static constexpr int kWebPort = 1327;

    CIPCamProperty(IDeviceConfigFrame& frame, SaveHandler save) : CDevicePage(kTemplateId, frame, std::move(save)) {}

    void LoadDevice(devicemodel::CIDevice* device) override;
    PollSettings& Poll() { return m_poll; }

protected:
    bool onInitDialog() override;
    void Save() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    ConnectionSettings m_connection;
    PollSettings m_poll;
};

}  // namespace client
