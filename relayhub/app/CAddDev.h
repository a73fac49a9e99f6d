#pragma once
// The dialog in which the operator describes a new device of the relay
// server (template 155): a video server with one to four channels or an IP
// camera, its name, the login the relay uses on it, and its address or
// domain name with its RTSP port. OK passes only with a name no other
// device bears, a login and a domain without forbidden characters, a port
// of 1 to 65535 and an address and port no other device has. The caller
// then builds the device with CreateDevice(). GUI thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "relayhub/core/RelayDevice.h"
#include "ui/Dialog.h"

namespace relayhub {

class RelayDeviceList;

class CAddDev : public ui::Dialog {
public:
    static constexpr int kTemplateId = 155;
    enum Control {
        kTypeList = 1071,
        kChannelList = 1076,
        kNameEdit = 1078,
        kUserEdit = 1087,
        kPasswordEdit = 1119,
        kAddressRadio = 1153,
        kDomainRadio = 1154,
        kAddress = 1074,
        kDomainEdit = 1025,
        kPortEdit = 1103,
        // The relay-forwarding group, kept hidden: its defaults reach the
        // new device.
        kForwardCheck = 1155,
        kForwardAddressRadio = 1158,
        kForwardDomainRadio = 1166,
        kForwardAddress = 1077,
        kForwardDomainEdit = 1269,
        kForwardPortEdit = 1104,
        kTransportList = 1075,
    };
    static constexpr int kMaxName = 31;
    static constexpr int kMaxUser = 31;
    static constexpr int kMaxPassword = 63;
    static constexpr int kMaxDomain = 127;

    struct Fields {
        int32_t type = kTypeCamera;
        int32_t channelCount = 4;
        QString name;
        QString user;
        QString password;
        int32_t hostType = 1;
        uint32_t address = 0xC0A80101;  // 192.168.1.1
        QString domain;
        int port = 554;
        bool forwarding = false;
        int32_t forwardHostType = 1;
        uint32_t forwardAddress = 0;  // 0.0.0.0
        QString forwardDomain;
        int forwardPort = 554;
    };

    CAddDev(ui::WindowHandle parent, RelayDeviceList& devices, const std::string& defaultUser,
            const std::string& defaultPassword);

    const Fields& Result() const { return m_fields; }
    // The device of the fields with its channels (a video server's), each
    // with the next ID of the device list; not yet stored.
    std::shared_ptr<CIDevice> CreateDevice() const;

protected:
    bool onInitDialog() override;
    void onOK() override;

private:
    void OnTypeChange();
    void OnHostRadio(int32_t hostType);
    void EnableForwarding();
    bool ReadControls();

    RelayDeviceList& m_devices;
    Fields m_fields;
};

}  // namespace relayhub
