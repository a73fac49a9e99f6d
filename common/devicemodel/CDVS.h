#pragma once
// A video encoder with up to four channel objects, which it lists but does
// not own (the frame's device map owns them).

#include <array>
#include <mutex>

#include "devicemodel/CIDevice.h"

namespace devicemodel {

class CDVS : public CIDevice {
public:
    static constexpr int32_t kMaxChannels = 4;

    CDVS();
    explicit CDVS(const DeviceRecord& record);

    CIDevice* GetChannel(int32_t index) const override;  // null outside 0 to 3
    // Stores the channel at index 0 to 3, or with -1 after those held; 0,
    // or -1 for another index or a fifth channel. Raises ChannelCount to the
    // number held (no ChangeMask bit).
    int32_t AddChannel(CIDevice* channel, int32_t index) override;

private:
    mutable std::mutex m_channelLock;  // guards the two fields below
    int32_t m_channelsHeld = 0;
    std::array<CIDevice*, kMaxChannels> m_channels{};
};

}  // namespace devicemodel
