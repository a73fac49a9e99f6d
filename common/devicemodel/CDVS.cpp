/*
 * Lists an encoder's channels in four slots under a lock and keeps the record's channel count in
 * step with them.
 */
#include "devicemodel/CDVS.h"

#include <algorithm>

#include "devicemodel/ChannelSlots.h"

namespace devicemodel {

CDVS::CDVS() { StoreField(&DeviceRecord::Type, int32_t(kDeviceDvs)); }

CDVS::CDVS(const DeviceRecord& record) : CIDevice(record) { StoreField(&DeviceRecord::Type, int32_t(kDeviceDvs)); }

CIDevice* CDVS::GetChannel(int32_t index) const
{
    if (index < 0 || index >= kMaxChannels)
        return nullptr;
    std::lock_guard lock(m_channelLock);
    return m_channels[size_t(index)];
}

int32_t CDVS::AddChannel(CIDevice* channel, int32_t index)
{
    int32_t held = 0;
    {
        std::lock_guard lock(m_channelLock);
        // A negative result means that the channel was not placed; the count in the record then
        // stays as it was.
        held = PutChannelAt(m_channels, m_channelsHeld, index, channel);
        if (held < 0)
            return -1;
    }
    // The count only rises: a loaded record with 4 keeps 4 when its first channel is added.
    StoreField(&DeviceRecord::ChannelCount, std::max(Field(&DeviceRecord::ChannelCount), held));
    return 0;
}

}  // namespace devicemodel
