/*
 * Keeps a relay server's channel list and exchanges channel data with that server through Devlink.
 * The list methods hold m_lock just for their own step. The two requests take no lock and go to
 * the relay address, reusing the recorder's host preparation, so a name that does not resolve ends
 * them before Devlink is called.
 */
#include "devicemodel/CTransmitServer.h"

#include <algorithm>

#include "devicemodel/CNVR.h"
#include "devicemodel/ChannelSlots.h"
#include "devicemodel/DevlinkCalls.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

CTransmitServer::CTransmitServer() { StoreField(&DeviceRecord::Type, int32_t(kDeviceRelayServer)); }

CTransmitServer::CTransmitServer(const DeviceRecord& record) : CIDevice(record)
{
    StoreField(&DeviceRecord::Type, int32_t(kDeviceRelayServer));
}

int32_t CTransmitServer::GetChannelCount() const
{
    std::lock_guard lock(m_lock);
    return m_channelsHeld;
}

int32_t CTransmitServer::RemoveChannel(int32_t index)
{
    std::lock_guard lock(m_lock);
    return RemoveChannelAt(m_channels, m_channelsHeld, index) ? 1 : 0;
}

CIDevice* CTransmitServer::GetChannel(int32_t index) const
{
    if (index < 0 || index >= kMaxChannels)
        return nullptr;
    std::lock_guard lock(m_lock);
    return m_channels[size_t(index)];
}

int32_t CTransmitServer::AddChannel(CIDevice* channel, int32_t index)
{
    if (!channel)
        return -1;
    int32_t held = 0;
    {
        std::lock_guard lock(m_lock);
        // The result is the new number held, or negative for a refusal, which leaves ChannelCount
        // as it was.
        held = PutChannelAt(m_channels, m_channelsHeld, index, channel);
        if (held < 0)
            return -1;
    }
    // Runs after the lock is released; the maximum keeps a larger count that is already stored.
    StoreField(&DeviceRecord::ChannelCount, std::max(Field(&DeviceRecord::ChannelCount), held));
    return 0;
}

int32_t CTransmitServer::GetServerChannels(RelayChannelReply* channels)
{
    std::array<char, 256> host{};
    if (!CNVR::PrepareHost(GetTransSvrHost(), GetHostType(), host))
        return CNVR::kHostNotResolved;
    char user[31] = {};
    char password[63] = {};
    tarvo::store::WideToAnsi(user, sizeof user, GetUser());
    tarvo::store::WideToAnsi(password, sizeof password, GetPassword());
    return Devlink().GetServerChannels(host.data(), GetTransSvrPort(), user, password, channels);
}

int32_t CTransmitServer::UpdateServerChannel(const RelayChannelRequest* request, RelayChannelReply* reply)
{
    std::array<char, 256> host{};
    if (!CNVR::PrepareHost(GetTransSvrHost(), GetHostType(), host))
        return CNVR::kHostNotResolved;
    char user[32] = {};
    char password[64] = {};
    tarvo::store::WideToAnsi(user, sizeof user, GetUser());
    tarvo::store::WideToAnsi(password, sizeof password, GetPassword());
    // The body Devlink sends: the count, then that many channel numbers.
    int32_t body[1 + kMaxChannels] = {};
    // A null request leaves the body all zero, so a count of 0 is sent. A count of 3 with 4, 5 and
    // 9 becomes 3, 4, 5, 9 and then zeros; 250 is cut to 200 and -1 raised to 0, which keeps the
    // copy inside both arrays.
    if (request) {
        body[0] = std::clamp(request->count, 0, kMaxChannels);
        std::copy(request->channels, request->channels + body[0], body + 1);
    }
    return Devlink().UpdateServerChannel(host.data(), GetTransSvrPort(), user, password, body, reply);
}

}  // namespace devicemodel
