#pragma once
// The dialog in which the operator describes a new device (template 155):
// its name, kind, address or domain, login and port, and for a camera the
// port of its web server. The device
// configuration pane runs it with its mode and, after OK, builds the device
// from Result(); the dialog creates nothing. OK passes only with a valid,
// unique name, a valid user name and an address not in use. GUI thread.

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

namespace client {

class IDeviceConfigFrame;

class CAddDev : public ui::Dialog {
public:
    static constexpr int kTemplateId = 155;
    // Controls.
    static constexpr int kNameEdit = 1078;
    static constexpr int kTypeList = 1071;
    static constexpr int kChannelLabel = 1149;
    static constexpr int kChannelList = 1076;
    static constexpr int kAddressRadio = 1153;
    static constexpr int kAddress = 1074;
    static constexpr int kDomainRadio = 1154;
    static constexpr int kDomainEdit = 1025;
    static constexpr int kUserEdit = 1087;
    static constexpr int kPasswordEdit = 1119;
    static constexpr int kPortLabel = 1152;
    static constexpr int kPortEdit = 1103;
    static constexpr int kWebLabel = 1328;
    static constexpr int kWebList = 1177;
    // A camera's web server (general mode only; a recorder's is the port).
    static constexpr int kWebPortLabel = 1326;
    static constexpr int kWebPortEdit = 1327;
    // Created hidden, never shown: their start values reach the pane.
    static constexpr int kTransportList = 1075;
    static constexpr int kRelayCheck = 1155;
    static constexpr int kRelayPortEdit = 1104;
    static constexpr int kRelayAddressRadio = 1158;
    static constexpr int kRelayDomainRadio = 1166;
    static constexpr int kRelayAddress = 1077;
    static constexpr int kRelayDomainEdit = 1269;

    static constexpr int kMaxName = 31;
    static constexpr int kMaxUser = 31;
    static constexpr int kMaxPassword = 63;
    static constexpr int kMaxDomain = 127;

    // Modes of the configuration pane.
    enum Mode { kModeGeneral = 1,
                kModeRelayServer = 2,
                kModeRecorder = 3 };

    // What the dialog hands the pane after OK.
    struct Fields {
        int32_t type = 3;  // 1 encoder, 3 IP camera, 4 relay server, 5 recorder
        int32_t channelCount = 1;
        int32_t hostType = 1;  // 1 address, 2 domain
        int32_t relayHostType = 1;
        int32_t transport = 1;          // 0 UDP, 1 TCP
        uint32_t address = 0xC0A80102;  // 192.168.1.2, high byte first
        std::u16string domain;
        std::u16string relayDomain;
        int32_t port = 554;
        std::u16string name;
        std::u16string user = u"admin";
        std::u16string password;
        uint32_t relayAddress = 0xC0A80100;  // 192.168.1.0
        int32_t relay = 0;
        int32_t relayPort = 554;
        int32_t webMode = 0;   // 0 HTTP, 1 HTTPS
        int32_t webPort = 80;  // a camera's web server, 1 to 65535
    };

    CAddDev(IDeviceConfigFrame& frame, int mode, ui::WindowHandle parent = ui::WindowHandle::None);

    const Fields& Result() const { return m_fields; }
    // The host text of the fields: the dotted address or the trimmed domain.
    static std::u16string HostText(const Fields& fields);

protected:
    bool onInitDialog() override;
    void onOK() override;

private:
    // False when a number was refused (its prompt shown).
    bool ReadControls();
    void WriteControls();
    void OnHostRadio(int32_t hostType);
    void OnTypeChanged();
    void OnWebModeChanged();
    // The name and user name checks; false (with the message shown) when
    // one refuses.
    bool CheckNames();
    void Refuse(int textId, char16_t shown = 0);
    void SelectEdit(int id);

    IDeviceConfigFrame& m_frame;
    const int m_mode;
    Fields m_fields;
};

}  // namespace client
