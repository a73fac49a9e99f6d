#pragma once
// The property pages of the device configuration (child dialogs beside its
// tree): CDVSProperty (template 177) edits a video server, CChannelProperty
// (157) one of its channels, CIPCamProperty (227) an IP camera. The page
// that matches the clicked item is given the device and shows its values;
// Save (button 1), enabled by every change, checks them and only then hands
// the change to the configuration pane, which applies it to the device,
// stores it and renames the tree items. A refused Save leaves the device as
// it was. GUI thread.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "relayhub/core/RelayDevice.h"
#include "ui/Dialog.h"

namespace relayhub {

// What a page needs of the configuration pane that holds it.
class IDevicePageOwner {
public:
    virtual ~IDevicePageOwner() = default;
    // No video server or camera bears the name.
    virtual bool IsNameFree(const std::string& name) const = 0;
    // No video server or camera other than `ownId` has the host and port.
    virtual bool IsAddressFree(const std::string& host, int rtspPort, int32_t ownId) const = 0;
    // Applies the checked change to the device and stores it; false when
    // it could not be stored.
    virtual bool OnDeviceChanged(int32_t id, const std::function<void(CIDevice&)>& change) = 0;
};

class CDevicePropertyPage : public ui::Dialog {
public:
    static constexpr int kSave = 1;

    CDevicePropertyPage(int templateId, IDevicePageOwner& owner);

    bool Create(ui::WindowHandle parent) { return createChild(parent); }
    // Shows the device's values (null: ignored) with Save disabled.
    void SetDevice(std::shared_ptr<CIDevice> device);
    const std::shared_ptr<CIDevice>& Device() const { return m_device; }

protected:
    bool onInitDialog() override;
    void onOK() override;
    // Escape in a page closes the configuration around it.
    void onCancel() override;
    // Puts the device's values into the controls.
    virtual void Load(const CIDevice& device) = 0;
    // Reads and checks the controls; the change to apply, or an empty one
    // when the page refused (its message shown).
    virtual std::function<void(CIDevice&)> Check(const CIDevice& device) = 0;
    // Enables Save when any of these controls changes.
    void WatchChanges(std::initializer_list<int> edits);
    void EnableSave(bool enable);
    // The trimmed name passes: not empty (145), when it differs from the
    // device's name not borne by another device (143), no forbidden
    // character (250). False with the message shown and the field focused.
    bool CheckName(const CIDevice& device, int edit, QString& name);

    IDevicePageOwner& m_owner;

private:
    const int m_templateId;
    std::shared_ptr<CIDevice> m_device;
};

// The video server and IP camera pages: name, address or domain name,
// user name, password and RTSP port. Their hidden forwarding group keeps
// the device's forwarding address through a Save; the video server page
// also keeps its transport, description, forwarding switch and port.
class CAddressPropertyPage : public CDevicePropertyPage {
public:
    enum Control {
        kNameEdit = 1078,
        kAddressRadio = 1153,
        kDomainRadio = 1154,
        kAddress = 1074,
        kDomainEdit = 1025,
        kUserEdit = 1087,
        kPortEdit = 1104,
        kForwardCheck = 1155,
        kForwardAddressRadio = 1158,
        kForwardDomainRadio = 1166,
        kForwardDomainEdit = 1269,
        kForwardPortEdit = 1105,
        kDescriptionEdit = 1124,
    };
    // The controls whose IDs differ between the two pages.
    struct Layout {
        int passwordEdit;
        int forwardAddress;
        // 0: the page neither shows nor saves the transport, description,
        // forwarding switch and port.
        int transportList;
    };

    CAddressPropertyPage(int templateId, const Layout& layout, IDevicePageOwner& owner);

protected:
    bool onInitDialog() override;
    void Load(const CIDevice& device) override;
    std::function<void(CIDevice&)> Check(const CIDevice& device) override;

private:
    void OnHostRadio(int32_t hostType);
    void OnForwardHostRadio(int32_t hostType);
    void EnableForwarding();

    const Layout m_layout;
    int32_t m_hostType = 1;
    int32_t m_forwardHostType = 1;
};

class CDVSProperty : public CAddressPropertyPage {
public:
    static constexpr int kTemplateId = 177;
    static constexpr int kPasswordEdit = 1119;
    static constexpr int kForwardAddress = 1077;
    static constexpr int kTransportList = 1075;
    static constexpr int kChannelList = 1076;
    explicit CDVSProperty(IDevicePageOwner& owner)
        : CAddressPropertyPage(kTemplateId, {kPasswordEdit, kForwardAddress, kTransportList}, owner)
    {
    }

protected:
    void Load(const CIDevice& device) override;
};

// The camera page also reads the ports as they are typed: an emptied field
// brings the number prompt at once.
class CIPCamProperty : public CAddressPropertyPage {
public:
    static constexpr int kTemplateId = 227;
    static constexpr int kPasswordEdit = 1120;
    static constexpr int kForwardAddress = 1075;
    explicit CIPCamProperty(IDevicePageOwner& owner);
};

class CChannelProperty : public CDevicePropertyPage {
public:
    static constexpr int kTemplateId = 157;
    enum Control {
        kNameEdit = 1121,
        kNumberEdit = 1127,
        // Hidden: what the channel carries through a Save.
        kMotionLinkageList = 1018,
        kAlarmLinkageList = 1122,
        kScheduleList = 1019,
        kLiveStreamList = 1164,
        kRecordStreamList = 1165,
        kTransportList = 1175,
        kDescriptionEdit = 1123,
    };

    explicit CChannelProperty(IDevicePageOwner& owner);

protected:
    bool onInitDialog() override;
    void Load(const CIDevice& device) override;
    std::function<void(CIDevice&)> Check(const CIDevice& device) override;
};

}  // namespace relayhub
