/*
 * Answers for a channel's connection settings from the parent device once one is attached, and
 * from the channel's own record until then. Each forwarding getter loads the atomic pointer once
 * and both tests and uses that copy. AttachParent sets the pointer and nothing here clears it, so
 * the parent must stay alive as long as the channel is used. The inherited setters still write the
 * channel's own record, where a forwarded value stays hidden behind the parent's.
 */
#include "devicemodel/CChannel.h"

namespace devicemodel {

CChannel::CChannel() { StoreField(&DeviceRecord::Type, int32_t(kDeviceChannel)); }

CChannel::CChannel(const DeviceRecord& record) : CIDevice(record)
{
    // Overwrites the type that came with the record, so the object is a channel whatever the
    // record said.
    StoreField(&DeviceRecord::Type, int32_t(kDeviceChannel));
}

uint32_t CChannel::GetParentID() const
{
    const CIDevice* parent = m_parent.load();
    // Asks the parent now instead of reading the stored ParentID, so a later SetID on the parent
    // shows here at once.
    return parent ? parent->GetID() : 0;
}

int32_t CChannel::GetHostType() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetHostType() : CIDevice::GetHostType();
}

int32_t CChannel::GetParentRegionID() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetParentRegionID() : CIDevice::GetParentRegionID();
}

std::u16string CChannel::GetHost() const
{
    const CIDevice* parent = m_parent.load();
    const int32_t type = parent ? parent->GetType() : 0;
    // With a recorder as parent the host therefore comes from this record while both ports come
    // from the recorder.
    if (!parent || type == kDeviceRelayServer || type == kDeviceRecorder)
        return CIDevice::GetHost();
    return parent->GetHost();
}

int32_t CChannel::GetRtspPort() const
{
    const CIDevice* parent = m_parent.load();
    // The null test comes first in the condition, so GetType is not called without a parent.
    return parent && parent->GetType() != kDeviceRelayServer ? parent->GetRtspPort() : CIDevice::GetRtspPort();
}

int32_t CChannel::GetHttpPort() const
{
    const CIDevice* parent = m_parent.load();
    return parent && parent->GetType() != kDeviceRelayServer ? parent->GetHttpPort() : CIDevice::GetHttpPort();
}

int32_t CChannel::GetProtocol() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetProtocol() : CIDevice::GetProtocol();
}

std::u16string CChannel::GetUser() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetUser() : CIDevice::GetUser();
}

std::u16string CChannel::GetPassword() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetPassword() : CIDevice::GetPassword();
}

int32_t CChannel::GetTransType() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetTransType() : CIDevice::GetTransType();
}

std::u16string CChannel::GetTransSvrHost() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetTransSvrHost() : CIDevice::GetTransSvrHost();
}

int32_t CChannel::GetTransSvrPort() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetTransSvrPort() : CIDevice::GetTransSvrPort();
}

CIDevice* CChannel::GetParent() const { return m_parent.load(); }

int32_t CChannel::AttachParent(CIDevice* parent)
{
    CIDevice* none = nullptr;
    // The exchange succeeds only while the pointer is null, so of two threads attaching at once
    // one wins and the other gets 0.
    if (!parent || !m_parent.compare_exchange_strong(none, parent))
        return 0;
    StoreField(&DeviceRecord::ParentID, parent->GetID());
    return 1;
}

int32_t CChannel::GetParentType() const
{
    const CIDevice* parent = m_parent.load();
    return parent ? parent->GetType() : 0;
}

void CChannel::SetHostText(const char16_t* host)
{
    // Null empties the host here, whereas SetHost ignores null.
    StoreField(&DeviceRecord::Host, host ? std::u16string(host) : std::u16string());
}

}  // namespace devicemodel
