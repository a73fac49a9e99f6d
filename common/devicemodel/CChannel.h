#pragma once
// One channel of a multi-channel device (encoder, recorder or relay
// server). It takes the connection settings the device shares from its
// parent: login, transport, relay settings, host type and region; the
// address from the encoder, from the recorder only its ports (the host is
// the camera's on that recorder channel), and nothing from a relay server.
//
// The parent is attached once and never owned; both objects are owned by
// the frame's device map. Every forwarding getter needs the parent: without
// one it returns the channel's own value.

#include <atomic>

#include "devicemodel/CIDevice.h"

namespace devicemodel {

class CChannel : public CIDevice {
public:
    CChannel();
    explicit CChannel(const DeviceRecord& record);

    uint32_t GetParentID() const override;  // 0 without a parent
    int32_t GetHostType() const override;
    int32_t GetParentRegionID() const override;
    std::u16string GetHost() const override;
    int32_t GetRtspPort() const override;
    int32_t GetHttpPort() const override;
    int32_t GetProtocol() const override;
    std::u16string GetUser() const override;
    std::u16string GetPassword() const override;
    int32_t GetTransType() const override;
    std::u16string GetTransSvrHost() const override;
    int32_t GetTransSvrPort() const override;
    CIDevice* GetParent() const override;
    // 1 and ParentID set from the parent (no ChangeMask bit); 0 for a null
    // parent or when a parent is attached already.
    int32_t AttachParent(CIDevice* parent) override;
    int32_t GetParentType() const override;  // 0 without a parent

    // Replaces the channel's own Host; no ChangeMask bit.
    virtual void SetHostText(const char16_t* host);

private:
    std::atomic<CIDevice*> m_parent{nullptr};
};

}  // namespace devicemodel
