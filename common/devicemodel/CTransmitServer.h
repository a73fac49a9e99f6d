#pragma once
// A relay server as a device: up to 200 channel objects, one per relay
// channel, in the order they were added, which it lists but does not own
// (the frame's device map owns them), and the relay server's channel
// account through Devlink. Its address is TransSvrHost and TransSvrPort;
// HostType says whether TransSvrHost is a name to resolve.
//
// Threads: any. The channel list is guarded by the server's own lock,
// never held while Devlink is called; the requests block the caller for
// the network round trip.

#include <array>
#include <cstdint>
#include <mutex>

#include "devicemodel/CIDevice.h"

// The Client's list of channel numbers sent to get the relay server's
// changes: `count` numbers, at most 200, then unused entries.
struct RelayChannelRequest {
    int32_t count;
    int32_t channels[200];
};
static_assert(sizeof(RelayChannelRequest) == 804);

namespace devicemodel {

class CTransmitServer : public CIDevice {
public:
    static constexpr int32_t kMaxChannels = 200;

    CTransmitServer();
    explicit CTransmitServer(const DeviceRecord& record);

    int32_t GetChannelCount() const override;  // the channel objects held
    // Moves the channels behind index 0 to held - 1 down by one; 1. 0 for
    // an index that names no held channel.
    int32_t RemoveChannel(int32_t index) override;
    CIDevice* GetChannel(int32_t index) const override;  // null outside 0 to 199 and behind the last
    // Stores the channel at index 0 to 199, or with -1 after those held; 0,
    // or -1 for another index, a full list or a null channel. Raises
    // ChannelCount to the number held (no ChangeMask bit).
    int32_t AddChannel(CIDevice* channel, int32_t index) override;

    // The relay server's channel list, and the changes against the Client's
    // list (a count above 200 is sent as 200). Devlink's result, or -2 when
    // the relay host name does not resolve.
    int32_t GetServerChannels(RelayChannelReply* channels) override;
    int32_t UpdateServerChannel(const RelayChannelRequest* request, RelayChannelReply* reply) override;

private:
    mutable std::mutex m_lock;  // guards the two fields below
    int32_t m_channelsHeld = 0;
    std::array<CIDevice*, kMaxChannels> m_channels{};
};

}  // namespace devicemodel
