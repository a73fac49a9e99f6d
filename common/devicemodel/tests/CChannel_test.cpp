// Channel objects take their shared settings from the parent; encoders
// list up to four channels.

#include <gtest/gtest.h>

#include <memory>

#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"

namespace devicemodel {
namespace {

// A parent of any type with every forwarded field set apart from the
// channel's own values.
std::unique_ptr<CIDevice> Parent(int32_t type)
{
    // Host, ports and user differ from those Channel() sets, so a getter's result shows whose
    // value it returned: RTSP port 1554 is the parent's, 554 the channel's own.
    DeviceRecord r;
    r.Type = type;
    r.ID = 100;
    r.HostType = kHostName;
    r.ParentRegionID = 9;
    r.Host = u"parent.example";
    r.RtspPort = 1554;
    r.HttpPort = 1080;
    r.Protocol = 0;
    r.User = u"puser";
    r.Password = u"ppass";
    r.TransType = 1;
    r.TransSvrHost = u"relay.example";
    r.TransSvrPort = 2554;
    return std::make_unique<CIDevice>(r);
}

std::unique_ptr<CChannel> Channel()
{
    auto c = std::make_unique<CChannel>();
    c->SetHost(u"192.168.1.20");
    c->SetRtspPort(554);
    c->SetHttpPort(80);
    c->SetUser(u"own");
    // Setters mark their fields as changed; clearing the mask lets a test see only the marks made
    // after this point.
    c->SetChangeMask(0);
    return c;
}

TEST(CChannel, ForwardsTheSharedSettingsByTheKindOfParent)
{
    // Only the address and the ports depend on the kind of parent; everything else is checked
    // alike for the three kinds below.
    struct Case {
        int32_t parentType;
        std::u16string host;
        int32_t rtspPort, httpPort;
    } cases[] = {
        {kDeviceDvs, u"parent.example", 1554, 1080},     // encoder: its address
        {kDeviceRecorder, u"192.168.1.20", 1554, 1080},  // recorder: own host, its ports
        {kDeviceRelayServer, u"192.168.1.20", 554, 80},  // relay server: all own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentType);
        // Declared before the channel and so destroyed after it: the channel points at its parent
        // for as long as it lives.
        auto parent = Parent(c.parentType);
        auto channel = Channel();
        ASSERT_EQ(channel->AttachParent(parent.get()), 1);
        EXPECT_EQ(channel->GetHost(), c.host);
        EXPECT_EQ(channel->GetRtspPort(), c.rtspPort);
        EXPECT_EQ(channel->GetHttpPort(), c.httpPort);
        // Shared in every case.
        EXPECT_EQ(channel->GetParentID(), 100u);
        EXPECT_EQ(channel->GetParentType(), c.parentType);
        EXPECT_EQ(channel->GetParent(), parent.get());
        EXPECT_EQ(channel->GetHostType(), kHostName);
        EXPECT_EQ(channel->GetParentRegionID(), 9);
        EXPECT_EQ(channel->GetProtocol(), 0);
        EXPECT_EQ(channel->GetUser(), u"puser");
        EXPECT_EQ(channel->GetPassword(), u"ppass");
        EXPECT_EQ(channel->GetTransType(), 1);
        EXPECT_EQ(channel->GetTransSvrHost(), u"relay.example");
        EXPECT_EQ(channel->GetTransSvrPort(), 2554);
        // Attaching marks nothing; the row keeps the parent's ID.
        EXPECT_EQ(channel->GetChangeMask(), 0u);
        DeviceRecord row;
        // The record is what would be stored, so it must carry the channel's own user even while
        // GetUser() returns the parent's.
        channel->GetDeviceRecord(row);
        EXPECT_EQ(row.ParentID, 100u);
        EXPECT_EQ(row.User, u"own");
    }
}

TEST(CChannel, SetterOfAForwardedFieldChangesOnlyTheOwnCopy)
{
    auto parent = Parent(kDeviceDvs);
    auto channel = Channel();
    channel->AttachParent(parent.get());
    channel->SetUser(u"changed");
    // The getter still forwards to the parent; the new value shows only in the record read further
    // down.
    EXPECT_EQ(channel->GetUser(), u"puser");
    EXPECT_EQ(channel->GetChangeMask(), uint32_t(kChangeUser));
    channel->SetHostText(u"10.1.1.1");
    // The mask is compared whole: SetHostText stores the host, as the record below shows, but adds
    // no bit of its own.
    EXPECT_EQ(channel->GetChangeMask(), uint32_t(kChangeUser));
    DeviceRecord row;
    channel->GetDeviceRecord(row);
    EXPECT_EQ(row.User, u"changed");
    EXPECT_EQ(row.Host, u"10.1.1.1");
}

TEST(CChannel, AttachesOnceAndOnlyToAParent)
{
    auto first = Parent(kDeviceDvs);
    auto second = Parent(kDeviceRecorder);
    CChannel channel;
    EXPECT_EQ(channel.GetType(), kDeviceChannel);
    EXPECT_EQ(channel.GetChangeMask(), 0u);
    EXPECT_EQ(channel.GetParentID(), 0u);
    EXPECT_EQ(channel.GetParent(), nullptr);
    EXPECT_EQ(channel.GetParentType(), 0);
    // A null parent is refused without using up the single attachment, so the first real parent is
    // still accepted; the second is refused and leaves the first in place.
    EXPECT_EQ(channel.AttachParent(nullptr), 0);
    EXPECT_EQ(channel.AttachParent(first.get()), 1);
    EXPECT_EQ(channel.AttachParent(second.get()), 0);
    EXPECT_EQ(channel.GetParent(), first.get());
}

TEST(CDVS, HoldsUpToFourChannels)
{
    CDVS encoder;
    EXPECT_EQ(encoder.GetType(), kDeviceDvs);
    // One more than an encoder holds. They are local objects, so the encoder must not delete what
    // it is given.
    CChannel channels[5];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encoder.AddChannel(&channels[i], -1), 0);
    // Index -1 asks for the first free slot, which put channel i in slot i above; with the four
    // slots taken nothing is free and the call returns -1.
    EXPECT_EQ(encoder.AddChannel(&channels[4], -1), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encoder.GetChannel(i), &channels[i]);
    EXPECT_EQ(encoder.GetChannel(4), nullptr);
    EXPECT_EQ(encoder.GetChannel(-1), nullptr);
    EXPECT_EQ(encoder.GetChannelCount(), 4);
    EXPECT_EQ(encoder.GetChangeMask(), 0u);
}

TEST(CDVS, AddsAtAnIndexAndRaisesTheChannelCount)
{
    CDVS encoder;
    CChannel channel;
    // Slots run from 0 to 3, so 4 is the first index past the end; of the negative values only -1
    // has a meaning, and -2 is refused.
    EXPECT_EQ(encoder.AddChannel(&channel, 4), -1);
    EXPECT_EQ(encoder.AddChannel(&channel, -2), -1);
    EXPECT_EQ(encoder.AddChannel(&channel, 2), 0);
    EXPECT_EQ(encoder.GetChannel(2), &channel);
    EXPECT_EQ(encoder.GetChannel(0), nullptr);
    // One channel in slot 2 counts as 1, not 3: the count follows the number of channels held, not
    // the highest index in use.
    EXPECT_EQ(encoder.GetChannelCount(), 1);

    DeviceRecord r;
    r.ChannelCount = 4;
    CDVS loaded(r);
    // The record already says 4 channels, so holding a single one leaves the count alone.
    loaded.AddChannel(&channel, 0);
    EXPECT_EQ(loaded.GetChannelCount(), 4);  // never lowered
}

}  // namespace
}  // namespace devicemodel
