/*
 * Implements the setters that record what changed in a device, and the link between a video server
 * and its channels. The server owns its channels through shared pointers, and each channel points
 * back with a plain pointer, so no ownership cycle arises. The two directions are set by separate
 * calls, AddChannel and AttachParent; neither makes the other.
 */
#include "relayhub/core/RelayDevice.h"

#include "relayhub/core/RelayTexts.h"
#include "textids/Relayhub.h"

namespace relayhub {
namespace {

// Bits are only added here: setting a field back to its old value leaves the bit set until the
// caller clears the word.
template <typename T>
void Assign(RelayDeviceRecord& record, T& field, const T& value, uint32_t bit)
{
    if (field != value) {
        field = value;
        record.changes |= bit;
    }
}

}  // namespace

std::string CIDevice::GetTypeText() const
{
    switch (m_record.Type) {
    case kTypeDvs: return RelayText(textids::relayhub::kDVS);
    case kTypeChannel: return RelayText(textids::relayhub::kChannel);
    case kTypeCamera: return RelayText(textids::relayhub::kIPCamera);
    default: return {};
    }
}

void CIDevice::SetID(int32_t id)
{
    if (id != 0)
        Assign(m_record, m_record.ID, id, kChangeMisc);
}

void CIDevice::SetName(const std::string& name) { Assign(m_record, m_record.Name, name, kChangeName); }

// Shares its change bit with SetHost, so the bit alone does not tell which of the two changed.
// Another type leaves the record as it was.
void CIDevice::SetHostType(int32_t type)
{
    if (type == 1 || type == 2)
        Assign(m_record, m_record.HostType, type, kChangeHost);
}

void CIDevice::SetHost(const std::string& host) { Assign(m_record, m_record.Host, host, kChangeHost); }

void CIDevice::SetRtspPort(int32_t port) { Assign(m_record, m_record.RtspPort, port, kChangeRtspPort); }

// With a stored HTTP port of 80, the argument 2080 changes nothing, 10080 gives 8080 and 1500
// gives 443. The RTSP port itself is not stored here; that takes SetRtspPort.
void CIDevice::SetHttpPort(int32_t rtspPort)
{
    int32_t http;
    if (rtspPort == 0 || rtspPort == 554)
        http = 80;
    else if (rtspPort == m_record.HttpPort + 2000)
        return;
    else
        http = rtspPort - 2000 > 0 ? rtspPort - 2000 : 443;
    Assign(m_record, m_record.HttpPort, http, kChangeHttpPort);
}

void CIDevice::SetUser(const std::string& user) { Assign(m_record, m_record.User, user, kChangeUser); }

void CIDevice::SetPassword(const std::string& password)
{
    Assign(m_record, m_record.Password, password, kChangePassword);
}

void CIDevice::SetTransType(int32_t type) { Assign(m_record, m_record.TransType, type, kChangeTransType); }

void CIDevice::SetTransSvrHost(const std::string& host)
{
    Assign(m_record, m_record.TransSvrHost, host, kChangeTransHost);
}

void CIDevice::SetTransSvrPort(int32_t port) { Assign(m_record, m_record.TransSvrPort, port, kChangeTransPort); }

// Marks the same bit as SetTransSvrHost.
void CIDevice::SetTransSvrHostType(int32_t type)
{
    if (type == 1 || type == 2)
        Assign(m_record, m_record.TransSvrHostType, type, kChangeTransHost);
}

void CIDevice::SetChannelNum(int32_t num) { Assign(m_record, m_record.ChannelNum, num, kChangeChannelNum); }

void CIDevice::SetProtocol(int32_t protocol) { Assign(m_record, m_record.Protocol, protocol, kChangeProtocol); }

void CIDevice::SetPlayStreamMode(int32_t mode)
{
    Assign(m_record, m_record.PlayStreamMode, mode, kChangePlayStream);
}

void CIDevice::SetDescribe(const std::string& text) { Assign(m_record, m_record.Describe, text, kChangeDescribe); }

void CIDevice::SetRecStreamMode(int32_t mode) { Assign(m_record, m_record.RecStreamMode, mode, kChangeRecStream); }

int32_t CIDevice::GetTrigger(int index) const
{
    return index >= 0 && index < int(m_record.Trigger.size()) ? m_record.Trigger[index] : 0;
}

bool CIDevice::SetTrigger(int index, int32_t id)
{
    if (index < 0 || index >= int(m_record.Trigger.size()))
        return false;
    // Only the first two linkages have a bit of their own. Indexes 2 to 11 share kChangeMisc with
    // the ID and the recording schedule.
    const uint32_t bit = index == 0 ? kChangeTrigger0 : index == 1 ? kChangeTrigger1
                                                                   : kChangeMisc;
    Assign(m_record, m_record.Trigger[index], id, bit);
    // True means the index was valid, even if the value was already the same and no bit was set.
    return true;
}

void CIDevice::SetRecScheduleID(int32_t id) { Assign(m_record, m_record.RecScheduleID, id, kChangeMisc); }

// Null stands for an index out of range as well as for an empty place.
std::shared_ptr<CIDevice> CDVS::GetChannel(int index) const
{
    return index >= 0 && index < int(m_channels.size()) ? m_channels[index] : nullptr;
}

// With -1 the lowest free place is taken, and four held channels give -1. An explicit index from 0
// to 3 replaces the channel held there and drops this server's reference to it.
int CDVS::AddChannel(std::shared_ptr<CIDevice> channel, int index)
{
    if (!channel || index > 3 || index < -1)
        return -1;
    if (index == -1) {
        for (int i = 0; i < 4 && index == -1; ++i)
            if (!m_channels[i])
                index = i;
        if (index == -1)
            return -1;
    }
    m_channels[index] = std::move(channel);
    // The count only grows: a record that says 4 keeps 4 with one channel held, and one that says
    // 0 becomes 2 with two held. No change bit is marked.
    int held = 0;
    for (const auto& c : m_channels)
        held += c != nullptr;
    if (held > m_record.ChannelCount)
        m_record.ChannelCount = held;
    return 0;
}

// These getters ask the parent on each call, so an edit of the video server shows in its channels
// at once. The inherited setters still write the channel's own record, whose values stay hidden
// while a parent is attached. References returned from the parent's record are valid only as long
// as the parent lives.
int32_t CChannel::GetParentID() const { return m_parent ? m_parent->GetID() : m_record.ParentID; }
int32_t CChannel::GetHostType() const { return m_parent ? m_parent->GetHostType() : m_record.HostType; }
const std::string& CChannel::GetHost() const { return m_parent ? m_parent->GetHost() : m_record.Host; }
int32_t CChannel::GetRtspPort() const { return m_parent ? m_parent->GetRtspPort() : m_record.RtspPort; }
int32_t CChannel::GetHttpPort() const { return m_parent ? m_parent->GetHttpPort() : m_record.HttpPort; }
const std::string& CChannel::GetUser() const { return m_parent ? m_parent->GetUser() : m_record.User; }
const std::string& CChannel::GetPassword() const { return m_parent ? m_parent->GetPassword() : m_record.Password; }
int32_t CChannel::GetTransType() const { return m_parent ? m_parent->GetTransType() : m_record.TransType; }
const std::string& CChannel::GetTransSvrHost() const
{
    return m_parent ? m_parent->GetTransSvrHost() : m_record.TransSvrHost;
}
int32_t CChannel::GetTransSvrPort() const { return m_parent ? m_parent->GetTransSvrPort() : m_record.TransSvrPort; }

// Works once: a second parent, or null, is refused with 0. The pointer is not owning and is never
// cleared here, so the parent must outlive the channel's use of it.
int CChannel::AttachParent(CIDevice* parent)
{
    if (m_parent || !parent)
        return 0;
    m_parent = parent;
    // A copy for the row, taken without a change bit. If the parent's ID changes later,
    // GetParentID follows it but this field does not.
    m_record.ParentID = parent->GetID();
    return 1;
}

}  // namespace relayhub
