#pragma once
// The page of a relay server (template 251): its name, the address or
// domain its channels reach it at (the relay host), login and port (both
// the RTSP and the relay port). The server's own host, set when it was
// added, stays. Hidden controls keep the description and protocol
// (loaded and written back).

#include "client/dialogs/CDevicePage.h"
#include "client/dialogs/DevicePageParts.h"

namespace client {

class CTransmitProperty : public CDevicePage {
public:
    static constexpr int kTemplateId = 251;
    static constexpr int kNameEdit = 1078;
    static constexpr int kAddressRadio = 1072;
    static constexpr int kAddress = 1074;
    static constexpr int kDomainRadio = 1073;
    static constexpr int kDomainEdit = 1025;
    static constexpr int kUserEdit = 1087;
    static constexpr int kPasswordEdit = 1119;
    static constexpr int kPortEdit = 1104;
    static constexpr int kChannelCount = 1076;
    static constexpr int kTransport = 1075;
    static constexpr int kDescribeEdit = 1124;
    static constexpr int kProtocol = 1175;
    static constexpr int kMaxChannels = 200;

    CTransmitProperty(IDeviceConfigFrame& frame, SaveHandler save)
        : CDevicePage(kTemplateId, frame, std::move(save))
    {
    }

    void LoadDevice(devicemodel::CIDevice* device) override;

protected:
    bool onInitDialog() override;
    void Save() override;

private:
    HostChoice m_host;
};

}  // namespace client
