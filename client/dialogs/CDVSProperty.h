#pragma once
// The page of an encoder (template 177): its name, address or domain,
// login, RTSP port and protocol. Hidden controls keep the channel count,
// the description and the relay group (loaded and written back).

#include "client/dialogs/CDevicePage.h"
#include "client/dialogs/DevicePageParts.h"

namespace client {

class CDVSProperty : public CDevicePage {
public:
    static constexpr int kTemplateId = 177;
    static constexpr int kChannelCount = 1076;
    static constexpr int kProtocol = 1175;
    static constexpr int kPassword = 1119;
    static constexpr int kRelayAddress = 1077;
    static constexpr int kTransport = 1075;

    CDVSProperty(IDeviceConfigFrame& frame, SaveHandler save) : CDevicePage(kTemplateId, frame, std::move(save)) {}

    void LoadDevice(devicemodel::CIDevice* device) override;

protected:
    bool onInitDialog() override;
    void Save() override;

private:
    ConnectionSettings m_connection;
};

}  // namespace client
