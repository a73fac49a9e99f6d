#pragma once
// The page of a recorder (template 285): name, address or domain, login,
// protocol, web connect mode and port, and whether the Client receives the
// recorder's alarms (the pane's save connects or disconnects its alarm
// channel at once). The hidden RTSP port is written back unchanged.

#include "client/dialogs/CDevicePage.h"
#include "client/dialogs/DevicePageParts.h"

namespace client {

class CNVRProperty : public CDevicePage {
public:
    static constexpr int kTemplateId = 285;
    static constexpr int kNameEdit = 1078;
    static constexpr int kAddressRadio = 1153;
    static constexpr int kAddress = 1074;
    static constexpr int kDomainRadio = 1154;
    static constexpr int kDomainEdit = 1336;
    static constexpr int kUserEdit = 1087;
    static constexpr int kPasswordEdit = 1119;
    static constexpr int kProtocol = 1175;
    static constexpr int kWebList = 1177;
    static constexpr int kWebPort = 1327;
    static constexpr int kReceiveAlarm = 1138;
    static constexpr int kRtspPort = 1104;
    static constexpr int kChannelCount = 1076;

    CNVRProperty(IDeviceConfigFrame& frame, SaveHandler save) : CDevicePage(kTemplateId, frame, std::move(save)) {}

    void LoadDevice(devicemodel::CIDevice* device) override;

protected:
    bool onInitDialog() override;
    void Save() override;

private:
    void OnWebMode();

    HostChoice m_host;
};

}  // namespace client
